#include "shell/OutlookAppMainForm.h"
#include "shell/CreateSlideShowFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "bitmap/Bitmap32.h"
#include "controls/AboutBox.h"
#include "controls/FormPlacement.h"
#include "controls/LinkLabel.h"
#include "controls/OutlookAppFrame.h"
#include "controls/PaintBox32Button.h"
#include "controls/PromptService.h"
#include "controls/ScreenPlacement.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "designbase/PreviewWindowSettings.h"
#include "platform/Registry.h"
#include "platform/ResourceStore.h"
#include "platform/ui/QtStrings.h"
#include "shell/CrashReports.h"
#include "shell/HelpFile.h"
#include "shell/KelvWebBrowser.h"
#include "shell/Languages.h"
#include "shell/OptionPages.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/DirManager.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/FolderManager.h"
#include "streams/services/NotifyHintIntf.h"
#include "streams/settings/ProgramProperties.h"
#include "web/AutoUpdate.h"

namespace qb::shell {

namespace {

std::mutex gOptionsLock;
TProgramOptionsFormMaker gOptionsMaker;

// A named picture of the program's resources; null when it is missing.
QImage ResourcePicture(const std::string& Name) {
  RegisterShellPictures();
  std::span<const unsigned char> data;
  if (!platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, Name, data)) return {};
  QImage image;
  image.loadFromData(data.data(), static_cast<int>(data.size()));
  return image;
}

// A picture of the program's resources with its version drawn twice as fine ("<name>@2x"), for
// screens with more than one pixel per unit (a scale factor of 1.5 or 2): sizes are the plain
// picture's, in units.
class TScaledPicture {
 public:
  TScaledPicture() = default;
  explicit TScaledPicture(const std::string& Name) : FOne(ResourcePicture(Name)) {
    if (!FOne.isNull()) FTwo = ResourcePicture(Name + "@2x");
  }
  bool isNull() const { return FOne.isNull(); }
  int width() const { return FOne.width(); }
  int height() const { return FOne.height(); }
  // Draws the picture stretched into Target (in units): on a finer screen the finer picture.
  void Draw(QPainter& Painter, const QRect& Target) const {
    const qreal ratio = Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0;
    if (ratio <= 1.0 || FTwo.isNull()) {
      Painter.drawImage(Target, FOne);
      return;
    }
    Painter.save();
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(Target, FTwo);
    Painter.restore();
  }
  void Draw(QPainter& Painter, int X, int Y) const { Draw(Painter, QRect(X, Y, width(), height())); }

 private:
  QImage FOne, FTwo;
};

std::string OutlookAppMainFormRegPath() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->RegPath() : std::string(RegistryRootKey);
}

constexpr uint32_t kColumnColor = 0xFF2A2E36;

// A raised tool button of the caption bar whose menu opens a window keeps its raised look after
// the menu and the window are gone: the menu took the mouse, so the button never saw it leave,
// and nothing tells it again until the mouse crosses it. Once the menu has closed (and again
// after what its action started), the button's look follows where the mouse really is.
void SettleHoverAfterMenu(QToolButton* Button) {
  auto settle = [Button] {
    const bool under = Button->isVisible() && Button->rect().contains(Button->mapFromGlobal(QCursor::pos()));
    if (Button->testAttribute(Qt::WA_UnderMouse) == under) return;
    Button->setAttribute(Qt::WA_UnderMouse, under);
    Button->update();
  };
  QObject::connect(Button->menu(), &QMenu::aboutToHide, Button,
                   [Button, settle] { QTimer::singleShot(0, Button, settle); });
  QObject::connect(Button->menu(), &QMenu::triggered, Button, [Button, settle] {
    settle();
    QTimer::singleShot(0, Button, settle);
  });
}

}  // namespace

void TBaseOutlookAppMainForm::StyleColumnButton(controls::TPaintBox32Button* Button) {
  Button->OnGetBackground = [](controls::TPaintBox32Button*, TBitmap32* Background) { Background->Clear(kColumnColor); };
  Button->SetCenter(true);
  Button->SetFontColor(0xFFFFFFFF);
  Button->SetHotFontColor(0xFFFFFFFF);
  Button->SetDisabledFontColor(0xFF7A7E86);
}

void SetProgramOptionsFormMaker(TProgramOptionsFormMaker Maker) {
  std::lock_guard lock(gOptionsLock);
  gOptionsMaker = std::move(Maker);
}

