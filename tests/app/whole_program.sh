# What the scripts that run the whole program and end it from outside share (sourced):
# a copy of the program in a folder of its own with "Spout", "Top View" and "Grpc" on,
# waiting for its lines and for its end, and the check that every shared segment is gone.
# The sourcing script sets exe and dir, keeps the program's process in pid, defines fail.
segments="KinectV2-Position KinectV2-Velocity TamblorTopView"

# A fresh copy in $dir/run, its output to $dir/out.txt. Grpc to a port where nothing
# listens: the worker runs and keeps trying.
prepare_copy() {
  rm -rf "$dir/run"
  mkdir -p "$dir/run/data"
  cp "$exe" "$dir/run/tamblor"
  printf '<group>\n\t<Spout>1</Spout>\n\t<Grpc>1</Grpc>\n\t<Port>1</Port>\n\t<Top_View>1</Top_View>\n</group>\n' \
    > "$dir/run/data/base-settings.xml"
  : > "$dir/out.txt"
}

# Waits until the program has printed the line (a grep pattern) or has ended.
await() {
  for _ in $(seq 1 1200); do
    grep -q "$1" "$dir/out.txt" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits until it has said that each segment is created; fails with what it is told.
await_segments() {
  for s in $segments; do
    await "'$s' is created" || fail "$1: '$s' was not created within 120 s"
  done
}

# Waits up to 60 s for the program to end, else fails with what it is told; its exit
# status goes to $status.
await_end() {
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$pid" 2>/dev/null && fail "$1"
  wait "$pid"
  status=$?
  pid=""
}

# Fails, prefixed with what it is told, when a segment is left behind.
check_segments_gone() {
  for s in $segments; do
    f=/dev/shm/spout.$s
    [ -e "$f" ] && fail "$1: $f is left behind (released: $(od -An -tu4 -j32 -N4 "$f" | tr -d ' '))"
  done
}
