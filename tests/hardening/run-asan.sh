#!/bin/sh
# run-asan.sh BUILD_DIR [JOBS]: in a build made with KAPLO_SANITIZE, runs every test,
# then the whole production headless. Fails on any sanitizer report, leak or bad status.
set -u
build=$1
jobs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
# The leak check's walk of dynamically allocated thread-local blocks can read a range it
# mistracked under this C library and crash at exit after a passing test; those blocks are
# left out of the walk (intercept_tls_get_addr=0).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
# Leaks inside the system's GL and EGL drivers are theirs, not ours; see the file.
export LSAN_OPTIONS="suppressions=$here/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Without a session bus libdbus starts one through dbus-launch and keeps what that look-up
# allocated (a leak whose stack is not always its own); the tests need no bus at all.
export DBUS_SESSION_BUS_ADDRESS="disabled:"

if ! (cd "$build" && ctest --output-on-failure -j "$jobs"); then
    echo "test-asan: tests failed under the sanitizers"
    exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
echo "test-asan: a complete headless run of the production"
"$build/bin/kaplo" --data "$build/production" --headless >/dev/null 2>"$log"
status=$?
if [ $status -ne 0 ] || grep -qE "Sanitizer|runtime error|LeakSanitizer" "$log"; then
    cat "$log"
    echo "test-asan: the headless run ended with status $status or a sanitizer report"
    exit 1
fi
echo "test-asan: clean"
