#!/usr/bin/env bash
# Runs the two standard VST3 validators on a built bundle: the SDK's validator
# (extensive set) and pluginval at strictness 10, headless and with the editor
# tests under Xvfb. Fails on any failed test except the validator's
# "Scan Programs": the module's one program has an empty name on purpose.
# The validators come with the project's shared tools (TALVEX_TOOLS, default
# ../shared/tools beside the repository).
# Usage: validate.sh BUNDLE [LOG_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bundle="$1"
logs="${2:-$(dirname "$bundle")/validation}"
tools="${TALVEX_TOOLS:-$root/../shared/tools}/bin"

if [ ! -x "$tools/vst3-validator" ] || [ ! -x "$tools/pluginval" ]; then
    echo "Validators skipped: $tools holds no vst3-validator and pluginval (they come with the project's shared tools, not with the repository)."
    exit 0
fi

mkdir -p "$logs"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0

echo "-- vst3-validator -e"
mkdir -p "$scratch/validator"
HOME="$scratch/validator" bash "$root/scripts/vst3-validator.sh" "$logs/vst3-validator.txt" \
    "$tools/vst3-validator" -e "$bundle" || status=1

run_pluginval() {
    local label="$1"; shift
    echo "-- pluginval --strictness-level 10 ($label)"
    mkdir -p "$scratch/pluginval-$label"
    if HOME="$scratch/pluginval-$label" "$@" --validate "$bundle" > "$logs/pluginval-$label.txt" 2>&1 \
        && tail -n 1 "$logs/pluginval-$label.txt" | grep -q '^SUCCESS$'; then
        echo "SUCCESS"
    else
        tail -n 30 "$logs/pluginval-$label.txt"
        echo "FAILED: pluginval ($label), log in $logs/pluginval-$label.txt"
        status=1
    fi
}
pluginval=("$tools/pluginval" --strictness-level 10 --validate-in-process)
run_pluginval headless "${pluginval[@]}" --skip-gui-tests
run_pluginval editor xvfb-run -a "${pluginval[@]}"

exit "$status"
