#!/usr/bin/env bash
# The whole program beside what other processes do to /dev/shm, with "Spout" on, in a
# /dev/shm of its own (a mount namespace; the test is skipped, saying why, where none can
# be made). First a 100 KiB folder: both images are refused with the system's reason, once,
# and shared when room is made; then their segments are cut short, resized and written over
# while the program runs: one line each, and the image goes on. Then a leftover segment
# that a reader keeps locked: exclusively, it holds the name until let go; shared, it holds
# nothing up. The program never ends by a signal and ends with status 0 on SIGTERM.
set -u
if [ -z "${TAMBLOR_PRIVATE_SHM:-}" ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "SKIP: no mount namespace of its own (unshare -m needs CAP_SYS_ADMIN); the spout tests' seams cover the cases"
    exit 77
  fi
  TAMBLOR_PRIVATE_SHM=1 exec unshare -m "$0" "$@"
fi
mount --make-rprivate / && mount -t tmpfs -o size=100k tmpfs /dev/shm || {
  echo "SKIP: cannot mount a /dev/shm of its own"; exit 77; }
exe=$(realpath "$1")
dir=$(mktemp -d /tmp/tamblor-shm-XXXXXX)
pid="" holders=""
trap 'exec 2>/dev/null; for p in $pid $holders; do kill -9 $p; done; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; tail -20 "$dir/out.txt" 2>/dev/null; exit 1; }
position=/dev/shm/spout.KinectV2-Position velocity=/dev/shm/spout.KinectV2-Velocity

start() {
  mkdir -p "$dir/data"
  cp "$exe" "$dir/tamblor"
  printf '<group>\n\t<Spout>1</Spout>\n</group>\n' > "$dir/data/base-settings.xml"
  (cd "$dir" && exec ./tamblor > out.txt 2>&1) &
  pid=$!
}
lines() { grep -c -F -- "$1" "$dir/out.txt"; }
# Waits until the output holds the line `count` times (1 if not given).
await() {
  for _ in $(seq 1 1200); do
    [ "$(lines "$1")" -ge "${2:-1}" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $1"
    sleep 0.1
  done
  fail "no line '$1' within 120 s"
}
# The header's field at that byte, as an unsigned number of `bytes` bytes.
field() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }
# Waits until the segment's header is whole again and frames go on in it.
sharedAgain() {
  local before
  for _ in $(seq 1 600); do
    if [ "$(head -c 8 "$1" 2>/dev/null)" = SHMSPOUT ] && [ "$(field "$1" 32 4)" = 0 ]; then
      before=$(field "$1" 40 8)
      sleep 0.5
      [ "$(field "$1" 40 8)" -gt "$before" ] && return 0
    fi
    sleep 0.1
  done
  fail "$1 was not shared again within 60 s"
}

# A full /dev/shm: refused once each, then shared once there is room.
start
for s in Position Velocity; do
  await "cannot create sender 'KinectV2-$s': reserving its 1736768 bytes in /dev/shm: No space left on device"
done
sleep 3
for s in Position Velocity; do
  [ "$(lines "cannot create sender 'KinectV2-$s'")" -eq 1 ] || fail "the refusal of $s was said more than once"
done
mount -o remount,size=16m /dev/shm
await "'KinectV2-Position' is created"
await "'KinectV2-Velocity' is created"
sharedAgain "$position"
echo "a full /dev/shm: refused once with its reason, shared when there was room"

# Cut short, resized and written over while the program runs.
n=0
for change in "truncate -s 0" "truncate -s 100" "truncate -s +4096" \
              "dd if=/dev/urandom bs=64 count=1 conv=notrunc status=none of="; do
  n=$((n + 1))
  if [[ "$change" == *of= ]]; then $change"$position"; else $change "$position"; fi
  await "'KinectV2-Position': another process" $n
  sharedAgain "$position"
done
[ "$(lines "another process")" -eq 4 ] || fail "not one line per change: $(grep 'another process' "$dir/out.txt")"
echo "a segment cut short, resized and written over: one line each, shared again"

# Killed: both segments stay behind. A reader keeps Velocity's locked exclusively and
# Position's shared.
kill -9 "$pid"
wait "$pid" 2>/dev/null
[ -e "$position" ] && [ -e "$velocity" ] || fail "the killed program's segments are not left behind"
# Each holder is the process that holds the lock, so ending it lets the lock go.
hold() { (exec 9<"$2"; flock "$1" 9; exec sleep 600) & holders="$holders $!"; }
hold -x "$velocity"
exclusive=$!
hold -s "$position"
sleep 1
start
await "'KinectV2-Position': a reader holds the old segment's lock; that segment was replaced all the same"
await "'KinectV2-Position' is created"
await "cannot create sender 'KinectV2-Velocity': a reader holds the old segment's lock"
sleep 3
[ "$(lines "cannot create sender 'KinectV2-Velocity'")" -eq 1 ] || fail "the locked name's refusal was said more than once"
[ "$(lines "'KinectV2-Velocity' is created")" -eq 0 ] || fail "the exclusively locked name was taken"
kill "$exclusive"
await "'KinectV2-Velocity' is created"
sharedAgain "$velocity"
echo "a leftover locked by a reader: exclusively, held until let go; shared, replaced at once"

kill -TERM "$pid"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the program within 60 s"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
for f in "$position" "$velocity"; do [ -e "$f" ] && fail "$f is left behind"; done
echo "PASS: the program shares its images beside a full, a changed and a locked /dev/shm"
