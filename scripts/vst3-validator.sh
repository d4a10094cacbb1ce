#!/usr/bin/env bash
# Runs the VST3 SDK's validator (COMMAND, with its arguments: the Linux binary,
# or the Windows one under Wine) and judges its output, kept in LOG. The exit
# code says little (255 whenever any test fails), so the failed tests are read
# from the output: any but "Scan Programs" fails, and so does a missing
# "Result:" line. "Scan Programs" fails on purpose: the one program's name is
# empty.
# Usage: vst3-validator.sh LOG COMMAND...
set -euo pipefail
log="$1"
shift
"$@" > "$log" 2>&1 || true
# The Windows build writes CRLF lines.
output="$(tr -d '\r' < "$log")"
status=0
grep -E '^Result:' <<< "$output" || { echo "vst3-validator printed no result"; status=1; }
# Each test prints "[Name]" and later "[Succeeded]" or "[XXXXXXX Failed]".
failed="$(awk '/^\[.*\]$/ && !/^\[(Succeeded|XXXXXXX Failed)\]$/ { name = substr($0, 2, length($0) - 2) }
               /^\[XXXXXXX Failed\]$/ { print name }' <<< "$output")"
while IFS= read -r name; do
    [ -n "$name" ] || continue
    if [ "$name" = "Scan Programs" ]; then
        echo "expected failure: Scan Programs (the one program's name is empty on purpose)"
    else
        echo "FAILED: $name"
        status=1
    fi
done <<< "$failed"
[ "$status" = 0 ] || echo "vst3-validator log: $log"
exit "$status"
