#!/usr/bin/env bash
# Builds the plug-in and every test suite and runs them all: the unit, real-time
# and host tests; the standard VST3 validators on the bundle; the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer with the fuzz targets; the concurrency test under
# ThreadSanitizer; last, the Windows module cross-built and its host test run
# under Wine. TALVEX_FUZZ_SECONDS sets each fuzz target's run (60 s).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" clang-14 libclang-rt-14-dev xvfb xauth
jobs="$(nproc)"
fuzz_seconds="${TALVEX_FUZZ_SECONDS:-60}"
stage() { echo "== $* (at $SECONDS s)"; }
# The sanitizer builds compile JUCE's modules twice more: -O1 with line tables
# only takes about 40% less time than -O2 -g and still gives symbolised stacks.
sanitizer_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")

stage "Release build and tests"
build="$root/build-tests"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)"

stage "VST3 validators on the Linux bundle"
bash "$root/scripts/validate.sh" "$build/Talvex_artefacts/Release/VST3/Talvex.vst3" "$build/validation"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
asan="$root/build-asan"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$asan" "${sanitizer_build[@]}" \
    -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCHMARKS=OFF -DTALVEX_SANITIZE=address
cmake --build "$asan" --parallel "$jobs" --target TalvexTests TalvexStateFuzzer TalvexPresetFuzzer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$asan" && ctest --output-on-failure --parallel "$jobs")

stage "Fuzzing, ${fuzz_seconds} s per target, half of it on a 1 MB stack (a Windows main thread's)"
half=$(( (fuzz_seconds + 1) / 2 ))
for target in State Preset; do
    corpus="$asan/fuzz-corpus-$target"
    rm -rf "$corpus" && mkdir -p "$corpus"
    cp "$root/tests/fuzz/seeds/$target"/* "$corpus/"
    for stack in default 1024; do
        ( [ "$stack" = default ] || ulimit -s "$stack"
        "$asan/tests/fuzz/Talvex${target}Fuzzer" -max_total_time="$half" -max_len=65536 \
            -timeout=20 -dict="$root/tests/fuzz/talvex.dict" -artifact_prefix="$asan/fuzz-$target-" "$corpus" 2>&1 \
            | tail -n 5)
    done
done

stage "ThreadSanitizer"
tsan="$root/build-tsan"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$tsan" "${sanitizer_build[@]}" \
    -DTALVEX_BUILD_TESTS=ON -DTALVEX_BUILD_BENCHMARKS=OFF -DTALVEX_SANITIZE=thread
cmake --build "$tsan" --parallel "$jobs" --target TalvexTests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$tsan/tests/TalvexTests" --gtest_filter='Concurrency.*'

stage "Windows module under Wine"
bash "$root/scripts/build-windows.sh" --test

stage "All stages passed"
