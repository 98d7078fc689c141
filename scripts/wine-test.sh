#!/usr/bin/env bash
# ctest's emulator for the Windows test programs: runs `wine PROGRAM ARGS…`.
#
# Inside a Wine session that the caller started (WINEPREFIX set, see kairon_wine_start in
# common.sh) the programs take turns, since they share its desktop and registry. Without one, or
# when the test asks for it (KAIRON_OWN_WINE_SESSION=1), the program gets a session of its own: a
# fresh copy of the prefix template under build/wine-sessions/ with an Xvfb screen of its own,
# all of it stopped and removed when the program ends; such tests run side by side (ctest -j).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -n "${WINEPREFIX:-}" ] && [ "${KAIRON_OWN_WINE_SESSION:-}" != 1 ]; then
  exec flock "$WINEPREFIX/.kairon-desktop.lock" wine "$@"
fi

mkdir -p "$KAIRON_ROOT/build/wine-sessions"
session=$(mktemp -d "$KAIRON_ROOT/build/wine-sessions/$(basename "$1" .exe).XXXXXX") || exit 1
finish() {
  kairon_wine_stop
  rm -rf "$session"
}
trap finish EXIT
# A signal ends the test early; the exit trap still stops the session.
trap 'exit 143' TERM INT HUP

# A session that fails to come up (seen once in many runs, with nothing to show for it) is
# stopped and started once more before the test is given up.
if ! KAIRON_FORCE_XVFB=1 kairon_wine_start "wine-sessions/${session##*/}" >/dev/null; then
  echo "wine-test.sh: the Wine session for $(basename "$1") did not start; starting it once more" >&2
  kairon_wine_stop
  KAIRON_FORCE_XVFB=1 kairon_wine_start "wine-sessions/${session##*/}" >/dev/null ||
    { echo "wine-test.sh: the Wine session for $(basename "$1") did not start" >&2; exit 1; }
fi
trap finish EXIT
# For scripts/test.sh, which stops what a test killed outright (a ctest time-out) left running.
echo "$KAIRON_XVFB_PID" >"$session/.kairon-xvfb-pid"
wine "$@" &
wait $!
