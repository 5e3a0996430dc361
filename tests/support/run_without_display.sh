#!/usr/bin/env bash
# A GL test program on a display that does not exist: its GL tests fail, each with the
# window's reason, so that no run can pass having run no GL; with
# TAMBLOR_TEST_SKIP_WITHOUT_GL=1 the same tests are skipped instead.
set -u
program=$1
filter=${2:-*}
display=""
for n in $(seq 7301 7399); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "FAIL: no free display number"; exit 1; }
fail() { echo "FAIL: $*"; echo "$out" | tail -20; exit 1; }

out=$(env -u WAYLAND_DISPLAY -u TAMBLOR_TEST_SKIP_WITHOUT_GL DISPLAY="$display" "$program" --gtest_filter="$filter" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "the GL tests passed without a display"
echo "$out" | grep -q "no OpenGL 4.3 context: .*$display" || fail "the failures do not say why there is no context"
echo "$out" | grep -qE '^\[  PASSED  \] [1-9]' && fail "some GL tests passed without a display"

out=$(env -u WAYLAND_DISPLAY DISPLAY="$display" TAMBLOR_TEST_SKIP_WITHOUT_GL=1 "$program" --gtest_filter="$filter" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "with TAMBLOR_TEST_SKIP_WITHOUT_GL=1 the run failed (status $status)"
echo "$out" | grep -qE '^\[  SKIPPED \] [1-9]' || fail "with TAMBLOR_TEST_SKIP_WITHOUT_GL=1 nothing was skipped"
echo "PASS: without a display the GL tests fail with the reason, and skip only when asked"
