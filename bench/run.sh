#!/usr/bin/env bash
# The benchmark, in one run: prints markdown tables of
#   1. romswap, brampatch and bramdump against cp of the same file on the up5k
#      example (tests/data/rom2048-up5k/top.bin, new ROM examples/sample-rom.bin),
#      and the flow that patches the ASCII form instead (iceunpack, icebram,
#      icepack), all in one hyperfine run, with peak RSS and instructions;
#   2. a full rebuild of the design with the new ROM (yosys, nextpnr-ice40,
#      icepack, as examples/build.sh builds rom2048-up5k);
#   3. time and peak RSS against stream size, on streams of 1, 10, 15 and
#      100 MiB made by mkstream: the synthetic up5k stream repeated whole (many
#      CRAM and BRAM blocks, brampatch finding the fill in every copy), and
#      the real up5k stream with its CRAM repeated. romswap accepts streams up
#      to 16 MiB, brampatch and bramdump read no further than 16 MiB for the
#      wakeup command; at 100 MiB all three must refuse.
#   4. romswap against the I/O floor (a program that reads the file and
#      writes it back, each in one go) and cp on four files: the up5k
#      example, the 16384 x 8 hx8k example, the older arrangement's up5k
#      example and the four-image warm boot file; in hyperfine rounds, and
#      in 200 pairs of whole-process runs in turn (pair-time);
#   5. romswap --batch of 200 up5k variants against a loop of 200 single runs.
# Every patched output is checked against the rebuilt bitstream on the way.
#
#   bench/run.sh [--only batch] [BUILD_DIR]   (default: build-bench at the top of the tree)
#
# --only batch runs section 5 alone (about a minute).
#
# The build directory is configured with the default build type, the one the
# programs ship with. Missing tools are installed with apt-get (as root).
# The whole run takes about two minutes on a 15-core Xeon.
set -euo pipefail

top_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
only=
if [[ ${1:-} == --only ]]; then
    [[ ${2:-} == batch ]] || { echo "run.sh: --only takes batch" >&2; exit 2; }
    only=batch
    shift 2
fi
build_dir=${1:-$top_dir/build-bench}
data=$top_dir/tests/data/rom2048-up5k
sample=$top_dir/examples/sample-rom.bin

die() {
    echo "run.sh: $*" >&2
    exit 1
}

# shellcheck source=../scripts/deps.sh
source "$top_dir/scripts/deps.sh"
ensure_packages hyperfine valgrind time yosys nextpnr-ice40 fpga-icestorm
command -v python3 >/dev/null || ensure_packages python3

cmake -S "$top_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fillgen brampatch bramdump romswap romhex mkstream io-floor pair-time >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rom-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bin=$work/bin
ln -s "$build_dir/bin" "$bin"
results=$work/results
mkdir -p "$results"

# Peak resident set size in KiB of one run; "-" when the command fails.
peak_kib() { # name command...
    local name=$1 report
    shift
    if report=$(/usr/bin/time -v "$@" 2>&1 >/dev/null); then
        printf '%s\t%s\n' "$name" "$(sed -n 's/.*Maximum resident set size (kbytes): //p' <<<"$report")"
    else
        printf '%s\t-\n' "$name"
    fi >>"$results/rss.tsv"
}

