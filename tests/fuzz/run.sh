#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (in build-fuzz, under AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS seconds, all at
# once, from the committed seeds and the real example bitstreams. Fails when
# any harness finds a crash, a leak, a broken invariant or a timeout; the
# input that did it is kept in build-fuzz/fuzz-findings/.
#   tests/fuzz/run.sh [SECONDS]   (default 40)
set -euo pipefail
seconds=${1:-40}
cd "$(dirname "$0")/../.."

build=build-fuzz
harnesses=(patch_fuzz dump_fuzz romswap_fuzz)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DROM_FUZZ=ON -DROM_SANITIZE=ON -DROM_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}" bram-seed >/dev/null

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
    "$build/fuzz/bram-seed" "$design/top.bin" "$seeds/$(basename "$design")-bram.bin"
done

pids=()
for harness in "${harnesses[@]}"; do
    # The working corpus stays in the build directory, so later runs start
    # from what earlier ones found.
    mkdir -p "$build/fuzz-corpus/$harness"
    "$build/fuzz/$harness" "$build/fuzz-corpus/$harness" "$seeds" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$harness-" \
        >"$build/fuzz-$harness.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    log="$build/fuzz-$harness.log"
    if wait "${pids[$i]}"; then
        # The last status line: inputs executed, coverage and features.
        echo "$harness: $(grep -E '^#[0-9]+' "$log" | tail -1 | awk '{print $1, $3, $4, $5, $6, $7, $8}')"
    else
        echo "$harness: FAILED, see $log"
        tail -40 "$log"
        failed=1
    fi
done
exit "$failed"
