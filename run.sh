#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the default virtual PC with the
# demo tape in the deck. Extra arguments go to the program (for example /INIT or --machine at).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
if [ ! -f build/demo.wav ]; then
    # The demo tape: the demo program written to tape by the program itself.
    (cd demo && printf '\r\r2\rDEMO.BAS\r\r\r0\r' |
        ../build/TOONWERK.EXE --tape-out ../build/demo.wav >/dev/null)
fi
exec build/TOONWERK.EXE --tape-in build/demo.wav --tape-out build/recording.wav "$@"
