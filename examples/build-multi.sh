#!/usr/bin/env bash
# Builds the warm boot (multi-image) example pairs under tests/data from the
# single-image pairs there: icemulti of the top.bin files is multi-*/top.bin,
# icemulti with the same options of the rebuilt.bin files is multi-*/rebuilt.bin,
# which is what a perfect patch of multi-*/top.bin has to write. It first
# builds examples/blink.v, a design without a ROM, into blink-up5k/top.bin.
#
#   build-multi.sh           build blink-up5k and multi-* into tests/data
#   build-multi.sh --check   rebuild them and compare with tests/data
set -euo pipefail

examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
data_dir=$(dirname "$examples")/tests/data

# name, icemulti options, then the images in warm boot order (directories
# under tests/data). Each image has a name of its own: icemulti places a file
# named twice only once.
multis=(
    "multi-one -c : blink-up5k rom2048-up5k"
    "multi-two -a12 : rom2048-up5k tworam-up5k"
    "multi-por -p0 : rom2048-up5k blink-up5k tworam-up5k legacy-up5k"
)

die() {
    echo "build-multi.sh: $*" >&2
    exit 1
}

check=
while (($#)); do
    case $1 in
        --check) check=1; shift ;;
        -h | --help) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) die "unknown argument $1" ;;
    esac
done
for tool in yosys nextpnr-ice40 icepack icemulti; do
    command -v "$tool" >/dev/null || die "$tool not found"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/rom-multi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# blink has no ROM, so there is one bitstream and no rebuild of it. Relative
# paths only, as build.sh does, so the directory cannot reach the placement.
mkdir -p "$work/blink-up5k"
cp "$examples/blink.v" "$work/blink-up5k/"
(
    cd "$work/blink-up5k" || exit
    yosys -q -l yosys.log -p "synth_ice40 -top blink -json blink.json" blink.v || exit
    nextpnr-ice40 -q -l nextpnr.log --up5k --package sg48 --json blink.json --asc top.asc --seed 1 \
        --pcf-allow-unconstrained 2>/dev/null || exit
    icepack top.asc top.bin || exit
) || {
    cat "$work"/blink-up5k/*.log >&2 2>/dev/null
    die "building blink failed"
}
mkdir -p "$work/out/blink-up5k"
cp "$work/blink-up5k/top.bin" "$work/out/blink-up5k/top.bin"

# The multi-image files take blink-up5k from this build, the others from tests/data.
image_of() { # directory, file
    if [[ $1 == blink-up5k ]]; then echo "$work/blink-up5k/top.bin"; else echo "$data_dir/$1/$2"; fi
}
for entry in "${multis[@]}"; do
    read -r name rest <<<"$entry"
    options=${rest%%:*}
    read -r -a images <<<"${rest#*:}"
    mkdir -p "$work/out/$name"
    for file in top.bin rebuilt.bin; do
        inputs=()
        for image in "${images[@]}"; do
            # The rebuilt side of a design without a ROM is the design itself.
            source=$(image_of "$image" "$file")
            [[ -f $source ]] || source=$(image_of "$image" top.bin)
            inputs+=("$source")
        done
        # shellcheck disable=SC2086 # the options are separate words
        icemulti $options -o "$work/out/$name/$file" "${inputs[@]}" || die "icemulti for $name failed"
    done
done

status=0
for built in "$work"/out/*/*.bin; do
    relative=${built#"$work/out/"}
    committed=$data_dir/$relative
    if [[ -z $check ]]; then
        mkdir -p "$(dirname "$committed")"
        cp "$built" "$committed"
    elif ! cmp -s "$built" "$committed"; then
        echo "build-multi.sh: tests/data/$relative is not what the tools build now" >&2
        status=1
    fi
done
((status == 0)) && [[ -n $check ]] && echo "build-multi.sh: blink-up5k and multi-* match tests/data"
exit "$status"
