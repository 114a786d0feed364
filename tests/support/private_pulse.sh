#!/bin/sh
# A private sound server for the live-audio tests: PulseAudio with one null sink "tape" at
# 48 kHz mono (line-out) whose monitor "tape.monitor" is the line-in. Runs as root with no
# session bus; everything lives in its own folder. Source this file, then
#
#   pulse_start [PARENT_DIR]   starts it and exports PULSE_SERVER and friends; non-zero and
#                              the server log on failure
#   pulse_stop                 stops it by its pid and removes the folder
#
# Run directly (`private_pulse.sh run CMD...`) it starts a server, runs CMD with it and stops it.

pulse_start() {
    PULSE_DIR=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/pulse.XXXXXX") || return 1
    mkdir -m 700 "$PULSE_DIR/run" "$PULSE_DIR/home"
    cat > "$PULSE_DIR/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$PULSE_DIR/native
load-module module-null-sink sink_name=tape rate=48000 channels=1 format=s16le norewinds=1
set-default-sink tape
set-default-source tape.monitor
PA
    export PULSE_SERVER="unix:$PULSE_DIR/native" PULSE_COOKIE="$PULSE_DIR/home/cookie"
    export PULSE_STATE_PATH="$PULSE_DIR/home" PULSE_RUNTIME_PATH="$PULSE_DIR/run"
    HOME="$PULSE_DIR/home" XDG_RUNTIME_DIR="$PULSE_DIR/run" pulseaudio --daemonize=no \
        --exit-idle-time=-1 -n -F "$PULSE_DIR/test.pa" \
        --log-target="file:$PULSE_DIR/server.log" </dev/null >/dev/null 2>&1 &
    PULSE_PID=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$PULSE_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$PULSE_DIR/server.log" >&2 2>/dev/null
    pulse_stop
    return 1
}

pulse_stop() {
    if [ -n "${PULSE_PID:-}" ]; then
        kill "$PULSE_PID" 2>/dev/null
        wait "$PULSE_PID" 2>/dev/null
    fi
    [ -n "${PULSE_DIR:-}" ] && rm -rf "$PULSE_DIR"
    PULSE_PID= PULSE_DIR=
}

if [ "${1:-}" = run ]; then
    shift
    pulse_start || exit 1
    "$@"
    rc=$?
    pulse_stop
    exit $rc
fi