# Instructions executed by one run (callgrind's total Ir), standard input and
# output redirected.
instructions() { # input output command...
    local input=$1 output=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$input" 2>&1 >"$output" |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
count() { # name input output command...
    local name=$1
    shift
    printf '%s\t%s\n' "$name" "$(instructions "$@")" >>"$results/ir.tsv"
}

same() { # file expected what
    cmp -s "$1" "$2" || die "$3: $(basename "$1") is not $(basename "$2")"
}

# 5. Many variants in one run: 200 variants of the up5k example (the fills of
# seeds 2 to 201), romswap --batch against a loop of 200 single runs (a bash
# loop, as a script would run them), side by side in one hyperfine run, once
# writing new files (the outputs removed before each run, untimed) and once
# replacing the outputs of the run before, and then in 20 alternating pairs;
# every output of the batch is first checked against its single run's.
batch_variants() {
    local dir=$work/batch variants=200 i
    mkdir -p "$dir"
    cd "$dir"
    cp "$data/top.bin" top.bin
    for ((i = 1; i <= variants; i++)); do
        "$bin/fillgen" -s $((i + 1)) -o "rom-$i.bin" >/dev/null
        echo "batch-$i.bin rom-$i.bin"
    done >list.txt
    cat >single-runs <<LOOP
for ((i = 1; i <= $variants; i++)); do "$bin/romswap" -q -o "single-\$i.bin" top.bin "rom-\$i.bin" || exit 1; done
LOOP
    echo 'rm -f single-*.bin batch-*.bin' >remove-outputs
    "$bin/romswap" -q --batch list.txt top.bin
    bash single-runs
    for ((i = 1; i <= variants; i++)); do
        same "batch-$i.bin" "single-$i.bin" "romswap --batch, line $i"
    done
    local commands=(--command-name "loop" "bash single-runs" --command-name "batch"
        "$bin/romswap -q --batch list.txt top.bin")
    hyperfine --shell=none --warmup 3 --min-runs 30 --style none --export-json "$results/batch-new.json" \
        --prepare "bash remove-outputs" "${commands[@]}" >/dev/null
    hyperfine --shell=none --warmup 3 --min-runs 30 --style none --export-json "$results/batch-replace.json" \
        "${commands[@]}" >/dev/null
    # The same two commands again in 20 alternating pairs (batch, loop; loop,
    # batch; ...), each pair's ratio taken on its own, so that the machine's
    # drift between one run and the next cancels out; for new files the
    # outputs are removed, untimed, before each run.
    "$bin/pair-time" 20 "$bin/romswap" -q --batch list.txt top.bin -- /bin/bash single-runs \
        -- /bin/bash remove-outputs >"$results/batch-pairs-new"
    "$bin/pair-time" 20 "$bin/romswap" -q --batch list.txt top.bin -- /bin/bash single-runs \
        >"$results/batch-pairs-replace"
    python3 - "$results" "$variants" <<'PY'
import json, sys

results, variants = sys.argv[1], int(sys.argv[2])
print(f"### {variants} variants of the up5k example: --batch against a loop of single runs\n")
print("| outputs | command | mean ms | σ ms | min ms | variants/s (mean) | loop ÷ --batch (mean) |")
print("| --- | --- | ---: | ---: | ---: | ---: | ---: |")
goals = []
for kind, label in (("new", "new files"), ("replace", "replacing files")):
    runs = {r["command"]: r for r in json.load(open(f"{results}/batch-{kind}.json"))["results"]}
    loop, batch = runs["loop"], runs["batch"]
    ratio = loop["mean"] / batch["mean"]
    for name, r in ((f"loop of {variants} single runs", loop), ("romswap --batch", batch)):
        print(f"| {label if r is loop else ''} | {name} | {r['mean'] * 1e3:.1f} | {r['stddev'] * 1e3:.1f} | "
              f"{r['min'] * 1e3:.1f} | {variants / r['mean']:,.0f} | {'' if r is loop else f'{ratio:.2f}'} |")
    goals.append(f"{label} {ratio:.1f}x ({'met' if ratio >= 7 else 'not met'})")
medians = []
for kind, label in (("new", "new files"), ("replace", "replacing files")):
    ratio, batch, loop = (float(v) for v in open(f"{results}/batch-pairs-{kind}").read().split())
    medians.append(f"{label} {ratio:.1f}x ({loop / 1e3:.3f} s against {batch / 1e3:.4f} s)")
print(f"\nMedians of 20 alternating pairs, loop ÷ --batch: {'; '.join(medians)}.")
print(f"\n--batch at least 7x the variants per second of the loop: {'; '.join(goals)}; "
      "every output equal to its single run's.")
PY
}

if [[ $only == batch ]]; then
    batch_variants
    exit 0
fi

# 1. The up5k example. The fill image's and the sample's $readmemh forms are
# the hex files the peer flow swaps; a design build has them anyway.
up5k=$work/up5k
mkdir -p "$up5k"
cd "$up5k"
"$bin/fillgen"
mv rom.bin fill.bin
"$bin/romhex" fill.bin fill.hex
"$bin/romhex" "$sample" new.hex
cp "$data/top.bin" top.bin
cp "$sample" rom.bin
cat >peer-flow <<'EOF'
iceunpack top.bin top.asc && icebram fill.hex new.hex <top.asc >new.asc && icepack new.asc peer.bin
EOF

"$bin/romswap" -q -o swap.bin
same swap.bin "$data/rebuilt.bin" romswap
bash peer-flow
same peer.bin "$data/rebuilt.bin" "iceunpack + icebram + icepack"
icebram -v fill.hex new.hex <top.asc 2>&1 >/dev/null | sed -n 's/^/icebram: /p' >"$results/icebram.txt"

hyperfine --shell=none --warmup 10 --min-runs 100 --style none --export-json "$results/up5k.json" \
    --command-name cp "cp top.bin copy.bin" \
    --command-name romswap "$bin/romswap -q -o swap.bin" \
    --command-name brampatch "$bin/brampatch" \
    --command-name bramdump "$bin/bramdump" \
    --command-name "iceunpack + icebram + icepack" "bash peer-flow" >/dev/null

peak_kib cp cp top.bin copy.bin
peak_kib romswap "$bin/romswap" -q -o swap.bin
peak_kib brampatch "$bin/brampatch"
peak_kib bramdump "$bin/bramdump"
peak_kib "iceunpack + icebram + icepack" bash peer-flow

count cp /dev/null /dev/null cp top.bin copy.bin
count romswap /dev/null /dev/null "$bin/romswap" -q -o swap.bin
count brampatch /dev/null /dev/null "$bin/brampatch"
count bramdump /dev/null /dev/null "$bin/bramdump"
count iceunpack /dev/null /dev/null iceunpack top.bin top.asc
count icebram top.asc new.asc icebram fill.hex new.hex
count icepack /dev/null /dev/null icepack new.asc peer.bin

# 2. The full rebuild: the commands examples/build.sh runs for rom2048-up5k,
# from the sample's rom.hex.
rebuild=$work/rebuild
mkdir -p "$rebuild"
cd "$rebuild"
cp "$top_dir"/examples/{sync_rom.v,rom2048.v} .
cp "$up5k/new.hex" rom.hex
cat >full-rebuild <<'EOF'
yosys -q -l yosys.log -p "synth_ice40 -top rom2048 -json rom2048.json" sync_rom.v rom2048.v &&
nextpnr-ice40 -q -l nextpnr.log --up5k --package sg48 --json rom2048.json --asc top.asc --seed 1 \
    --pcf-allow-unconstrained 2>/dev/null &&
icepack top.asc top.bin
EOF
hyperfine --shell=none --runs 3 --style none --export-json "$results/rebuild.json" \
    --command-name "full rebuild" "bash full-rebuild" >/dev/null
same top.bin "$data/rebuilt.bin" "full rebuild"
peak_kib "full rebuild" bash full-rebuild

# 4. romswap against the I/O floor (io-floor: one read of TOP, one write of
# the same bytes) and cp, side by side in one hyperfine run per file: the up5k
# example, the largest example (a 16384 x 8 ROM filling all 32 block RAMs of
# an hx8k), the up5k example in the older arrangement (port geometry
# 256 x 16) and a warm boot file of four images, three of which hold the ROM.
other=$work/other
mkdir -p "$other"
cd "$other"
"$bin/fillgen" -g 16384x8 -s 0x9E3779B9 -o big-rom.bin
floor_files=(up5k 16384x8 legacy "four images")
floor_rounds=10
echo "$floor_rounds" >"$results/floor rounds"
for key in "${floor_files[@]}"; do
    case $key in
        up5k) pair=rom2048-up5k rom=$sample geometry=2048x32 ;;
        16384x8) pair=rom16384x8-hx8k rom=big-rom.bin geometry=16384x8 ;;
        legacy) pair=legacy-up5k rom=$sample geometry=2048x32 ;;
        "four images") pair=multi-por rom=$sample geometry=2048x32 ;;
    esac
    name=${key// /-}
    cp "$top_dir/tests/data/$pair/top.bin" "$name.bin"
    swap="$bin/romswap -q -g $geometry -o $name-new.bin $name.bin $rom"
    floor="$bin/io-floor $name.bin $name-floor.bin"
    copy="cp $name.bin $name-copy.bin"
    $swap
    same "$name-new.bin" "$top_dir/tests/data/$pair/rebuilt.bin" "romswap on $pair"
    $floor
    same "$name-floor.bin" "$name.bin" "io-floor on $pair"
    stat -c %s "$name.bin" >"$results/floor $key.bytes"
    echo "$pair" >"$results/floor $key.pair"
    # Ten short rounds in turn rather than one long one: a ratio taken
    # within each round holds when the shared machine's speed drifts.
    for round in $(seq "$floor_rounds"); do
        hyperfine --shell=none --warmup 5 --runs 40 --style none \
            --export-json "$results/floor $key round $round.json" \
            --command-name "io-floor" "$floor" \
            --command-name "romswap" "$swap" \
            --command-name "cp" "$copy" >/dev/null
    done
    # Then 200 pairs of whole-process runs in turn, the ratio taken within
    # each pair: the measure the goal is held to.
    # shellcheck disable=SC2086 # the commands are separate words
    "$bin/pair-time" 200 $floor -- $swap >"$results/floor $key.pairs"
    # shellcheck disable=SC2086 # the commands are separate words
    {
        peak_kib "floor $key io-floor" $floor
        peak_kib "floor $key romswap" $swap
        peak_kib "floor $key cp" $copy
        count "floor $key io-floor" /dev/null /dev/null $floor
        count "floor $key romswap" /dev/null /dev/null $swap
        count "floor $key cp" /dev/null /dev/null $copy
    }
done

# 3. Stream size. hyperfine's runs shrink as the streams grow; romswap,
# brampatch and bramdump are run where they accept the stream.
sizes=(1 10 15 100)
for mib in "${sizes[@]}"; do
    bytes=$((mib << 20))
    runs=$((mib == 1 ? 30 : mib == 10 ? 10 : 5))
    for kind in synthetic real; do
        dir=$work/$kind-$mib
        mkdir -p "$dir"
        cd "$dir"
        cp "$sample" rom.bin
        programs=(cp)
        ((bytes <= 16 << 20)) && programs=(cp brampatch bramdump)
        if [[ $kind == synthetic ]]; then
            "$bin/mkstream" -s "$bytes" "$up5k/fill.bin" top.bin
        else
            "$bin/mkstream" -s "$bytes" --cram "$data/top.bin" top.bin
            if ((bytes <= 16 << 20)); then
                programs=(cp romswap brampatch bramdump)
                "$bin/mkstream" -s "$bytes" --cram "$data/rebuilt.bin" want.bin
                "$bin/romswap" -q -o swap.bin
                same swap.bin want.bin "romswap on the $mib MiB stream"
                rm want.bin
            fi
        fi
        stat -c %s top.bin >"$results/$kind-$mib.bytes"
        commands=()
        for program in "${programs[@]}"; do
            case $program in
                cp) commands+=(--command-name cp "cp top.bin copy.bin") ;;
                romswap) commands+=(--command-name romswap "$bin/romswap -q -o swap.bin") ;;
                *) commands+=(--command-name "$program" "$bin/$program") ;;
            esac
        done
        hyperfine --shell=none --warmup 1 --runs "$runs" --style none \
            --export-json "$results/$kind-$mib.json" "${commands[@]}" >/dev/null
        for program in "${programs[@]}"; do
            case $program in
                cp) peak_kib "$kind-$mib cp" cp top.bin copy.bin ;;
                romswap) peak_kib "$kind-$mib romswap" "$bin/romswap" -q -o swap.bin ;;
                *) peak_kib "$kind-$mib $program" "$bin/$program" ;;
            esac
        done
        if ((bytes > 16 << 20)); then
            # romswap says no rather than hold the stream; brampatch and
            # bramdump stop reading at 16 MiB without a wakeup command.
            if "$bin/romswap" -q -o swap.bin 2>"$results/refusal.txt"; then
                die "romswap accepted a $mib MiB stream"
            fi
            for program in brampatch bramdump; do
                if "$bin/$program" >/dev/null 2>>"$results/refusal.txt"; then
                    die "$program walked a $mib MiB stream to its end"
                fi
            done
        fi
        rm -f top.bin new.bin copy.bin swap.bin
    done
