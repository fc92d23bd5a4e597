#!/bin/sh
# Runs the test stages one after another, each with its output in a log file,
# and ends with one line: whether everything passed, and each stage's count.
#   scripts/test-stages.sh LOG_DIR NAME:TARGET...
# TARGET is a make target. A stage that runs ctest or pytest is counted in
# tests, any other (the fuzz smoke run) in fuzz targets. A new stage is one more argument.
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
    elif pytally=$(grep -E '^=+ .*[0-9]+ (passed|failed|error).* in [0-9.]+s' "$log" | tail -n 1) &&
        [ -n "$pytally" ]; then
        # pytest's own tally: "==== 40 passed, 1 skipped in 9.81s ====".
        passed=$(echo "$pytally" | sed -nE 's/.* ([0-9]+) passed.*/\1/p')
        failures=$(echo "$pytally" | sed -nE 's/.* ([0-9]+) failed.*/\1/p')
        errors=$(echo "$pytally" | sed -nE 's/.* ([0-9]+) errors?.*/\1/p')
        skipped=$(echo "$pytally" | sed -nE 's/.* ([0-9]+) skipped.*/\1/p')
        passed=${passed:-0}
        count="$passed/$((passed + ${failures:-0} + ${errors:-0})) tests"
        [ -n "$skipped" ] && count="$count, $skipped skipped"
        grep -E '^(FAILED|ERROR) ' "$log" | sed 's/^/    /'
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
