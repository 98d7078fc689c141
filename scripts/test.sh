#!/usr/bin/env bash
# Installs what is missing, builds both toolchains and runs every test: the portable logic
# natively under the sanitizers, then the Windows layer and the real programs under Wine, then a
# short fuzzing of every reader of outside data.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAIRON_ROOT"

kairon_install_packages
kairon_build native
kairon_build mingw
mkdir -p build/screens

status=0
kairon_log "level 1: portable logic (native, ASan and UBSan)"
ctest --test-dir build/native --output-on-failure -j "$(nproc)" || status=1

# The benchmark and fuzzing builds go on beside the Wine tests, which spend most of their time
# waiting for the programs.
kairon_log "building the benchmarks and the fuzzing targets meanwhile (build/side-builds.log)"
(kairon_build bench && kairon_build fuzz) >build/side-builds.log 2>&1 &
side_builds=$!

kairon_log "levels 2 and 3: Windows layer and end to end (Wine, Xvfb)"
KAIRON_FORCE_XVFB=1 kairon_wine_start wine-test
ctest --test-dir build/mingw --output-on-failure -LE installer || status=1
kairon_log "the manager's start-up benchmark under Wine (three runs, to show it runs)"
KAIRON_EXE="$(kairon_wine_path build/mingw/manager/Kairon.exe)" wine build/mingw/tests/kairon_win_bench.exe 3 || status=1
kairon_wine_stop

kairon_log "the setup program: install, update and uninstall in a fresh Wine prefix"
rm -rf build/wine-install
KAIRON_FORCE_XVFB=1 kairon_wine_start wine-install
ctest --test-dir build/mingw --output-on-failure -L installer || status=1
kairon_wine_stop
rm -rf build/wine-install

if ! wait "$side_builds"; then
  cat build/side-builds.log
  status=1
fi

kairon_log "fuzzing the readers (10 s each; scripts/fuzz.sh takes a longer time as its argument)"
bash scripts/fuzz.sh 10 || status=1

kairon_log "benchmarks (one short pass, to show they run)"
build/bench/tests/kairon_benchmarks --benchmark_min_time=0.01 || status=1

exit $status
