#!/usr/bin/env python3
"""Reads tape images of corpus programs, degraded in ways a real recording is, with the built
program (choice 1, then the read program saved with S and compared with the original) and with
minimodem, and prints a table; then plays hostile tape images and reports crashes and hangs.

The tape images are written by the program itself (L, then choice 2 into --tape-out).  The
degradations use sox and the few sample loops below (standard library only, seeded, so a run
repeats exactly).

    tools/recordings_check/recordings_check.py [--exe build/TOONWERK.EXE]
        [--corpus ../shared/corpus/programs] [--work /tmp/recordings_check] [--only NAME]
"""

import argparse
import array
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import wave

PROGRAMS = ["MHSBAHN.BAS", "RIFONT.BAS", "V8LINIEN.BAS"]
TIMEOUT_S = 120


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def sox(src, dst, *effects, out_opts=()):
    r = run(["sox", "-R", src, *out_opts, dst, *effects])
    if r.returncode != 0:
        raise RuntimeError("sox failed: " + r.stderr.decode(errors="replace"))


# ---- 16-bit PCM sample access (mono or interleaved) -------------------------------------

def read_pcm(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2
        a = array.array("h")
        a.frombytes(w.readframes(w.getnframes()))
        return [x / 32768.0 for x in a], w.getframerate(), w.getnchannels()


def write_pcm(path, samples, rate, channels=1):
    a = array.array("h", (int(round(max(-1.0, min(1.0, x)) * 32767)) for x in samples))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(a.tobytes())


def own(transform):
    """A degradation of our own on the clean tape's samples, written as 16-bit PCM."""
    def make(clean, out):
        s, rate, ch = read_pcm(clean)
        s, rate = transform(s, rate)
        write_pcm(out, s, rate, ch)
    return make


def soxed(*effects, out_opts=()):
    return lambda clean, out: sox(clean, out, *effects, out_opts=out_opts)


def chain(*steps):
    def make(clean, out):
        src = clean
        for i, step in enumerate(steps):
            dst = out if i + 1 == len(steps) else f"{out}.{i}.wav"
            step(src, dst)
            if src != clean:
                os.remove(src)
            src = dst
    return make


def rms(s):
    return math.sqrt(sum(x * x for x in s) / max(1, len(s)))


def add_noise(snr_db, seed=1):
    def t(s, rate):
        rnd = random.Random(seed)
        sigma = rms(s) / (10 ** (snr_db / 20))
        return [x + rnd.gauss(0, sigma) for x in s], rate
    return t


def wow(depth, hz):
    """Playback speed 1 + depth*sin(2 pi hz t): the output reads the input at a varying rate."""
    def t(s, rate):
        out, pos, n, k = [], 0.0, len(s) - 1, 0
        while pos < n:
            i = int(pos)
            f = pos - i
            out.append(s[i] * (1 - f) + s[i + 1] * f)
            pos += 1 + depth * math.sin(2 * math.pi * hz * k / rate)
            k += 1
        return out, rate
    return t


def asymmetric_clip(pos_level, neg_level):
    def t(s, rate):
        return [min(pos_level, max(-neg_level, x)) for x in s], rate
    return t


def pumping(low_db, hz):
    """Slow gain swings between 0 dB and low_db, as a recorder's automatic level control does."""
    def t(s, rate):
        out = []
        for k, x in enumerate(s):
            g_db = low_db * 0.5 * (1 - math.cos(2 * math.pi * hz * k / rate))
            out.append(x * 10 ** (g_db / 20))
        return out, rate
    return t


def fade_to(low_db):
    """A linear fade in dB over the whole tape, from 0 dB to low_db."""
    def t(s, rate):
        n = max(1, len(s) - 1)
        return [x * 10 ** (low_db * k / n / 20) for k, x in enumerate(s)], rate
    return t


def level_step(db, ramp_ms, at=0.75):
    """The level changes by db over ramp_ms, three quarters into the tape (within the data)."""
    def t(s, rate):
        g, start, n = 10 ** (db / 20), int(at * len(s)), max(1, int(ramp_ms * rate / 1000))
        return [x * (1 + (g - 1) * min(1.0, max(0.0, (k - start) / n)))
                for k, x in enumerate(s)], rate
    return t


def clicks(per_second, amplitude, seed=2):
    """Impulse noise: short spikes of 1 to 3 samples of either sign at random moments."""
    def t(s, rate):
        rnd = random.Random(seed)
        s = list(s)
        k = 0
        while True:
            k += int(rnd.expovariate(per_second) * rate) + 1
            if k + 3 >= len(s):
                return s, rate
            v = amplitude * rnd.choice((-1, 1))
            for j in range(rnd.randint(1, 3)):
                s[k + j] = v
    return t


def relabel_rate(claimed):
    """The samples kept, the header's rate changed: a recording made at another speed."""
    def make(clean, out):
        s, _, ch = read_pcm(clean)
        write_pcm(out, s, claimed, ch)
    return make


def stereo_out_of_phase(clean, out):
    s, rate, _ = read_pcm(clean)
    inter = []
    for x in s:
        inter += (x, -x)
    write_pcm(out, inter, rate, 2)


# ---- cases --------------------------------------------------------------------------------

def noise(db):
    return own(add_noise(db))


CASES = [
    ("clean 48 kHz 16-bit", None),
    ("11025 Hz", soxed("rate", "11025")),
    ("22050 Hz", soxed("rate", "22050")),
    ("96000 Hz", soxed("rate", "96000")),
    ("8000 Hz", soxed("rate", "8000")),
    ("384000 Hz", soxed("rate", "384000")),
    ("24-bit WAV", soxed(out_opts=("-b", "24"))),
    ("float WAV", soxed(out_opts=("-e", "floating-point", "-b", "32"))),
    ("FLAC", soxed(out_opts=("-t", "flac"))),
    ("OGG Vorbis q3", soxed(out_opts=("-t", "ogg", "-C", "3"))),
    ("OGG Vorbis q0 22 kHz", soxed("rate", "22050", out_opts=("-t", "ogg", "-C", "0"))),
    ("inverted polarity", soxed("vol", "-1")),
    ("DC offset +0.4 (signal 0.5)", soxed("dcshift", "0.4")),
    ("DC offset -0.45, signal 0.05", soxed("vol", "0.1", "dcshift", "-0.45")),
    ("asymmetric clip +0.1/-0.5", own(asymmetric_clip(0.1, 0.5))),
    ("asymmetric clip +0.02/-0.5", own(asymmetric_clip(0.02, 0.5))),
    ("asym. clip +0.05, then low-pass 3k", chain(own(asymmetric_clip(0.05, 0.5)),
                                                 soxed("lowpass", "3000"))),
    ("telephone band 300-3400 Hz", soxed("sinc", "300-3400")),
    ("telephone band, 8 kHz, noise 20 dB", chain(soxed("sinc", "300-3400", "rate", "8000"),
                                                 noise(20))),
    ("wow 2% 0.5 Hz + low-pass 2.5k + noise 15 dB",
     chain(own(wow(0.02, 0.5)), soxed("lowpass", "2500"), noise(15))),
    ("wow 1% 4 Hz + low-pass 1.8k + noise 12 dB",
     chain(own(wow(0.01, 4)), soxed("lowpass", "-2", "1800"), noise(12))),
    ("AGC pumping 0..-20 dB at 0.3 Hz", own(pumping(-20, 0.3))),
    ("AGC pumping 0..-30 dB at 1 Hz", own(pumping(-30, 1))),
    ("AGC pumping 0..-40 dB at 1 Hz", own(pumping(-40, 1))),
    ("AGC pumping 0..-40 dB at 2 Hz", own(pumping(-40, 2))),
    ("slow fade to -50 dB", own(fade_to(-50))),
    ("level falls 20 dB in 50 ms", own(level_step(-20, 50))),
    ("level falls 30 dB in 250 ms", own(level_step(-30, 250))),
    ("level falls 20 dB in 500 ms", own(level_step(-20, 500))),
    ("level rises 30 dB at once (from -30 dB)", chain(soxed("vol", "-30dB"),
                                                     own(level_step(30, 0)))),
    ("level rises 30 dB in 50 ms (from -30 dB)", chain(soxed("vol", "-30dB"),
                                                      own(level_step(30, 50)))),
    ("clicks 2/s full scale", own(clicks(2, 1.0))),  # spikes of 1..3 samples set to +-1
    ("clicks 5/s full scale", own(clicks(5, 1.0))),
    ("clicks 20/s full scale", own(clicks(20, 1.0))),
    ("clicks 20/s at the signal's peak", own(clicks(20, 0.5))),
    ("clicks 20/s at half the signal's peak", own(clicks(20, 0.25))),
    ("clicks 100/s full scale", own(clicks(100, 1.0))),
    ("clicks 20/s + low-pass 3k", chain(own(clicks(20, 1.0)), soxed("lowpass", "3000"))),
    ("stereo, channels out of phase", stereo_out_of_phase),
    ("stereo out of phase + noise 15 dB", chain(noise(15), stereo_out_of_phase)),
    ("8 channels, signal in the 8th", soxed("remix", *(["0"] * 7 + ["1"]))),
    ("4 channels, signal in the 2nd", soxed("remix", "0", "1", "0", "0")),
    ("6 channels, signal + noise 25 dB in the 3rd",
     chain(noise(25), soxed("remix", "0", "0", "1", "0", "0", "0"))),
    ("speed +4% + noise 15 dB", chain(soxed("speed", "1.04", "rate", "48000"), noise(15))),
    ("speed -4% + noise 15 dB", chain(soxed("speed", "0.96", "rate", "48000"), noise(15))),
    ("speed +4% + noise 10 dB", chain(soxed("speed", "1.04", "rate", "48000"), noise(10))),
    ("recorded 44.1k, labelled 48k (+8.8%)", relabel_rate(52245)),
    ("44.1k labelled 48k, resampled 22050", chain(relabel_rate(52245), soxed("rate", "22050"))),
    ("48k labelled 44.1k (-8.1%), resampled 48k", chain(relabel_rate(44100),
                                                        soxed("rate", "48000"))),
]

# Tapes that hold the programs one after the other with something in between.
GAP_CASES = [
    ("60 s silence between programs", "silence"),
    ("30 s 50 Hz hum (-6 dB) between programs", "hum"),
    ("30 s hum + noise 15 dB over the whole tape", "hum+noise"),
]


# ---- the two readers ----------------------------------------------------------------------

def write_tape(exe, corpus, work, names, out):
    keys = "\r\r"
    for name in names:
        shutil.copy(os.path.join(corpus, name), os.path.join(work, name))
        keys += f"L\r{name}\r2\r\r\r\r\r"
    keys += "0\r"
    r = run([exe, "--tape-out", out], input=keys.encode(), cwd=work, timeout=TIMEOUT_S)
    if r.returncode != 0 or not os.path.exists(out):
        raise RuntimeError("cannot record " + out + ": " + r.stderr.decode(errors="replace"))


def ours_reads(exe, work, tape, originals, speed):
    """Reads len(originals) programs one after the other; the count read exactly, or a note."""
    out_dir = os.path.join(work, "read")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    keys = "\r\r"
    for i in range(len(originals)):
        keys += f"1\r\r\rn\r\rS\rOUT{i}.BAS\r"
    keys += "0\r"
    args = [exe, "--tape-in", os.path.abspath(tape)] + (["--speed", speed] if speed else [])
    try:
        r = run(args, input=keys.encode(), cwd=out_dir, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return 0, "HANG"
    note = ""
    if r.returncode < 0:
        note = f"CRASH (signal {-r.returncode})"
    transcript = r.stdout.decode("cp437", errors="replace")
    good = 0
    for i, want in enumerate(originals):
        p = os.path.join(out_dir, f"OUT{i}.BAS")
        if os.path.exists(p) and open(p, "rb").read() == want:
            good += 1
    if "fout" in transcript.lower() and good == len(originals):
        note = "error shown"
    return good, note


def minimodem_bytes(tape):
    src = tape
    info = run(["soxi", "-c", tape]).stdout.decode().strip()
    if info and info != "1":
        src = tape + ".mono.wav"
        sox(tape, src, out_opts=("-c", "1"))
    try:
        r = run(["minimodem", "--rx", "--quiet", "1200", "-M", "2400", "-S", "1200",
                 "--stopbits", "2", "-f", src], timeout=TIMEOUT_S * 5)
        return r.stdout
    except subprocess.TimeoutExpired:
        return b""
    finally:
        if src != tape:
            os.remove(src)


def frames_of(decoded):
    """The blocks of a clean decode: from STX (82h) through ETX (83h) and the check byte."""
    frames, at = [], 0
    while True:
        s = decoded.find(b"\x82", at)
        if s < 0:
            return frames
        e = decoded.find(b"\x83", s)
        if e < 0 or e + 1 >= len(decoded):
            return frames
        frames.append(decoded[s:e + 2])
        at = e + 2


def minimodem_reads(tape, frames):
    got = minimodem_bytes(tape)
    return sum(1 for f in frames if f in got)


# ---- hostile tapes ------------------------------------------------------------------------

def wav_header(rate, channels, bits, fmt_tag, data_bytes, riff_bytes=None):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels & 0xFFFF, rate & 0xFFFFFFFF,
                      (rate * block) & 0xFFFFFFFF, block & 0xFFFF, bits)
    riff = riff_bytes if riff_bytes is not None else 4 + 8 + len(fmt) + 8 + data_bytes
    return (b"RIFF" + struct.pack("<I", riff & 0xFFFFFFFF) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes & 0xFFFFFFFF))


