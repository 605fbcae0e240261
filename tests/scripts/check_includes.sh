#!/usr/bin/env bash
# scripts/check-includes: the source tree includes what it uses, and in a small tree of its own
# the check finds a function, a class and a macro used without an include of the header that
# declares them (what a unit gets away with when an earlier unit of its unity batch included it),
# while uses reached through another header, a member of the same name, a local variable of the
# same name and the unit's own helpers pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-includes"
failed=0

python3 "$check" || { echo "FAILED: src/, tests/ and bench/ use names of headers they do not include"; failed=1; }

tmp=$(mktemp -d "${QB_TEST_TMP:-${TMPDIR:-/tmp}}/check-includes.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
make_tree() {
  rm -rf "$tmp/src" && mkdir -p "$tmp/src/core" "$tmp/src/player"
  cat > "$tmp/src/core/Factory.h" <<'H'
#pragma once
#define QB_CHECKED(x) (x)
namespace qb {
class TFactory {
 public:
  int Count() const;
};
template <class I>
I* TryCreateInterfaceOf(int Handle = 0);
enum TKind { kdNone, kdPicture };
inline constexpr int kDefaultSize = 16;
int Refresh();
}  // namespace qb
H
  printf '#pragma once\n#include "core/Factory.h"\n' > "$tmp/src/core/Module.h"
  cat > "$tmp/src/player/Panel.h" <<'H'
#pragma once
namespace qb {
class TPanel {
 public:
  int Refresh();
  int Paint(int Count);
};
}  // namespace qb
H
}

# case | the unit src/player/Panel.cpp | the finding expected (empty: the check passes)
cases=(
  "reached through another header|#include \"core/Module.h\"\nint f() { return *qb::TryCreateInterfaceOf<int>() + QB_CHECKED(kdNone); }|"
  "a member of the same name|#include \"player/Panel.h\"\nint qb::TPanel::Paint(int Count) { return Refresh() + Count; }|"
  "a local of the same name|#include \"player/Panel.h\"\nint g() { int kDefaultSize = 3; return kDefaultSize; }|"
  "a helper of its own|namespace { int TFactoryHelper(int kdPicture) { return kdPicture; } }|"
  "a function not included|#include \"player/Panel.h\"\nint h() { return *qb::TryCreateInterfaceOf<int>(); }|src/player/Panel.cpp:2: TryCreateInterfaceOf (declared in core/Factory.h)"
  "a class not included|#include \"player/Panel.h\"\nint k(const qb::TFactory& F) { return F.Count(); }|src/player/Panel.cpp:2: TFactory (declared in core/Factory.h)"
  "a macro and an enumerator not included|int m() { return QB_CHECKED(1) + kdPicture; }|src/player/Panel.cpp:1: QB_CHECKED (declared in core/Factory.h)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name contents expected <<<"$c"
  make_tree
  printf "$contents\n" > "$tmp/src/player/Panel.cpp"
  set +e
  out=$(python3 "$check" "$tmp" 2>&1)
  rc=$?
  set -e
  if [ -z "$expected" ]; then
    [ "$rc" = 0 ] || { echo "FAILED: $name: the check reported"; echo "$out"; failed=1; }
  elif [ "$rc" = 0 ] || ! grep -qxF -- "$expected" <<<"$out"; then
    echo "FAILED: $name: expected \"$expected\", got (exit $rc):"
    echo "$out"
    failed=1
  fi
done
exit $failed
