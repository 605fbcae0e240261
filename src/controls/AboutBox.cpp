/*
 * Builds, fills and closes a modal about box, and loads pictures into image labels.
 * ShowGenericAboutBox creates the dialog, stores its inputs in the fields, marks it in gOpenBox
 * and runs it through the prompt service. The constructor only lays out empty widgets;
 * FormActivate fills them when the box is shown and again when it becomes active, so the inputs
 * must be set before the dialog runs. Closing goes through done, which fades the window before
 * QDialog ends the run. The logo is tried from several sources in turn, each picture routine
 * answering false so that the next one can follow.
 */
#include "controls/AboutBox.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "controls/LinkLabel.h"
#include "controls/PromptService.h"
#include "controls/SubImageList.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/ResourceStore.h"
#include "streams/pictures/Bitmap32Helpers.h"
#include "streams/pictures/RectTools.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

// The box while it is shown (the process-wide "open" mark).
QPointer<TfrmGenericAbout> gOpenBox;

// The libraries this build links, each with its licence.
const char* const kCredits[] = {
    "Qt 6 (LGPL 3)",
    "FFmpeg: libavformat, libavcodec, libswscale, libswresample (LGPL 2.1 or later)",
    "libjpeg-turbo (IJG and BSD licences), libpng (libpng licence), libtiff (libtiff licence)",
    "giflib (MIT), libwebp (BSD), stb_image (public domain)",
    "libexif and libiptcdata (LGPL 2.1)",
    "FreeType (FreeType licence), fontconfig (MIT), libepoxy (MIT)",
    "SDL 2 (zlib licence), FluidSynth (LGPL 2.1)",
    "libzip (BSD), libcurl (curl licence), SQLite (public domain), JSON for Modern C++ (MIT)",
};

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel geometry
// whatever the screen's DPI.
QFont Tahoma(int PixelSize, bool Bold = false) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(PixelSize);
  f.setBold(Bold);
  return f;
}

}  // namespace