def hostile_tapes(work, clean):
    d = os.path.join(work, "hostile")
    os.makedirs(d, exist_ok=True)
    tapes = {}

    def put(name, data):
        p = os.path.join(d, name)
        with open(p, "wb") as f:
            f.write(data)
        tapes[name] = p

    put("empty.wav", b"")
    put("header-only.wav", wav_header(48000, 1, 16, 1, 0))
    put("one-sample.wav", wav_header(48000, 1, 16, 1, 2) + struct.pack("<h", 12345))
    nan = struct.pack("<f", float("nan"))
    put("all-nan.wav", wav_header(48000, 1, 32, 3, 4 * 480000) + nan * 480000)
    inf = struct.pack("<f", float("inf")) + struct.pack("<f", float("-inf"))
    put("all-inf.wav", wav_header(48000, 1, 32, 3, 8 * 240000) + inf * 240000)
    s, rate, _ = read_pcm(clean)
    half = len(s) // 2
    raw = array.array("f", s[:half] + [float("nan")] * 24000 + s[half:])
    put("nan-burst-in-tape.wav", wav_header(rate, 1, 32, 3, 4 * len(raw)) + raw.tobytes())
    pcm = array.array("h", (int(x * 32767) for x in s)).tobytes()
    put("1-hz-rate.wav", wav_header(1, 1, 16, 1, len(pcm)) + pcm)
    put("huge-data-claim.wav", wav_header(48000, 1, 16, 1, 0xFFFFFFF0) + pcm[:48000])
    put("huge-rate-claim.wav", wav_header(0x7FFFFFFF, 1, 16, 1, len(pcm)) + pcm)
    put("zero-channels.wav", wav_header(48000, 0, 16, 1, 1000) + b"\0" * 1000)
    put("65535-channels.wav", wav_header(48000, 65535, 16, 1, 65535 * 2 * 4) +
        b"\0" * (65535 * 2 * 4))
    put("truncated-header.wav", wav_header(48000, 1, 16, 1, 1000)[:30])
    put("random-bytes.wav", random.Random(3).randbytes(100000))
    ch48 = os.path.join(d, "48-channels.wav")
    sox(clean, ch48, "remix", *(["1"] * 48))
    tapes["48-channels.wav"] = ch48
    ch48r = os.path.join(d, "48-channels-signal-in-47.wav")
    sox(clean, ch48r, "remix", *(["0"] * 46 + ["1", "0"]))
    tapes["48-channels-signal-in-47.wav"] = ch48r
    return tapes