done

cd "$results"
{
    echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    echo "nproc=$(nproc)"
    echo "compiler=$(c++ --version | head -1)"
    echo "hyperfine=$(hyperfine --version)"
    echo "yosys=$(yosys -V)"
    echo "nextpnr=$(nextpnr-ice40 --version 2>&1 | head -1)"
    echo "icestorm=$(dpkg-query -W -f='${Version}' fpga-icestorm)"
    echo "sizes=${sizes[*]}"
} >machine.txt

python3 - <<'PY'
import json

def times(name):
    return {r["command"]: r for r in json.load(open(f"{name}.json"))["results"]}

def table(rows):
    return "\n".join("| " + " | ".join(str(c) for c in row) + " |" for row in rows)

machine = dict(line.rstrip("\n").split("=", 1) for line in open("machine.txt"))
rss = dict(line.rstrip("\n").split("\t") for line in open("rss.tsv"))
ir = {k: int(v) for k, v in (line.rstrip("\n").split("\t") for line in open("ir.tsv"))}
ms = lambda s: f"{s * 1e3:.3f}"
kib = lambda k: f"{int(k):,}" if k != "-" else "refused"

print(f"Machine: {machine['cpu']}, {machine['nproc']} cores (nproc), shared with other work; "
      f"{machine['compiler']}; {machine['hyperfine']}; {machine['yosys']}; {machine['nextpnr']}; "
      f"fpga-icestorm {machine['icestorm']}.\n")