TfrmGenericAbout::TfrmGenericAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmGenericAbout");
  setWindowTitle(ToQString(LoadResString(SAboutCaption)));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // The two panels split this height: 409 - 41 = 368 for the information, 41 for the buttons at
  // the bottom. The same numbers recur in the panel geometries and must change together.
  setFixedSize(340, 409);
  QFont f(QStringLiteral("MS Shell Dlg 2"));
  f.setPixelSize(11);
  setFont(f);

  pnl_Info = new QWidget(this);
  pnl_Info->setObjectName("pnl_Info");
  pnl_Info->setGeometry(0, 0, 340, 409 - 41);
  // The frame has its own geometry and stays outside the column layout. Created first in the
  // panel, it lies below the labels that follow.
  Shape1 = new QFrame(pnl_Info);
  Shape1->setObjectName("Shape1");
  Shape1->setFrameShape(QFrame::Box);
  Shape1->setGeometry(8, 8, 324, 350);
  auto* column = new QVBoxLayout(pnl_Info);
  column->setContentsMargins(20, 20, 20, 0);
  column->setSpacing(0);
  img_CompanyLogo = new QLabel(pnl_Info);
  img_CompanyLogo->setObjectName("img_CompanyLogo");
  // The height is fixed so that the title and the lines below keep their place whatever the size
  // of the logo, or without one.
  img_CompanyLogo->setFixedHeight(225);
  img_CompanyLogo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  column->addWidget(img_CompanyLogo);
  lbl_ApplicationTitle = new QLabel(pnl_Info);
  lbl_ApplicationTitle->setObjectName("lbl_ApplicationTitle");
  lbl_ApplicationTitle->setFont(Tahoma(19, true));
  lbl_ApplicationTitle->setAlignment(Qt::AlignHCenter);
  column->addWidget(lbl_ApplicationTitle);
  lbl_Copyright = new QLabel(pnl_Info);
  lbl_Copyright->setObjectName("lbl_Copyright");
  lbl_Copyright->setFont(Tahoma(11));
  lbl_Copyright->setAlignment(Qt::AlignHCenter);
  lbl_Copyright->setWordWrap(true);
  lbl_Copyright->setTextFormat(Qt::PlainText);
  column->addWidget(lbl_Copyright);
  column->addSpacing(16);  // 10 below the copyright, 6 above the version
  lbl_Version = new QLabel(pnl_Info);
  lbl_Version->setObjectName("lbl_Version");
  lbl_Version->setFont(Tahoma(11));
  lbl_Version->setAlignment(Qt::AlignHCenter);
  column->addWidget(lbl_Version);
  url_Company = new TURL(pnl_Info);
  url_Company->setObjectName("url_Company");
  QFont link = Tahoma(11, true);
  link.setUnderline(true);
  url_Company->setFont(link);
  QPalette p = url_Company->palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  url_Company->setPalette(p);
  url_Company->setAlignment(Qt::AlignHCenter);
  column->addWidget(url_Company);
  column->addSpacing(6);
  // The stretch takes the height left over, so the rows stay packed at the top.
  column->addStretch(1);

  pnl_Buttons = new QWidget(this);
  pnl_Buttons->setObjectName("pnl_Buttons");
  pnl_Buttons->setGeometry(0, 409 - 41, 340, 41);
  btn_OK = new QPushButton(QStringLiteral("OK"), pnl_Buttons);
  btn_OK->setObjectName("btn_OK");
  btn_OK->setGeometry(40, 8, 120, 25);
  btn_OK->setDefault(true);
  // The call reaches the overridden done, so the button closes the box with the fade.
  connect(btn_OK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  act_ExtraButton = new QAction(ToQString(LoadResString(SAboutMoreCredits)), this);
  act_ExtraButton->setObjectName("act_ExtraButton");
  connect(act_ExtraButton, &QAction::triggered, this, [this] { act_ExtraButtonExecute(); });
  btn_ExtraAction = new QPushButton(act_ExtraButton->text(), pnl_Buttons);
  btn_ExtraAction->setObjectName("btn_ExtraAction");
  btn_ExtraAction->setGeometry(180, 8, 120, 25);
  connect(btn_ExtraAction, &QPushButton::clicked, this, [this] {
    // The choice is made at the click, because Action is assigned only after the constructor has
    // run. Action is a plain pointer that the box doesn't own, so it has to outlive the box.
    if (QAction* a = Action ? Action : act_ExtraButton) a->trigger();
  });
}

TfrmGenericAbout::~TfrmGenericAbout() = default;

// Runs repeatedly while the box is open, so each step sets a state and adds nothing to it. An
// AppInfo set by the caller wins over the registered service; with neither, the labels keep their
// texts and only the buttons are arranged.
void TfrmGenericAbout::FormActivate() {
  Ref<IApplicationInfo> info = AppInfo ? AppInfo : GetApplicationInfoIfAvailable();
  if (info) {
    lbl_Version->setText(ToQString(Format(LoadResString(SAboutVersion), info->Version())));
    lbl_ApplicationTitle->setText(ToQString(info->ApplicationTitle()));
    lbl_Copyright->setText(ToQString(info->ApplicationCopyright()));
    url_Company->setText(ToQString(info->HomePageURLWithoutHttp()));
    url_Company->SetURL(ToQString(info->HomePageURL()));
    LoadAboutLogo(img_CompanyLogo, GetApplicationDir(HInstance()) + info->LogoFilename(), SplashRes);
  }
  if (Action) btn_ExtraAction->setText(Action->text());
  // isHidden reads the button's own flag, as set by ShowGenericAboutBox, and doesn't depend on
  // whether the dialog is already on screen.
  if (!btn_ExtraAction->isHidden()) {
    CenterAboutButtons(pnl_Buttons, btn_OK, btn_ExtraAction);
  } else {
    // A lone OK button is centred: (340 - 120) / 2 = 110.
    btn_OK->move((width() - btn_OK->width()) / 2, btn_OK->y());
  }
}

