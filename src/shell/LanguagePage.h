#pragma once
// The language page of the program options: the installed languages, a click on another one
// switches at once (the user is told to restart, and the program's options close as with OK),
// and a hint about more languages where they can be downloaded.
#include "controls/PropertyFrameDialog.h"
#include "core/Exceptions.h"

class QLabel;
class QListWidget;

namespace qb::controls {
class TURL;
}

namespace qb::shell {

QB_RESOURCESTRING(SLanguagePageCaption, "Sprache / Language")
QB_RESOURCESTRING(SLanguagePageListCaption, "Sprache / Language:")
QB_RESOURCESTRING(SLanguagePageMoreLanguages, "Weitere Sprachen herunterladen")
QB_RESOURCESTRING(SLanguagePageExplanation,
                  "Bitte wählen Sie die Sprache aus, in der Sie das Programm benutzen möchten.")

class TfraLanguagePropertiesEditor : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TfraLanguagePropertiesEditor, controls::TQtPropertyEditorFrame)
 public:
  static constexpr int32_t HelpContext = 14000;
  static std::string Caption() { return LoadResString(SLanguagePageCaption); }

  TfraLanguagePropertiesEditor();

  // Headline, texts, the more-languages hint and the list of known languages with the current
  // one selected.
  void UpdateGUI() override;

  QLabel* Headline() const noexcept { return FHeadline; }
  QLabel* Explanation() const noexcept { return FExplanation; }
  QWidget* MoreLanguagesPanel() const noexcept { return FMorePanel; }
  controls::TURL* MoreLanguagesLink() const noexcept { return FMoreLink; }
  QListWidget* LanguageList() const noexcept { return FList; }

 private:
  // A click on a language other than the current one: stored in the settings, switched, page
  // refreshed.
  void LanguageClicked(int32_t Id);

  QLabel* FHeadline;
  QLabel* FExplanation;
  QLabel* FListCaption;
  QListWidget* FList;
  QWidget* FMorePanel;
  controls::TURL* FMoreLink;
  bool FFilling = false;
};

}  // namespace qb::shell
