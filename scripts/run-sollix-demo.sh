#!/usr/bin/env bash
# Sollix against the stand-in line server holding one simulated lift unit: installs what is
# missing, builds, starts the server, opens Sollix on the unit and stops the server after it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target Sollix stand_in_comm zorv_tavrix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Sollix is a desktop program and needs a display (or run this under xvfb-run)." >&2
  exit 2
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
build/bin/stand_in_comm --set "lift channel=12 module=5 slot=3 address=2 type=4 subtype=7" >"$fifo" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r port <"$fifo"
echo "stand-in line server on port $port (pid $server)"
ZORV_COMM_PORT=$port build/bin/Sollix -n12 -u5 -s3 -a2
