#!/usr/bin/env bash
# Builds Talvex.vst3 (and the benchmarks) and installs the plug-in into ~/.vst3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
bundle="$build/Talvex_artefacts/Release/VST3/Talvex.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Talvex.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Talvex.vst3"
