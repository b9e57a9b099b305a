#!/bin/sh
# run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]: runs each libFuzzer target of BUILD_DIR
# for SECONDS, starting from the checked-in corpus. New inputs are kept in
# BUILD_DIR/corpus/<target> (never in the source tree); a crashing input is written to
# BUILD_DIR/artifacts/ and makes the script exit 1 once every target has run.
set -u
build=$1
seconds=$2
shift 2
targets=${*:-k3d k2d marks jpeg control timeline midi mp3}
source_dir=$(cd "$(dirname "$0")" && pwd)
failed=""
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/artifacts"
    echo "fuzz_$target: $seconds s (log in $build/fuzz_$target.log)"
    # stderr of the readers (one line per damaged file) is closed; reports still get out.
    if ! "$build/bin/fuzz_$target" -max_total_time="$seconds" -close_fd_mask=2 -rss_limit_mb=4096 \
            -timeout=60 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
            "$build/corpus/$target" "$source_dir/corpus/$target" >"$build/fuzz_$target.log" 2>&1; then
        failed="$failed $target"
        grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$build/fuzz_$target.log" | head -n 8
    fi
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/fuzz_$target.log" | tail -n 1
done
if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed (inputs in $build/artifacts/)"
    exit 1
fi
echo "fuzzing: no fault found"
