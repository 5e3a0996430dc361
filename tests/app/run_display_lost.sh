#!/usr/bin/env bash
# The whole program losing its X display: with "Spout", "Top View" and "Grpc" on, the X
# server under it is killed (SIGKILL) or shut down (SIGTERM) while the program sets up and
# while it runs. Each time it ends with status 1, never by a signal, after one line saying
# the display was lost and nothing of Xlib's own, and every shared segment is released and
# gone, as on Escape. Each run has an X server of its own and a copy of the program in a
# folder of its own.
set -u
exe=$(realpath "$1")
dir=$(mktemp -d /tmp/tamblor-display-XXXXXX)
trap 'rm -rf "$dir"' EXIT
pid=""
server=""
fail() {
  echo "FAIL: $*"
  tail -20 "$dir/out.txt" 2>/dev/null
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  exit 1
}
. "$(dirname "$0")/whole_program.sh"

# The 64-bit frame counter of a shared segment (nothing while there is none).
sequence() { od -An -tu8 -j40 -N8 "/dev/shm/spout.$1" 2>/dev/null | tr -d ' '; }

# One run: an X server on a display number it picks itself among the free ones, the
# program on it, and at the moment named the server ended with the signal named.
run() {
  local signal=$1 moment=$2 number
  prepare_copy
  rm -f "$dir/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3> "$dir/display" > /dev/null 2>&1 &
  server=$!
  for _ in $(seq 1 300); do
    [ -s "$dir/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -1 "$dir/display" 2>/dev/null)
  [ -n "$number" ] || fail "no X server of the test's own started"
  (cd "$dir/run" && DISPLAY=":$number" exec ./tamblor > "$dir/out.txt" 2>&1) &
  pid=$!
  case "$moment" in
    "setting up") await '^load shader$' || fail "SIG$signal: no 'load shader' within 120 s" ;;
    running) await_segments "SIG$signal" ;;
    "a few frames on")
      await_segments "SIG$signal"
      for _ in $(seq 1 600); do
        [ "$(sequence KinectV2-Velocity)" -ge 10 ] 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done ;;
  esac
  kill -0 "$pid" 2>/dev/null || fail "SIG$signal while $moment: the program ended before its display was lost"
  kill -"$signal" "$server"
  wait "$server" 2>/dev/null
  server=""
  # Killed, the server leaves its lock and socket behind.
  rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
  await_end "SIG$signal while $moment: the program did not end within 60 s of losing its display"
  [ "$status" -eq 1 ] || fail "SIG$signal while $moment: the program ended with status $status, not 1"
  local said
  said=$(grep -c "lost the X display :$number " "$dir/out.txt")
  [ "$said" -eq 1 ] || fail "SIG$signal while $moment: $said lines say the display was lost, not one"
  grep -qE '^X connection to|XIO:|^Xlib' "$dir/out.txt" && fail "SIG$signal while $moment: Xlib's own lines were printed"
  check_segments_gone "SIG$signal while $moment"
  echo "SIG$signal while $moment: status 1, one line, no segment left"
}

run KILL running
run TERM running
run KILL "setting up"
run TERM "setting up"
run KILL "a few frames on"
run TERM "a few frames on"
echo "PASS: losing the X display ends the program as Escape does, with status 1"
