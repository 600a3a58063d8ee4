#!/usr/bin/env bash
# The Windows release archive, as a newcomer gets it: made with cpack from the
# build, unpacked into an empty folder, and used from there alone.
#   - it holds the two DLLs, flthost.exe, the headers, the import libraries,
#     the module-definition files, the README, the licence, the documents and
#     the example host, and its README names nothing else;
#   - the example host builds with the mingw-w64 compiler against the
#     unpacked headers and import libraries, and, with bmpfilter.dll and
#     imgkernel.dll beside it, identifies and loads a bitmap file under Wine:
#     linked with libbmpfilter.dll.a, which binds fltInfo and fltLoad by
#     export number, and libimgkernel.dll.a or libimgkernel_by_number.a (the
#     kernel then by number too); and loading bmpfilter.dll at run time;
#   - a kernel of a host's own, a DLL named imgkernel.dll exporting the ten
#     services by number alone, takes the place of the reference kernel for
#     a host linked with libbmpfilter.dll.a, which binds fltSave by number;
#   - flthost.exe runs from the unpacked folder;
#   - after the unpacked folder is moved, the example host and flthost.exe
#     still run.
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
source "$here/readme_names.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "---- $*"; }
# A Windows program's output, without the carriage returns of its text mode.
run() { (cd "$1" && shift && "$wine" "$@" | tr -d '\r'); }
# ordinal_imports PROGRAM DLL: the export numbers PROGRAM imports from DLL,
# one a line; fails when it imports anything from DLL by name.
ordinal_imports() {
  local entries entry
  entries=$("$objdump" -p "$1" | sed -n "/DLL Name: $2/,/^\$/p" | sed -n 's/^\t\([0-9a-f]\+\)\t.*/\1/p')
  for entry in $entries; do
    (( 0x$entry & 0x80000000 )) || { echo "$1 imports from $2 by name" >&2; return 1; }
    echo $(( 0x$entry & 0xffff ))
  done
}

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
  lib/libbmpfilter.dll.a lib/libimgkernel.dll.a lib/libimgkernel_by_number.a
  lib/bmpfilter.def lib/bmpfilter_by_number.def lib/imgkernel.def lib/imgkernel_by_number.def
  share/doc/bmpfilter/README.md share/doc/bmpfilter/LICENSE share/doc/bmpfilter/licences/libspng.txt
  share/doc/bmpfilter/docs/host-guide.md share/doc/bmpfilter/docs/formats.md
  share/doc/bmpfilter/docs/host-behaviour.md
  share/doc/bmpfilter/examples/minimal_host/main.c
)
for f in "${expected[@]}"; do [[ -e $prefix/$f ]] || fail "missing from the archive: $f"; done
[[ ! -e $prefix/share/doc/bmpfilter/examples/minimal_host/CMakeLists.txt ]] ||
  fail "the example's CMakeLists.txt, which needs the Linux CMake package, is in the Windows archive"
check_readme_names "$prefix" || fail "the README names what the archive does not hold"

write_sample_bitmap "$work/sample.bmp"
expected_output=$'fltInfo 1: format 6, 5 x 3, 8 bits per pixel\nfltLoad 1: 3 rows of 8 bytes, 256 colours'
example=$prefix/share/doc/bmpfilter/examples/minimal_host/main.c

# name: compiler arguments after the example's source
hosts=(
  "linked:-lbmpfilter -limgkernel"
  "linked-kernel-by-number:-lbmpfilter -limgkernel_by_number"
  "loaded-at-run-time:-DMINIMAL_HOST_LOAD_AT_RUN_TIME -limgkernel"
)
for host in "${hosts[@]}"; do
  name=${host%%:*}
  read -r -a libraries <<<"${host#*:}"
  step "example host, $name (${libraries[*]})"
  dir=$work/host-$name
  mkdir "$dir"
  "$cc" -std=c11 -Wall -Wextra -Werror "$example" -I"$prefix/include/bmpfilter" -L"$prefix/lib" "${libraries[@]}" \
    -o "$dir/minimal_host.exe" || fail "building the example host, $name"
  cp "$prefix/bin/bmpfilter.dll" "$prefix/bin/imgkernel.dll" "$work/sample.bmp" "$dir/"
  output=$(run "$dir" minimal_host.exe sample.bmp) || fail "the example host, $name: $output"
  echo "$output"
  [[ $output == "$expected_output" ]] || fail "the example host printed something else; expected:"$'\n'"$expected_output"
done
# The export numbers a host finds in the archive's bmpfilter.h.
export_number() { sed -n "s/^#define $1 \([0-9]*\)$/\1/p" "$prefix/include/bmpfilter/bmpfilter.h"; }
info_number=$(export_number FLT_EXPORT_INFO)
load_number=$(export_number FLT_EXPORT_LOAD)
save_number=$(export_number FLT_EXPORT_SAVE)
[[ -n $info_number && -n $load_number && -n $save_number ]] || fail "bmpfilter.h names no export numbers"
numbers=$(ordinal_imports "$work/host-linked/minimal_host.exe" bmpfilter.dll) || fail "imports by name"
[[ $(echo $numbers) == "$info_number $load_number" ]] ||
  fail "the linked example host imports '$(echo $numbers)' from bmpfilter.dll, not $info_number $load_number"
numbers=$(ordinal_imports "$work/host-linked-kernel-by-number/minimal_host.exe" imgkernel.dll) || fail "imports by name"
[[ -n $numbers ]] || fail "the host linked by number imports nothing from imgkernel.dll"
[[ -z $(ordinal_imports "$work/host-loaded-at-run-time/minimal_host.exe" bmpfilter.dll) ]] ||
  fail "the host that loads bmpfilter.dll at run time imports from it"

step "a host with its own imaging kernel"
dir=$work/own-kernel
mkdir "$dir"
"$cc" -shared -std=c11 -Wall -Wextra -Werror -I"$prefix/include/bmpfilter" "$here/own_kernel_host/own_kernel.c" \
  "$here/own_kernel_host/own_kernel.def" -Wl,--kill-at -o "$dir/imgkernel.dll" || fail "building the own kernel"
"$cc" -std=c11 -Wall -Wextra -Werror -I"$prefix/include/bmpfilter" "$here/own_kernel_host/own_kernel_host.c" \
  -L"$prefix/lib" -lbmpfilter -o "$dir/own_kernel_host.exe" || fail "building the own-kernel host"
numbers=$(ordinal_imports "$dir/own_kernel_host.exe" bmpfilter.dll) || fail "imports by name"
[[ $(echo $numbers) == "$load_number $save_number" ]] ||
  fail "the own-kernel host imports '$(echo $numbers)' from bmpfilter.dll, not $load_number $save_number"
cp "$prefix/bin/bmpfilter.dll" "$dir/"
run "$dir" own_kernel_host.exe own.bmp || fail "the own-kernel host"

step "flthost.exe from the archive"
run "$prefix/bin" flthost.exe info "$(cd "$work" && pwd)/sample.bmp" || fail "flthost.exe info"

step "the unpacked folder moved"
mv "$work/unpacked" "$work/moved"
output=$(run "$work/host-linked" minimal_host.exe sample.bmp) || fail "the example host: $output"
[[ $output == "$expected_output" ]] || fail "the example host printed: $output"
run "$work/moved/$top/bin" flthost.exe info "$(cd "$work" && pwd)/sample.bmp" || fail "flthost.exe info, moved"

echo "---- the Windows archive works on its own"
