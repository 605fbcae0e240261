#!/usr/bin/env bash
# The saver program plays on other computers, which need only the shared libraries it uses: it
# needs none that it does not use (ldd -u lists none), and never the ZIP library or Qt's print
# support (a player packs no archive and prints nothing). The check also fails, naming the
# library, on a small program of its own that needs a library it does not use, so that it
# cannot pass by checking nothing.
# Usage: check_saver_libraries.sh SAVER_PROGRAM
set -euo pipefail
saver=$1

# Checks Program; prints what is wrong and answers non-zero when anything is.
check() {
  local program=$1 needed unused bad=0
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ -z "$needed" ]; then
    echo "$program: readelf lists no needed library"
    return 1
  fi
  for never in libzip libQt6PrintSupport; do
    if grep -q "^$never\.so" <<<"$needed"; then
      echo "$program needs $never"
      bad=1
    fi
  done
  # ldd -u answers 1 and lists the libraries after "Unused direct dependencies:" when there are any.
  unused=$(ldd -u "$program" 2>&1 | sed -n '/Unused direct dependencies/,$p' | tail -n +2 | sed 's/^[[:space:]]*//') || true
  if [ -n "$unused" ]; then
    echo "$program needs libraries it does not use:"
    sed 's/^/  /' <<<"$unused"
    bad=1
  fi
  return $bad
}

failed=0
check "$saver" || failed=1

# The check's own fault: a program linked against libzip without using it.
if cc=$(command -v cc || command -v gcc); then
  tmp=$(mktemp -d "${QB_TEST_TMP:-${TMPDIR:-/tmp}}/saver-libraries.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  printf 'int main(void) { return 0; }\n' >"$tmp/main.c"
  if "$cc" -o "$tmp/unused" "$tmp/main.c" -Wl,--no-as-needed -lzip 2>"$tmp/cc.log"; then
    if out=$(check "$tmp/unused"); then
      echo "FAILED: a program that needs libzip without using it passed the check"
      failed=1
    elif ! grep -q "needs libzip" <<<"$out" || ! grep -q "libzip.so" <<<"$out"; then
      echo "FAILED: the check did not name libzip as needed and unused:"
      echo "$out"
      failed=1
    fi
  else
    echo "no program linked against libzip could be made here; the check's own test is skipped"
    cat "$tmp/cc.log"
  fi
fi
exit $failed
