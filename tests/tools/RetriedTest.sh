#!/usr/bin/env bash
# The test command's retry report: a test that fails only at its first run
# passes and is named; one that fails at both runs counts as failed.
set -euo pipefail
retried=$1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.16)
project(retry NONE)
enable_testing()
add_test(NAME flaky_once COMMAND sh -c "test -f $work/mark && exit 0; touch $work/mark; exit 1")
add_test(NAME fails_twice COMMAND false)
add_test(NAME steady COMMAND true)
CM
cmake -S "$work" -B "$work/b" >/dev/null
ctest --test-dir "$work/b" -j2 --repeat until-pass:2 >"$work/log" 2>&1 || true
fail() { echo "FAIL: $*"; cat "$work/log"; exit 1; }
grep -q '67% tests passed, 1 tests failed out of 3' "$work/log" || fail "the summary"
grep -q 'fails_twice' <(sed -n '/The following tests FAILED/,$p' "$work/log") || fail "fails_twice not failed"
got=$("$retried" "$work/log")
[ "$got" = "retried 1: flaky_once" ] || fail "got '$got'"
ctest --test-dir "$work/b" -R steady --repeat until-pass:2 >"$work/log2" 2>&1
got=$("$retried" "$work/log2")
[ "$got" = "retried 0" ] || fail "got '$got' for a clean run"
echo "retry report: ok"