print("### The up5k example (104,090 bytes), one hyperfine run\n")
up5k = times("up5k")
cp = up5k["cp"]
peer = "iceunpack + icebram + icepack"
ir[peer] = ir["iceunpack"] + ir["icebram"] + ir["icepack"]
rows = [["command", "mean ms", "σ ms", "min ms", "mean : cp", "min : cp", "peak RSS KiB",
         "instructions", "instructions : cp"],
        ["---", *["---:"] * 8]]
for name in ("cp", "romswap", "brampatch", "bramdump", peer):
    r = up5k[name]
    rows.append([name, ms(r["mean"]), ms(r["stddev"]), ms(r["min"]), f"{r['mean'] / cp['mean']:.2f}",
                 f"{r['min'] / cp['min']:.2f}", kib(rss[name]), f"{ir[name]:,}", f"{ir[name] / ir['cp']:.1f}"])
print(table(rows))
print(f"\nThe peer flow's instructions: iceunpack {ir['iceunpack']:,}, icebram {ir['icebram']:,}, "
      f"icepack {ir['icepack']:,}. Its times include starting the bash that runs the three (about 1.5 ms).\n")

print("### Against the peer flow and the full rebuild\n")
rebuild = times("rebuild")["full rebuild"]
swap = up5k["romswap"]
rows = [["", "mean", "σ", "runs", "peak RSS KiB", "÷ romswap (mean)"], ["---", "---:", "---:", "---:", "---:", "---:"]]
rows.append(["romswap", f"{ms(swap['mean'])} ms", f"{ms(swap['stddev'])} ms", len(swap["times"]), kib(rss["romswap"]), "1"])
rows.append([peer, f"{ms(up5k[peer]['mean'])} ms", f"{ms(up5k[peer]['stddev'])} ms", len(up5k[peer]["times"]),
             kib(rss[peer]), f"{up5k[peer]['mean'] / swap['mean']:.0f}"])
