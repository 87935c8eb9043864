#!/usr/bin/env bash
# Movix replaying the bundled demo scenario, without any server: installs what is missing,
# builds, and opens the monitor on one lift (site "Дом 7, подъезд 2", lift "Лифт 1").
# Close it with a right click beside the shaft, "Завершение программы".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target Movix zorv_tavrix

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
Movix is a desktop program and needs an X display. Without one, run it under a virtual display:
  xvfb-run -s "-screen 0 1280x1024x24" bash scripts/run-movix-demo.sh
TEXT
  exit 2
fi

# The window places itself and stays on top: that needs X11 (on Wayland through XWayland).
export QT_QPA_PLATFORM=xcb
exec build/bin/Movix -n1 -u5 -s3 -a1 -x "-lДом 7, подъезд 2" "-iЛифт 1" -emovix/scenarios/demo.scn
