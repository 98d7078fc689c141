#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers (preset fuzz) and runs each for a while, seeded from
# tests/fixtures, the shared data and tests/fuzz/seeds. Prints, per target, the inputs executed
# and the crashes and hangs found; exits non-zero when any was found.
#   bash scripts/fuzz.sh            # 10 seconds per target, as the test command runs it
#   bash scripts/fuzz.sh 600        # ten minutes per target
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAIRON_ROOT"

seconds=${1:-10}
kairon_build fuzz >/dev/null
shared_data=$(cd "$KAIRON_ROOT/.." && pwd)/shared/data
fixtures=tests/fixtures
seeds=tests/fuzz/seeds

seed_dirs() {  # seed_dirs TARGET: the folders of example inputs for the target
    case $1 in
    fuzz_settings) echo "$fixtures" ;;
    fuzz_settings_round_trip) echo "$fixtures" "$seeds/settings_round_trip" ;;
    fuzz_holiday_strict | fuzz_holiday_lenient | fuzz_csv) echo "$fixtures" "$shared_data" ;;
    *) echo "$seeds/${1#fuzz_}" ;;
    esac
}

# Two targets at a time (or as many as there are processors): each uses one.
jobs=${KAIRON_FUZZ_JOBS:-$(nproc)}

fuzz_target() {  # fuzz_target PROGRAM: runs it and leaves its summary line and outcome beside its log
    local program=$1 target corpus artifacts log result=0 runs crashes hangs dir existing=()
    target=$(basename "$program")
    corpus=build/fuzz/corpus/$target
    artifacts=build/fuzz/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    for dir in $(seed_dirs "$target"); do [ -d "$dir" ] && existing+=("$dir"); done
    log=build/fuzz/$target.log
    # Hangs: an input that takes more than 5 s; memory: above 2 GB.
    "$program" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "${existing[@]}" >"$log" 2>&1 || result=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    crashes=$(find "$artifacts" -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' | wc -l)
    hangs=$(find "$artifacts" -name 'timeout-*' | wc -l)
    printf 'fuzz %-26s %10s executions, %s crashes, %s hangs (%s s)\n' "$target" "${runs:-?}" "$crashes" "$hangs" \
        "$seconds" >"$log.summary"
    if [ "$result" -ne 0 ] || [ "$crashes" -ne 0 ] || [ "$hangs" -ne 0 ]; then
        echo failed >>"$log.summary"
    fi
}

programs=(build/fuzz/tests/fuzz_*)
for program in "${programs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_target "$program" &
done
wait

status=0
for program in "${programs[@]}"; do
    log=build/fuzz/$(basename "$program").log
    if [ ! -f "$log.summary" ]; then
        echo "fuzz $(basename "$program"): no result"
        status=1
        continue
    fi
    head -1 "$log.summary"
    if grep -qx failed "$log.summary"; then
        status=1
        tail -40 "$log"
    fi
    rm -f "$log.summary"
done
exit $status
