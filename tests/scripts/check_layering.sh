#!/usr/bin/env bash
# scripts/check-layering: the source tree keeps the table of layers, and the check finds each kind
# of fault in a small tree of its own (an include of a higher layer, also through a header, a
# folder no row names, and a table that hides a lower library in a higher folder), while includes
# of its own layer, of lower ones and of packages pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layering"
failed=0

bash "$check" || { echo "FAILED: src/ includes against the table of layers"; failed=1; }

tmp=$(mktemp -d "${QB_TEST_TMP:-${TMPDIR:-/tmp}}/check-layering.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# A tree with the table's own folder names: core at the bottom, bitmap above it (through
# animation, streams and platform), playerapi above bitmap.
make_tree() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/core" "$tmp/src/bitmap" "$tmp/src/playerapi"
  printf '#pragma once\n#include <vector>\n#include "Local.h"\n' > "$tmp/src/core/Base.h"
  printf '#pragma once\n#include "core/Base.h"\n#include "bitmap/Bitmap.h"\n' > "$tmp/src/bitmap/Bitmap.h"
  printf '#include "bitmap/Bitmap.h"\n#include "core/Base.h"\n#include "zlib.h"\n' > "$tmp/src/playerapi/Player.cpp"
}

# case | file to write | its contents | expected message (empty: the check passes)
cases=(
  "own, lower and package includes|||"
  "a higher layer|core/Up.cpp|#include \"bitmap/Bitmap.h\"|src/core/Up.cpp:1: core may not include bitmap/Bitmap.h (bitmap)"
  "two layers up|bitmap/Fx.cpp|#include \"core/Base.h\"\n#include \"playerapi/Player.cpp\"|src/bitmap/Fx.cpp:2: bitmap may not include playerapi/Player.cpp (playerapi)"
  "a folder no row names|tools/Gen.cpp|int main() {}|src/tools/Gen.cpp: in no library of the table"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file contents expected <<<"$c"
  make_tree
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$tmp/src/$file")"
    printf "$contents\n" > "$tmp/src/$file"
  fi
  set +e
  out=$(bash "$check" "$tmp/src" 2>&1)
  rc=$?
  set -e
  if [ -z "$expected" ]; then
    [ $rc -eq 0 ] && [ -z "$out" ] || { echo "FAILED ($name): expected a pass, got $rc: $out"; failed=1; }
  else
    [ $rc -ne 0 ] && [[ $out == *"$expected"* ]] ||
      { echo "FAILED ($name): expected \"$expected\", got $rc: $out"; failed=1; }
  fi
done
# The table itself: a library inside the folder of a library that uses it (a lower library hidden
# in a higher folder) fails, a library above its folder's passes.
make_tree
for c in "player/api core\nplayer player/api|table: player/api lies below player" "player core\nplayer/ui player|"; do
  IFS='|' read -r rows expected <<<"$c"
  printf "core\n$rows\n" > "$tmp/table"
  set +e
  out=$(QB_LAYERING_TABLE="$tmp/table" bash "$check" "$tmp/src" 2>&1)
  rc=$?
  set -e
  if [ -z "$expected" ]; then
    # The fixture's other folders are in no row of this table; only the table's own verdict counts.
    [[ $out != *"table:"* ]] || { echo "FAILED (folder above its folder's library): $out"; failed=1; }
  else
    [ $rc -ne 0 ] && [[ $out == *"$expected"* ]] ||
      { echo "FAILED (lower library in a higher folder): expected \"$expected\", got $rc: $out"; failed=1; }
  fi
done
[ $failed -eq 0 ] && echo "check-layering: all cases passed"
exit $failed
