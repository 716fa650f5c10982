#!/usr/bin/env bash
# Times romswap on the committed example bitstreams (tests/data/*/top.bin,
# new ROM examples/sample-rom.bin) against brampatch on the same files and a
# plain copy with cp, and checks on the way that romswap's output is the
# rebuilt bitstream. Wall-clock times come from hyperfine, instruction counts
# from callgrind.
#
#   bench/romswap.sh [BUILD_DIR] [DESIGN...]   (default: build-bench; rom2048-up5k rom2048-hx8k)
#
# The build directory is configured with the default build type, the one the
# programs ship with, and only romswap and brampatch are built.
set -euo pipefail

top_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$top_dir/build-bench}
shift $(($# > 0 ? 1 : 0))
designs=("$@")
((${#designs[@]})) || designs=(rom2048-up5k rom2048-hx8k)

for tool in hyperfine valgrind python3; do
    command -v "$tool" >/dev/null || { echo "romswap.sh: $tool is not installed" >&2; exit 1; }
done

cmake -S "$top_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target romswap brampatch >/dev/null
bin=$build_dir/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() { # command...
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

for design in "${designs[@]}"; do
    data=$top_dir/tests/data/$design
    mkdir -p "$work/$design"
    cd "$work/$design"
    cp "$data/top.bin" top.bin
    cp "$top_dir/examples/sample-rom.bin" rom.bin
    "$bin/romswap" -q
    cmp -s new.bin "$data/rebuilt.bin" || { echo "romswap.sh: $design: new.bin is not rebuilt.bin" >&2; exit 1; }

    hyperfine --shell=none --warmup 20 --min-runs 200 --style none --export-json times.json \
        --command-name romswap "$bin/romswap -q" \
        --command-name brampatch "$bin/brampatch" \
        --command-name cp "cp top.bin copy.bin" >/dev/null
    swap_ir=$(instructions "$bin/romswap" -q)
    patch_ir=$(instructions "$bin/brampatch")
    copy_ir=$(instructions cp top.bin copy.bin)

    python3 - "$design" "$(stat -c %s top.bin)" "$swap_ir" "$patch_ir" "$copy_ir" <<'PY'
import json, sys
design, stream_bytes = sys.argv[1], int(sys.argv[2])
counts = dict(zip(("romswap", "brampatch", "cp"), (int(a) for a in sys.argv[3:])))
runs = {r["command"]: r for r in json.load(open("times.json"))["results"]}
print(f"{design}: {stream_bytes} bytes (top.bin)")
print(f"{'':10} {'mean ms':>9} {'stddev':>8} {'min ms':>8} {'instructions':>14}")
for name in ("romswap", "brampatch", "cp"):
    r = runs[name]
    print(f"{name:10} {r['mean'] * 1e3:9.3f} {r['stddev'] * 1e3:8.3f} {r['min'] * 1e3:8.3f} {counts[name]:14,}")
PY
done
