# Sourced by the handheld demos: builds what the demo runs (skipped with ZORV_DEMO_BUILT=1, the
# programs then taken from ZORV_DEMO_BIN, build/bin by default), makes the demo's folder and its
# key base, and starts the stand-in dispatch server with the switches given to
# start_dispatch; the server's ports land in $port and $voice_port, and it is stopped by its
# pid when the demo ends.

demo_build() {
  if [ -z "${ZORV_DEMO_BUILT:-}" ]; then
    bash scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$(nproc)" --target "$@" stand_in_dispatch
  fi
  bin=${ZORV_DEMO_BIN:-build/bin}
}

demo_need_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "$1 is a window program and needs a display (or run this under xvfb-run)." >&2
    exit 2
  fi
}

# The demo's own folder: the program's files (its settings file, cache and logs) and the key
# base, kept between runs.
demo_folder() {
  folder=${ZORV_DEMO_FOLDER:-build/demo/$1}
  mkdir -p "$folder"
  key="$folder/key_base"
  # The installation's key base of the demo network: 32 hexadecimal digits, the owner's only.
  (umask 077 && echo 000102030405060708090a0b0c0d0e0f >"$key")
  chmod 600 "$key"
}

start_dispatch() {
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  "$bin/stand_in_dispatch" --key-base "$key" --account op:12 --subnet 5:0:8 --slot 5:3:2 "$@" >"$fifo" &
  server=$!
  program=
  trap 'kill $program "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
  # Stopped itself, the demo stops its program and its server too.
  trap 'exit 1' TERM INT HUP
  exec 3<"$fifo"
  read -r port <&3
  voice_port=0
  case " $* " in
  *" --voice-port "*) read -r _ voice_port _ <&3 ;;
  esac
  echo "stand-in dispatch server on port $port (pid $server), voice port $voice_port"
}

# Runs the program with the environment given before it ("NAME=VALUE" ...), waiting for it in a
# way a stop signal interrupts; the demo's exit code is the program's.
run_program() {
  env "$@" &
  program=$!
  local code=0
  wait "$program" || code=$?
  program=
  return "$code"
}