// The header: the background pictures, the company and title pictures, a click shows the box
// about the program. Missing pictures are left out (a plain gradient stands behind).
class TBaseOutlookAppMainForm::THeader : public QWidget {
 public:
  explicit THeader(TBaseOutlookAppMainForm* Owner) : QWidget(Owner), FOwner(Owner) {
    setObjectName(QStringLiteral("PaintBox321"));
    setFixedHeight(110);
    setCursor(Qt::PointingHandCursor);
    BGLeft = TScaledPicture("bgleft");
    BGRepeat = TScaledPicture("bgrepeat");
    LogoRight = TScaledPicture("bglogoright");
    Company = TScaledPicture("bgappcompany");
    Title = TScaledPicture("bgapptitle");
    if (Title.isNull()) {
      const bool german = GetLocalizer().CurrentLocale() == LANG_ID_GERMAN;
      Title = TScaledPicture(german ? "bgapptitlegerman" : "bgapptitleintl");
    }
  }
  TScaledPicture BGLeft, BGRepeat, LogoRight, Company, Title;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x30, 0x34, 0x3c));
    g.setColorAt(1, QColor(0x10, 0x12, 0x16));
    p.fillRect(rect(), g);
    int x = 0;
    if (!BGLeft.isNull()) {
      BGLeft.Draw(p, QRect(0, 0, BGLeft.width(), height()));
      x = BGLeft.width();
    }
    if (!BGRepeat.isNull())
      for (int rx = x; rx < width(); rx += BGRepeat.width()) BGRepeat.Draw(p, QRect(rx, 0, BGRepeat.width(), height()));
    if (!LogoRight.isNull()) LogoRight.Draw(p, width() - LogoRight.width(), (height() - LogoRight.height()) / 2);
    int tx = 120;
    if (!Company.isNull()) {
      Company.Draw(p, tx, (height() - Company.height()) / 2);
      tx += Company.width();
    }
    if (!Title.isNull()) {
      Title.Draw(p, tx, (height() - Title.height()) / 2);
    } else if (Company.isNull()) {
      // Without pictures the header names the program in text.
      Ref<IApplicationInfo> info = TryGetApplicationInfo();
      QFont f = font();
      f.setPixelSize(30);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRect(tx, 0, width() - tx, height()), Qt::AlignVCenter | Qt::AlignLeft,
                 ToQString(info ? info->ApplicationCompany() + " " + info->ApplicationTitle() : std::string()));
    }
    // The bottom edge: a light line above a darker one.
    p.setPen(QColor(255, 255, 255, 0x70));
    p.drawLine(0, height() - 2, width(), height() - 2);
    const QColor panel = palette().color(QPalette::Window);
    p.setPen(QColor(panel.red() * 3 / 4, panel.green() * 3 / 4, panel.blue() * 3 / 4));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton) FOwner->ShowAbout();
  }

 private:
  TBaseOutlookAppMainForm* FOwner;
};

// The button column's background: the top picture fitted to the column's width, the strip tiled
// below it and across, and along the right edge a light line two pixels in and a darker one at
// the edge.
class TBaseOutlookAppMainForm::TMenuColumn : public QWidget {
 public:
  explicit TMenuColumn(QWidget* Parent) : QWidget(Parent) {
    MenuTop = TScaledPicture("bgmenutop");
    MenuRepeat = TScaledPicture("bgmenurepeat");
  }
  TScaledPicture MenuTop, MenuRepeat;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kColumnColor));
    int y = 0;
    if (!MenuTop.isNull()) {
      const int h = MenuTop.height() * width() / std::max(MenuTop.width(), 1);
      MenuTop.Draw(p, QRect(0, 0, width(), h));
      y = h;
    }
    if (!MenuRepeat.isNull())
      for (int ty = y; ty < height(); ty += MenuRepeat.height())
        for (int tx = 0; tx < width(); tx += MenuRepeat.width()) MenuRepeat.Draw(p, tx, ty);
    p.setPen(QColor(255, 255, 255, 0x70));
    p.drawLine(width() - 3, 0, width() - 3, height());
    const QColor panel = (parentWidget() ? parentWidget() : this)->palette().color(QPalette::Window);
    p.setPen(QColor(panel.red() * 3 / 4, panel.green() * 3 / 4, panel.blue() * 3 / 4));
    p.drawLine(width() - 1, 0, width() - 1, height());
  }
};

