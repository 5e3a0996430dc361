#!/usr/bin/env bash
# The whole program ended by a signal as a service manager or a terminal ends it: with
# "Spout", "Top View" and "Grpc" on, SIGINT, SIGTERM and SIGHUP (and a SIGTERM while it is
# still setting up) end it with status 0, and every shared segment is released and gone,
# as on Escape. Each run is a copy of the program in a folder of its own.
# The program is a background job of this script, so the shell starts it with SIGINT
# ignored; it must take SIGINT all the same.
set -u
exe=$(realpath "$1")
dir=$(mktemp -d /tmp/tamblor-signals-XXXXXX)
trap 'rm -rf "$dir"' EXIT
pid=""
fail() { echo "FAIL: $*"; tail -20 "$dir/out.txt" 2>/dev/null; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; exit 1; }
. "$(dirname "$0")/whole_program.sh"

# One run: start, wait for the moment ("running" or "setting up"), send the signal.
run() {
  local signal=$1 moment=$2
  prepare_copy
  cd "$dir/run"
  ./tamblor > "$dir/out.txt" 2>&1 &
  pid=$!
  cd "$dir"
  if [ "$moment" = running ]; then
    await_segments "SIG$signal"
  else
    await '^load shader$' || fail "SIG$signal: no 'load shader' within 120 s"
  fi
  kill -"$signal" "$pid"
  await_end "SIG$signal while $moment did not end the program within 60 s"
  [ "$status" -eq 0 ] || fail "SIG$signal while $moment: the program ended with status $status"
  check_segments_gone "SIG$signal while $moment"
  echo "SIG$signal while $moment: status 0, no segment left"
}

run INT running
run TERM running
run HUP running
run TERM "setting up"
echo "PASS: SIGINT, SIGTERM and SIGHUP end the program as Escape does"
