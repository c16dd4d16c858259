#!/bin/sh
# Checks Rigwell.dll's export and import tables: one export, RigwellCallback,
# undecorated, at ordinal 1; imports from system libraries only.
# Usage: CheckRigwellDll.sh <objdump> <Rigwell.dll> [any-name]
set -u
objdump=$1
dll=$2
[ -f "$dll" ] || { echo "FAIL: $dll missing"; exit 1; }
# A third argument "any-name" checks the tables of a file of another name
# (the check's own test, over a DLL that must fail it).
case $(basename "$dll")/${3:-} in
  Rigwell.dll/*|*/any-name) ;;
  *) echo "FAIL: the file is named $(basename "$dll"), not Rigwell.dll"; exit 1 ;;
esac
out=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }
status=0

# Export name table: lines "[   0] RigwellCallback" (with the ordinal in
# newer binutils: "[   0] +base[   1]  0000 RigwellCallback").
names=$(printf '%s\n' "$out" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '^[[:space:]][[:space:]]*\[' | awk '{print $NF}')
count=$(printf '%s\n' "$names" | grep -c .)
if [ "$count" != 1 ] || [ "$names" != RigwellCallback ]; then
  echo "FAIL: exported names are not exactly RigwellCallback:"; printf '%s\n' "$names"; status=1
fi
base=$(printf '%s\n' "$out" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p')
entries=$(printf '%s\n' "$out" | sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' | grep -c '^[[:space:]][[:space:]]*\[')
if [ "$base" != 1 ] || [ "$entries" != 1 ]; then
  echo "FAIL: ordinal base $base with $entries address entries; expected base 1 with one entry"; status=1
fi
# The one name points at ordinal 1: its hint/index 0 plus base 1.
ordline=$(printf '%s\n' "$out" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '^[[:space:]][[:space:]]*\[' | head -1)
case $ordline in
  *"[   0]"*|*"[   1]"*) ;;
  *) echo "FAIL: unexpected export line: $ordline"; status=1 ;;
esac

# Imports: every DLL Name must be on the allow-list.
imports=$(printf '%s\n' "$out" | sed -n 's/^\s*DLL Name: *//p')
[ -n "$imports" ] || { echo "FAIL: no import table found"; status=1; }
for lib in $imports; do
  case $(printf '%s' "$lib" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|advapi32.dll|shell32.dll|msvcrt.dll) ;;
    *) echo "FAIL: imports from $lib"; status=1 ;;
  esac
done
[ $status = 0 ] && echo "Rigwell.dll: one export RigwellCallback at ordinal 1; imports: $(echo $imports)"
exit $status
