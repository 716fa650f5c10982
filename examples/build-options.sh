# The command line both pair builders take (examples/build.sh and
# examples/ecp5/build.sh), sourced after they set top_dir, configs and
# help_lines (the lines of the builder's own header that --help prints):
#   [--build DIR] [--keep] [NAME...] | [--build DIR] [--keep] --check NAME
# It sets build_dir (absolute), check, keep and names, and gives die,
# config_of NAME (the entry of configs whose first word is NAME) and
# compare_committed NAME FILE... (each file as the builder's built_file
# gives it against tests/data/NAME under the builder's data_dir).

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
        -h | --help) sed -n "${help_lines}s/^# \{0,1\}//p" "$0"; exit 0 ;;
        -*) die "unknown option $1" ;;
        *) names+=("$1"); shift ;;
    esac
done
[[ -n $check ]] && names=("$check")

[[ -d $build_dir ]] || die "no build directory $build_dir (build the tree, or pass --build DIR)"
build_dir=$(cd "$build_dir" && pwd)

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

# Whether every file a build of NAME left is the one committed, byte for
# byte; each one that is missing or differs is named, with its first
# difference.
compare_committed() { # name, files...
    local name=$1 file built committed difference same=0
    shift
    for file in "$@"; do
        built=$(built_file "$name" "$file")
        committed=$data_dir/$name/$file
        if [[ ! -f $committed ]]; then
            echo "build.sh: $name: tests/data/$name/$file is missing" >&2
            same=1
        elif ! difference=$(cmp "$built" "$committed" 2>&1); then
            echo "build.sh: $name: tests/data/$name/$file is not what the tools build now" \
                "($(stat -c %s "$committed") bytes committed, $(stat -c %s "$built") built;" \
                "first difference: $(difference=${difference##*: }; echo "${difference%, *line *}"))" >&2
            same=1
        fi
    done
    return $same
}
