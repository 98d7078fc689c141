#!/usr/bin/env bash
# Installs what is missing, builds both toolchains and runs every test: the portable logic
# natively under the sanitizers, the Windows layer and the real programs under Wine, a short
# fuzzing of every reader of outside data, and one pass of the benchmarks.
#
# The Wine tests spend most of their time waiting for the programs: they run side by side, each
# in a fresh Wine session of its own (scripts/wine-test.sh), while the native builds, tests,
# fuzzing and benchmarks go on at the lowest priority beside the cross build and the Wine tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAIRON_ROOT"
# Every Wine test makes its own session, whatever session the caller may have.
unset WINEPREFIX

# Wine tests at a time: the programs mostly wait for their timers and windows.
wine_jobs=${KAIRON_WINE_JOBS:-3}

kairon_install_packages
kairon_wine_sessions_stop
mkdir -p build/screens
phases=build/test-phases.txt
: >"$phases"

# The processor time that the finished children of this shell have used, in seconds: with the
# wall-clock time it shows how much a phase computed and how much it waited. times must run in
# this shell itself: in a command substitution it would count the subshell's children, none.
cpu_seconds() {  # cpu_seconds FILE: the children's time in the output of times
  awk 'NR == 2 { gsub(/[ms]/, " "); print int($1 * 60 + $2 + $3 * 60 + $4) }' "$1"
}

phase() {  # phase NAME COMMAND…: runs the command and notes its time and outcome
  local name=$1 start cpu result=0 mark="build/.times-$BASHPID"
  shift
  start=$(date +%s)
  times >"$mark"
  cpu=$(cpu_seconds "$mark")
  kairon_log "$name"
  "$@" || result=$?
  times >"$mark"
  printf '%-44s %5d s %5d s CPU  %s\n' "$name" $(($(date +%s) - start)) $(($(cpu_seconds "$mark") - cpu)) \
    "$([ $result -eq 0 ] && echo passed || echo FAILED)" >>"$phases"
  rm -f "$mark"
  return $result
}

side_builds() { kairon_build bench && kairon_build fuzz; }

native_side() {
  local result=0
  if phase "native build" kairon_build native; then
    phase "level 1: portable logic (native, ASan, UBSan)" \
      ctest --test-dir build/native --output-on-failure -j "$(nproc)" || result=1
  else
    result=1
  fi
  if phase "benchmark and fuzzing builds" side_builds; then
    phase "fuzzing the readers (10 s each)" bash scripts/fuzz.sh 10 || result=1
    phase "benchmarks (one short pass)" build/bench/tests/kairon_benchmarks --benchmark_min_time=0.01 || result=1
  else
    result=1
  fi
  return $result
}

# It polls for the windows it times without pause: below the tests' priority, it leaves them the
# processor they need; its figures are for show here.
windows_benchmark() {
  KAIRON_EXE="$(kairon_wine_path build/mingw/manager/Kairon.exe)" OVIX_EXE="$(kairon_wine_path build/mingw/monitor/Ovix.exe)" \
    nice -n 10 scripts/wine-test.sh build/mingw/tests/kairon_win_bench.exe 3 &&
    KAIRON_SETUP_EXE="$(kairon_wine_path build/mingw/installer/Kairon-Setup-*.exe)" \
    nice -n 10 scripts/wine-test.sh build/mingw/tests/kairon_guard_bench.exe 3
}

kill_tree() {  # kill_tree PID: the process and everything it started
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

status=0
kairon_log "the native builds and tests, fuzzing and benchmarks run meanwhile at low priority (build/native-side.log)"
(
  renice -n 19 -p $BASHPID >/dev/null
  native_side
) >build/native-side.log 2>&1 &
native_pid=$!
kairon_wine_template >build/wine-template.log 2>&1 &
template_pid=$!
# An interruption or a failed step must not leave these running.
bench_pid=
trap 'for pid in $native_pid $template_pid $bench_pid; do kill_tree $pid; done; wait; kairon_wine_sessions_stop' EXIT

cross_built=true
phase "cross build (MinGW-w64)" kairon_build mingw || cross_built=false
wait $template_pid || { cat build/wine-template.log; cross_built=false; }
template_pid=
if $cross_built; then
  kairon_log "the manager's start-up benchmark under Wine meanwhile (three runs, build/win-bench.log)"
  phase "Windows benchmarks under Wine (3 runs)" windows_benchmark >build/win-bench.log 2>&1 &
  bench_pid=$!
  phase "levels 2 and 3: Wine, $wine_jobs tests at a time" \
    ctest --test-dir build/mingw --output-on-failure -j "$wine_jobs" || status=1
  wait $bench_pid || status=1
  bench_pid=
  cat build/win-bench.log
else
  status=1
fi

kairon_log "waiting for the native side"
wait $native_pid || status=1
native_pid=
trap - EXIT
kairon_wine_sessions_stop
cat build/native-side.log

kairon_log "phases: wall-clock time and processor time (the native side ran beside the others)"
cat "$phases"
printf 'phases: %d passed, %d failed\n' "$(grep -c ' passed$' "$phases")" "$(grep -c ' FAILED$' "$phases")"
exit $status
