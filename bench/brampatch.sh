#!/usr/bin/env bash
# Times brampatch on a synthetic up5k-sized configuration stream (about 100 KB:
# four CRAM banks of 692 columns, four BRAM banks at widths 160 and 80 holding
# the whole placeholder) against a plain copy of the same file with cp.
# Wall-clock times come from hyperfine, instruction counts from callgrind.
#
#   bench/brampatch.sh [BUILD_DIR]   (default: build-bench at the top of the tree)
#
# The build directory is configured with the default build type, the one the
# programs ship with, and only brampatch, fillgen and mkstream are built.
set -euo pipefail

top_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$top_dir/build-bench}

for tool in hyperfine valgrind python3; do
    command -v "$tool" >/dev/null || { echo "brampatch.sh: $tool is not installed" >&2; exit 1; }
done

cmake -S "$top_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target brampatch fillgen mkstream >/dev/null
bin=$build_dir/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The workflow in miniature: the fill image, a "design" built from it, then a
# new ROM image to patch in (every byte 0xA5; its contents do not change the
# work done, since every placeholder word is found either way).
"$bin/fillgen"
"$bin/mkstream" rom.bin top.bin
head -c 8192 /dev/zero | tr '\000' '\245' >rom.bin
"$bin/brampatch" >/dev/null
stream_bytes=$(stat -c %s top.bin)

hyperfine --shell=none --warmup 20 --min-runs 200 --style none --export-json times.json \
    --command-name brampatch "$bin/brampatch" \
    --command-name cp "cp top.bin copy.bin" >/dev/null

instructions() { # command...
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
patch_ir=$(instructions "$bin/brampatch")
copy_ir=$(instructions cp top.bin copy.bin)

python3 - "$stream_bytes" "$patch_ir" "$copy_ir" <<'EOF'
import json, sys
stream_bytes, patch_ir, copy_ir = (int(a) for a in sys.argv[1:])
runs = {r["command"]: r for r in json.load(open("times.json"))["results"]}
patch, copy = runs["brampatch"], runs["cp"]
print(f"stream: {stream_bytes} bytes (top.bin)")
print(f"{'':10} {'mean ms':>9} {'stddev':>8} {'min ms':>8} {'instructions':>14}")
for name, r, ir in (("brampatch", patch, patch_ir), ("cp", copy, copy_ir)):
    print(f"{name:10} {r['mean'] * 1e3:9.3f} {r['stddev'] * 1e3:8.3f} {r['min'] * 1e3:8.3f} {ir:14,}")
print(f"{'ratio':10} {patch['mean'] / copy['mean']:9.2f} {'':8} {patch['min'] / copy['min']:8.2f} "
      f"{patch_ir / copy_ir:14.2f}")
EOF