TBaseOutlookAppMainForm::TBaseOutlookAppMainForm(QWidget* Parent)
    : QWidget(Parent),
      FButtons(std::make_unique<controls::TPaintBox32ButtonList>()),
      FMenuImages(std::make_unique<controls::TBitmap32List>()),
      FFineMenuImages(std::make_unique<controls::TBitmap32List>()) {
  RegisterShellPictures();
  for (controls::TBitmap32List* list : {FMenuImages.get(), FFineMenuImages.get()}) {
    const std::string suffix = list == FMenuImages.get() ? "" : "@2x";
    list->Add(New<TBitmap32>());
    for (int i = 1; i <= 5; ++i) {
      Owned<TBitmap32> image =
          controls::LoadBitmap32FromResource(HInstance(), "menuimage" + std::to_string(i) + suffix);
      if (image) image->SetDrawMode(dmBlend);
      list->Add(image ? image.Release() : New<TBitmap32>());
    }
  }
  setObjectName(QStringLiteral("MainForm"));
  setMinimumSize(820, 694);
  resize(1024, 740);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  FHeader = new THeader(this);
  outer->addWidget(FHeader);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  outer->addLayout(body, 1);

  // The column of page buttons below its top picture.
  auto* column = new TMenuColumn(this);
  FMenuColumn = column;
  FMenuColumn->setObjectName(QStringLiteral("MenuPaintBox"));
  FMenuColumn->setFixedWidth(column->MenuTop.isNull() ? 110 : column->MenuTop.width());
  FMenuColumn->setAutoFillBackground(true);
  QPalette menuPalette = FMenuColumn->palette();
  menuPalette.setColor(QPalette::Window, QColor::fromRgba(kColumnColor));
  menuPalette.setColor(QPalette::WindowText, Qt::white);
  FMenuColumn->setPalette(menuPalette);
  auto* menu = new QVBoxLayout(FMenuColumn);
  menu->setContentsMargins(3, column->MenuTop.isNull() ? 5 : column->MenuTop.height(), 3, 5);
  FMenuTop = new QVBoxLayout;
  FMenuTop->setSpacing(5);
  FMenuBottom = new QVBoxLayout;
  menu->addLayout(FMenuTop);
  menu->addStretch(1);
  menu->addLayout(FMenuBottom);
  body->addWidget(FMenuColumn);

  // The page side: the caption bar with the header buttons, the page area, the status bar.
  auto* mainParent = new QWidget(this);
  mainParent->setObjectName(QStringLiteral("MainParentPanel"));
  auto* side = new QVBoxLayout(mainParent);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* captionBar = new QWidget(mainParent);
  captionBar->setAutoFillBackground(true);
  QPalette captionPalette = captionBar->palette();
  captionPalette.setColor(QPalette::Window, captionPalette.color(QPalette::Highlight));
  captionPalette.setColor(QPalette::WindowText, captionPalette.color(QPalette::HighlightedText));
  captionBar->setPalette(captionPalette);
  auto* captionRow = new QHBoxLayout(captionBar);
  captionRow->setContentsMargins(8, 3, 3, 3);
  FPageCaption = new QLabel(captionBar);
  FPageCaption->setObjectName(QStringLiteral("PageCaptionLabel"));
  QFont captionFont = FPageCaption->font();
  captionFont.setBold(true);
  captionFont.setPointSizeF(captionFont.pointSizeF() * 1.3);
  FPageCaption->setFont(captionFont);
  captionRow->addWidget(FPageCaption, 1);
  auto makeButton = [&](const char* Name, const ResourceString& Caption) {
    auto* b = new QToolButton(captionBar);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(ToQString(LoadResString(Caption)));
    b->setAutoRaise(true);
    captionRow->addWidget(b);
    return b;
  };
  FUpdate = makeButton("btn_Update", SMainUpdate);
  FDevTools = makeButton("btn_DevTools", SMainDevTools);
  FOptions = makeButton("btn_Options", SMainOptions);
  FHelp = makeButton("btn_Help", SMainHelp);
  FUpdate->hide();
  side->addWidget(captionBar);
  FUpdateInfoTimer = new QTimer(this);
  FUpdateInfoTimer->setObjectName(QStringLiteral("tmr_UpdateInfo"));
  FUpdateInfoTimer->setInterval(500);
  connect(FUpdateInfoTimer, &QTimer::timeout, this, [this] {
    FUpdateInfoTimer->stop();
    ShowUpdateInfo();
  });

  // The page area and, at its right behind a splitter that snaps closed, the help panel with
  // its browser (no context menu); both hidden until a page with a help address shows.
  FHelpSplitter = new QSplitter(Qt::Horizontal, mainParent);
  FHelpSplitter->setObjectName(QStringLiteral("HelpSplitter"));
  FHelpSplitter->setChildrenCollapsible(true);
  FMainPanel = new QWidget(FHelpSplitter);
  FMainPanel->setObjectName(QStringLiteral("MainPanel"));
  auto* pageLayout = new QVBoxLayout(FMainPanel);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  FHelpSplitter->addWidget(FMainPanel);
  FHelpPanel = new QWidget(FHelpSplitter);
  FHelpPanel->setObjectName(QStringLiteral("HelpPanel"));
  auto* helpLayout = new QVBoxLayout(FHelpPanel);
  helpLayout->setContentsMargins(0, 0, 0, 0);
  FHelpBrowser = std::make_unique<TKelvWebBrowser>(FHelpPanel);
  FHelpBrowser->SetAllowContextMenu(false);
  FHelpBrowser->Widget()->setObjectName(QStringLiteral("wb_Help"));
  helpLayout->addWidget(FHelpBrowser->Widget());
  FHelpSplitter->addWidget(FHelpPanel);
  FHelpSplitter->setCollapsible(0, false);
  FHelpSplitter->setCollapsible(1, true);
  FHelpSplitter->setStretchFactor(0, 1);
  FHelpSplitter->setStretchFactor(1, 0);
  FHelpPanel->hide();
  connect(FHelpSplitter, &QSplitter::splitterMoved, this, [this] { HelpSplitterMoved(); });
  side->addWidget(FHelpSplitter, 1);
  FStatus = new QLabel(mainParent);
  FStatus->setObjectName(QStringLiteral("stBr_Main"));
  FStatus->setContentsMargins(4, 2, 4, 2);
  side->addWidget(FStatus);
  body->addWidget(mainParent, 1);

  // The help menu and the developer tools.
  auto* helpMenu = new QMenu(FHelp);
  // F1 opens the help wherever the window has the focus, with or without the menu open.
  QAction* helpAction = helpMenu->addAction(ToQString(LoadResString(SMainHelp)), this, [this] { ShowHelp("", ""); });
  helpAction->setShortcut(QKeySequence(Qt::Key_F1));
  helpAction->setShortcutContext(Qt::WindowShortcut);
  addAction(helpAction);
  helpMenu->addAction(ToQString(LoadResString(SMainSendReport)), this, [] {
    throw TSmartInspectException(LoadResString(SCrashUserReport));
  });
  helpMenu->addAction(ToQString(LoadResString(SMainCommunity)), this, [this] { OpenCommunity(); });
  helpMenu->addSeparator();
  helpMenu->addAction(ToQString(LoadResString(SMainInfoButton)), this, [this] { ShowAbout(); });
  FHelp->setMenu(helpMenu);
  FHelp->setPopupMode(QToolButton::InstantPopup);
  SettleHoverAfterMenu(FHelp);
  auto* devMenu = new QMenu(FDevTools);
  devMenu->addAction(ToQString(LoadResString(SMainResize1024)), this, [this] {
    showNormal();
    setGeometry(50, 50, 1024, 700);
  });
  devMenu->addAction(ToQString(LoadResString(SMainResize1280)), this, [this] {
    showNormal();
    setGeometry(50, 50, 1280, 900);
  });
  FDevTools->setMenu(devMenu);
  FDevTools->setPopupMode(QToolButton::InstantPopup);
  SettleHoverAfterMenu(FDevTools);
  connect(FOptions, &QToolButton::clicked, this, [this] {
    TProgramOptionsFormMaker maker;
    {
      std::lock_guard lock(gOptionsLock);
      maker = gOptionsMaker;
    }
    if (!maker) return;
    if (QWidget* form = maker(this)) {
      form->setAttribute(Qt::WA_DeleteOnClose);
      form->setWindowModality(Qt::ApplicationModal);
      form->show();
    }
  });
  connect(FUpdate, &QToolButton::clicked, this, [] {
    if (Ref<IUpdateService> updates = Query<IUpdateService>(GetUpdateService())) updates->Update(true);
  });
  {
    std::lock_guard lock(gOptionsLock);
    FOptions->setVisible(static_cast<bool>(gOptionsMaker));
  }

  // The window's own settings.
  if (TProgramProperties* properties = GetProgramProperties())
    if (auto* preview = properties->GetProperties<TSlideShowPreviewWindowProperties>()) preview->ViewerOnly = true;
  bool editing = false;
  {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    try {
      if (registry.OpenKeyReadOnly(OutlookAppMainFormRegPath()) && registry.ValueExists("Editing")) editing = registry.ReadBool("Editing");
    } catch (...) {
      editing = false;
    }
  }
  FDevTools->setVisible(editing);

  // The button "Info über ..." at the bottom of the column.
  FInfoButton = new controls::TPaintBox32Button(FMenuColumn);
  FInfoButton->setObjectName(QStringLiteral("InfoButton"));
  FInfoButton->SetCaption(LoadResString(SMainInfoButton));
  StyleColumnButton(FInfoButton);
  FInfoButton->setFixedHeight(40);
  FInfoButton->OnClick = [this](controls::TPaintBox32Button*) { ShowAbout(); };
  menu->addWidget(FInfoButton);

  FPlacement = std::make_unique<controls::TFormPlacement>(this, std::string());
  FPlacement->SetStoragePath(PlacementKey() + "\\");
  controls::SetDialogOwnerWindow(this);

  LoadSettingsFromRegistry();
  SetWindowCaption();
  // The window offers the program's help to every dialog and page while it exists.
  FHelpFile = Ref<IHelpFile>(New<THelpFile>());
  if (InterfaceFactoryAssigned()) RegisterSingletonByTypeInfo<IHelpFile>(FHelpFile.get(), HInstance());
}

