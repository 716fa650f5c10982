# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by the top-level scripts; needs root (or sudo) only when something is missing.
ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building and testing the programs needs.
build_packages=(cmake g++ make libgtest-dev)
# The open toolchain that rebuilds the example bitstreams.
toolchain_packages=(yosys nextpnr-ice40 fpga-icestorm)
# man, which the test of the man pages renders them with.
doc_packages=(man-db)
# clang with libFuzzer and its sanitizer runtimes, for tests/fuzz.
fuzz_packages=(clang libclang-rt-14-dev)

# The pinned WebAssembly yosys and nextpnr-ice40 of examples/yowasp, which the
# rebuild check of the pairs built with them runs under node. Installed from
# package-lock.json unless what is installed already matches it.
ensure_yowasp() {
    command -v npm >/dev/null || ensure_packages nodejs npm
    npm ls --prefix examples/yowasp >/dev/null 2>&1 && return 0
    echo "installing: the yowasp toolchain in examples/yowasp"
    npm ci --prefix examples/yowasp --no-audit --no-fund >/dev/null
}
