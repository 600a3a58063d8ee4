#!/usr/bin/env bash
# Saves the corpus with the Linux build and with the Windows build (under
# Wine) and compares the files byte for byte. Fails on any difference, on a
# file that only one build wrote, and when either program fails.
#
#   tests/corpus/compare_builds.sh LINUX-BUILD-DIR WIN32-BUILD-DIR
#
# The Windows build runs in its own Wine prefix, WIN32-BUILD-DIR/wine-prefix
# (made on first use), in a Wine session as its CTest tests do.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 LINUX-BUILD-DIR WIN32-BUILD-DIR" >&2
  exit 2
fi
linux_build=$(realpath "$1")
win32_build=$(realpath "$2")
linux_program="$linux_build/bin/save_corpus"
win32_program="$win32_build/bin/save_corpus.exe"
for program in "$linux_program" "$win32_program"; do
  [[ -x "$program" || -f "$program" ]] || { echo "compare_builds: $program not built" >&2; exit 1; }
done

wine_session="$(dirname "$0")/../../scripts/wine-session.sh"
wine_program=$(command -v wine)
export WINEDEBUG=-all WINEPREFIX="$win32_build/wine-prefix" WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'bash "$wine_session" stop "$wine_program"; rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/win32"

"$linux_program" "$work/linux"

bash "$wine_session" start "$wine_program"
(cd "$win32_build/bin" && "$wine_program" ./save_corpus.exe "$(winepath -w "$work/win32")")

linux_files=$(cd "$work/linux" && ls)
win32_files=$(cd "$work/win32" && ls)
if [[ -z "$linux_files" ]]; then
  echo "compare_builds: the Linux build wrote no file" >&2
  exit 1
fi
if [[ "$linux_files" != "$win32_files" ]]; then
  echo "compare_builds: the builds wrote different sets of files:" >&2
  diff <(echo "$linux_files") <(echo "$win32_files") >&2 || true
  exit 1
fi

differing=0
for name in $linux_files; do
  if ! cmp -s "$work/linux/$name" "$work/win32/$name"; then
    echo "compare_builds: $name differs:" >&2
    cmp -l "$work/linux/$name" "$work/win32/$name" 2>&1 | head -5 >&2 || true
    differing=$((differing + 1))
  fi
done
count=$(echo "$linux_files" | wc -l)
if [[ $differing -ne 0 ]]; then
  echo "compare_builds: $differing of $count files differ" >&2
  exit 1
fi
echo "compare_builds: $count files identical"
