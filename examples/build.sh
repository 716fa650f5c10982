#!/usr/bin/env bash
# Builds the example designs into the bitstreams kept under tests/data. Each
# configuration is built twice with the same seed: top.bin with the fill image
# as its ROM, and rebuilt.bin with examples/sample-rom.bin, which is exactly
# what a perfect patch of top.bin with that image has to write.
#
#   build.sh [--build DIR] [--keep] [NAME...]   build NAME (default: all) into tests/data
#   build.sh [--build DIR] [--keep] --check NAME
#                                               rebuild NAME and compare with tests/data
#
# DIR is a CMake build tree holding bin/fillgen and bin/romhex (default: the
# environment's ROM_BUILD_DIR, else build/ at the top of the tree).
set -euo pipefail

examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top_dir=$(dirname "$examples")
data_dir=$top_dir/tests/data

# name, top module, nextpnr device options. hx1k has only 16 block RAMs, all
# taken by the ROM, so the two-memory design is built for up5k alone.
configs=(
    "rom2048-up5k rom2048 --up5k --package sg48"
    "rom2048-hx8k rom2048 --hx8k --package ct256"
    "rom2048-hx1k rom2048 --hx1k --package tq144"
    "rom2048-u4k rom2048 --u4k --package sg48"
    "tworam-up5k tworam --up5k --package sg48"
    "legacy-up5k legacy2048 --up5k --package sg48"
)
design_files=(sync_rom.v rom2048.v tworam.v legacy2048.v sine256.hex)

sources_of() { # top module
    case $1 in
        rom2048) echo sync_rom.v rom2048.v ;;
        tworam) echo sync_rom.v rom2048.v tworam.v ;;
        legacy2048) echo sync_rom.v legacy2048.v ;;
    esac
}

# rom.hex in brampatch's older word order: line a is line (a div 8) +
# 256 r(a mod 8) of the input, r reversing three bits.
legacy_order() {
    awk '{ w[NR - 1] = $0 } END { split("0 4 2 6 1 5 3 7", r, " ");
        for (a = 0; a < 2048; a++) print w[int(a / 8) + 256 * r[a % 8 + 1]] }'
}

die() {
    echo "build.sh: $*" >&2
    exit 1
}

build_dir=${ROM_BUILD_DIR:-$top_dir/build}
check=
keep=
names=()
while (($#)); do
    case $1 in
        --build) build_dir=${2:?--build needs a directory}; shift 2 ;;
        --check) check=${2:?--check needs a configuration name}; shift 2 ;;
        --keep) keep=1; shift ;;
        -h | --help) sed -n '2,13s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) names+=("$1"); shift ;;
    esac
done
[[ -n $check ]] && names=("$check")

[[ -d $build_dir ]] || die "no build directory $build_dir (build the tree, or pass --build DIR)"
build_dir=$(cd "$build_dir" && pwd)

fillgen=$build_dir/bin/fillgen
romhex=$build_dir/bin/romhex
[[ -x $fillgen ]] || die "no fillgen in $build_dir/bin (build the tree, or pass --build DIR)"
[[ -x $romhex ]] || die "no romhex in $build_dir/bin (build the tree, or pass --build DIR)"
for tool in yosys nextpnr-ice40 icepack; do
    command -v "$tool" >/dev/null || die "$tool not found"
done

config_of() {
    local entry
    for entry in "${configs[@]}"; do
        if [[ ${entry%% *} == "$1" ]]; then
            echo "$entry"
            return 0
        fi
    done
    return 1
}

