#include "editor/DocumentOpenFindings.h"

#include <QString>

#include <set>
#include <vector>

#include "controls/PromptService.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace qb {

namespace {

// The text with what is no text (control characters, bytes that are not UTF-8, which damage
// leaves in names read from a file) shown as "?"; line breaks stay. Characters are taken whole: a
// surrogate pair (an emoji in a name) is one character, kept when it is printable.
std::string Printable(const std::string& Text) {
  const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      const char32_t whole = QChar::surrogateToUcs4(c, text[i + 1]);
      if (QChar::isPrint(whole))
        out.append(c).append(text[i + 1]);
      else
        out += QLatin1Char('?');
      ++i;
      continue;
    }
    out += c == QLatin1Char('\n') || (c.isPrint() && c != QChar::ReplacementCharacter) ? c : QLatin1Char('?');
  }
  return out.toStdString();
}

}  // namespace

void ReportDocumentOpenFindings(ISlideShowDocument* Document, const std::string& Filename, IErrorCounter* Findings,
                                bool Damaged, int64_t DamagedAt) {
  std::vector<std::string> lines;
  for (TErrorType kind : {etCriticalError, etWarning, etHint})
    for (int32_t i = 0; Findings && i < Findings->ErrorCount(kind); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      if (Findings->GetError(i, kind, text, code, data)) lines.push_back(text);
    }
  // Files of the show that are not where it says (moved or deleted pictures, sounds, music).
  std::set<std::string> seen;
  const auto check = [&](const std::string& Stored, const std::string& Resolved) {
    if (Stored.empty() || !seen.insert(Stored).second) return;
    // Names inside packages and protected containers are not plain files.
    if (Stored.find('|') != std::string::npos || Stored.front() == '?') return;
    if (!platform::FileExistsNotDir(Resolved.empty() ? Stored : Resolved))
      lines.push_back(ResFmt(SOpenFileMissing, Stored));
  };
  if (TSlideShow* show = SlideShowOfDocument(Document)) {
    int32_t position = 0;
    for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o)) {
      ++position;
      Ref<IFilename> files = Query<IFilename>(o->AsIInterface());
      if (!files) continue;
      // A picture without a file shows only its error frame; in a saved show it has most often
      // lost its name to damage in the file.
      if (o->GetMediaType() == somPicture && files->GetRawFilename().empty())
        lines.push_back(ResFmt(SOpenPictureWithoutFile, position));
      Ref<IStringList> raw = files->GetAllRawFilenames();
      Ref<IStringList> resolved = files->GetAllFilenames();
      for (int32_t i = 0; raw && i < raw->GetCount(); ++i)
        check(raw->Get(i), resolved && i < resolved->GetCount() ? resolved->Get(i) : std::string());
    }
    if (auto* music = show->PluginProperties().GetProperties<TMusicProperties>())
      for (int32_t i = 0; i < music->PlayList()->Count(); ++i) {
        const std::string stored = music->PlayList()->GetItem(i)->Filename();
        check(stored, show->RelFilename(stored));
      }
  }
  if (lines.empty() && !Damaged) return;
  constexpr std::size_t kShown = 12;
  std::string text = !Damaged         ? ResFmt(SOpenFindings, Filename)
                     : DamagedAt >= 0 ? ResFmt(SOpenDamaged, Filename, DamagedAt)
                                      : ResFmt(SOpenDamagedSomewhere, Filename);
  text = Printable(text) + "\n";
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) text += "\n" + Printable(lines[i]);
  if (lines.size() > kShown) text += "\n" + ResFmt(SOpenMoreFindings, static_cast<int32_t>(lines.size() - kShown));
  controls::GetPromptService().MessageBox(nullptr, "", text, mtWarning, {mbOK});
}

}  // namespace qb
