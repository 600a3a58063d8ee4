#!/usr/bin/env bash
# The Windows release archive, as a newcomer gets it: made with cpack from the
# build, unpacked into an empty folder, and used from there alone.
#   - it holds the two DLLs, flthost.exe, the headers, the import libraries,
#     the module-definition files, the README, the licence, the documents and
#     the example host;
#   - the example host builds with the mingw-w64 compiler against the
#     unpacked headers and the import library of imgkernel.dll, and, with
#     bmpfilter.dll and imgkernel.dll beside it, identifies and loads a
#     bitmap file under Wine;
#   - it does the same linked through the import library that binds the
#     kernel by export number, and then imports nothing else by name;
#   - a kernel of a host's own, a DLL named imgkernel.dll exporting the ten
#     services by number alone, takes the place of the reference kernel;
#   - flthost.exe runs from the unpacked folder.
# usage: check_windows_archive.sh BUILD_DIR WORK_DIR C_COMPILER OBJDUMP WINE
# (run with WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES set)
set -euo pipefail
build=$1
work=$2
cc=$3
objdump=$4
wine=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sample_bitmap.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "---- $*"; }
# A Windows program's output, without the carriage returns of its text mode.
run() { (cd "$1" && shift && "$wine" "$@" | tr -d '\r'); }

rm -rf "$work"
mkdir -p "$work"

step "cpack"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
archives=("$work"/cpack/bmpfilter-*-win32.zip)
[[ ${#archives[@]} -eq 1 && -f ${archives[0]} ]] || fail "one archive bmpfilter-<version>-win32.zip expected"
archive=${archives[0]}
top=$(basename "$archive" .zip)
echo "$archive"

step "unpack"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
prefix=$work/unpacked/$top
[[ -d $prefix ]] || fail "the archive's top folder is not $top"

step "contents"
expected=(
  bin/bmpfilter.dll bin/imgkernel.dll bin/flthost.exe
  include/bmpfilter/bmpfilter.h include/bmpfilter/imgkernel.h include/bmpfilter/imgkernel_extras.h
  lib/libimgkernel.dll.a lib/libimgkernel_by_number.a
  lib/bmpfilter.def lib/imgkernel.def lib/imgkernel_by_number.def
  share/doc/bmpfilter/README.md share/doc/bmpfilter/LICENSE
  share/doc/bmpfilter/docs/host-guide.md share/doc/bmpfilter/docs/formats.md
  share/doc/bmpfilter/docs/host-behaviour.md
  share/doc/bmpfilter/examples/minimal_host/main.c
)
for f in "${expected[@]}"; do [[ -e $prefix/$f ]] || fail "missing from the archive: $f"; done

write_sample_bitmap "$work/sample.bmp"
expected_output=$'fltInfo 1: format 6, 5 x 3, 8 bits per pixel\nfltLoad 1: 3 rows of 8 bytes, 256 colours'
example=$prefix/share/doc/bmpfilter/examples/minimal_host/main.c

for library in imgkernel imgkernel_by_number; do
  step "example host linked with lib$library"
  dir=$work/host-$library
  mkdir "$dir"
  "$cc" -std=c11 -Wall -Wextra -Werror "$example" -I"$prefix/include/bmpfilter" -L"$prefix/lib" -l"$library" \
    -o "$dir/minimal_host.exe" || fail "building the example host with lib$library"
  cp "$prefix/bin/bmpfilter.dll" "$prefix/bin/imgkernel.dll" "$work/sample.bmp" "$dir/"
  output=$(run "$dir" minimal_host.exe sample.bmp) || fail "the example host with lib$library: $output"
  echo "$output"
  [[ $output == "$expected_output" ]] || fail "the example host printed something else; expected:"$'\n'"$expected_output"
done
# Only ordinals under imgkernel.dll in the program linked by number.
imports=$("$objdump" -p "$work/host-imgkernel_by_number/minimal_host.exe" |
  sed -n '/DLL Name: imgkernel.dll/,/^$/p' | sed -n 's/^\t\([0-9a-f]\{8\}\)\t.*/\1/p')
[[ -n $imports ]] || fail "the program linked by number imports nothing from imgkernel.dll"
for entry in $imports; do
  (( 0x$entry & 0x80000000 )) || fail "an import from imgkernel.dll by name in the program linked by number"
done

step "a host with its own imaging kernel"
dir=$work/own-kernel
mkdir "$dir"
"$cc" -shared -std=c11 -Wall -Wextra -Werror -I"$prefix/include/bmpfilter" "$here/own_kernel_host/own_kernel.c" \
  "$here/own_kernel_host/own_kernel.def" -Wl,--kill-at -o "$dir/imgkernel.dll" || fail "building the own kernel"
"$cc" -std=c11 -Wall -Wextra -Werror -I"$prefix/include/bmpfilter" "$here/own_kernel_host/own_kernel_host.c" \
  -o "$dir/own_kernel_host.exe" || fail "building the own-kernel host"
cp "$prefix/bin/bmpfilter.dll" "$dir/"
run "$dir" own_kernel_host.exe own.bmp || fail "the own-kernel host"

step "flthost.exe from the archive"
run "$prefix/bin" flthost.exe info "$(cd "$work" && pwd)/sample.bmp" || fail "flthost.exe info"

echo "---- the Windows archive works on its own"