def run_hostile(exe, work, clean):
    rows = []
    for name, path in hostile_tapes(work, clean).items():
        for speed in (None, "0"):
            args = [exe, "--tape-in", path] + (["--speed", speed] if speed else [])
            try:
                r = run(args, input=b"\r\r1\r\r\rn\r\r0\r", cwd=os.path.join(work, "hostile"),
                        timeout=TIMEOUT_S)
                rc = r.returncode
                msg = (r.stderr.decode(errors="replace").strip().splitlines() or [""])[-1]
                read = [l.strip() for l in r.stdout.decode("cp437", errors="replace").splitlines()
                        if "gelezen bytes" in l or "fout" in l.lower()]
                verdict = f"CRASH signal {-rc}" if rc < 0 else f"exit {rc}"
            except subprocess.TimeoutExpired:
                verdict, msg, read = "HANG", "", []
            rows.append((name, speed or "auto", verdict, msg[:70], "; ".join(read)[:60]))
    return rows


# ---- main ---------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap.add_argument("--exe", default=os.path.join(root, "build", "TOONWERK.EXE"))
    ap.add_argument("--corpus", default=os.path.join(root, "..", "shared", "corpus", "programs"))
    ap.add_argument("--work", default="/tmp/recordings_check")
    ap.add_argument("--only", help="run only the cases whose name contains this")
    ap.add_argument("--no-hostile", action="store_true")
    a = ap.parse_args()
    exe, corpus = os.path.abspath(a.exe), os.path.abspath(a.corpus)
    os.makedirs(a.work, exist_ok=True)

    # A program on tape starts with an empty line; one loaded from a file without it gets it
    # in front, so that is what a read gives back.
    originals = []
    for n in PROGRAMS:
        text = open(os.path.join(corpus, n), "rb").read()
        originals.append(text if text.startswith(b"\r") else b"\r" + text)
    clean = {}
    for n in PROGRAMS:
        clean[n] = os.path.join(a.work, "clean-" + n[:-4] + ".wav")
        if not os.path.exists(clean[n]):
            write_tape(exe, corpus, a.work, [n], clean[n])
    frames = {n: frames_of(minimodem_bytes(clean[n])) for n in PROGRAMS}
    two = os.path.join(a.work, "clean-two.wav")
    if not os.path.exists(two):
        write_tape(exe, corpus, a.work, PROGRAMS[:2], two)

    total = len(PROGRAMS)
    print(f"| case | ours auto | ours 0 | minimodem |  (of {total} programs; gap cases: of 2)")
    print("|---|---|---|---|")
    misses = []

    def row(case, tapes_originals_frames):
        res = {"auto": 0, "0": 0, "mm": 0}
        notes = []
        for tape, origs, frs in tapes_originals_frames:
            mm = minimodem_reads(tape, frs)
            res["mm"] += mm
            for speed in ("auto", "0"):
                g, note = ours_reads(exe, a.work, tape, origs, None if speed == "auto" else "0")
                res[speed] += g
                if note:
                    notes.append(f"{speed}: {note}")
                if g < mm:
                    misses.append((case, speed, tape, g, mm))
        n = sum(len(o) for _, o, _ in tapes_originals_frames)
        extra = (" (" + ", ".join(sorted(set(notes))) + ")") if notes else ""
        print(f"| {case} | {res['auto']}/{n} | {res['0']}/{n} | {res['mm']}/{n} |{extra}",
              flush=True)
        return res

    for i, (case, make) in enumerate(CASES):
        if a.only and a.only not in case:
            continue
        items = []
        for n, orig in zip(PROGRAMS, originals):
            tape = clean[n]
            if make:
                ext = ".flac" if "FLAC" in case else ".ogg" if "OGG" in case else ".wav"
                tape = os.path.join(a.work, f"case{i:02d}-{n[:-4]}{ext}")
                make(clean[n], tape)
            items.append((tape, [orig], frames[n]))
        row(case, items)

    for j, (case, kind) in enumerate(GAP_CASES):
        if a.only and a.only not in case:
            continue
        tape = os.path.join(a.work, f"gap{j}.wav")
        a_, b_ = clean[PROGRAMS[0]], clean[PROGRAMS[1]]
        gap = os.path.join(a.work, "gap.wav")
        secs = "60" if kind == "silence" else "30"
        if kind == "silence":
            sox("-n", gap, "trim", "0", secs, out_opts=("-r", "48000", "-c", "1", "-b", "16"))
        else:
            sox("-n", gap, "synth", secs, "sine", "50", "vol", "0.25",
                out_opts=("-r", "48000", "-c", "1", "-b", "16"))
        r = run(["sox", a_, gap, b_, tape])
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode())
        if kind == "hum+noise":
            noise(15)(tape, tape + ".n.wav")
            os.replace(tape + ".n.wav", tape)
        row(case, [(tape, originals[:2], frames[PROGRAMS[0]] + frames[PROGRAMS[1]])])

    print()
    print("Cases where minimodem reads more programs than ours (reads: ours / minimodem):")
    keys = "\\r\\r" + "1\\r\\r\\rn\\r\\rS\\rOUT0.BAS\\r" + "0\\r"
    for case, speed, tape, g, mm in misses:
        sp = "" if speed == "auto" else " --speed 0"
        print(f"  {case} [{speed}] {g}/{mm}: printf '{keys}' | {exe} --tape-in {tape}{sp}")
    if not misses:
        print("  none")

    if not a.no_hostile:
        print()
        print("| hostile tape | speed | result | last message | read |")
        print("|---|---|---|---|---|")
        for r in run_hostile(exe, a.work, clean[PROGRAMS[0]]):
            print("| " + " | ".join(r) + " |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
