#!/usr/bin/env bash
# What the open editor costs its host in a real window: starts Xvfb with a window
# manager (openbox), then runs build-tests/bench/TalvexWindowCost, which prints the
# host process's CPU time (/proc utime + stime) per second with the editor open,
# closed, and the difference, silent and with a held note, at scale 1 and 1.5,
# after the same for an empty window of that size (what any JUCE window costs).
# Usage: bash scripts/window-cost.sh [seconds per measurement] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
build="${2:-build-tests}"

for tool in Xvfb openbox; do
    command -v "$tool" > /dev/null || apt-get install -y xvfb openbox > /dev/null
done

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY="$display" openbox > /dev/null 2>&1 &
wm=$!
trap 'kill "$wm" "$xvfb" 2> /dev/null || true' EXIT
sleep 1

DISPLAY="$display" "$build/bench/TalvexWindowCost" "$seconds"
