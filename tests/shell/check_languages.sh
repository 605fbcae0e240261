#!/usr/bin/env bash
# scripts/check-languages: the shipped language files are complete, and the check finds each
# kind of fault in a small source tree of its own (a missing, unknown, doubled or broken line,
# changed format directives, a lost accelerator).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-languages"
failed=0

bash "$check" || { echo "FAILED: the shipped language files are not complete"; failed=1; }

tmp=$(mktemp -d "${QB_TEST_TMP:-${TMPDIR:-/tmp}}/check-languages.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/ui" "$tmp/lang"
cat > "$tmp/src/ui/Texts.h" <<'EOF'
QB_RESOURCESTRING(SOne, "Die Datei \"%s\" fehlt (%d%%)")
QB_RESOURCESTRING(STwo,
                  "Erste Zeile\r\n"
                  "&Zweite Zeile")
QB_RESOURCESTRING(SThree, "Drei")
constexpr const char* Key = "Forms.dm_Main.act_Hint.Caption";
EOF
complete='SOne=The file "%s" is missing (%d%%)
STwo=First line\r\n&Second line
SThree=Three'

# case | lines after the complete ones, or sed edits of them ("sed:...") | expected message
cases=(
  "complete|| "
  "form key of src/|Forms.dm_Main.act_Hint.Caption=Hint| "
  "missing line|sed:/^SThree=/d|no line for SThree (defined in "
  "unknown name|SFour=Four|names SFour, which src/ does not define"
  "unknown form key|Forms.dm_Main.act_Other.Caption=x|names Forms.dm_Main.act_Other.Caption, which"
  "doubled line|SThree=Three again|SThree is given twice (lines 3 and 4)"
  "line without name|no equals sign|line 4 has no \"Name=\""
  "swapped directives|sed:s/^SOne=.*/SOne=%d files: %s%%/|(SOne): format directives \"%d %s %%\" differ from \"%s %d %%\""
  "lost percent sign|sed:s/^SOne=.*/SOne=The file \"%s\" is missing (%d)/|(SOne): format directives \"%s %d\" differ"
  "lost accelerator|sed:s/&Second/Second/|(STwo): 0 \"&\" accelerator(s), 1 in "
)
for c in "${cases[@]}"; do
  IFS='|' read -r what change expected <<<"$c"
  file="$tmp/lang/Quillborne.ENU.lng"
  printf '%s\n' "$complete" > "$file"
  if [[ $change == sed:* ]]; then
    sed -i "${change#sed:}" "$file"
  elif [ -n "$change" ]; then
    printf '%s\n' "$change" >> "$file"
  fi
  set +e
  out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1)
  rc=$?
  set -e
  if [ "$expected" = " " ]; then
    [ $rc -eq 0 ] || { echo "FAILED ($what): refused: $out"; failed=1; }
  elif [ $rc -eq 0 ] || [[ $out != *"$expected"* ]]; then
    echo "FAILED ($what): rc $rc, expected \"$expected\" in: $out"
    failed=1
  fi
done

# A file that is not UTF-8 is refused with its line.
printf '%s\nSFour=\xff\n' "$complete" > "$tmp/lang/Quillborne.ENU.lng"
if out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1) || [[ $out != *"line 4 is not valid UTF-8"* ]]; then
  echo "FAILED (not UTF-8): $out"
  failed=1
fi
exit $failed
