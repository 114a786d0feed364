#!/usr/bin/python3
"""Runs BASIC programs in PC-BASIC headless and reports how each ended.

Loads the runtime, merges the program, runs it, presses the given keys one by one and stops
the run with Ctrl-Break after the given time. Several runs, each with its own options, are
separated by the argument --then; each gets a fresh session. Prints to standard output, for
every run:

    run <index>
    end ended|stopped|error
    error <number> <line>          (only after a BASIC error)
    var <name> <value>             (one line per --var)
    pixel <x> <y> <attribute>      (one line per --pixel)
    lit <count>                    (points that differ from point 0,0)
    screen
    <the text screen, one line per row, trailing blanks cut>

Keys: every character is one key; {up} {down} {left} {right} {del} {f1}..{f10} name special
keys and {wait} presses nothing for one interval.
"""
import argparse
import logging
import os
import re
import sys
import threading
import time

import pcbasic
from pcbasic.basic.base import error, scancode, signals

SPECIAL = {
    'up': '\x00H', 'down': '\x00P', 'left': '\x00K', 'right': '\x00M', 'del': '\x00S',
    **{'f%d' % n: '\x00' + chr(58 + n) for n in range(1, 11)},
}


def parse_keys(text):
    keys = []
    for token in re.findall(r'\{[a-z0-9]+\}|.', text.encode().decode('unicode_escape'), re.S):
        if token.startswith('{') and token.endswith('}'):
            name = token[1:-1]
            keys.append(None if name == 'wait' else SPECIAL[name])
        else:
            keys.append(token)
    return keys


def parser():
    ap = argparse.ArgumentParser()
    ap.add_argument('--dir', required=True)
    ap.add_argument('--load', required=True)
    ap.add_argument('--merge')
    ap.add_argument('--keys', default='')
    ap.add_argument('--repeat', action='store_true', help='press the keys again and again')
    ap.add_argument('--key-gap', type=float, default=0.15)
    ap.add_argument('--seconds', type=float, default=3.0)
    ap.add_argument('--video', default='vga')
    ap.add_argument('--var', action='append', default=[])
    ap.add_argument('--pixel', action='append', default=[])
    return ap


def run(args):
    os.chdir(args.dir)
    lpt = os.path.join(args.dir, 'PRINTER.TXT')
    session = pcbasic.Session(
        input_streams=None, output_streams=None, devices={'A:': args.dir, 'LPT1:': 'FILE:' + lpt},
        current_device='A:', video=args.video)
    session.start()
    impl = session._impl
    outcome = {'end': 'ended'}
    handle_error = impl._handle_error

    def record_error(e):
        if isinstance(e, error.Break):
            outcome['end'] = 'stopped'
        else:
            outcome['end'] = 'error'
            outcome['error'] = (e.err, impl.program.get_line_number(e.pos))
        handle_error(e)

    impl._handle_error = record_error
    done = threading.Event()
    keys = parse_keys(args.keys)

    def feed():
        deadline = time.monotonic() + args.seconds
        index = 0
        while not done.wait(args.key_gap) and time.monotonic() < deadline:
            if index >= len(keys):
                if not args.repeat or not keys:
                    continue
                index = 0
            key = keys[index]
            index += 1
            if key is not None:
                impl.keyboard.inject_keystrokes(key)
        if not done.is_set():
            impl.queues.inputs.put(
                signals.Event(signals.KEYB_DOWN, (u'', scancode.BREAK, [scancode.CTRL])))

    session.execute(b'LOAD "%s"' % args.load.encode())
    if args.merge:
        session.execute(b'MERGE "%s"' % args.merge.encode())
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    session.execute(b'RUN')
    done.set()

    out = ['end ' + outcome['end']]
    if 'error' in outcome:
        out.append('error %d %s' % outcome['error'])
    for name in args.var:
        value = session.get_variable(name.encode())
        if isinstance(value, bytes):
            value = value.decode('latin-1')
        out.append('var %s %s' % (name, value))
    pixels = session.get_pixels()
    for spec in args.pixel:
        x, y = (int(v) for v in spec.split(','))
        out.append('pixel %d %d %d' % (x, y, pixels[y][x] if y < len(pixels) and x < len(pixels[y]) else -1))
    if pixels:
        ground = pixels[0][0]
        out.append('lit %d' % sum(1 for row in pixels for p in row if p != ground))
    out.append('screen')
    for row in session.get_chars():
        out.append(b''.join(row).decode('latin-1').rstrip())
    session.close()
    return out


def main():
    logging.disable(logging.WARNING)
    chunks, chunk = [], []
    for arg in sys.argv[1:]:
        if arg == '--then':
            chunks.append(chunk)
            chunk = []
        else:
            chunk.append(arg)
    chunks.append(chunk)
    for index, chunk in enumerate(chunks):
        out = run(parser().parse_args(chunk))
        sys.stdout.write('run %d\n' % index + '\n'.join(out) + '\n')
        sys.stdout.flush()
    os._exit(0)


if __name__ == '__main__':
    main()