rows.append(["full rebuild (yosys, nextpnr-ice40, icepack)", f"{rebuild['mean']:.2f} s", f"{rebuild['stddev']:.2f} s",
             len(rebuild["times"]), kib(rss["full rebuild"]), f"{rebuild['mean'] / swap['mean']:,.0f}"])
print(table(rows))
print()

sizes = machine["sizes"].split()
for kind, title in (("synthetic", "Synthetic stream: the up5k-sized synthetic stream repeated whole"),
                    ("real", "Real stream grown: the up5k top.bin with its CRAM repeated")):
    print(f"### {title}\n")
    rows = [["stream bytes", "program", "mean ms", "ms per MiB", "mean : cp", "peak RSS KiB"],
            ["---:", "---", "---:", "---:", "---:", "---:"]]
    for mib in sizes:
        stream = int(open(f"{kind}-{mib}.bytes").read())
        run = times(f"{kind}-{mib}")
        names = [n for n in ("cp", "romswap", "brampatch", "bramdump") if n in run or stream > 16 << 20]
        if kind == "real" and "romswap" not in names:
            names.insert(1, "romswap")
        for n in names:
            label = f"{stream:,}" if n == "cp" else ""
            if n not in run:
                rows.append([label, n, "refused (over 16 MiB)", "", "", ""])
                continue
            r = run[n]
            rows.append([label, n, f"{r['mean'] * 1e3:.1f}", f"{r['mean'] * 1e3 / (stream / 2**20):.2f}",
                         f"{r['mean'] / run['cp']['mean']:.2f}", kib(rss[f'{kind}-{mib} {n}'])])
    print(table(rows))
    print()

