#!/usr/bin/env bash
# Rigwell.dll's delayed deletion, carried out. The steps run in a Wine prefix
# of their own (their own server, so the shared prefix of the other tests and
# its records are never touched); stopping that server and starting it again
# is the reboot, at which Wine carries out the pending file operations and
# WININIT.INI.
# Usage: RigwellRebootTest.sh <source folder> <build folder> <steps program>
set -u
source=$1 build=$2 steps=$3
work=$(mktemp -d "$build/tests/setup/reboot.XXXXXX") || exit 1
. "$source/tools/wine-env"
unset SIEVRA_XVFB_PID
# The display of the run (the host's message box needs one), else our own.
[ -n "${DISPLAY:-}" ] && export SIEVRA_KEEP_DISPLAY=1
unset SIEVRA_KEEP_PREFIX
finish() {
  wine_env_stop
  rm -rf "$work"
}
trap finish EXIT
wine_env_start "$work"
export SIEVRA_PRIVATE_PREFIX=1
if ! wine "$steps" --gtest_filter=RigwellReboot.Schedule; then
  echo "FAIL: the schedule step failed; the prefix is removed without a restart"
  exit 1
fi
# The reboot: the server ends; its next start carries out the records (the
# first program of the new session waits for that).
wineserver -k
wineserver -w
wine cmd.exe /c exit
wine "$steps" --gtest_filter=RigwellReboot.AfterRestart