TBaseOutlookAppMainForm::~TBaseOutlookAppMainForm() {
  if (InterfaceFactoryAssigned() && TryCreateInterfaceOf<IHelpFile>().get() == FHelpFile.get())
    GetInterfaceFactory()->UnregisterInterface(IHelpFile::IID);
  if (controls::DialogOwnerWindow() == this) controls::SetDialogOwnerWindow(nullptr);
  RemovePage();
}

controls::TPaintBox32Button* TBaseOutlookAppMainForm::AddPageButton(const std::string& FrameClass, int32_t ImageIndex,
                                                                    bool ShowCaption, uint32_t HotColor) {
  auto* button = new controls::TPaintBox32Button(FMenuColumn);
  // Tab reaches the page buttons; Space or Return opens the page (see TPaintBox32Button).
  button->setFocusPolicy(Qt::TabFocus);
  const controls::TOutlookAppFrameClass* cls = FrameClass.empty() ? nullptr : controls::FindOutlookAppFrameClass(FrameClass);
  button->setObjectName(ToQString("btn_" + FrameClass));
  if (cls) {
    const std::string hint = cls->Hint ? cls->Hint() : std::string();
    const auto bar = hint.find('|');
    button->setToolTip(ToQString(bar == std::string::npos ? hint : hint.substr(bar + 1)));
    if (ShowCaption && cls->Caption) button->SetCaption(cls->Caption());
  }
  StyleColumnButton(button);
  SetButtonImage(button, ImageIndex, ShowCaption);
  button->SetImagesTransparency(220);
  button->SetDisabledImagesTransparency(100);
  button->SetHotImagesTransparency(255);
  button->SetHotBackgroundColor(HotColor);
  button->SetGroupIndex(1);
  button->SetParentList(FButtons.get());
  if (!FrameClass.empty()) {
    button->setEnabled(cls != nullptr);
    button->OnClick = [this, FrameClass](controls::TPaintBox32Button*) { PostSwitchPage(FrameClass); };
  }
  FMenuTop->addWidget(button);
  FButtons->Add(button);
  FButtonClasses.push_back(FrameClass);
  return button;
}

