# Shared by the package checks: failures are counted and reported, and a
# check script ends with `finish`.
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    fi
}

# expect_demo_conversion WHAT PROGRAM DEMO GOLDEN [RUNNER...]: the program,
# run in a fresh folder on a copy of the demo module, exits with 0, prints
# nothing and writes exactly the golden song text.
expect_demo_conversion() {
    local what=$1 program=$2 demo=$3 golden=$4
    shift 4
    local dir
    dir=$(mktemp -d "$work/run.XXXXXX")
    cp "$demo" "$dir/demo.xm"
    (cd "$dir" && "$@" "$program" demo.xm >output 2>/dev/null)
    expect_eq "$what: exit status" 0 "$?"
    expect_eq "$what: output" "" "$(cat "$dir/output")"
    cmp -s "$golden" "$dir/demo.asm" || fail "$what: demo.asm differs from $golden"
}

# expect_demo_report WHAT PROGRAM DEMO GOLDEN VERSION [RUNNER...]: the
# report program gives its version, and reports the demo module with status
# 0, its song text's size among the lines, writing nothing; with
# --song-text it writes the golden song text.
expect_demo_report() {
    local what=$1 program=$2 demo=$3 golden=$4 version=$5
    shift 5
    local dir
    dir=$(mktemp -d "$work/report.XXXXXX")
    cp "$demo" "$dir/demo.xm"
    (cd "$dir" && "$@" "$program" --version >version 2>/dev/null)
    expect_eq "$what: version" "xm2ravlo-report $version" "$(tr -d '\r' <"$dir/version")"
    (cd "$dir" && "$@" "$program" demo.xm >output 2>/dev/null)
    expect_eq "$what: exit status" 0 "$?"
    expect_eq "$what: first line" "demo.xm" "$(head -n 1 "$dir/output" | tr -d '\r')"
    grep -q 'Song text: [0-9,]* bytes once assembled' "$dir/output" ||
        fail "$what: no size in the report"
    expect_eq "$what: files written" "demo.xm output version" "$(cd "$dir" && echo *)"
    (cd "$dir" && "$@" "$program" --quiet --song-text demo.xm >quiet 2>/dev/null)
    expect_eq "$what: --song-text exit status" 0 "$?"
    cmp -s "$golden" "$dir/demo.asm" || fail "$what: --song-text does not write the golden song text"
    [ -s "$dir/quiet" ] && fail "$what: --quiet writes to standard output"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
