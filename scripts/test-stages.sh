#!/bin/sh
# Runs the test stages one after another, each with its output in a log file,
# and ends with one line: whether everything passed, and each stage's count.
#   scripts/test-stages.sh LOG_DIR NAME:TARGET...
# TARGET is a make target. A stage that runs ctest is counted in tests, any
# other (the fuzz smoke run) in fuzz targets. A new stage is one more argument.
set -u
logs=$1
shift
mkdir -p "$logs"
make=${MAKE:-make}
summary=""
failed=""
for stage in "$@"; do
    name=${stage%%:*}
    target=${stage#*:}
    log="$logs/$name.log"
    printf '%s: running (make %s, log %s)\n' "$name" "$target" "$log"
    "$make" --no-print-directory "$target" >"$log" 2>&1
    status=$?
    # ctest's own tally: "100% tests passed, 0 tests failed out of 263".
    tally=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$tally" ]; then
        total=$(echo "$tally" | sed -E 's/.* out of ([0-9]+).*/\1/')
        bad=$(echo "$tally" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
        count="$((total - bad))/$total tests"
        skipped=$(grep -cE '\(Skipped\)$' "$log")
        if [ "$skipped" -gt 0 ]; then
            count="$count, $skipped skipped"
            # Each skipped test with the reason it gave (GTEST_SKIP() << why).
            project=$(sed -n 's/^Test project //p' "$log" | head -n 1)
            details="$project/Testing/Temporary/LastTest.log"
            [ -f "$details" ] && awk '
                / Skipped$/ { getline reason; next }
                /^\[  SKIPPED \] [^ ]+ \(/ { printf "    skipped %s: %s\n", $4, reason }
            ' "$details"
        fi
    else
        started=$(grep -cE ': fuzzing for [0-9]+ s' "$log")
        bad=$(grep -cE ' failed \(.*\); the input is in ' "$log")
        count="$((started - bad))/$started targets"
    fi
    if [ "$status" -ne 0 ]; then
        failed="$failed $log"
        count="$count, FAILED"
        # The failing tests' names, so the terminal says what to look at.
        grep -E '^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)' "$log" |
            sed 's/^/    /'
    fi
    summary="$summary${summary:+; }$name $count"
done
if [ -z "$failed" ]; then
    printf 'make test: all passed: %s\n' "$summary"
    exit 0
fi
printf 'make test: FAILED: %s; see%s\n' "$summary" "$failed"
exit 1
