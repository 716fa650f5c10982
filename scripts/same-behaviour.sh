#!/usr/bin/env bash
# Runs every program the same way with two sets of binaries and compares what
# each run leaves: standard output, standard error, exit status, and every file
# in its directory (names, bytes and permission bits). For a change that must
# not change behaviour: build the old binaries first, then compare.
#   scripts/same-behaviour.sh OLD_BIN [NEW_BIN]   (NEW_BIN default build/bin)
# The cases: fillgen with its options; brampatch and bramdump on every
# committed bitstream and fuzz seed; romswap with -g, -s, --from, --check,
# --image, -q on every committed pair and seed, and with --from on the designs
# built from firmware-like images; and all four stream programs on
# a few hundred mutations of real and seed streams (mutations fixed by a seed,
# so every run sees the same ones). Prints the number of cases and each case
# that differs; exit status 0 when none does, 1 otherwise. Needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=$(cd "${1:?usage: scripts/same-behaviour.sh OLD_BIN [NEW_BIN]}" && pwd)
new=$(cd "${2:-build/bin}" && pwd)
mutants=${MUTANTS:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0
differences=0

# What a run left, in one file: status, both streams, then every file's mode,
# size and bytes.
snapshot() {
    local dir=$1 status=$2
    {
        echo "status $status"
        echo "-- stdout"
        cat "$dir.out"
        echo "-- stderr"
        cat "$dir.err"
        (cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do
            echo "-- $f $(stat -c '%a %s' "$f")"
            [ -f "$f" ] && od -An -tx1 -v "$f" | md5sum
        done)
    } >"$dir.snap"
}

# run_case NAME SETUP PROGRAM ARGS...: SETUP is a directory whose files each
# run starts from; PROGRAM runs in a copy of it, once per set of binaries.
run_case() {
    local name=$1 setup=$2 program=$3
    shift 3
    local which
    for which in old new; do
        local dir=$work/run-$which
        rm -rf "$dir" "$dir.out" "$dir.err"
        cp -a "$setup" "$dir"
        local bin=$old
        [ $which = new ] && bin=$new
        local status=0
        (cd "$dir" && exec "$bin/$program" "$@") >"$dir.out" 2>"$dir.err" </dev/null || status=$?
        snapshot "$dir" "$status"
    done
    cases=$((cases + 1))
    if ! cmp -s "$work/run-old.snap" "$work/run-new.snap"; then
        differences=$((differences + 1))
        echo "DIFFERENT: $name: $program $*"
        diff "$work/run-old.snap" "$work/run-new.snap" | head -20 || true
    fi
}

# A setup directory holding the given files: NAME=SOURCE ...
setup() {
    local dir=$work/setup-$1
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    local pair
    for pair in "$@"; do cp "${pair#*=}" "$dir/${pair%%=*}"; done
    echo "$dir"
}

fill() {  # fill GEOMETRY SEED FILE, by the old fillgen
    (cd "$work" && "$old/fillgen" -g "$1" -s "$2" -o "$3")
}

echo "== fillgen"
empty=$(setup empty)
for args in "" "-h" "--hex" "-g 4096x8 -s 2" "-g 1000x18 -s 0x9E3779B9 --hex" "-g 256x33 -s 7 -o fw.img" \
    "-g 2x256 -s 0xffffffff --hex" "-g 131072x1 -s 5" "-g 8x0" "-g 8x257" "-g 4097x32" "-g 131073x1" \
    "-g 99999999999999999999999x8" "-s 0" "-s 4294967296" "-s 0x" "-g" "-o" "-o ''" "--bogus" \
    "-o sub/dir/x.bin"; do
    eval "run_case fillgen-args '$empty' fillgen $args"
done
mkdir -p "$work/ro" && chmod 555 "$work/ro"
run_case fillgen-unwritable "$empty" fillgen -o "$work/ro/x.bin"

echo "== pairs"
fill 2048x32 1 "$work/fill.bin"
while read -r dir roms; do
    [[ -z $dir || $dir == \#* ]] && continue
    top=tests/data/$dir/top.bin
    sample=examples/sample-rom.bin
    s=$(setup "$dir" top.bin=$top rom.bin=$sample)
    run_case "$dir" "$s" brampatch
    run_case "$dir" "$s" bramdump
    [ -f tests/data/$dir/rebuilt.bin ] && {
        r=$(setup "$dir-rebuilt" top.bin=tests/data/$dir/rebuilt.bin rom.bin="$work/fill.bin")
        run_case "$dir-rebuilt" "$r" brampatch
        run_case "$dir-rebuilt" "$r" bramdump
    }
    for rom in $roms; do
        IFS=: read -r g seed newseed <<<"$rom"
        if [[ $seed == *.hex ]]; then  # built from a firmware-like image kept beside it
            s=$(setup "$dir-$g" top.bin=$top from.hex=tests/data/$dir/$seed rom.hex=tests/data/$dir/$newseed)
            run_case "$dir" "$s" romswap -g "$g" --from from.hex top.bin rom.hex
            run_case "$dir" "$s" romswap -g "$g" --from from.hex --check
            run_case "$dir" "$s" romswap -g "$g" --from from.hex -q -o out.bin top.bin rom.hex
            run_case "$dir" "$s" romswap -g "$g" -s 1 top.bin rom.hex
            continue
        fi
        fill "$g" "$seed" "$work/from-$g-$seed.bin"
        fill "$g" 0x9E3779B9 "$work/new-$g.bin"
        (cd "$work" && "$old/fillgen" -g "$g" -s 0x9E3779B9 --hex -o "new-$g.hex")
        s=$(setup "$dir-$g" top.bin=$top rom.bin="$work/new-$g.bin" rom.hex="$work/new-$g.hex" \
            from.bin="$work/from-$g-$seed.bin")
        run_case "$dir" "$s" romswap -g "$g" -s "$seed"
        run_case "$dir" "$s" romswap -g "$g" -s "$seed" --check
        run_case "$dir" "$s" romswap -g "$g" -s "$seed" -q -o out.bin top.bin rom.hex
        run_case "$dir" "$s" romswap -g "$g" --from from.bin
        run_case "$dir" "$s" romswap -g "$g" --from from.bin --check
        run_case "$dir" "$s" romswap -g "$g" -s 3
        run_case "$dir" "$s" romswap -g "$g" -s "$seed" --image por
        for image in 0 1 2 3 9; do
            run_case "$dir" "$s" romswap -g "$g" -s "$seed" --image $image --check
        done
        run_case "$dir" "$s" romswap -g "$g" -s "$seed" -o top.bin
        run_case "$dir" "$s" romswap -g "$g" -s "$seed" -s 1 --from from.bin
    done
done <tests/data/manifest.txt
# The firmware-like designs no patch of can be sure of, which the manifest leaves out.
for pair in fw-twins-hx1k:2048x32 fw-drop-hx1k:1024x32; do
    dir=${pair%%:*} g=${pair#*:}
    s=$(setup "$dir" top.bin=tests/data/$dir/top.bin from.hex=tests/data/$dir/from.hex rom.hex=tests/data/$dir/from.hex)
    run_case "$dir" "$s" romswap -g "$g" --from from.hex --check
    run_case "$dir" "$s" romswap -g "$g" --from from.hex top.bin rom.hex
done
s=$(setup blink top.bin=tests/data/blink-up5k/top.bin rom.bin=examples/sample-rom.bin)
for p in brampatch bramdump romswap; do run_case blink "$s" $p; done
run_case blink "$s" romswap --check
for args in "-h" "--bogus" "a b c" "-g" "--image x" "-s 1 --from f"; do
    eval "run_case romswap-args '$s' romswap $args"
    eval "run_case brampatch-args '$s' brampatch $args"
    eval "run_case bramdump-args '$s' bramdump $args"
done
run_case missing "$empty" brampatch
run_case missing "$empty" bramdump
run_case missing "$empty" romswap

echo "== fuzz seeds"
for seed in tests/fuzz/seeds/*; do
    s=$(setup "seed-$(basename "$seed")" top.bin="$seed" rom.bin="$work/fill.bin")
    run_case "$seed" "$s" brampatch
    run_case "$seed" "$s" bramdump
    run_case "$seed" "$s" romswap
    run_case "$seed" "$s" romswap --check
done

echo "== $mutants mutations"
mkdir -p "$work/mutants"
python3 - "$work/mutants" "$mutants" tests/data/rom2048-up5k/top.bin tests/data/rom2048-hx1k/top.bin \
    tests/data/multi-two/top.bin tests/data/multi-por/top.bin tests/data/rom4096x8-hx8k/top.bin \
    tests/fuzz/seeds/* <<'EOF'
import random, sys
out, count, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rng = random.Random(17)
bases = [open(s, "rb").read() for s in sources]
for n in range(count):
    data = bytearray(bases[n % len(bases)])
    for _ in range(rng.choice([1, 1, 2, 3, 8])):
        kind = rng.choice(["flip", "byte", "cut", "insert", "delete", "copy"])
        at = rng.randrange(len(data)) if data else 0
        if kind == "flip" and data: data[at] ^= 1 << rng.randrange(8)
        elif kind == "byte" and data: data[at] = rng.choice([0x00, 0xFF, 0x01, 0x03, 0x05, 0x06, 0x08, 0x44, 0x7E, 0x92, rng.randrange(256)])
        elif kind == "cut": del data[at:]
        elif kind == "insert": data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 5)))
        elif kind == "delete": del data[at:at + rng.randrange(1, 40)]
        elif kind == "copy" and data:
            src = rng.randrange(len(data)); size = rng.randrange(1, 64)
            data[at:at + size] = data[src:src + size]
    open(f"{out}/m{n:04d}.bin", "wb").write(data)
EOF
for m in "$work"/mutants/*.bin; do
    name=$(basename "$m" .bin)
    s=$(setup mutant top.bin="$m" rom.bin=examples/sample-rom.bin)
    run_case "$name" "$s" bramdump
    run_case "$name" "$s" brampatch
    run_case "$name" "$s" romswap --check
    run_case "$name" "$s" romswap
done

echo "$cases cases, $differences different"
[ "$differences" -eq 0 ]
