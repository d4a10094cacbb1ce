#!/usr/bin/env bash
# Cross-builds the Windows x64 bundle with Debian's mingw-w64 and checks that
# the module imports only Windows system DLLs and exports the VST3 entry
# points. With --test it also cross-builds the host test and runs it under
# Wine on that bundle, keeping the rendered phrase and an editor screenshot,
# and runs the VST3 SDK's validator (Windows build) under Wine on it too.
#
# Debian has no mingw builds of libpng, libjpeg and Expat, so they are built
# static from Debian's own source packages, fetched through a private apt
# set-up under the build folder (the system's apt configuration is not
# touched). Libraries and the JUCE build are cached in the build folder
# (TALVEX_WINDOWS_BUILD, default build-win): a second run compiles only what
# changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run_tests=0
case "${1:-}" in
    --test) run_tests=1 ;;
    "") ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev)
[ "$run_tests" = 1 ] && packages+=(googletest wine64 xvfb xauth)
bash "$root/scripts/deps.sh" "${packages[@]}"

build="${TALVEX_WINDOWS_BUILD:-$root/build-win}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
prefix="$build/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
juce_dir="$(ls -d /usr/lib/*/cmake/JUCE-* | head -n 1)"

# --- Debian's source packages ---------------------------------------------
# deb-src entries made from the machine's own entries for the main archive
# (a mirror's .../debian); the security archive carries no sources.
write_source_list() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" {
            opts = ""; i = 2
            if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
            uri = $i; suite = $(i + 1)
            if (uri !~ /\/debian\/?$/ || suite ~ /security/) next
            print "deb-src" opts " " uri " " suite " main"
        }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush(   n, m, i, j, u, s, opts) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                    opts = signed != "" ? " [signed-by=" signed "]" : ""
                    n = split(uris, u, " "); m = split(suites, s, " ")
                    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                        if (u[i] ~ /\/debian\/?$/ && s[j] !~ /security/)
                            print "deb-src" opts " " u[i] " " s[j] " main"
                }
                types = uris = suites = signed = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key)
                value = $0; sub(/^[^:]*:[ \t]*/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "signed-by") signed = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$f"
    done
}

fetch_sources() {
    local src="$build/src"
    [ -f "$src/.fetched" ] && return
    local apt="$build/apt"
    rm -rf "$src" "$apt"
    mkdir -p "$src" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
    write_source_list > "$apt/sources.list"
    if [ ! -s "$apt/sources.list" ]; then
        echo "No Debian main archive entry found in /etc/apt to fetch source packages from" >&2
        exit 1
    fi
    local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts="$apt/sources.list.d"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
    apt-get "${opts[@]}" -qq update
    (cd "$src" && apt-get "${opts[@]}" -qq source --download-only libpng1.6 libjpeg-turbo expat)
    local name dsc
    for name in libpng1.6 libjpeg-turbo expat; do
        dsc="$(ls "$src/${name}"_*.dsc | head -n 1)"
        dpkg-source --no-check -x "$dsc" "$src/$name" > /dev/null
    done
    touch "$src/.fetched"
}

# cmake_library NAME SOURCE_DIR CMAKE_ARGS...: builds and installs a static
# library into the prefix, once.
cmake_library() {
    local name="$1" source="$2"
    shift 2
    [ -f "$prefix/.$name" ] && return
    echo "-- Cross-building $name"
    local log="$build/lib-$name.log"
    if ! { cmake -S "$source" -B "$build/lib-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DTALVEX_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DBUILD_SHARED_LIBS=OFF "$@" &&
        cmake --build "$build/lib-$name" --parallel "$jobs" &&
        cmake --install "$build/lib-$name"; } > "$log" 2>&1; then
        tail -n 30 "$log" >&2
        exit 1
    fi
    touch "$prefix/.$name"
}

build_libraries() {
    fetch_sources
    local src="$build/src"
    mkdir -p "$prefix"
    cmake_library libpng "$src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
    cmake_library libjpeg-turbo "$src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # JUCE reads libjpeg's internals (JPEG_INTERNALS), as Debian's -dev package
    # installs them.
    # (Both only when they change: JUCE's image code depends on these headers.)
    cmp -s "$src/libjpeg-turbo/jpegint.h" "$prefix/include/jpegint.h" ||
        cp "$src/libjpeg-turbo/jpegint.h" "$prefix/include/"
    # windows.h's rpcndr.h declares the same boolean type, so jconfig.h leaves
    # its own out; but JUCE includes jpeglib.h inside a namespace and takes
    # boolean from there, so C++ gets the declaration too.
    if ! grep -q 'defined(__cplusplus)' "$prefix/include/jconfig.h"; then
        sed -i 's/^#ifndef __RPCNDR_H__\(.*\)$/#if !defined(__RPCNDR_H__) || defined(__cplusplus)\1/' \
            "$prefix/include/jconfig.h"
        grep -q 'defined(__cplusplus)' "$prefix/include/jconfig.h"
    fi
    # Debian's security fixes test "XML_DTD == 1", the value its own (autotools)
    # build defines; Expat's CMake build defines it empty.
    grep -q '^#cmakedefine XML_DTD 1$' "$src/expat/expat/expat_config.h.cmake" ||
        sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat/expat/expat_config.h.cmake"
    cmake_library expat "$src/expat/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
    if [ "$run_tests" = 1 ]; then
        cmake_library googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    fi
}

