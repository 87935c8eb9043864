#!/usr/bin/env bash
# Blokver, the remote console of a lift unit, against the stand-in dispatch server holding one
# lift unit at subnet 5, node 3, slot 2, address 7: installs what is missing, builds, starts the
# server, writes its address into Blokver's Param.XML and opens Blokver ("Подключиться"
# connects); the server is stopped when Blokver ends. The folder is build/demo/blokver
# (ZORV_DEMO_FOLDER).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-dispatch.sh
demo_build Blokver
demo_need_display Blokver
demo_folder blokver

start_dispatch --device 5:3:2:7:unit

cat >"$folder/Param.XML" <<XML
<?xml version="1.0" encoding="windows-1251"?>
<Disp Name="" Number="0" AddrServ="127.0.0.1" PortServ="$port" User="op" PassWd="12" SubNet="5" UM="3" Slot="2" Addr="7"/>
XML
echo "Blokver's folder: $folder"
run_program ZORV_KEY_BASE_FILE="$key" ZORV_HANDHELD_FOLDER="$folder" "$bin/Blokver"