rounds = int(open("floor rounds").read())
print(f"### romswap against the I/O floor and cp, {rounds} hyperfine rounds per file\n")
floor_keys = ("up5k", "16384x8", "legacy", "four images")
median = lambda values: sorted(values)[len(values) // 2] if len(values) % 2 else \
    sum(sorted(values)[len(values) // 2 - 1:len(values) // 2 + 1]) / 2
floor = {}
for key in floor_keys:
    runs = [times(f"floor {key} round {r}") for r in range(1, rounds + 1)]
    floor[key] = {n: {"median": median([t for run in runs for t in run[n]["times"]]),
                      "ratio": median([run[n]["median"] / run["io-floor"]["median"] for run in runs]),
                      "runs": sum(len(run[n]["times"]) for run in runs)}
                  for n in ("io-floor", "romswap", "cp")}
pairs = {key: float(open(f"floor {key}.pairs").read().split()[0]) for key in floor_keys}
rows = [["file", "bytes", "command", "runs", "median ms", "median : floor (median of rounds)",
         "median : floor (200 pairs)", "peak RSS KiB", "instructions", "instructions : floor"],
        ["---", "---:", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:"]]
for key in floor_keys:
    pair = open(f"floor {key}.pair").read().strip()
    for n in ("io-floor", "romswap", "cp"):
        r = floor[key][n]
        label = n == "io-floor"
        rows.append([pair if label else "", f"{int(open(f'floor {key}.bytes').read()):,}" if label else "", n,
                     r["runs"], ms(r["median"]), f"{r['ratio']:.2f}",
                     f"{pairs[key]:.2f}" if n == "romswap" else "",
                     kib(rss[f"floor {key} {n}"]),
                     f"{ir[f'floor {key} {n}']:,}", f"{ir[f'floor {key} {n}'] / ir[f'floor {key} io-floor']:.1f}"])
print(table(rows))
print()

print("### Goals\n")
walked = [m for m in sizes if rss.get(f"synthetic-{m} brampatch", "-") != "-"]
flat = {n: [int(rss[f"synthetic-{m} {n}"]) for m in walked] for n in ("brampatch", "bramdump")}
real_swap = [int(rss[f"real-{m} romswap"]) for m in sizes if rss.get(f"real-{m} romswap", "-") != "-"]
rows = [["goal", "measured", "met"], ["---", "---", "---"],
        ["romswap within 2x of cp (up5k)", f"{swap['mean'] / cp['mean']:.2f}x (min {swap['min'] / cp['min']:.2f}x)",
         "yes" if swap["mean"] / cp["mean"] <= 2 else "no"],
        ["romswap within 1.5x of cp (up5k; 16384 x 8 on hx8k)",
         f"{swap['mean'] / cp['mean']:.2f}x; "
         f"{floor['16384x8']['romswap']['ratio'] / floor['16384x8']['cp']['ratio']:.2f}x",
         "yes" if max(swap["mean"] / cp["mean"],
                      floor["16384x8"]["romswap"]["ratio"] / floor["16384x8"]["cp"]["ratio"]) <= 1.5 else "no"],
        ["romswap within 1.2x of the I/O floor (up5k; 16384 x 8; four images), median of rounds",
         "; ".join(f"{floor[k]['romswap']['ratio']:.2f}x" for k in ("up5k", "16384x8", "four images")),
         "yes" if all(floor[k]["romswap"]["ratio"] <= 1.2 for k in ("up5k", "16384x8", "four images")) else "no"],
        ["romswap within 1.2x of the I/O floor (up5k; 16384 x 8; four images), median of 200 pairs",
         "; ".join(f"{pairs[k]:.2f}x" for k in ("up5k", "16384x8", "four images")),
         "yes" if all(pairs[k] <= 1.2 for k in ("up5k", "16384x8", "four images")) else "no"],
        ["romswap at least 100x faster than the peer flow",
         f"{up5k[peer]['mean'] / swap['mean']:.0f}x in time, {ir[peer] / ir['romswap']:.0f}x in instructions",
         "yes" if up5k[peer]["mean"] / swap["mean"] >= 100 else "no"],
        [f"flat memory: brampatch, bramdump peak RSS from {walked[0]} to {walked[-1]} MiB",
         ", ".join(f"{n} {min(v):,} to {max(v):,} KiB" for n, v in flat.items()),
         "yes" if all(max(v) - min(v) < 1024 for v in flat.values()) else "no"],
        ["flat memory: romswap", f"{kib(rss['romswap'])} KiB on up5k (cp: {kib(rss['cp'])}); it holds the stream, "
         f"{', '.join(f'{v:,}' for v in real_swap)} KiB at "
         f"{', '.join(m for m in sizes if rss.get(f'real-{m} romswap', '-') != '-')} MiB",
         "no: grows with the stream, by design, up to its 16 MiB limit"]]
print(table(rows))
PY
cat "$results/icebram.txt"
echo "romswap, brampatch, bramdump on the 100 MiB streams:"
sort -u "$results/refusal.txt" 2>/dev/null

batch_variants