void TBaseOutlookAppMainForm::SetButtonImage(controls::TPaintBox32Button* Button, int32_t ImageIndex, bool ShowCaption) {
  Button->SetImages(FMenuImages.get());
  Button->SetDisabledImages(FMenuImages.get());
  Button->SetFineImages(FFineMenuImages.get());
  Button->SetImageIndex(ImageIndex);
  TBitmap32* image = FMenuImages->Bitmap(ImageIndex);
  const int imageHeight = image ? image->GetHeight() : 0;
  if (ShowCaption) {
    // The caption's lines are laid out at the font's line spacing.
    const int text = QFontMetrics(Button->font()).lineSpacing();
    Button->setFixedHeight(imageHeight > 0 && text > 0 ? imageHeight + 2 * text + 6 : 86);
  } else {
    Button->setFixedHeight(imageHeight + 16);
  }
}

controls::TPaintBox32Button* TBaseOutlookAppMainForm::ButtonOf(const std::string& FrameClass) const {
  for (size_t i = 0; i < FButtonClasses.size(); ++i)
    if (!FrameClass.empty() && SameText(FButtonClasses[i], FrameClass)) return FButtons->Items(static_cast<int>(i));
  return nullptr;
}

void TBaseOutlookAppMainForm::PostSwitchPage(const std::string& FrameClass) {
  QPointer<TBaseOutlookAppMainForm> self(this);
  QTimer::singleShot(0, this, [self, FrameClass] {
    if (self) self->SwitchPage(FrameClass);
  });
}

