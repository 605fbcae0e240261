#pragma once
// The two options dialogs and their editor services: "Fennick-Einstellungen" edits a copy of the
// open slideshow's settings list, "Programm-Einstellungen" a copy of the program properties; each
// writes its copy back only on OK and then announces the change ("SlideShowPropertiesModified" on
// the document's broker, "ProgPropertiesModified" on the program-wide broker). The services open
// a dialog on a page given by its frame class name or by the property-sheet GUID of its page.
#include <memory>
#include <string>

#include <QDialog>

#include "core/Units.h"
#include "editor/EditorServiceRegistration.h"
#include "streams/plugins/MainApplication.h"

class QMenu;
class QPushButton;

namespace qb {
class TPropertiesList;
namespace controls {
class TKelvBitBtn;
class TPropertiesListFrame;
}  // namespace controls

QB_RESOURCESTRING(SSlideShowOptionsCaption, "Fennick-Einstellungen")
QB_RESOURCESTRING(SProgramOptionsCaption, "Programm-Einstellungen")
QB_RESOURCESTRING(SSetAsDefaultQuestion,
                  "Sollen diese Fennick-Einstellungen für alle neu erstellten Fennicks voreingestellt sein?")
QB_RESOURCESTRING(SFactorySettingsQuestion,
                  "Sollen wirklich alle Einstellungen mit den Werkseinstellungen überschrieben werden?")

// Where the slideshow dialog stores the defaults for new slideshows (below the program's
// registry path) and the stream form of each value.
inline constexpr const char* DefaultSlideShowPropertiesKey = "DefaultSlideShowProperties";
inline constexpr int32_t DefaultSlideShowPropertiesFormat = 1281;
inline constexpr int32_t DefaultSlideShowPropertiesVersion = 1282;

// Both services: open the dialog on a page; true when it was closed with OK.
struct IsvcSlideShowOptionsDialog : IInterface {
  QB_INTERFACE(IsvcSlideShowOptionsDialog, IInterface, "{789695C0-81D6-41FA-BE77-532B15DF9E12}")
  virtual bool ShowPropertySheet(const std::string& PageClassName) = 0;
  virtual bool ShowPropertySheet(const Guid& PropertySheetGUID) = 0;
};
struct IsvcProgramOptionsDialog : IInterface {
  QB_INTERFACE(IsvcProgramOptionsDialog, IInterface, "{E503D46E-5904-4FE4-A447-6A52292FAD1B}")
  virtual bool ShowPropertySheet(const std::string& PageClassName) = 0;
  virtual bool ShowPropertySheet(const Guid& PropertySheetGUID) = 0;
};

class TSlideShowOptionsForm : public QDialog {
 public:
  static constexpr int32_t HelpContext = 11900;

  explicit TSlideShowOptionsForm(QWidget* Owner = nullptr);
  ~TSlideShowOptionsForm() override;

  // Takes a fresh working copy of the document's slideshow settings for the page frame.
  void SetDocument(ISlideShowDocument* Document);
  TPropertiesList* WorkingCopy() const noexcept { return FCopy.get(); }
  controls::TPropertiesListFrame* Frame() const noexcept { return FFrame; }

  // OK: the copy goes into the slideshow, the dialog closes with OK.
  void OK();
  // After confirmation, stores the copy as the defaults of new slideshows.
  void SetAsDefault();
  // After confirmation, the copy gets its factory values and the page tree is rebuilt.
  void RestoreFactorySettings();
  void ShowHelp();

  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Help = nullptr;
  controls::TKelvBitBtn* btn_Defaults = nullptr;
  QMenu* DefaultsMenu = nullptr;

 private:
  void Arrange();
  void resizeEvent(QResizeEvent* Event) override;

  Ref<ISlideShowDocument> FDocument;
  Owned<TPropertiesList> FCopy;
  controls::TPropertiesListFrame* FFrame;
};

class TProgramOptionsForm : public QDialog {
 public:
  static constexpr int32_t HelpContext = 12000;

  // Takes the working copy of the program properties.
  explicit TProgramOptionsForm(QWidget* Owner = nullptr);
  ~TProgramOptionsForm() override;

  TPropertiesList* WorkingCopy() const noexcept { return FCopy.get(); }
  controls::TPropertiesListFrame* Frame() const noexcept { return FFrame; }
  // OK: unless the page refuses to close, the copy goes into the program properties and the
  // dialog closes with OK.
  void OK();
  void ShowHelp();

  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Help = nullptr;

 private:
  void resizeEvent(QResizeEvent* Event) override;

  Owned<TPropertiesList> FCopy;
  controls::TPropertiesListFrame* FFrame;
};

// The program options dialog for a window that shows it itself (not modal through the service):
// OK there sends "ProgPropertiesModified" as the service does.
QWidget* MakeProgramOptionsForm(QWidget* Owner);

class TsvcSlideShowOptionsDialog : public Implements<TsvcAbstractModel<ISlideShowDocument>, IsvcSlideShowOptionsDialog> {
  QB_CLASS(TsvcSlideShowOptionsDialog, TsvcAbstractModel<ISlideShowDocument>)
 public:
  TsvcSlideShowOptionsDialog() = default;
  bool ShowPropertySheet(const std::string& PageClassName) override;
  bool ShowPropertySheet(const Guid& PropertySheetGUID) override;

 private:
  bool Show(const std::function<void(TSlideShowOptionsForm&)>& GoToPage);
};

class TsvcProgramOptionsDialog : public Implements<TsvcAbstract, IsvcProgramOptionsDialog> {
  QB_CLASS(TsvcProgramOptionsDialog, TsvcAbstract)
 public:
  TsvcProgramOptionsDialog() = default;
  bool ShowPropertySheet(const std::string& PageClassName) override;
  bool ShowPropertySheet(const Guid& PropertySheetGUID) override;

 private:
  bool Show(const std::function<void(TProgramOptionsForm&)>& GoToPage);
};

// Sends "ProgPropertiesModified" on the program-wide broker (when one is registered).
void NotifyProgPropertiesModified();

}  // namespace qb