# check_module BUNDLE: the bundle's layout, the module's imports (Windows
# system DLLs only: nothing of the toolchain's runtime) and its entry points.
check_module() {
    local module="$1/Contents/x86_64-win/Talvex.vst3"
    if [ ! -f "$module" ]; then
        echo "FAIL: no module at $module" >&2
        return 1
    fi
    local dump dll symbol failed=0
    dump="$(x86_64-w64-mingw32-objdump -p "$module")"
    local system_dlls=" advapi32.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll dwmapi.dll dwrite.dll
        dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll
        setupapi.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll wininet.dll
        winspool.drv ws2_32.dll wsock32.dll "
    echo "Module imports:"
    for dll in $(awk '/DLL Name:/ { print $3 }' <<< "$dump"); do
        if [[ "$system_dlls" == *" ${dll,,}"[[:space:]]* ]]; then
            echo "  $dll"
        else
            echo "  $dll  <- not a Windows system DLL" >&2
            failed=1
        fi
    done
    for symbol in GetPluginFactory InitDll ExitDll; do
        if ! grep -Eq "^[[:space:]]*\[ *[0-9]+\] $symbol\$" <<< "$dump"; then
            echo "FAIL: the module does not export $symbol" >&2
            failed=1
        fi
    done
    [ "$failed" = 0 ] && echo "Module exports GetPluginFactory, InitDll and ExitDll"
    return "$failed"
}

# --- The module -----------------------------------------------------------
build_libraries
talvex="$build/talvex"
targets=(--target Talvex_VST3)
what="the Windows module"
if [ "$run_tests" = 1 ]; then
    targets=(--target TalvexHostTestsWithBundle)
    what="$what and its host test"
fi
cmake -S "$root" -B "$talvex" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTALVEX_WINDOWS_PREFIX="$prefix" \
    -DJUCE_DIR="$juce_dir" -DCMAKE_BUILD_TYPE=Release -DTALVEX_BUILD_BENCHMARKS=OFF \
    -DTALVEX_BUILD_TESTS="$([ "$run_tests" = 1 ] && echo ON || echo OFF)" > "$build/configure.log"
# JUCE's sources give many warnings under mingw; the log keeps them.
echo "-- Building $what (log: $build/build.log)"
if ! cmake --build "$talvex" --parallel "$jobs" "${targets[@]}" > "$build/build.log" 2>&1; then
    grep -E "error|Error" "$build/build.log" | head -n 40 >&2
    exit 1
fi

bundle="$talvex/Talvex_artefacts/Release/VST3/Talvex.vst3"
check_module "$bundle"
echo "Windows bundle: $bundle"

[ "$run_tests" = 1 ] || exit 0

# --- The host test under Wine ---------------------------------------------
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
stop_wine() { "$wineserver" -k 2> /dev/null || true; }
trap stop_wine EXIT
stop_wine
rm -rf "$WINEPREFIX"
echo "-- Setting up a Wine prefix"
env -u DISPLAY "$wine" wineboot -i > "$build/wineboot.log" 2>&1
"$wineserver" -w

# Installed where Windows hosts look for VST3 plug-ins; the test loads it there.
vst3_dir="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
mkdir -p "$vst3_dir"
cp -r "$bundle" "$vst3_dir/"

host_tests="$talvex/tests/host/TalvexHostTests_artefacts/Release/TalvexHostTests.exe"
output="$(dirname "$host_tests")/output"
rm -rf "$output"
xvfb-run -a -s "-screen 0 1280x1024x24" "$wine" "$host_tests"
echo "Rendered phrase: $output/phrase.wav"
echo "Editor screenshot: $output/editor.png"

# --- The SDK's validator under Wine ---------------------------------------
# It comes with the project's shared tools (TALVEX_TOOLS, as validate.sh).
validator="${TALVEX_TOOLS:-$root/../shared/tools}/bin/vst3-validator.exe"
if [ ! -f "$validator" ]; then
    echo "Validator skipped: no $validator (it comes with the project's shared tools, not with the repository)."
    exit 0
fi
echo "-- vst3-validator.exe -e under Wine"
mkdir -p "$build/validation"
# It opens no editor, so it needs no display; the host test's Wine session ends first.
"$wineserver" -w
env -u DISPLAY bash "$root/scripts/vst3-validator.sh" "$build/validation/vst3-validator.txt" \
    "$wine" "$validator" -e 'C:\Program Files\Common Files\VST3\Talvex.vst3'