void TBaseOutlookAppMainForm::SwitchPage(const std::string& Requested) {
  if (Requested.empty()) return;
  std::string name = Requested;
  controls::TPaintBox32Button* button = ButtonOf(name);
  if (!button || !button->isEnabled()) {
    // The first page instead (the first that can show while the first page's class is missing
    // from the program: only then is the first button disabled).
    button = nullptr;
    for (size_t i = 0; i < FButtonClasses.size() && !button; ++i) {
      controls::TPaintBox32Button* b = FButtons->Items(static_cast<int>(i));
      if (FButtonClasses[i].empty() || !b->isEnabled()) continue;
      button = b;
      name = FButtonClasses[i];
    }
  }
  const controls::TOutlookAppFrameClass* cls = controls::FindOutlookAppFrameClass(name);
  if (!cls || !cls->Create || !button || !button->isEnabled()) return;
  RemovePage();
  FFrame = cls->Create(FMainPanel);
  FFrameClass = name;
  FMainPanel->layout()->addWidget(FFrame);
  PageShown(FFrame);
  FPageCaption->setText(ToQString(cls->Caption ? cls->Caption() : std::string()));
  ShowHelpPanel(cls->HelpContext ? cls->HelpContext() : std::string());
  FFrame->show();
  FButtons->ButtonDown(button);
  // The page's update: shown again with its settings, then its own update.
  PageShown(FFrame);
  FFrame->UpdateFrame();
}

void TBaseOutlookAppMainForm::RemovePage() {
  if (!FFrame) return;
  controls::TBaseOutlookAppFrame* frame = FFrame;
  FFrame = nullptr;
  FFrameClass.clear();
  PageHidden(frame);
  // A composing page saves its layout and closes its views while the window still stands.
  if (auto* page = dynamic_cast<ICreateSlideShowPage*>(frame)) page->DeInit();
  delete frame;
}

void TBaseOutlookAppMainForm::RefreshPages(bool UpdateCurrent) {
  if (!CanClosePage()) return;
  if (FFrame && UpdateCurrent) {
    PageShown(FFrame);
    FFrame->UpdateFrame();
  }
}

void TBaseOutlookAppMainForm::PageShown(controls::TBaseOutlookAppFrame* Frame) {
  if (!Frame) return;
  Frame->OnChanged = [this](controls::TBaseOutlookAppFrame*) { UpdatePages(); };
  Frame->OnSwitchFrame = [this](controls::TBaseOutlookAppFrame*, const std::string& FrameClass) {
    PostSwitchPage(FrameClass);
  };
}

void TBaseOutlookAppMainForm::PageHidden(controls::TBaseOutlookAppFrame*) {}

void TBaseOutlookAppMainForm::SetPageEnabled(const std::string& FrameClass, bool Enabled) {
  for (size_t i = 0; i < FButtonClasses.size(); ++i)
    if (SameText(FButtonClasses[i], FrameClass)) {
      controls::TPaintBox32Button* b = FButtons->Items(static_cast<int>(i));
      // A page whose class is missing stays disabled.
      const bool on = Enabled && controls::FindOutlookAppFrameClass(FrameClass) != nullptr;
      if (b->isEnabled() != on) {
        b->setEnabled(on);
        b->Invalidate();
      }
    }
}

bool TBaseOutlookAppMainForm::IsPageEnabled(const std::string& FrameClass) const {
  controls::TPaintBox32Button* b = ButtonOf(FrameClass);
  return b && b->isEnabled();
}

void TBaseOutlookAppMainForm::ShowAbout() { controls::ShowGenericAboutBox(TryGetApplicationInfo(), "", nullptr, false); }

void TBaseOutlookAppMainForm::SetWindowCaption() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (!info) return;
  setWindowTitle(ToQString(Format("%s %s %s", info->ApplicationCompany(), info->ApplicationTitle(), info->MainMajorVersion())));
}

void TBaseOutlookAppMainForm::SaveSettings(platform::TRegistry& Registry) {
  try {
    if (Ref<IFolderManager> folders = GetFolderManager()) Registry.WriteString("folders", folders->RecentListToString());
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.SaveSettings: the recent folders are not saved");
  }
}

void TBaseOutlookAppMainForm::LoadSettings(platform::TRegistry& Registry) {
  try {
    if (!Registry.ValueExists("folders")) return;
    if (Ref<IFolderManager> folders = GetFolderManager()) folders->RecentListFromString(Registry.ReadString("folders"));
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.LoadSettings: the recent folders are not restored");
  }
}

void TBaseOutlookAppMainForm::SaveSettingsToRegistry() {
  try {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (registry.OpenKey(OutlookAppMainFormRegPath(), true)) SaveSettings(registry);
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.SaveSettingsToRegistry: the main window's settings are not saved");
  }
}

