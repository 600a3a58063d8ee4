# check_readme_names PREFIX: the README of an unpacked archive names nothing
# the archive does not hold. Prints each name it misses and fails when there
# is one. It looks at
#   - every link target, from the README's folder;
#   - every path, written with / or \, that begins with a folder of the
#     archive's top, of the README's folder, or of the source tree, from
#     the folder it belongs to (source-tree folders are never in an archive);
#   - every file name with an extension of ours in backquotes, anywhere in
#     the archive, unless Windows provides it or a command of the README
#     makes it (-o NAME).
# Paths that begin elsewhere (a folder a command makes, a file of the
# reader's) are not looked at.

check_readme_names() {
  local prefix=$1
  local readme=$prefix/share/doc/bmpfilter/README.md
  local here=${readme%/*}
  local missing=0 name path
  [[ -f $readme ]] || { echo "no README in the archive" >&2; return 1; }

  while read -r name; do
    [[ $name == http* || $name == \#* ]] && continue
    [[ -e $here/${name%%#*} ]] || { echo "README links to $name, which the archive does not hold" >&2; missing=1; }
  done < <(grep -oE '\]\([^)]+\)' "$readme" | sed 's/^](//; s/)$//')

  while read -r path; do
    path=${path//\\//}
    path=${path#<prefix>/}
    case ${path%%/*} in
      bin | include | lib | share) [[ -e $prefix/$path ]] ;;
      docs | examples) [[ -e $here/$path ]] ;;
      bench | bmp | build | cmake | flthost | fuzz | host | imgkernel | kernel | module | read | scripts | tests \
        | write) false ;;
      *) true ;;
    esac || { echo "README names $path, which the archive does not hold" >&2; missing=1; }
  done < <(sed 's/\](\([^)]*\))/]/g' "$readme" | grep -oE '[A-Za-z0-9_.<>-]+([/\\][A-Za-z0-9_.*-]+)+[/\\]?' |
    sed -E 's/^-[IL]//')

  local made
  made=" KERNEL32.dll msvcrt.dll $(grep -oE -- '-o [^ ]+' "$readme" | sed 's/^-o //' | tr '\n' ' ') "
  while read -r name; do
    [[ $made == *" $name "* || -n $(find "$prefix" -name "$name" -print -quit) ]] ||
      { echo "README names $name, which the archive does not hold" >&2; missing=1; }
  done < <(grep -oE '`[A-Za-z0-9_.-]+\.(a|c|cmake|def|dll|exe|h|md|pc|so(\.[0-9]+)*)`' "$readme" | tr -d '`')

  return $missing
}
