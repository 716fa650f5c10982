#!/usr/bin/env bash
# Runs every program the same way with two sets of binaries and compares what
# each run leaves: standard output, standard error, exit status, and every file
# in its directory (names, bytes and permission bits). For a change that must
# not change behaviour: build the old binaries first, then compare.
#   scripts/same-behaviour.sh OLD_BIN [NEW_BIN]   (NEW_BIN default build/bin)
# The cases: fillgen with its options; brampatch and bramdump on every
# committed bitstream and fuzz seed; romswap with -g, -s, --from, --check,
# --image, -q on every committed pair (iCE40 and ECP5) and seed, and with
# --from on the designs built from firmware-like images; every pair's ROMs in
# one run, with --save-map, then through the map saved from its top file: -o,
# --check, --extract in every image format, --verify that holds and that
# fails, and --batch with a list holding failing lines; warm boot files with
# each --image; the ECP5 multiboot file; and romswap on a few hundred
# mutations of real and seed streams (iCE40 and ECP5), of the ROM contents of
# sound streams, and of saved maps, some of them sealed again with a right
# check line (mutations fixed by a seed, so every run sees the same ones).
# The old binaries make the inputs the cases start from (fills, maps). Prints
# the number of cases and each case that differs; exit status 0 when none
# does, 1 otherwise. Needs python3.
# MUTANTS, ECP5_MUTANTS, CONTENT_MUTANTS and MAP_MUTANTS set how many
# mutations of each kind (300, 120, 60, 240); CASE_LOG=FILE lists every case
# there with its new run's status and first line of standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=$(cd "${1:?usage: scripts/same-behaviour.sh OLD_BIN [NEW_BIN]}" && pwd)
new=$(cd "${2:-build/bin}" && pwd)
mutants=${MUTANTS:-300}
ecp5_mutants=${ECP5_MUTANTS:-120}
map_mutants=${MAP_MUTANTS:-240}
content_mutants=${CONTENT_MUTANTS:-60}
log=${CASE_LOG:+$(realpath "$CASE_LOG")}
[ -z "$log" ] || : >"$log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=0
differences=0

# What a run left, in one file: status, both streams, then every file's mode
# and size, then every file's bytes (their MD5).
snapshot() {
    local dir=$1 status=$2
    (
        echo "status $status"
        echo "-- stdout"
        cat "$dir.out"
        echo "-- stderr"
        cat "$dir.err"
        cd "$dir"
        find . -mindepth 1 -printf '-- %p %m %s\n' | LC_ALL=C sort
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum
    ) >"$dir.snap"
}

# run_one WHICH BIN SETUP PROGRAM ARGS...: one run in a fresh copy of SETUP.
run_one() {
    local dir=$work/run-$1 bin=$2 setup=$3 program=$4
    shift 4
    rm -rf "$dir" "$dir.out" "$dir.err"
    cp -a "$setup" "$dir"
    local status=0
    (cd "$dir" && exec "$bin/$program" "$@") >"$dir.out" 2>"$dir.err" </dev/null || status=$?
    snapshot "$dir" "$status"
}