void TBaseOutlookAppMainForm::LoadSettingsFromRegistry() {
  try {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    if (registry.OpenKeyReadOnly(OutlookAppMainFormRegPath())) LoadSettings(registry);
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.LoadSettingsFromRegistry: the main window's settings are not restored");
  }
}

void TBaseOutlookAppMainForm::ShowHelp(const std::string& HelpContext, const std::string& HelpFile) {
  FHelpFile->ShowHelpTopic(static_cast<uintptr_t>(winId()), HelpContext, HelpFile);
}

std::string TBaseOutlookAppMainForm::PlacementKey() { return OutlookAppMainFormRegPath() + "FormStorage\\MainForm"; }

void TBaseOutlookAppMainForm::OpenCommunity() {
  Ref<IApplicationWebLinks> links = Query<IApplicationWebLinks>(TryGetApplicationInfo());
  if (!links) return;
  const std::string address = links->CommunityURL();
  controls::OpenAddress(this, address);
}

void TBaseOutlookAppMainForm::ShowHelpPanel(const std::string& Address) {
  if (Address.empty()) {
    FHelpPanel->hide();
    return;
  }
  // The stored width and state; a value that cannot be read keeps its default.
  FHelpWidth = DefaultHelpWidth;
  FHelpClosed = false;
  try {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    if (registry.OpenKeyReadOnly(PlacementKey())) {
      if (registry.ValueExists("HelpWidth")) FHelpWidth = std::max(registry.ReadInteger("HelpWidth"), 1);
      if (registry.ValueExists("SplitterClosed")) FHelpClosed = registry.ReadInteger("SplitterClosed") == 1;
    }
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm: the help panel's stored width and state are not read");
  }
  FHelpPanel->show();
  FHelpBrowser->Widget()->setVisible(!FHelpClosed);
  const int total = std::max(FHelpSplitter->width(), FHelpWidth + 1);
  FHelpSplitter->setSizes({FHelpClosed ? total : total - FHelpWidth, FHelpClosed ? 0 : FHelpWidth});
  // An address without folder is a page of the program's help below "HomeDir".
  std::string url = Address;
  if (url.find(':') == std::string::npos && url.front() != '/')
    if (Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>()) url = dirs->GetDir("HomeDir", 0) + url;
  FHelpBrowser->Navigate(url);
}

void TBaseOutlookAppMainForm::HelpSplitterMoved() {
  if (!FHelpPanel->isVisible()) return;
  const QList<int> sizes = FHelpSplitter->sizes();
  const int width = sizes.size() > 1 ? sizes[1] : 0;
  if (width <= 0) {
    // Closed: the browser goes, the width it had open stays stored.
    if (FHelpClosed) return;
    FHelpClosed = true;
    FHelpBrowser->Widget()->hide();
  } else {
    if (FHelpClosed) FHelpBrowser->Widget()->show();  // opened again
    FHelpClosed = false;
    FHelpWidth = width;
  }
  StoreHelpState();
}

void TBaseOutlookAppMainForm::StoreHelpState() {
  try {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (registry.OpenKey(PlacementKey(), true)) {
      registry.WriteInteger("HelpWidth", FHelpWidth);
      registry.WriteInteger("SplitterClosed", FHelpClosed ? 1 : 0);
    }
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.StoreHelpState: the help panel's width and state are not saved");
  }
}

void TBaseOutlookAppMainForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FFirstActivation) FirstActivation();
}