// Centres the pair as one block and keeps the gap between the buttons. With OK at 40 and the extra
// button at 180, both 120 wide, w is 180 + 120 - 40 = 260 and left is (340 - 260) / 2 = 40, so
// they stay at 40 and 180. The result is stable when called again. Button must be the left one.
void TfrmGenericAbout::CenterAboutButtons(QWidget* Panel, QWidget* Button, QWidget* ExtraButton) {
  const int w = !ExtraButton->isHidden() ? ExtraButton->x() + ExtraButton->width() - Button->x() : Button->width();
  const int left = (Panel->width() - w) / 2;
  Button->move(left, Button->y());
  ExtraButton->move(left + w - ExtraButton->width(), ExtraButton->y());
}

// Tries the file, then the named resource, then an embedded resource with the file's name, and
// stops at the first that loads. If all fail, the label keeps what it had.
void TfrmGenericAbout::LoadAboutLogo(QLabel* Image, const std::string& FileName, const std::string& ResourceName) {
  if (!FileName.empty() && platform::FileExistsNotDir(FileName) && LoadImageFromFile(Image, FileName, true, sfLanczos))
    return;
  // The filter and the fitted flag come in the opposite order to LoadImageFromFile.
  if (!ResourceName.empty() && LoadImageFromResource(Image, HInstance(), ResourceName, sfLanczos, true, ".jpg")) return;
  // A program without the logo file beside it shows the logo drawn into it at build time (a
  // resource named like the file), as its start logo window does.
  const std::string name = platform::ExtractFileName(FileName);
  std::span<const unsigned char> data;
  if (name.empty() || !platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, name, data)) return;
  QImage logo;
  if (!logo.loadFromData(data.data(), static_cast<int>(data.size()))) return;
  // A label that has no area yet offers its size hint as the room instead.
  const QSize room = Image->size().isEmpty() ? Image->sizeHint() : Image->size();
  // Larger pictures are only shrunk; smaller ones keep their size. In a room of 300 x 225, a 600 x
  // 300 logo becomes 300 x 150.
  if (logo.width() > room.width() || logo.height() > room.height())
    logo = logo.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  Image->setPixmap(QPixmap::fromImage(logo));
}

// Info is dereferenced unchecked, so callers test it first, as act_ExtraButtonExecute does. The
// major and minor version are joined with no separator between them.
std::string TfrmGenericAbout::CreditsText(IApplicationInfo* Info) {
  // The copyright is shown as it stands: the message text is plain, "&" marks no accelerator.
  std::string text = Format("%s %s%s - %s\n\n", Info->ApplicationTitle(), Info->MajorVersion(), Info->MinorVersion(),
                            Info->ApplicationCopyright());
  text += LoadResString(SAboutTechnologies);
  text += "\n\n";
  for (const char* line : kCredits) {
    text += line;
    text += '\n';
  }
  return text;
}

void TfrmGenericAbout::act_ExtraButtonExecute() {
  Ref<IApplicationInfo> info = AppInfo ? AppInfo : GetApplicationInfoIfAvailable();
  if (!info) return;
  GetPromptService().MessageBox(this, "", CreditsText(info.get()), mtInformation, {mbOK});
}

void TfrmGenericAbout::changeEvent(QEvent* Event) {
  QDialog::changeEvent(Event);
  // ActivationChange also arrives when the window loses activation; the second test keeps only the
  // gain.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfrmGenericAbout::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Fills the box even if the window is shown without becoming active.
  FormActivate();
}

void TfrmGenericAbout::FadeOut() {
  try {
    const uint64_t start = GetTickCount64();
    for (;;) {
      // Capping at 500 makes the last pass land exactly on opacity 0 before the loop ends, however
      // late it comes.
      const uint64_t e = std::min<uint64_t>(GetTickCount64() - start, 500);
      // The opacity moves in steps of 1/255: after 250 ms, 0.5 * 255 = 127.5 rounds to 128.
      const double alpha = std::clamp(std::round((1.0 - static_cast<double>(e) / 500.0) * 255.0), 0.0, 255.0);
      setWindowOpacity(alpha / 255.0);
      // Events are handled during the fade, so a click or key can call done again before the loop
      // ends; FFading covers that case.
      QApplication::processEvents();
      if (e >= 500) break;
    }
  } catch (const Exception&) {
    // A failed fade only means the box closes at once.
  }
}

