#pragma once
// The first-start language box: the user picks the language of the user interface before any
// language file is applied, so its own texts are built into the program in seven languages and
// follow the selection at once. The list offers the installed languages (and, when asked, some
// that could be downloaded, marked "not installed").
#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;

namespace qb::controls {
class TURL;
}

namespace qb::shell {

enum TLanguage : uint8_t { lInstalled, lEnglish, lFrench, lGerman, lHungarian, lPortuguese };

// A set of TLanguage, one bit per member.
class TAvailableLanguages {
 public:
  constexpr TAvailableLanguages() noexcept = default;
  constexpr TAvailableLanguages(std::initializer_list<TLanguage> Members) noexcept {
    for (TLanguage m : Members) FBits = static_cast<uint8_t>(FBits | (1u << m));
  }
  constexpr bool Contains(TLanguage Member) const noexcept { return (FBits >> Member) & 1u; }

 private:
  uint8_t FBits = 0;
};

// The box's texts in the language Locale: 0 the caption, 1 the welcome line, 2 the download
// hint, 3 the download link, 4 the check box, 5 "not installed", 6 the download question.
struct TLanguageBoxTexts {
  std::string Caption, Welcome, DownloadInfo, DownloadLink, DontShowAtStartUp, NotInstalled, DownloadQuestion;
};
// CompanyAndTitle is the program's company, a blank and its title; the languages other than
// German and Hungarian replace the first "Fennick", "für" and "Kalender" in it (ignoring case)
// by "SlideShow", "for" and "Calendar".
TLanguageBoxTexts LanguageBoxTexts(int32_t Locale, const std::string& CompanyAndTitle);

struct TLanguageBoxItem {
  std::string Text;  // "<native name> / <English name>", with " (<not installed>)" when so
  int32_t Id;
  bool operator==(const TLanguageBoxItem&) const = default;
};
// The list: each known language once, then the members of Available that are not installed;
// sorted by text as the list shows them.
std::vector<TLanguageBoxItem> LanguageBoxItems(const std::vector<int32_t>& Known, TAvailableLanguages Available,
                                               int32_t BoxLocale);

class TfrmStartLanguageSelection : public QDialog {
 public:
  explicit TfrmStartLanguageSelection(QWidget* Parent = nullptr);

  // Shows the box modally (through the prompt service). aNewLocale receives the chosen
  // language when it is installed, else aStartLocale; aShowAtStartUp the inverted check box.
  // Answers whether the language changed. Skins do not exist here: aAllowSkinning is kept for
  // the callers' order only.
  static bool Execute(int32_t aStartLocale, const std::string& aLanguageDownloadURL, int32_t& aNewLocale,
                      bool& aShowAtStartUp, bool aAllowSkinning, TAvailableLanguages aLanguages);

  int32_t Locale = 0;
  bool MessageBoxShown = false;

  // Fills the list and the texts (the box's activation).
  void Activate();
  // The selected language changed (the list's handler).
  void SelectionChanged();
  // Asks about a language that is not installed, once per selection; OK runs it too.
  void InstalledCheck();

  QListWidget* LanguageList() const noexcept { return lBx_Language; }
  QCheckBox* DontShowAtStartUp() const noexcept { return chk_DontShowAtStartUp; }

 private:
  void FillList();
  void RefreshTexts();

  TAvailableLanguages FAvailableLanguages{lInstalled};
  std::string FLanguageDownloadURL;
  QLabel* lbl_Welcome;
  QListWidget* lBx_Language;
  QLabel* lbl_DownloadInfo;
  controls::TURL* url_Homepage;
  QCheckBox* chk_DontShowAtStartUp;
  bool FFilling = false;
};

}  // namespace qb::shell