# run_case NAME SETUP PROGRAM ARGS...: SETUP is a directory whose files each
# run starts from; PROGRAM runs in a copy of it, once per set of binaries
# (both at once, each in its own directory).
run_case() {
    local name=$1 setup=$2 program=$3
    shift 3
    run_one old "$old" "$setup" "$program" "$@" &
    local pid=$!
    run_one new "$new" "$setup" "$program" "$@"
    wait "$pid"
    cases=$((cases + 1))
    [ -z "$log" ] || echo "$name: $program $*: $(head -1 "$work/run-new.snap"), $(head -c 300 "$work/run-new.err" | head -1)" >>"$log"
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
# Each run has a directory of its own to fail to write in, with one name for both.
unwritable=$(setup unwritable)
mkdir -p "$unwritable/ro" && chmod 555 "$unwritable/ro"
run_case fillgen-unwritable "$unwritable" fillgen -o ro/x.bin

# The forms --extract writes an image in: the options before each file, and
# the file's suffix (which names the format when no --format does).
extract_forms=(":bin" ":hex" ":ihx" ":mem" ":srec" ":elf" "--format readmemb:dat"
    "--base 0x80000000 --big-endian:s37" "--format ihex --base 0x100:txt" "--big-endian:raw"
    "--format elf --base 0x1000 --big-endian:img" "--base 0xffffff00:ihx")

# Every ROM of a pair in one run (ALL ROMS...): patched and checked with
# --save-map, then through the map the old romswap saved from the pair's top
# file: patched, checked, extracted in each form, verified, and a batch.
# Leaves the pair's setup in $work/setup-DIR-all, what a run of all its ROMs
# declares in all_decl[DIR] (with the new images), the images in all_news[DIR]
# and all_froms[DIR], and ROM I's options and geometry in rom_decl[DIR:I]
# and rom_geometry[DIR:I].
declare -A all_decl all_news all_froms rom_decl rom_geometry rom_count
# declared FILE...: in A, the options of decl (all_roms' ROMs), each followed
# by one of the files.
declared() {
    A=()
    local k=0 f
    for f in "$@"; do
        A+=(${decl[k]} "$f")
        k=$((k + 1))
    done
}
all_roms() {
    local ext=$1 dir=$2
    shift 2
    local data=tests/data/$dir
    [ -f "$data/rebuilt.$ext" ] || return 0
    local n=$dir-all t=top.$ext r=rebuilt.$ext o=out.$ext
    local s
    s=$(setup "$n" "$t=$data/$t" "$r=$data/$r")
    # decl[i]: the options that declare ROM i; news, froms, alts, xs, words:
    # its new image, the image top was built from, another image in $readmemh
    # text, a file to extract it to, and a word that stands for it in a batch.
    local decl=() news=() froms=() alts=() xs=() words=() i=0 rom g seed newseed
    for rom in "$@"; do
        IFS=: read -r g seed newseed <<<"$rom"
        if [[ $seed == *.hex ]]; then
            cp "$data/$seed" "$s/from-$i.hex"
            cp "$data/$newseed" "$s/new-$i.hex"
            decl+=("-g $g --from from-$i.hex")
            froms+=("from-$i.hex") news+=("new-$i.hex")
        else
            (cd "$s" && "$old/fillgen" -g "$g" -s "$seed" -o "from-$i.bin")
            if [ "$newseed" = sample ]; then
                cp examples/sample-rom.bin "$s/new-$i.bin"
            else
                (cd "$s" && "$old/fillgen" -g "$g" -s "$newseed" -o "new-$i.bin")
            fi
            decl+=("-g $g -s $seed")
            froms+=("from-$i.bin") news+=("new-$i.bin")
        fi
        (cd "$s" && "$old/fillgen" -g "$g" -s $((i + 5)) --hex -o "alt-$i.hex")
        alts+=("alt-$i.hex") xs+=("x-$i.bin") words+=("rom-$i")
        rom_decl[$dir:$i]=${decl[i]} rom_geometry[$dir:$i]=$g
        i=$((i + 1))
    done
    local count=$i
    declared "${news[@]}"
    all_decl[$dir]="${A[*]}" all_news[$dir]="${news[*]}" all_froms[$dir]="${froms[*]}" rom_count[$dir]=$count
    if ! (cd "$s" && "$old/romswap" -q --check --save-map top.map "$t" "${A[@]}"); then
        echo "(no map of $dir: the old romswap saves none)"
        return 0
    fi
    # A list of variants: two lines written, then lines that fail (an image
    # that is not there, TOP as output, an output given twice, one file alone).
    local missing=("missing.bin" "${alts[@]:1}")
    {
        echo "# variants"
        echo "one.$ext ${news[*]}"
        echo "two.$ext ${alts[*]}"
        echo
        echo "three.$ext ${missing[*]}"
        echo "$t ${news[*]}"
        echo "one.$ext ${alts[*]}"
        echo "four.$ext"
    } >"$s/list.txt"

    declared "${news[@]}"
    run_case "$n" "$s" romswap --save-map saved.map -o "$o" "$t" "${A[@]}"
    run_case "$n" "$s" romswap --check --save-map saved.map "$t" "${A[@]}"
    run_case "$n" "$s" romswap -q --check --save-map - "$t" "${A[@]}"
    run_case "$n" "$s" romswap --save-map "$t" -o "$o" "$t" "${A[@]}"
    run_case "$n" "$s" romswap --save-map "$o" -o "$o" "$t" "${A[@]}"
    run_case "$n" "$s" romswap -o - "$t" "${A[@]}"
    # The same ROM twice claims every slice twice.
    run_case "$n" "$s" romswap --check "$t" ${decl[0]} "${news[0]}" ${decl[0]} "${news[0]}"
    declared "${alts[@]}"
    run_case "$n" "$s" romswap -q -o "$o" "$t" "${A[@]}"
    declared "${words[@]}"
    run_case "$n" "$s" romswap --batch list.txt "$t" "${A[@]}"
    run_case "$n" "$s" romswap --batch list.txt -o "$o" "$t" "${A[@]}"
    if [ "$count" -gt 1 ]; then
        # The ROMs in the other order, and one of them alone.
        A=()
        for ((i = count - 1; i >= 0; i--)); do A+=(${decl[i]} "${news[i]}"); done
        run_case "$n" "$s" romswap --save-map saved.map -o "$o" "$t" "${A[@]}"
        run_case "$n" "$s" romswap -o "$o" "$t" ${decl[1]} "${news[1]}"
    fi

    run_case "$n" "$s" romswap --map top.map -o "$o" "$t" "${news[@]}"
    run_case "$n" "$s" romswap -q --map top.map -o "$o" "$r" "${froms[@]}"
    run_case "$n" "$s" romswap --map top.map -o "$o" "$t" "${alts[@]}"
    run_case "$n" "$s" romswap --map top.map -o - "$t" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map -o "$o" "$t"
    run_case "$n" "$s" romswap --map top.map -o "$o" "$t" "${news[@]}" "${news[0]}"
    run_case "$n" "$s" romswap --map top.map --save-map saved.map -o "$o" "$t" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --check "$t"
    run_case "$n" "$s" romswap --map top.map --check "$r" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --check -q "$r"
    local form
    for form in "${extract_forms[@]}"; do
        A=()
        for ((i = 0; i < count; i++)); do A+=(${form%:*} "x-$i.${form##*:}"); done
        run_case "$n" "$s" romswap --map top.map --extract "$r" "${A[@]}"
    done
    run_case "$n" "$s" romswap --map top.map --extract "$t" - "${xs[@]:1}"
    run_case "$n" "$s" romswap --map top.map --extract -o "$o" "$r" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --extract "$r" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --verify "$r" "${news[@]}"
    run_case "$n" "$s" romswap -q --map top.map --verify "$r" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --verify "$t" "${news[@]}"
    run_case "$n" "$s" romswap --map top.map --verify "$r" "${alts[@]}"
    run_case "$n" "$s" romswap --map top.map --verify --check "$r" "${news[@]}"
    run_case "$n" "$s" romswap --batch list.txt --map top.map "$t"
    run_case "$n" "$s" romswap -q --batch list.txt --map top.map "$r"

    if [[ $dir == multi-* ]]; then
        local image
        declared "${news[@]}"
        for image in 0 1 2 3 por; do
            run_case "$n" "$s" romswap --image $image -o "$o" "$t" "${A[@]}"
            run_case "$n" "$s" romswap --image $image --check --save-map saved.map "$t" "${A[@]}"
        done
        declared "${words[@]}"
        run_case "$n" "$s" romswap --batch list.txt --image 1 "$t" "${A[@]}"
        run_case "$n" "$s" romswap --batch list.txt --image 0 "$t" "${A[@]}"
        run_case "$n" "$s" romswap --map top.map --image 1 -o "$o" "$t" "${news[@]}"
    fi
}

echo "== pairs"
fill 2048x32 1 "$work/fill.bin"
# Every pair of both manifests, its top file's suffix first; and the ECP5
# design built from a firmware-like image, which its manifest leaves out.
{
    sed 's/^/bin /' tests/data/manifest.txt
    sed -E '/^#/d; s/^([^ ]+) +[^ ]+/bit \1/' tests/data/ecp5-manifest.txt
    echo "bit ecp5-fw2048x32-25k 2048x32:from.hex:new.hex"
} >"$work/pairs.txt"
while read -r ext dir roms; do
    [[ -z $dir || $dir == \#* ]] && continue
    top=tests/data/$dir/top.$ext
    sample=examples/sample-rom.bin
    s=$(setup "$dir" top.bin=$top rom.bin=$sample)
    run_case "$dir" "$s" brampatch
    run_case "$dir" "$s" bramdump
    [ -f tests/data/$dir/rebuilt.$ext ] && {
        r=$(setup "$dir-rebuilt" top.bin=tests/data/$dir/rebuilt.$ext rom.bin="$work/fill.bin")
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
    all_roms "$ext" "$dir" $roms
done <"$work/pairs.txt"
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

echo "== ECP5 multiboot"
# ecpmulti's file of ecp5-rom1000x18-25k and ecp5-cpu-25k: a ROM in each image.
data=tests/data/multiboot-ecp5-25k
s=$(setup multiboot top.bit=$data/top.bit rebuilt.bit=$data/rebuilt.bit \
    other.map="$work/setup-ecp5-rom1000x18-25k-all/top.map")
(cd "$s" && "$old/fillgen" -g 1000x18 -s 0x9E3779B9 -o a.bin && "$old/fillgen" -g 1024x32 -s 0x9E3779B9 -o b.bin &&
    "$old/fillgen" -g 1000x18 -s 1 -o fa.bin && "$old/fillgen" -g 1024x32 -s 3 -o fb.bin &&
    "$old/fillgen" -g 1000x18 -s 7 --hex -o c.hex)
printf 'one.bit a.bin b.bin\ntwo.bit c.hex fb.bin\nthree.bit a.bin\nfour.bit missing.bin b.bin\n' >"$s/list.txt"
both=(-g 1000x18 -s 1 a.bin -g 1024x32 -s 3 b.bin)
run_case multiboot "$s" romswap -o out.bit top.bit "${both[@]}"
run_case multiboot "$s" romswap --check top.bit "${both[@]}"
run_case multiboot "$s" romswap -q -o - top.bit "${both[@]}"
run_case multiboot "$s" romswap -o out.bit top.bit -g 1000x18 -s 1 c.hex
run_case multiboot "$s" romswap -o out.bit top.bit -g 1024x32 -s 3 b.bin
run_case multiboot "$s" romswap -o out.bit top.bit -g 1000x18 --from fa.bin a.bin -g 1024x32 --from fb.bin b.bin
run_case multiboot "$s" romswap -o back.bit rebuilt.bit -g 1000x18 --from a.bin fa.bin -g 1024x32 --from b.bin fb.bin
run_case multiboot "$s" romswap -o out.bit top.bit -g 1000x18 -s 2 a.bin
run_case multiboot "$s" romswap --check top.bit -g 1000x18 -s 1 a.bin -g 1000x18 -s 1 a.bin
run_case multiboot "$s" romswap --image 1 -o out.bit top.bit "${both[@]}"
run_case multiboot "$s" romswap --check --save-map m.map top.bit "${both[@]}"
run_case multiboot "$s" romswap --save-map m.map -o out.bit top.bit "${both[@]}"
run_case multiboot "$s" romswap --map other.map -o out.bit top.bit a.bin
run_case multiboot "$s" romswap --map other.map --extract top.bit x.bin
run_case multiboot "$s" romswap --map other.map --verify rebuilt.bit a.bin
run_case multiboot "$s" romswap --batch list.txt top.bit -g 1000x18 -s 1 a -g 1024x32 -s 3 b
run_case multiboot "$s" romswap -q --batch list.txt top.bit -g 1000x18 -s 1 a -g 1024x32 -s 3 b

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
    [ -f "$m" ] || continue
    name=$(basename "$m" .bin)
    s=$(setup mutant top.bin="$m" rom.bin=examples/sample-rom.bin)
    run_case "$name" "$s" bramdump
    run_case "$name" "$s" brampatch
    run_case "$name" "$s" romswap --check
    run_case "$name" "$s" romswap
done

echo "== $ecp5_mutants ECP5 mutations"
# Most changes land where a rebuild changes the file (the EBR data and their
# check values), in the header and preamble, or at the end; some anywhere.
mkdir -p "$work/ecp5-mutants"
ecp5_sources=(ecp5-rom512x36-25k ecp5-rom2048x8-45k ecp5-tworoms-25k ecp5-cpu-25k multiboot-ecp5-25k)
python3 - "$work/ecp5-mutants" "$ecp5_mutants" "${ecp5_sources[@]}" <<'EOF'
import random, sys
out, count, dirs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rng = random.Random(29)
bases = []
for d in dirs:
    top = open(f"tests/data/{d}/top.bit", "rb").read()
    rebuilt = open(f"tests/data/{d}/rebuilt.bit", "rb").read()
    bases.append((d, top, [i for i in range(len(top)) if top[i] != rebuilt[i]]))
index = open(f"{out}/index", "w")
for n in range(count):
    d, top, changed = bases[n % len(bases)]
    data = bytearray(top)
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        where = rng.random()
        if where < 0.4: at = rng.choice(changed) + rng.randrange(-2, 3)
        elif where < 0.6: at = rng.randrange(min(160, len(data)))
        elif where < 0.7: at = len(data) - 1 - rng.randrange(min(64, len(data)))
        else: at = rng.randrange(len(data))
        at = max(0, min(at, len(data) - 1))
        kind = rng.choice(["flip", "flip", "byte", "cut", "insert", "delete", "copy"])
        if kind == "flip": data[at] ^= 1 << rng.randrange(8)
        elif kind == "byte": data[at] = rng.choice([0x00, 0xFF, 0xBD, 0xB3, 0x3B, 0xE2, 0x46, 0x79, rng.randrange(256)])
        elif kind == "cut": del data[at:]
        elif kind == "insert": data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 5)))
        elif kind == "delete": del data[at:at + rng.randrange(1, 40)]
        elif kind == "copy":
            src = rng.randrange(len(data)); size = rng.randrange(1, 64)
            data[at:at + size] = data[src:src + size]
        if not data: data = bytearray(top[:1])
    name = f"e{n:04d}"
    open(f"{out}/{name}.bit", "wb").write(data)
    print(name, d, file=index)
EOF
while read -r name dir; do
    if [ "$dir" = multiboot-ecp5-25k ]; then
        s=$(setup ecp5-mutant top.bit="$work/ecp5-mutants/$name.bit" a.bin="$work/setup-multiboot/a.bin" \
            b.bin="$work/setup-multiboot/b.bin")
        run_case "$name" "$s" romswap --check top.bit "${both[@]}"
        run_case "$name" "$s" romswap -o out.bit top.bit "${both[@]}"
        continue
    fi
    all=$work/setup-$dir-all
    s=$(setup ecp5-mutant top.bit="$work/ecp5-mutants/$name.bit" top.map="$all/top.map")
    for f in ${all_news[$dir]}; do cp "$all/$f" "$s/$f"; done
    run_case "$name" "$s" romswap --check top.bit ${all_decl[$dir]}
    run_case "$name" "$s" romswap -o out.bit top.bit ${all_decl[$dir]}
    run_case "$name" "$s" romswap --map top.map -o out.bit top.bit ${all_news[$dir]}
done <"$work/ecp5-mutants/index"

echo "== $content_mutants content mutations"
# Sound streams whose ROM holds another image: its fill with a slice's worth of
# words zeroed, a data bit made constant or copied onto another, words changed,
# chunks swapped or the image cut short, patched in by the old romswap; then
# located from the fill (parts missing), from that image (which may repeat
# slices), and verified through the pair's map.
mkdir -p "$work/content"
content_sources=(rom1000x18-hx8k tworoms-up5k rom2048-up5k rom512x32-hx1k ecp5-rom512x36-25k ecp5-tworoms-25k
    ecp5-rom16384x1-25k ecp5-rom2048x8-45k)
specs=()
for dir in "${content_sources[@]}"; do
    for ((i = 0; i < rom_count[$dir]; i++)); do specs+=("$dir:$i:${rom_geometry[$dir:$i]}"); done
done
python3 - "$work" "$content_mutants" "${specs[@]}" <<'EOF'
import random, sys
work, count, specs = sys.argv[1], int(sys.argv[2]), [s.split(":") for s in sys.argv[3:]]
rng = random.Random(61)
index = open(f"{work}/content/index", "w")
for n in range(count):
    d, k, g = specs[n % len(specs)]
    depth, width = map(int, g.split("x"))
    size = (width + 7) // 8
    raw = open(f"{work}/setup-{d}-all/from-{k}.bin", "rb").read()
    words = [int.from_bytes(raw[a * size:(a + 1) * size], "little") for a in range(depth)]
    mask = (1 << width) - 1
    chunks = (depth + 255) // 256
    for _ in range(rng.choice([1, 1, 2])):
        kind = rng.choice(["zero", "slice", "constant", "twin", "invert", "words", "swap", "short"])
        b, c = rng.randrange(width), rng.randrange(width)
        at = rng.randrange(chunks) * 256
        part = range(at, min(at + 256, len(words)))
        if kind == "zero":
            for a in part: words[a] = 0
        elif kind == "slice":
            for a in part: words[a] &= ~(1 << b)
        elif kind == "constant":
            for a in range(len(words)): words[a] = words[a] & ~(1 << b) | rng.choice([0, 1]) << b
        elif kind == "twin":
            for a in range(len(words)): words[a] = words[a] & ~(1 << c) | (words[a] >> b & 1) << c
        elif kind == "invert":
            for a in range(len(words)): words[a] ^= 1 << b
        elif kind == "words":
            for _ in range(rng.randrange(1, 5)): words[rng.randrange(len(words))] = rng.randrange(mask + 1)
        elif kind == "swap" and chunks > 1:
            other = rng.randrange(chunks) * 256
            if other != at and max(other, at) + 256 <= len(words):
                words[at:at + 256], words[other:other + 256] = words[other:other + 256], words[at:at + 256]
        elif kind == "short" and len(words) > 1:
            del words[rng.randrange(1, len(words)):]
    name = f"c{n:04d}"
    open(f"{work}/content/{name}.bin", "wb").write(b"".join(w.to_bytes(size, "little") for w in words))
    print(name, d, k, file=index)
EOF
while read -r name dir k; do
    all=$work/setup-$dir-all
    ext=bin
    [ -f "$all/top.bit" ] && ext=bit
    s=$(setup content top.map="$all/top.map" image.bin="$work/content/$name.bin" new.bin="$all/new-$k.bin")
    for f in ${all_froms[$dir]}; do cp "$all/$f" "$s/$f"; done
    if ! (cd "$s" && "$old/romswap" -q -o held.$ext "$all/top.$ext" ${rom_decl[$dir:$k]} image.bin); then
        echo "(no stream for $name: the old romswap writes none)"
        continue
    fi
    images=()
    for ((i = 0; i < rom_count[$dir]; i++)); do
        if [ $i = "$k" ]; then images+=(image.bin); else images+=("from-$i.bin"); fi
    done
    g=${rom_geometry[$dir:$k]}
    run_case "$name" "$s" romswap --check held.$ext ${rom_decl[$dir:$k]} image.bin
    run_case "$name" "$s" romswap -g "$g" --from image.bin --check held.$ext
    run_case "$name" "$s" romswap -g "$g" --from image.bin -o out.$ext held.$ext new.bin
    run_case "$name" "$s" romswap --map top.map --verify held.$ext "${images[@]}"
done <"$work/content/index"

echo "== $map_mutants map mutations"
# The maps the old romswap saved, changed a byte, a word or a line at a time;
# two of every three are sealed again (their check line worked out anew, as
# romswap writes it: FNV-1a 64 of every byte above it), so that the change
# reaches the records, and the rest are refused by their check line.
mkdir -p "$work/map-mutants"
map_sources=(rom1000x18-hx8k rom256x32-u4k tworoms-up5k multi-two multi-por fw-const-hx1k legacy-up5k
    ecp5-rom512x36-25k ecp5-tworoms-25k ecp5-fw2048x32-25k)
python3 - "$work" "$map_mutants" "${map_sources[@]}" <<'EOF'
import random, re, sys
work, count, dirs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rng = random.Random(43)

def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h

def sealed(text):
    at = text.rfind(b"\ncheck ")
    if at >= 0: text = text[:at + 1]
    if text and not text.endswith(b"\n"): text += b"\n"
    return text + b"check 0x%016x\n" % fnv1a(text)

maps = []
for d in dirs:
    text = open(f"{work}/setup-{d}-all/top.map", "rb").read()
    assert sealed(text) == text, f"the check line of {d}'s map is not FNV-1a 64 of the lines above it"
    maps.append((d, text))

def number(word):
    m = re.fullmatch(rb"(0x)?([0-9a-fA-F]+)", word)
    choices = [b"0", b"1", b"255", b"256", b"4294967295", b"4294967296", b"99999999999999999999", b"-1", b"0x", b""]
    if m and not m.group(1) and m.group(2).isdigit():
        v = int(m.group(2))
        choices += [b"%d" % (v + 1), b"%d" % max(v - 1, 0), b"%d" % (v * 2), b"0x%x" % v, b"0%d" % v]
    return rng.choice(choices)

def mutate(text):
    lines = text.split(b"\n")
    kind = rng.choice(["flip", "byte", "number", "number", "number", "word", "swap", "line-drop", "line-copy",
                       "line-swap", "comment", "crlf", "cut"])
    if kind in ("flip", "byte", "cut"):
        data = bytearray(text)
        at = rng.randrange(len(data))
        if kind == "flip": data[at] ^= 1 << rng.randrange(8)
        elif kind == "byte": data[at] = rng.choice(b"0123456789 :x\t\n#-abcdef" + bytes([0, 0xFF, 0xC3]))
        else: del data[at:]
        return bytes(data)
    if kind in ("number", "word", "swap"):
        k = rng.randrange(len(lines))
        parts = re.split(rb"([ :x]+)", lines[k])
        words = [i for i, p in enumerate(parts) if p and not re.fullmatch(rb"[ :x]+", p)]
        if not words: return text
        i = rng.choice(words)
        if kind == "number": parts[i] = number(parts[i])
        elif kind == "word":
            parts[i] = rng.choice([b"rom", b"bram", b"image", b"design", b"ebr", b"bank", b"column", b"mode",
                                   b"lanes", b"constant", b"end", b"single", b"warm-boot", b"ecp5", b"2048x2",
                                   b"512x36", b"at", b"length", b"bytes", b"fingerprint", b""])
        else:
            j = rng.choice(words)
            parts[i], parts[j] = parts[j], parts[i]
        lines[k] = b"".join(parts)
        return b"\n".join(lines)
    k = rng.randrange(len(lines) - 1)
    if kind == "line-drop": del lines[k]
    elif kind == "line-copy": lines.insert(k, lines[k])
    elif kind == "line-swap":
        j = rng.randrange(len(lines) - 1)
        lines[k], lines[j] = lines[j], lines[k]
    elif kind == "comment": lines.insert(k, rng.choice([b"# a comment", b"", b"   ", b"#"]))
    else: return text.replace(b"\n", b"\r\n", rng.randrange(1, 4))
    return b"\n".join(lines)

index = open(f"{work}/map-mutants/index", "w")
for n in range(count):
    d, text = maps[n % len(maps)]
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        text = mutate(text)
    if n % 3 != 2: text = sealed(text)
    name = f"map{n:04d}"
    open(f"{work}/map-mutants/{name}.map", "wb").write(text)
    print(name, d, file=index)
EOF
n=0
while read -r name dir; do
    all=$work/setup-$dir-all
    ext=bin
    [ -f "$all/top.bit" ] && ext=bit
    s=$(setup map-mutant top.$ext="$all/top.$ext" bad.map="$work/map-mutants/$name.map")
    for f in ${all_news[$dir]} ${all_froms[$dir]}; do cp "$all/$f" "$s/$f"; done
    run_case "$name" "$s" romswap --map bad.map -o out.$ext top.$ext ${all_news[$dir]}
    case $((n % 3)) in
        0) run_case "$name" "$s" romswap --map bad.map --check top.$ext ;;
        1) run_case "$name" "$s" romswap --map bad.map --extract top.$ext ${all_news[$dir]//new-/x-} ;;
        2) run_case "$name" "$s" romswap --map bad.map --verify top.$ext ${all_froms[$dir]} ;;
    esac
    n=$((n + 1))
done <"$work/map-mutants/index"

echo "$cases cases, $differences different"
[ "$differences" -eq 0 ]
