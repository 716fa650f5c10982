#!/usr/bin/env bash
# ecpunpack's reading of every committed ECP5 bitstream equals the .bram file
# kept beside it, which the decoder's test holds the reader to.
#   unpack-committed.sh TOOLS DATA   TOOLS: the yowasp-* programs; DATA: tests/data
set -euo pipefail
tools=$1 data=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ecp5-unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One bitstream in a directory of its own: the WebAssembly tools see the
# current directory alone.
check_one() { # bitstream, directory
    local bit=$1 dir=$2
    mkdir -p "$dir"
    cp "$bit" "$dir/unpacked.bit"
    if ! (cd "$dir" && "$tools/yowasp-ecpunpack" unpacked.bit unpacked.config >/dev/null 2>&1); then
        echo "unpack-committed.sh: ecpunpack failed on $bit" >&2
        return 1
    fi
    awk '/^\.bram_init/ { n = 257 } n > 0 { print; n-- }' "$dir/unpacked.config" >"$dir/unpacked.bram"
    if ! cmp -s "$dir/unpacked.bram" "${bit%.bit}.bram"; then
        echo "unpack-committed.sh: ecpunpack's EBRs of $bit differ from ${bit%.bit}.bram" >&2
        return 1
    fi
}

pids=()
n=0
for bit in "$data"/ecp5-*/*.bit; do
    n=$((n + 1))
    check_one "$bit" "$work/$n" &
    pids+=($!)
done
((n > 0)) || { echo "unpack-committed.sh: no ECP5 bitstreams in $data" >&2; exit 1; }
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
((status == 0)) && echo "unpack-committed.sh: ecpunpack reads the EBRs of all $n bitstreams as their .bram files hold"
exit "$status"
