#!/usr/bin/env bash
# scripts/check-languages: the shipped language files are complete, and the check finds each
# kind of fault in a small source tree of its own (a missing, unknown, doubled or broken line,
# changed format directives, a lost accelerator, a German text naming Windows where the English
# does not).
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
QB_RESOURCESTRING(SVideo, "Video")
constexpr const char* Key = "Forms.dm_Main.act_Hint.Caption";
EOF
complete='SOne=The file "%s" is missing (%d%%)
STwo=First line\r\n&Second line
SThree=Three
SVideo=Video'

# case | lines after the complete ones, or sed edits of them ("sed:...") | expected message
cases=(
  "complete|| "
  "form key of src/|Forms.dm_Main.act_Hint.Caption=Hint| "
  "missing line|sed:/^SThree=/d|no line for SThree (defined in "
  "unknown name|SFour=Four|names SFour, which src/ does not define"
  "unknown form key|Forms.dm_Main.act_Other.Caption=x|names Forms.dm_Main.act_Other.Caption, which"
  "doubled line|SThree=Three again|SThree is given twice (lines 3 and 5)"
  "line without name|no equals sign|line 5 has no \"Name=\""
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

# German texts shown without a resource string are found: a control's caption made in code, a
# printed line, a raised message, a file-type name of a dialog filter, a window title that reads
# as German or that is the German text of a resource string translated otherwise. English texts,
# German in comments and in resource strings, a title that every language writes alike, and
# German words that are no shown text pass.
printf '%s\n' "$complete" > "$tmp/lang/Quillborne.ENU.lng"
# code@@expected message (a blank: the check passes)
shown_cases=(
  'auto* label = new QLabel("&Verzeichnis:", this);@@:1: "&Verzeichnis:" is German shown'
  'link->setText("<a href=\"#\">Verzeichnis anlegen</a>");@@:1: "<a href=\"#\">Verzeichnis anlegen</a>" is German'
  'std::printf("Dieser Bildschirmschoner hat keine eigenen Einstellungen.\n");@@:1: "Dieser Bildschirmschoner hat keine eigenen'
  'throw EFCreateError(Format("Datei %s kann nicht erstellt werden", Name));@@:1: "Datei %s kann nicht erstellt werden" is'
  '{"*.TS", "MPEG-Transportstrom (*.ts)"},@@:1: "MPEG-Transportstrom (*.ts)" is German'
  'const char* f = "JPEG Bilder (*.jpg)|*.jpg";@@:1: "JPEG Bilder (*.jpg)|*.jpg" is German'
  'box->setWindowTitle(QString::fromUtf8("Größe ändern"));@@:1: "Größe ändern" is German'
  'setWindowTitle(QString::fromUtf8("Sound abspielen"));@@:1: "Sound abspielen" is German'
  'form->setWindowTitle(QStringLiteral("Drei"));@@:1: "Drei" (the German text of SThree) is German'
  'form->setWindowTitle(QStringLiteral("Video"));@@ '
  'form->setObjectName(QStringLiteral("Drei"));@@ '
  'auto* b = new QPushButton("OK", this);@@ '
  'label->setText("&Folder:");  // "&Verzeichnis:" in German@@ '
  'QB_RESOURCESTRING(SFour, "Die Datei wird angelegt")@@ '
  '/* setText("Verzeichnis anlegen") */ x->setObjectName("lblCreateDir");@@ '
  'const char* f = "Matroska video (*.mkv)|*.mkv";@@ '
  'LogMessage("Auftrag für den Player zurückgestellt");@@ '
)
for c in "${shown_cases[@]}"; do
  code=${c%%@@*}
  expected=${c#*@@}
  # The cases' files: one line of code each, beside the texts above.
  printf '%s\n' "$code" > "$tmp/src/ui/Shown.cpp"
  if [[ $code == QB_RESOURCESTRING* ]]; then printf 'SFour=The file is created\n' >> "$tmp/lang/Quillborne.ENU.lng"; fi
  set +e
  out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1)
  rc=$?
  set -e
  printf '%s\n' "$complete" > "$tmp/lang/Quillborne.ENU.lng"
  if [ "$expected" = " " ]; then
    [ $rc -eq 0 ] || { echo "FAILED (passes: $code): refused: $out"; failed=1; }
  elif [ $rc -eq 0 ] || [[ $out != *"Shown.cpp$expected"* ]]; then
    echo "FAILED (found: $code): rc $rc, expected \"Shown.cpp$expected\" in: $out"
    failed=1
  fi
done
rm -f "$tmp/src/ui/Shown.cpp"

# A pane title whose German text is its English one is not translated; a title German writes as
# English does ("Text") and an English word that is no pane title pass.
cat > "$tmp/src/ui/Panes.h" <<'EOF'
QB_RESOURCESTRING(SPaneOne, "Miniaturansichten")
QB_RESOURCESTRING(SPaneTwo, "Text")
QB_RESOURCESTRING(SNoPane, "Thumbnails")
struct TOneView {
  static std::string StaticCaption() { return LoadResString(SPaneTwo); }
};
std::string TPage::PaneCaption(const MetaClass& ViewClass) const {
  if (ViewClass.Name() == "One") {
    return LoadResString(SPaneOne);
  }
  return {};
}
std::string Other() { return LoadResString(SNoPane); }
EOF
panes='SPaneOne=Thumbnails
SPaneTwo=Text
SNoPane=Thumbnails'
printf '%s\n%s\n' "$complete" "$panes" > "$tmp/lang/Quillborne.ENU.lng"
bash "$check" "$tmp/src" "$tmp/lang" >/dev/null 2>&1 || { echo "FAILED (translated pane titles): refused"; failed=1; }
sed -i 's/"Miniaturansichten"/"Thumbnails"/' "$tmp/src/ui/Panes.h"
if out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1) ||
   [[ $out != *'pane title SPaneOne (used in '*'Panes.h) reads "Thumbnails" in German as in English'* ]] ||
   [[ $out == *SPaneTwo* || $out == *SNoPane* ]]; then
  echo "FAILED (untranslated pane title): $out"
  failed=1