void TBaseOutlookAppMainForm::FitMenuColumnToCaptions() {
  int widest = 0;
  for (QWidget* w : FMenuColumn->findChildren<QWidget*>()) {
    auto* button = dynamic_cast<controls::TPaintBox32Button*>(w);
    if (!button) continue;
    const QFontMetrics fm(button->font());
    for (const QString& word :
         ToQString(button->Caption()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
      widest = std::max(widest, fm.horizontalAdvance(word));
  }
  // A button's caption keeps off its frame (TPaintBox32Button::CaptionWidth), and the column has
  // its margins.
  const QMargins margins = FMenuColumn->layout() ? FMenuColumn->layout()->contentsMargins() : QMargins();
  const int needed = widest + 2 * controls::TPaintBox32Button::kCaptionInset + margins.left() + margins.right();
  if (needed > FMenuColumn->minimumWidth()) FMenuColumn->setFixedWidth(needed);
}

void TBaseOutlookAppMainForm::FirstActivation() {
  FFirstActivation = false;
  FitMenuColumnToCaptions();
  // The stored place comes back before the first page is made, so that the page lays out its
  // views in the window's final size (the window is not mapped yet: this runs as it is shown).
  bool restored = false;
  try {
    restored = FPlacement->Restore();
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.FirstActivation: the window's stored place is not restored");
  }
  // Without a stored place (the first start) the window opens in the middle of its screen, where
  // the start logo (centred on the screen) covers the page area rather than the page buttons;
  // with its frame wholly on the screen (a small screen shrinks it).
  if (!restored) controls::CentreOnScreen(this);
  if (restored && isMaximized() && !NearlyMaximisedSize()) {
    // The window manager maximises the window after it is mapped: the first page waits for that
    // size (resizeEvent), so that its views get the proportions they were stored with instead
    // of being squeezed into the normal size first. Without a window manager that answers, it
    // comes after two seconds.
    FFirstPageWaits = true;
    QPointer<TBaseOutlookAppMainForm> self(this);
    QTimer::singleShot(2000, this, [self] {
      if (self) self->ShowFirstPage();
    });
  } else {
    ShowFirstPage();
  }
  if (Ref<IUpdateService> updates = Query<IUpdateService>(GetUpdateService())) {
    // The update service may answer from its worker: the timer is started on the window's thread.
    QPointer<QTimer> timer(FUpdateInfoTimer);
    updates->Init();
    updates->SetOnUpdateFound([timer](IAutoUpdate*) {
      if (timer) QMetaObject::invokeMethod(timer.data(), [timer] { if (timer) timer->start(); }, Qt::QueuedConnection);
    });
    updates->Run(false, false);
  }
}

bool TBaseOutlookAppMainForm::NearlyMaximisedSize() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return true;
  // The window manager's frame and title bar take a little of the free area.
  const QRect area = s->availableGeometry();
  return width() >= area.width() - 64 && height() >= area.height() - 96;
}

void TBaseOutlookAppMainForm::ShowFirstPage() {
  if (FFirstPageShown) return;
  FFirstPageShown = true;
  FFirstPageWaits = false;
  if (!FButtonClasses.empty() && !FButtonClasses.front().empty()) PostSwitchPage(FButtonClasses.front());
}

void TBaseOutlookAppMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (FFirstPageWaits && isMaximized() && NearlyMaximisedSize()) ShowFirstPage();
}

QRect TBaseOutlookAppMainForm::GetUpdateButtonRect() const {
  return QRect(FUpdate->mapToGlobal(QPoint(0, 0)), FUpdate->size());
}

void TBaseOutlookAppMainForm::ShowUpdateInfo() {
  FUpdate->show();
  Ref<INotifyHint> hint = TryCreateInterfaceOf<INotifyHint>();
  if (!hint) return;
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  hint->SetTitle(LoadResString(SMainUpdateInfoTitle));
  hint->SetText(ResFmt(SMainUpdateInfoText, info ? info->ApplicationTitle() : std::string()));
  hint->SetCloseButton(true);
  hint->SetDuration(5000);
  hint->SetHintPosition(hpLeftDown);
  // The button was hidden until now: its place is known once the caption bar is laid out again.
  if (QWidget* bar = FUpdate->parentWidget(); bar && bar->layout()) bar->layout()->activate();
  const QPoint centre = GetUpdateButtonRect().center();
  hint->SetArrowPosition(qb::TScreenPoint{centre.x(), centre.y()});
  hint->Notify();
}

void TBaseOutlookAppMainForm::closeEvent(QCloseEvent* Event) {
  // A disabled window (a build runs) and a page that is busy refuse to close.
  if (!isEnabled() || !CanClosePage()) {
    Event->ignore();
    return;
  }
  try {
    FPlacement->Save();
  } catch (...) {
    LogSwallowedException("TBaseOutlookAppMainForm.closeEvent: the window's place is not saved");
  }
  SaveSettingsToRegistry();
  // The page's layout is saved now, while every pane is as the user left it: the program's end
  // closes its other windows afterwards, a floating pane among them, which must not count as
  // closed by the user.
  if (auto* page = dynamic_cast<ICreateSlideShowPage*>(FFrame)) page->SaveLayoutOnClose();
  // Settings that could not be stored, now or earlier in this run, are named once: otherwise the
  // next start would come up with the old ones without a word.
  const platform::TSettingsWriteFailure failure = platform::TakeSettingsWriteFailure();
  if (!failure.Where.empty()) {
    // A file on the way (XDG_CONFIG_HOME naming a file) is said as such: "not found" would puzzle.
    const std::string text = ResFmt(SMainSettingsNotSaved, failure.Where);
    controls::GetPromptService().MessageBox(this, "",
                                            failure.Errno == ENOTDIR
                                                ? text + " " + LoadResString(SMainSettingsPathHasFile)
                                                : WithSystemReason(text, failure.Errno),
                                            mtWarning, {mbOK});
  }
  Event->accept();
}

}  // namespace qb::shell
