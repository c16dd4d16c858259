#!/bin/sh
# Checks the program a user runs: no debug sections and no symbol table, a
# debug link naming the file beside it, and that file holding the debug
# information the full build has.
# Usage: CheckProgramStripped.sh <objdump> <full Sievra.exe> <program folder>
set -u
objdump=$1
full=$2
dir=$3
exe=$dir/Sievra.exe
debug=$dir/Sievra.exe.debug
status=0
for f in "$full" "$exe" "$debug"; do
  [ -f "$f" ] || { echo "FAIL: $f missing"; exit 1; }
done
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2}'; }
if sections "$exe" | grep -q '^\.debug_'; then
  echo "FAIL: $exe carries debug sections:"; sections "$exe" | grep '^\.debug_'; status=1
fi
if ! sections "$exe" | grep -qx '\.gnu_debuglink'; then
  echo "FAIL: $exe has no debug link"; status=1
elif ! "$objdump" -s -j .gnu_debuglink "$exe" | grep -q 'Sievra.exe.debug'; then
  echo "FAIL: the debug link does not name Sievra.exe.debug:"; "$objdump" -s -j .gnu_debuglink "$exe"; status=1
fi
if "$objdump" -t "$exe" 2>/dev/null | grep -q '\[ *[0-9]*\](sec'; then
  echo "FAIL: $exe keeps its symbol table"; status=1
fi
for s in .debug_info .debug_line; do
  sections "$full" | grep -qx "$s" || { echo "FAIL: the full build has no $s"; status=1; }
  sections "$debug" | grep -qx "$s" || { echo "FAIL: $debug has no $s"; status=1; }
done
# The program's code and resources are those of the full build.
for s in .text .rsrc; do
  a=$("$objdump" -h "$full" | awk -v s="$s" '$2 == s {print $3}')
  b=$("$objdump" -h "$exe" | awk -v s="$s" '$2 == s {print $3}')
  [ -n "$a" ] && [ "$a" = "$b" ] || { echo "FAIL: $s differs: $a in the full build, $b in the program"; status=1; }
done
full_size=$(wc -c <"$full")
size=$(wc -c <"$exe")
echo "full build: $full_size bytes; program: $size bytes; debug file: $(wc -c <"$debug") bytes"
[ "$status" = 0 ] && echo "OK"
exit $status
