#!/usr/bin/env bash
# Pocketa against the stand-in dispatch server holding the small demo network of peers/demo/
# (a district, a building with two lifts and a station): installs what is missing, builds,
# starts the server, writes the demo connection into Pocketa's folder and opens Pocketa; the
# server is stopped when Pocketa ends. The folder is build/demo/pocketa (ZORV_DEMO_FOLDER).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-dispatch.sh
demo_build Pocketa
demo_need_display Pocketa
demo_folder pocketa

# Lift 1 calls the dispatcher (flag 10), lift 2 has lost its control voltage (flag 4, a fault).
texts=()
for n in 0 1 2 3 4 5; do texts+=(--text "$n:peers/demo/node$n.xml"); done
start_dispatch --device 5:3:2:7:unit --state 5:3:2:7:10 --main-state 5:3:2:7:4:9:17 \
  --device 5:3:2:8:unit --state 5:3:2:8:4 --device 5:3:2:9:station \
  --param-config 3:4660:1 --voice-port 0 "${texts[@]}"

# One saved connection "Demo" to this server (the password in clear, stored protected by
# Pocketa on its first save).
cat >"$folder/ListConnect.XML" <<XML
<?xml version="1.0" encoding="windows-1251"?>
<Disp Number="0" Name="Connections">
<Pult Number="0" Name="Demo" Default="1" AddrServ="127.0.0.1" PortServ="$port" PortVoice="$voice_port" User="op" PassWd="12" OnRingIn="0" TotalDev="0" CRC="0"/>
</Disp>
XML
echo "Pocketa's folder: $folder"
run_program ZORV_KEY_BASE_FILE="$key" ZORV_HANDHELD_FOLDER="$folder" "$bin/Pocketa"