fi
rm -f "$tmp/src/ui/Panes.h"

# A German text that names Windows where its English line does not is refused; one whose English
# names Windows too (a Windows file format) passes.
cat > "$tmp/src/ui/Windows.h" <<'EOF'
QB_RESOURCESTRING(SWallpaper, "Als Windows-Hintergrundbild verwenden")
QB_RESOURCESTRING(SMediaVideo, "Windows Media Video")
EOF
printf '%s\nSWallpaper=Use as desktop background\nSMediaVideo=Windows Media Video\n' "$complete" > "$tmp/lang/Quillborne.ENU.lng"
if out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1) ||
   [[ $out != *'SWallpaper (defined in '*'Windows.h) names Windows in German, its English line does not: "Als Windows-Hintergrundbild verwenden"'* ]] ||
   [[ $out == *SMediaVideo* ]]; then
  echo "FAILED (German naming Windows): $out"
  failed=1
fi
sed -i 's/"Als Windows-Hintergrundbild verwenden"/"Als Desktop-Hintergrundbild verwenden"/' "$tmp/src/ui/Windows.h"
out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1) || { echo "FAILED (German without Windows): refused: $out"; failed=1; }
rm -f "$tmp/src/ui/Windows.h"

# A file that is not UTF-8 is refused with its line.
printf '%s\nSFour=\xff\n' "$complete" > "$tmp/lang/Quillborne.ENU.lng"
if out=$(bash "$check" "$tmp/src" "$tmp/lang" 2>&1) || [[ $out != *"line 5 is not valid UTF-8"* ]]; then
  echo "FAILED (not UTF-8): $out"
  failed=1
fi
exit $failed
