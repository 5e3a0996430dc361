#!/usr/bin/env bash
# The whole program ended by a signal as a service manager or a terminal ends it: with
# "Spout", "Top View" and "Grpc" on, SIGINT, SIGTERM and SIGHUP (and a SIGTERM while it is
# still setting up) end it with status 0, and every shared segment is released and gone,
# as on Escape. Each run is a copy of the program in a folder of its own.
# The program is a background job of this script, so the shell starts it with SIGINT
# ignored; it must take SIGINT all the same.
set -u
exe=$(realpath "$1")
segments="KinectV2-Position KinectV2-Velocity TamblorTopView"
dir=$(mktemp -d /tmp/tamblor-signals-XXXXXX)
trap 'rm -rf "$dir"' EXIT
pid=""
fail() { echo "FAIL: $*"; tail -20 "$dir/out.txt" 2>/dev/null; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

# Waits until the file has the line or the program has ended.
await() {
  for _ in $(seq 1 1200); do
    grep -q "$1" "$dir/out.txt" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# One run: start, wait for the moment ("running" or "setting up"), send the signal.
run() {
  local signal=$1 moment=$2
  rm -rf "$dir/run"
  mkdir -p "$dir/run/data"
  cp "$exe" "$dir/run/tamblor"
  # Grpc to a port where nothing listens: the worker runs and keeps trying.
  printf '<group>\n\t<Spout>1</Spout>\n\t<Grpc>1</Grpc>\n\t<Port>1</Port>\n\t<Top_View>1</Top_View>\n</group>\n' \
    > "$dir/run/data/base-settings.xml"
  cd "$dir/run"
  ./tamblor > "$dir/out.txt" 2>&1 &
  pid=$!
  cd "$dir"
  if [ "$moment" = running ]; then
    for s in $segments; do
      await "'$s' is created" || fail "SIG$signal: '$s' was not created within 120 s"
    done
  else
    await '^load shader$' || fail "SIG$signal: no 'load shader' within 120 s"
  fi
  kill -"$signal" "$pid"
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && fail "SIG$signal while $moment did not end the program within 60 s"
  wait "$pid"
  local status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "SIG$signal while $moment: the program ended with status $status"
  for s in $segments; do
    f=/dev/shm/spout.$s
    [ -e "$f" ] && fail "SIG$signal while $moment: $f is left behind (released: $(od -An -tu4 -j32 -N4 "$f" | tr -d ' '))"
  done
  echo "SIG$signal while $moment: status 0, no segment left"
}

run INT running
run TERM running
run HUP running
run TERM "setting up"
echo "PASS: SIGINT, SIGTERM and SIGHUP end the program as Escape does"