if ((${#names[@]} == 0)); then
    for entry in "${configs[@]}"; do names+=("${entry%% *}"); done
fi
for name in "${names[@]}"; do
    config_of "$name" >/dev/null || die "unknown configuration $name (known: $(printf '%s ' "${configs[@]%% *}"))"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rom-examples.XXXXXX")
if [[ -n $keep ]]; then
    echo "build.sh: keeping $work"
else
    trap 'rm -rf "$work"' EXIT
fi

# The committed sample must be the one romhex makes, so anyone can remake it,
# and must vary in every bit, or synthesis would fold a column into logic and
# rebuilt.bin would not be a placement-identical twin of top.bin.
"$romhex" --sample "$work/sample-rom.bin"
cmp -s "$work/sample-rom.bin" "$examples/sample-rom.bin" ||
    die "examples/sample-rom.bin is not what 'romhex --sample' writes"
"$romhex" --check-bits "$examples/sample-rom.bin" || die "examples/sample-rom.bin has a constant bit"

# Builds one design from one ROM image in its own directory. Every path the
# tools see is relative, so nothing about the temporary directory can reach
# the netlist or the placement. (set -e does not reach into a subshell on the
# left of ||, hence each step's own || exit.)
build_one() { # directory, image, top module, device options...
    local dir=$1 image=$2 top=$3
    shift 3
    mkdir -p "$dir"
    local file
    for file in "${design_files[@]}"; do cp "$examples/$file" "$dir/"; done
    cp "$image" "$dir/rom.bin"
    (
        cd "$dir" || exit
        "$romhex" --check-bits rom.bin || die "$image has a constant bit"
        "$romhex" rom.bin rom.hex || exit
        if [[ $top == legacy2048 ]]; then legacy_order <rom.hex >rom-legacy.hex || exit; fi
        # shellcheck disable=SC2046 # one word per source file
        yosys -q -l yosys.log -p "synth_ice40 -top $top -json $top.json" $(sources_of "$top") || exit
        nextpnr-ice40 -q -l nextpnr.log "$@" --json "$top.json" --asc top.asc --seed 1 \
            --pcf-allow-unconstrained 2>/dev/null || exit
        icepack top.asc top.bin || exit
    ) || die "building $top ($*) from $image failed (logs in $dir, kept with --keep)"
}

mkdir -p "$work/fill"
(cd "$work/fill" && "$fillgen") || die "fillgen failed"

status=0
for name in "${names[@]}"; do
    read -r _ top options <<<"$(config_of "$name")"
    start=$(date +%s%N)
    # The two builds share nothing but their inputs, so they run side by side.
    # shellcheck disable=SC2086 # the device options are separate words
    build_one "$work/$name/top" "$work/fill/rom.bin" "$top" $options &
    fill_build=$!
    # shellcheck disable=SC2086
    build_one "$work/$name/rebuilt" "$examples/sample-rom.bin" "$top" $options &
    sample_build=$!
    wait "$fill_build" || exit 1
    wait "$sample_build" || exit 1
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    printf "build.sh: %s built in %d.%03d s\n" "$name" $((elapsed_ms / 1000)) $((elapsed_ms % 1000))

    if [[ -n $check ]]; then
        for file in top.bin rebuilt.bin; do
            built=$work/$name/${file%.bin}/top.bin
            committed=$data_dir/$name/$file
            if [[ ! -f $committed ]]; then
                echo "build.sh: $name: tests/data/$name/$file is missing" >&2
                status=1
            elif ! difference=$(cmp "$built" "$committed" 2>&1); then
                echo "build.sh: $name: tests/data/$name/$file is not what the tools build now" \
                    "($(stat -c %s "$committed") bytes committed, $(stat -c %s "$built") built;" \
                    "first difference: $(difference=${difference##*: }; echo "${difference%, *line *}"))" >&2
                status=1
            fi
        done
        ((status == 0)) && echo "build.sh: $name: top.bin and rebuilt.bin match tests/data/$name"
    else
        mkdir -p "$data_dir/$name"
        cp "$work/$name/top/top.bin" "$data_dir/$name/top.bin"
        cp "$work/$name/rebuilt/top.bin" "$data_dir/$name/rebuilt.bin"
    fi
done
exit "$status"
