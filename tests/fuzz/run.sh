#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (in build-fuzz, under AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs them all at once, from the committed
# seeds and the real example bitstreams: each for SECONDS seconds, or, for a
# campaign, each until it has run INPUTS inputs, spread over parallel workers
# (WORKERS: one count per harness, in the order patch, dump, romswap, raw,
# readmem, intel_hex, srec, elf, batch_list, map, ecp5). The image readers'
# harnesses, the batch list's and the map's start from their own seeds in
# tests/fuzz/image-seeds/<harness>/, the ECP5 reader's from the committed
# ECP5 bitstreams small enough for it. Fails
# when any harness finds a crash, a leak, a broken invariant or a timeout; the
# input that did it is kept in build-fuzz/fuzz-findings/.
#   tests/fuzz/run.sh [SECONDS]                       (default 40)
#   tests/fuzz/run.sh --runs INPUTS [WORKERS]         (WORKERS default 2,2,4,1,1,1,1,1,1,1,1)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$PWD/build-fuzz
harnesses=(patch_fuzz dump_fuzz romswap_fuzz raw_fuzz readmem_fuzz intel_hex_fuzz srec_fuzz elf_fuzz batch_list_fuzz
    map_fuzz ecp5_fuzz)
runs=0
seconds=40
workers=(1 1 1 1 1 1 1 1 1 1 1)
if [[ ${1:-} == --runs ]]; then
    runs=$2
    IFS=, read -r -a workers <<<"${3:-2,2,4,1,1,1,1,1,1,1,1}"
else
    seconds=${1:-40}
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DROM_FUZZ=ON -DROM_SANITIZE=ON -DROM_WERROR=ON >/dev/null
cmake --build "$build" -j8 --target "${harnesses[@]}" bram-seed >/dev/null

# The smallest real bitstream (hx1k, 32 KB), the one seeded whole, fits under
# this length.
max_len=40000
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/fuzz-findings"
cp tests/fuzz/seeds/*.bin "$seeds/"
# One real stream whole; of every real stream its commands, BRAM blocks and
# check values without the CRAM blocks (8 to 16 KB instead of 32 to 135 KB),
# which hold nothing the harnesses check that the whole one does not.
cp tests/data/rom2048-hx1k/top.bin "$seeds/rom2048-hx1k.bin"
for design in tests/data/*/; do
    [[ -f $design/top.bin ]] || continue  # the ECP5 pairs: not an iCE40 stream
    "$build/fuzz/bram-seed" "$design/top.bin" "$seeds/$(basename "$design")-bram.bin"
done

# An ECP5 .bit holds every frame of its die: a compressed 25k one with little
# logic is about 100 KB, the smallest there is.
ecp5_max_len=120000
ecp5_seeds="$build/fuzz-seeds-ecp5"
rm -rf "$ecp5_seeds"
mkdir -p "$ecp5_seeds"
for bit in tests/data/ecp5-*/top.bit; do
    (($(stat -c %s "$bit") <= ecp5_max_len)) && cp "$bit" "$ecp5_seeds/$(basename "$(dirname "$bit")").bit"
done

limits=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
pids=()
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    # The working corpus stays in the build directory, so later runs start
    # from what earlier ones found.
    corpus="$build/fuzz-corpus/$harness"
    mkdir -p "$corpus"
    from=$seeds
    length=$max_len
    [[ -d tests/fuzz/image-seeds/$harness ]] && from=$PWD/tests/fuzz/image-seeds/$harness
    [[ $harness == ecp5_fuzz ]] && from=$ecp5_seeds length=$ecp5_max_len
    if ((runs > 0)); then
        # Each worker runs its share and keeps its log as fuzz-N.log in the
        # harness's log directory; the workers share the corpus.
        logs="$build/fuzz-logs/$harness"
        rm -rf "$logs"
        mkdir -p "$logs"
        n=${workers[$i]:-1}  # a harness a shorter list leaves out runs in one worker
        (cd "$logs" && exec "$build/fuzz/$harness" "$corpus" "$from" -jobs="$n" -workers="$n" \
            -runs=$(((runs + n - 1) / n)) -max_len="$length" "${limits[@]}" \
            -artifact_prefix="$build/fuzz-findings/$harness-") \
            >"$build/fuzz-$harness.log" 2>&1 &
    else
        "$build/fuzz/$harness" "$corpus" "$from" -max_total_time="$seconds" -max_len="$length" \
            "${limits[@]}" \
            -artifact_prefix="$build/fuzz-findings/$harness-" >"$build/fuzz-$harness.log" 2>&1 &
    fi
    pids+=($!)
done

# The last status line of a log: inputs executed, coverage and features.
status_line() { grep -E '^#[0-9]+' "$1" | tail -1 | awk '{print $1, $3, $4, $5, $6, $7, $8}'; }

failed=0
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    log="$build/fuzz-$harness.log"
    if ! wait "${pids[$i]}"; then
        echo "$harness: FAILED, see $log"
        tail -40 "$log"
        [[ -d $build/fuzz-logs/$harness ]] && tail -40 "$build"/fuzz-logs/"$harness"/fuzz-*.log
        failed=1
    elif ((runs > 0)); then
        total=$(cat "$build"/fuzz-logs/"$harness"/fuzz-*.log | awk '/stat::number_of_executed_units/ {n += $2} END {print n}')
        echo "$harness: $total inputs in ${workers[$i]:-1} workers"
        for worker_log in "$build"/fuzz-logs/"$harness"/fuzz-*.log; do
            echo "  $(basename "$worker_log"): $(status_line "$worker_log")"
        done
    else
        echo "$harness: $(status_line "$log")"
    fi
done
exit "$failed"
