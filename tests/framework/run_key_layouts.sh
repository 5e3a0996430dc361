#!/usr/bin/env bash
# Keys typed into a real window on keyboard layouts other than US: letters and the other
# printable keys reach keyPressed as the characters the layout gives them, F5, the arrows
# and Escape as their codes, each press once, each release with its press's code.
# Runs on an X display of its own, so the keyboard map it sets reaches no other test.
set -u
program=$1
if [ -z "${KEY_LAYOUTS_OWN_DISPLAY:-}" ]; then
  # -noreset: a server whose last client leaves resets, and with it the keyboard map.
  KEY_LAYOUTS_OWN_DISPLAY=1 exec xvfb-run -a -n $((200 + RANDOM % 700)) \
    -s "-noreset -screen 0 640x480x24" "$0" "$@"
fi

dir=$(mktemp -d /tmp/tamblor-keys-XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

# Layout | xdotool commands, separated by ";" | codes keyPressed must receive, in order
# (the modifier keys left out; Escape, which ends the window, follows them).
cases=(
  # The key marked Z sits where a US keyboard has Y, and the other way round; with Ctrl
  # held no character is typed, and the key still gives the layout's letter.
  "de|key z y shift+z ctrl+y odiaeresis F5 Left;keydown shift keydown z keyup shift keyup z|122 121 90 121 246 261 356 90"
  # Z where US has W, A where US has Q; the digit row types & unshifted, 1 shifted.
  "fr|key w a z q ampersand 1 Up|119 97 122 113 38 49 357"
)

codes() {  # the codes of one kind of event, modifier keys (GLFW 340-348) left out
  awk -v kind="$1" '$1 == kind && ($2 < 340 || $2 > 348) { printf "%s ", $2 }' "$2" | sed 's/ $//'
}

for c in "${cases[@]}"; do
  IFS='|' read -r layout steps expected <<< "$c"
  setxkbmap "$layout" || { fail "$layout" "setxkbmap could not set the layout"; continue; }
  out="$dir/$layout.txt"
  "$program" > "$out" 2>&1 &
  pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name '^key window$' 2>/dev/null | head -1)
  if [ -z "$wid" ]; then
    fail "$layout" "no window appeared"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    continue
  fi
  for _ in $(seq 1 50); do
    xdotool windowfocus --sync "$wid" 2>/dev/null && break
    sleep 0.1
  done
  IFS=';' read -ra commands <<< "$steps"
  for command in "${commands[@]}"; do
    read -ra words <<< "$command"
    xdotool "${words[@]}"
  done
  xdotool key Escape
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$layout" "Escape did not end the window"
    kill "$pid"
  fi
  wait "$pid"

  pressed=$(codes pressed "$out")
  released=$(codes released "$out")
  [ "$pressed" = "$expected 27" ] || fail "$layout" "keyPressed got '$pressed', expected '$expected 27'"
  [ "$released" = "$expected" ] || [ "$released" = "$expected 27" ] ||
    fail "$layout" "keyReleased got '$released', expected '$expected'"
  if grep -q '^\[error\]' "$out"; then fail "$layout" "errors: $(grep '^\[error\]' "$out" | head -3)"; fi
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS: keys on the de and fr layouts"
