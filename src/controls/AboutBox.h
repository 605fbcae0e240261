#pragma once
// The program's about box: company logo, application title, copyright, version and a link to
// the home page from the application-information service, an OK button and an optional second
// button that by default lists the libraries the program uses. One box at a time; it fades out
// when it closes. Also the routines that load a picture into an image label, fitted.
#include <QDialog>
#include <QPointer>
#include <QString>

#include <string>

#include "core/Interfaces.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/services/ApplicationInfo.h"

class QAction;
class QFrame;
class QLabel;
class QPushButton;

namespace qb::controls {

class TURL;

QB_RESOURCESTRING(SAboutVersion, "Version %s")
QB_RESOURCESTRING(SAboutTechnologies, "Dieses Programm verwendet folgende Technologien:")
QB_RESOURCESTRING(SAboutCaption, "Info über ...")
QB_RESOURCESTRING(SAboutMoreCredits, "Weitere Credits ...")

class TfrmGenericAbout : public QDialog {
 public:
  explicit TfrmGenericAbout(QWidget* Parent = nullptr);
  ~TfrmGenericAbout() override;

  QWidget* pnl_Info;
  QFrame* Shape1;
  QLabel* img_CompanyLogo;
  QLabel* lbl_ApplicationTitle;
  QLabel* lbl_Copyright;
  QLabel* lbl_Version;
  TURL* url_Company;
  QWidget* pnl_Buttons;
  QPushButton* btn_OK;
  QPushButton* btn_ExtraAction;
  QAction* act_ExtraButton;

  Ref<IApplicationInfo> AppInfo;
  std::string SplashRes;
  bool UseDefaultAction = false;
  QAction* Action = nullptr;

  // Fills the box from the information service (runs at every activation).
  virtual void FormActivate();
  virtual void CenterAboutButtons(QWidget* Panel, QWidget* Button, QWidget* ExtraButton);
  virtual void LoadAboutLogo(QLabel* Image, const std::string& FileName, const std::string& ResourceName);
  // The credits message.
  void act_ExtraButtonExecute();
  // The credits text for the information service.
  static std::string CreditsText(IApplicationInfo* Info);

  void done(int Result) override;

 protected:
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  // Fades the window out over 500 ms of the program clock.
  void FadeOut();
  bool FFading = false;
};

// Shows the about box modally (through the prompt service); while one is open, a second call
// only gives it the focus. The extra button shows with an action or with UseDefaultAction.
void ShowGenericAboutBox(const Ref<IApplicationInfo>& AppInfo, const std::string& SplashRes, QAction* Action,
                         bool UseDefaultAction);
// The box while it is open.
TfrmGenericAbout* OpenAboutBox();

// Picture routines for an image label; false (the label unchanged) on failure. Fitted: the
// picture fitted into the label's size with its aspect kept, at the top-left, resampled with
// Filter.
bool LoadImageFromFile(QLabel* Image, const std::string& FileName, bool Fitted, TStretchFilter Filter);
bool LoadImageFromResource(QLabel* Image, TModuleHandle Instance, const std::string& ResName, TStretchFilter Filter,
                           bool Fitted, const std::string& Extension);
bool SetImageFromBitmap32Fitted(QLabel* Image, IBitmap32* Bitmap, TStretchFilter Filter);
bool SetImageFromBitmap32(QLabel* Image, IBitmap32* Bitmap);

}  // namespace qb::controls
