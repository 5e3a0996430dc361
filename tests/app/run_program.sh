#!/usr/bin/env bash
# The whole program in a real window: it starts on settings files nested too deeply to be
# read, shows "Tamblor: " and its frame rate in the title, saves both settings files afresh
# on S, and ends with status 0 on Escape. Its output goes into a pipe, as to a service
# manager or tee, and each line must come out of it while the program runs, not at exit.
# Runs a copy of the program in a folder of its own, so its data folder is its own.
set -u
exe=$1
dir=$(mktemp -d /tmp/tamblor-run-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/tamblor"
cd "$dir"
fail() { echo "FAIL: $*"; cat out.txt 2>/dev/null | tail -20; kill "$pid" 2>/dev/null; exit 1; }
now() { date +%s.%N; }

# Well-formed, but 100,000 levels deep.
mkdir data
deep=$(printf '<a>%.0s' $(seq 100000); printf '</a>%.0s' $(seq 100000))
echo "<group><Port>1</Port>$deep</group>" > data/base-settings.xml
echo "<KKinectV2>$deep</KKinectV2>" > data/KinectV2-settings.xml

# Each line that comes out of the pipe is written down with the time it came.
mkfifo out.pipe
(while IFS= read -r line; do printf '%s %s\n' "$(now)" "$line"; done < out.pipe > out.txt) &
reader=$!
start=$(now)
./tamblor > out.pipe 2>&1 &
pid=$!

# The bound only keeps a slow start from failing; held back, the line comes at exit.
for _ in $(seq 1 600); do
  grep -q ' load shader$' out.txt && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || fail "the program ended before the test did"
arrived=$(awk '$2 == "load" && $3 == "shader" { print $1; exit }' out.txt)
[ -n "$arrived" ] || fail "'load shader' did not come out of the pipe within 60 s while the program ran"
awk -v a="$arrived" -v s="$start" 'BEGIN { printf "load shader came out of the pipe %.2f s after the start\n", a - s }'

# Its own window (by process), once the first update has titled it. Searched again until
# found: other programs on the same display open and close windows, and a window that
# closes while xdotool looks through the windows ends that search with an error.
wid=""
for _ in $(seq 1 240); do
  wid=$(xdotool search --all --pid "$pid" --name '^Tamblor: ' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
[ -n "$wid" ] || fail "no window titled 'Tamblor: ...' appeared within 120 s"
title=$(xdotool getwindowname "$wid")
[[ "$title" =~ ^Tamblor:\ [0-9]+\.[0-9]$ ]] || fail "title '$title' is not 'Tamblor: ' and one decimal"
[ "$(grep -c 'nest deeper than 256 levels' out.txt)" -eq 2 ] || fail "the deeply nested files were not reported"

xdotool key --window "$wid" s
for _ in $(seq 1 100); do
  grep -q '<Orth__H>' data/base-settings.xml && grep -q '<Max_Level>' data/KinectV2-settings.xml && break
  sleep 0.2
done
[ -f data/base-settings.xml ] || fail "S wrote no base-settings.xml"
grep -q '^<group>' data/base-settings.xml || fail "base-settings.xml has no root element group"
grep -q '<Orth__H>320</Orth__H>' data/base-settings.xml || fail "base-settings.xml lacks Orth__H"
grep -q '<Port>50051</Port>' data/base-settings.xml || fail "base-settings.xml does not hold the default port"
grep -q 'KinectV2' data/base-settings.xml && fail "the Devices group was written"
grep -q '^<KKinectV2>' data/KinectV2-settings.xml || fail "the sensor's file has no root element KKinectV2"

xdotool key --window "$wid" Escape
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the program"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
wait "$reader"
grep -q ' load shader$' out.txt || fail "'load shader' was not printed"
echo "PASS: deeply nested settings, window, title, S and Escape, lines while running"
