#!/usr/bin/env bash
# The main job: installs what is missing, builds both 32-bit variants and runs
# the reference host's demo on each. The demo saves a sample image through
# the module in every format and depth it writes, loads each file back,
# checks the pixels and prints a table; it writes the files and PNG previews
# of what it loaded into demo-output/linux and demo-output/windows.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
bash scripts/install-deps.sh

cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j "$jobs" --target flthost
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target flthost bmpfilter imgkernel

mkdir -p demo-output
printf '\n== Linux: build/linux-i386/bin/flthost demo demo-output/linux\n'
build/linux-i386/bin/flthost demo demo-output/linux

printf '\n== Windows, under Wine: build/win32/bin/flthost.exe demo demo-output/windows\n'
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/build/win32/wine-prefix"
wine_program=$(command -v wine)
bash scripts/wine-session.sh start "$wine_program" >/dev/null 2>&1
trap 'bash scripts/wine-session.sh stop "$wine_program"' EXIT
(cd build/win32/bin && "$wine_program" flthost.exe demo ../../../demo-output/windows)
