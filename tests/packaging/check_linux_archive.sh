#!/usr/bin/env bash
# The Linux release archive, as a newcomer gets it: made with cpack from the
# build, unpacked into an empty folder, and used from there alone.
#   - it holds the libraries with their sonames, the headers, the CMake
#     package, the pkg-config files, flthost, the README, the licence, the
#     documents and the example host, and its README names nothing else;
#   - the example host builds with find_package against the unpacked folder
#     and identifies and loads a bitmap file, with the archive's libraries
#     copied beside it;
#   - it builds the same with pkg-config;
#   - a 64-bit consumer is refused by the package with the reason;
#   - a host with its own imaging kernel links the module alone, and the
#     module calls that kernel;
#   - flthost runs from the unpacked folder;
#   - after the unpacked folder is moved, the example host and flthost
#     still run.
# usage: check_linux_archive.sh BUILD_DIR WORK_DIR C_COMPILER
set -euo pipefail
build=$1
work=$2
cc=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sample_bitmap.sh"
source "$here/readme_names.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "---- $*"; }

rm -rf "$work"
mkdir -p "$work"

step "cpack"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
archives=("$work"/cpack/bmpfilter-*-linux-i386.tar.gz)
[[ ${#archives[@]} -eq 1 && -f ${archives[0]} ]] || fail "one archive bmpfilter-<version>-linux-i386.tar.gz expected"
archive=${archives[0]}
top=$(basename "$archive" .tar.gz)
echo "$archive"

step "unpack"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xzf "$archive")
prefix=$work/unpacked/$top
[[ -d $prefix ]] || fail "the archive's top folder is not $top"

step "contents"
expected=(
  include/bmpfilter/bmpfilter.h include/bmpfilter/imgkernel.h include/bmpfilter/imgkernel_extras.h
  lib/libbmpfilter.so lib/libbmpfilter.so.1 lib/libimgkernel.so lib/libimgkernel.so.1
  lib/cmake/bmpfilter/bmpfilter-config.cmake lib/cmake/bmpfilter/bmpfilter-config-version.cmake
  lib/pkgconfig/bmpfilter.pc lib/pkgconfig/imgkernel.pc
  bin/flthost share/doc/bmpfilter/licences/libspng.txt
  share/doc/bmpfilter/README.md share/doc/bmpfilter/LICENSE
  share/doc/bmpfilter/docs/host-guide.md share/doc/bmpfilter/docs/formats.md
  share/doc/bmpfilter/docs/host-behaviour.md
  share/doc/bmpfilter/examples/minimal_host/main.c share/doc/bmpfilter/examples/minimal_host/CMakeLists.txt
)
for f in "${expected[@]}"; do [[ -e $prefix/$f ]] || fail "missing from the archive: $f"; done
for lib in bmpfilter imgkernel; do
  soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == "lib$lib.so.1" ]] || fail "lib$lib.so has the soname '$soname', not lib$lib.so.1"
  [[ -L $prefix/lib/lib$lib.so && -L $prefix/lib/lib$lib.so.1 ]] || fail "lib$lib.so and lib$lib.so.1 are links"
  [[ $(readelf -h "$prefix/lib/lib$lib.so" | sed -n 's/ *Class: *//p') == ELF32 ]] || fail "lib$lib.so is not 32-bit"
done
check_readme_names "$prefix" || fail "the README names what the archive does not hold"
flthost_libraries=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/flthost")
! grep -q 'not found' <<<"$flthost_libraries" || fail "flthost needs a library the system lacks: $flthost_libraries"
! grep -q libspng <<<"$flthost_libraries" || fail "flthost takes libspng from the system, not from itself"

write_sample_bitmap "$work/sample.bmp"
expected_output=$'fltInfo 1: format 6, 5 x 3, 8 bits per pixel\nfltLoad 1: 3 rows of 8 bytes, 256 colours'
m32=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32)
# Nothing but the unpacked folder: no package registry, no build tree.
isolated=(-G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)

step "example host with find_package"
example=$prefix/share/doc/bmpfilter/examples/minimal_host
cmake -S "$example" -B "$work/example" "${isolated[@]}" "${m32[@]}" >"$work/example.log" 2>&1 ||
  { cat "$work/example.log"; fail "configuring the example host"; }
cmake --build "$work/example" >>"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "building the example host"; }
output=$(env -u LD_LIBRARY_PATH "$work/example/minimal_host" "$work/sample.bmp") || fail "the example host: $output"
echo "$output"
[[ $output == "$expected_output" ]] || fail "the example host printed something else; expected:"$'\n'"$expected_output"
for lib in bmpfilter imgkernel; do
  resolved=$(env -u LD_LIBRARY_PATH ldd "$work/example/minimal_host" | sed -n "s/.*lib$lib\.so\.1 => \([^ ]*\).*/\1/p")
  [[ $resolved == "$work/example/lib$lib.so.1" ]] ||
    fail "lib$lib.so.1 came from '$resolved', not from beside the program"
  cmp -s "$resolved" "$prefix/lib/lib$lib.so.1" || fail "the lib$lib.so.1 beside the program is not the archive's"
done

step "example host with pkg-config"
pc_flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs bmpfilter imgkernel) ||
  fail "pkg-config does not know bmpfilter and imgkernel"
# shellcheck disable=SC2086
"$cc" -m32 -std=c11 "$example/main.c" $pc_flags -Wl,-rpath,"$prefix/lib" -o "$work/pc_host" || fail "building with pkg-config"
output=$(env -u LD_LIBRARY_PATH "$work/pc_host" "$work/sample.bmp") || fail "the pkg-config host: $output"
[[ $output == "$expected_output" ]] || fail "the pkg-config host printed: $output"

step "a 64-bit consumer is refused with the reason"
if cmake -S "$example" -B "$work/example64" "${isolated[@]}" -DCMAKE_C_FLAGS=-m64 -DCMAKE_EXE_LINKER_FLAGS=-m64 \
    >"$work/example64.log" 2>&1; then
  fail "a 64-bit consumer found the package"
fi
grep -q "bmpfilter is a 32-bit x86 library" "$work/example64.log" || { cat "$work/example64.log"; fail "no reason given"; }

step "a host with its own imaging kernel"
cmake -S "$here/own_kernel_host" -B "$work/own_kernel" "${isolated[@]}" "${m32[@]}" >"$work/own_kernel.log" 2>&1 &&
  cmake --build "$work/own_kernel" >>"$work/own_kernel.log" 2>&1 || { cat "$work/own_kernel.log"; fail "building it"; }
if readelf -d "$work/own_kernel/own_kernel_host" | grep -q 'NEEDED.*libimgkernel'; then
  fail "the own-kernel host is linked against the reference kernel"
fi
env -u LD_LIBRARY_PATH "$work/own_kernel/own_kernel_host" "$work/own.bmp" || fail "the own-kernel host"

step "flthost from the archive"
env -u LD_LIBRARY_PATH "$prefix/bin/flthost" info "$work/sample.bmp" || fail "flthost info"

step "the unpacked folder moved"
mv "$work/unpacked" "$work/moved"
output=$(env -u LD_LIBRARY_PATH "$work/example/minimal_host" "$work/sample.bmp") || fail "the example host: $output"
[[ $output == "$expected_output" ]] || fail "the example host printed: $output"
env -u LD_LIBRARY_PATH "$work/moved/$top/bin/flthost" info "$work/sample.bmp" || fail "flthost info, moved"

echo "---- the Linux archive works on its own"