void TfrmGenericAbout::done(int Result) {
  // A nested call during the fade, or a box that isn't visible, goes straight to QDialog::done
  // without starting another fade.
  if (!FFading && isVisible()) {
    FFading = true;
    FadeOut();
    FFading = false;
  }
  QDialog::done(Result);
}

TfrmGenericAbout* OpenAboutBox() { return gOpenBox.data(); }

void ShowGenericAboutBox(const Ref<IApplicationInfo>& AppInfo, const std::string& SplashRes, QAction* Action,
                         bool UseDefaultAction) {
  // The arguments of a second call are dropped; the open box keeps its own.
  if (gOpenBox) {
    gOpenBox->raise();
    gOpenBox->activateWindow();
    gOpenBox->setFocus();
    return;
  }
  auto owned = std::make_unique<TfrmGenericAbout>();
  TfrmGenericAbout* form = owned.get();
  form->UseDefaultAction = UseDefaultAction;
  if (Action) form->Action = Action;
  form->AppInfo = AppInfo;
  form->SplashRes = SplashRes;
  // This explicit show or hide is what FormActivate later reads to arrange the buttons.
  form->btn_ExtraAction->setVisible(Action != nullptr || UseDefaultAction);
  // Set before the dialog runs, since calls that arrive from its event loop must find the box
  // already marked.
  gOpenBox = form;
  // The mark goes with the box, also when the dialog run raises.
  struct ClearMark {
    // Declared after owned, so it is destroyed first: the mark is cleared before the box is
    // deleted.
    ~ClearMark() { gOpenBox = nullptr; }
  } clear;
  GetPromptService().ExecDialog(form);
}

bool SetImageFromBitmap32(QLabel* Image, IBitmap32* Bitmap) {
  const QImage img = Bitmap32ToQImage(Bitmap);
  if (img.isNull()) return false;
  Image->setPixmap(QPixmap::fromImage(img.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
  return true;
}

bool SetImageFromBitmap32Fitted(QLabel* Image, IBitmap32* Bitmap, TStretchFilter Filter) {
  if (!Bitmap || Bitmap->Empty()) return false;
  // Only the width and height of the result are used; where the picture sits in the label is left
  // to the label's alignment.
  const TRect target = FitRectProportional(TRect{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()},
                                           TRect{0, 0, Image->width(), Image->height()}, false);
  // A label without area, or a picture so narrow that one side shrinks to nothing, gets the
  // picture unscaled.
  if (target.Width() <= 0 || target.Height() <= 0) return SetImageFromBitmap32(Image, Bitmap);
  // The filter is set on the caller's bitmap and stays there afterwards.
  Bitmap->SetStretchFilter(Filter);
  Ref<IBitmap32> resized = StretchToNewBitmap32(Bitmap, target.Width(), target.Height());
  return SetImageFromBitmap32(Image, resized.get());
}

namespace {

bool SetLoaded(QLabel* Image, IBitmap32* Bitmap, bool Fitted, TStretchFilter Filter) {
  return Fitted ? SetImageFromBitmap32Fitted(Image, Bitmap, Filter) : SetImageFromBitmap32(Image, Bitmap);
}

}  // namespace

// A load error raised as Exception becomes false, which lets LoadAboutLogo go on to its next
// source; other exception types pass through.
bool LoadImageFromFile(QLabel* Image, const std::string& FileName, bool Fitted, TStretchFilter Filter) {
  try {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->LoadFromFile(FileName);
    return SetLoaded(Image, b.get(), Fitted, Filter);
  } catch (const Exception&) {
    return false;
  }
}

bool LoadImageFromResource(QLabel* Image, TModuleHandle Instance, const std::string& ResName, TStretchFilter Filter,
                           bool Fitted, const std::string& Extension) {
  try {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    // A false answer from the load ends here, before the label is touched.
    if (!b->LoadFromResourceName(Instance, ResName, Extension)) return false;
    return SetLoaded(Image, b.get(), Fitted, Filter);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb::controls
