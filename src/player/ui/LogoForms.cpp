#include "player/ui/LogoForms.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileSystemTools.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/DirManager.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

QImage ResourceImage(const char* Name) {
  std::span<const unsigned char> data;
  if (!platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, Name, data)) return {};
  QImage image;
  image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
  return image;
}

namespace {

// A picture read through the file access (so a packed show's files are found too); empty when
// the file is not there or holds no picture. Without a file access the file system is read.
QImage FileAccessImage(const std::string& Name) {
  Ref<IFileAccess> access = GetFileAccess();
  if (!access) return QImage(QString::fromStdString(Name));
  if (!access->FileExists(Name, nullptr)) return {};
  Owned<TStream> stream = access->GetFile(Name, nullptr);
  if (!stream) return {};
  const int64_t size = stream->GetSize() - stream->GetPosition();
  if (size <= 0 || size > (int64_t(1) << 30)) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  stream->ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  QImage image;
  image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
  return image;
}

// The program's logo: the file named by the application information in the home folder; a
// program that has no such file beside it shows the logo drawn into it at build time (an RCDATA
// resource of the same name).
QImage ProgramLogo() {
  try {
    Ref<IApplicationInfo> info = TryGetApplicationInfo();
    if (!info || info->LogoFilename().empty()) return {};
    const std::string name = info->LogoFilename();
    std::string home;
    if (Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>()) home = dirs->GetDir("HomeDir", 0);
    if (home.empty()) home = GetApplicationDir(HInstance());
    QImage image = FileAccessImage(home + name);
    if (image.isNull()) {
      std::span<const unsigned char> data;
      if (platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, name, data))
        image.loadFromData(data.data(), static_cast<int>(data.size()));
    }
    return image;
  } catch (...) {
    LogSwallowedException("ProgramLogo: the program's logo is not shown");
    return {};
  }
}

class TLogoAdapter final : public IPlayerLogoForm {
 public:
  explicit TLogoAdapter(TPlayerLogoForm* Form) : FForm(Form) {}
  ~TLogoAdapter() override { delete FForm; }
  void WaitDuration() override { FForm->WaitDuration(); }
  void CloseLogoForm() override { FForm->CloseLogoForm(); }
  double ClonePixelRatio() const override { return FForm->ClonePixelRatio(); }

 private:
  TPlayerLogoForm* FForm;
};
}  // namespace

QIcon ResourceIcon(const char* Name) {
  QIcon icon(QPixmap::fromImage(ResourceImage(Name)));
  // The picture drawn twice as fine, for scaled screens: Qt takes it where a size asks for more
  // pixels than the plain one has.
  const QImage fine = ResourceImage((std::string(Name) + FinePictureSuffix).c_str());
  if (!fine.isNull()) icon.addPixmap(QPixmap::fromImage(fine));
  return icon;
}

QPixmap PlayerLogoPixmap(double PixelRatio) {
  const bool german = (GetUserUILanguage() & 0x3FF) == 7;
  const std::string name = german ? "GERMANPLAYERLOGOPNG" : "INTLPLAYERLOGOPNG";
  if (PixelRatio > 1.0) {
    QPixmap fine = QPixmap::fromImage(ResourceImage((name + FinePictureSuffix).c_str()));
    if (!fine.isNull()) {
      fine.setDevicePixelRatio(2.0);  // the plain logo's size in units
      return fine;
    }
  }
  return QPixmap::fromImage(ResourceImage(name.c_str()));
}

// ---- TfrmDXDesktopToggleWindow

TfrmDXDesktopToggleWindow::TfrmDXDesktopToggleWindow(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("TfrmDXDesktopToggleWindow"));
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
    setWindowTitle(QString::fromStdString(info->ApplicationCompany() + " " + info->ApplicationTitle()));
  setFixedWidth(394);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* head = new QLabel(QString::fromStdString(LoadResString(SPlayerPausedHeadline)), this);
  QFont bold = head->font();
  bold.setBold(true);
  head->setFont(bold);
  head->setWordWrap(true);
  layout->addWidget(head);
  auto* text = new QLabel(QString::fromStdString(LoadResString(SPlayerPausedText)), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  FButton = new QPushButton(QStringLiteral("&OK"), this);
  FButton->setDefault(true);
  FButton->setFixedSize(114, 25);
  layout->addWidget(FButton, 0, Qt::AlignHCenter);
  QObject::connect(FButton, &QPushButton::clicked, this, [this] { ToggleBack = true; });
}

// ---- TLogoForm

TLogoForm::TLogoForm(QWidget* Owner) : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  resize(287, 224);
  Timer = new QTimer(this);
  Timer->setInterval(100);
  QObject::connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  auto* label = new QLabel(QString::fromStdString(LoadResString(SPlayerLogoWait)), this);
  label->setAlignment(Qt::AlignCenter);
  // A text longer than the logo is wide goes on as many lines as it needs (Setup makes the
  // panel tall enough): centred in one line of the logo's width, its ends were cut off.
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("background: white; color: black; border: %1px solid black; padding: 0px %2px;")
                           .arg(kPanelBorder)
                           .arg(kPanelPadding));
  FAdditionalPanel = label;
  FAdditionalPanel->hide();
}

TLogoForm::~TLogoForm() = default;

bool TLogoForm::TimerActive() const { return Timer->isActive(); }

void TLogoForm::Setup(int32_t ADuration, bool AFreeOnClose, const QImage* Graphic) {
  FDuration = ADuration;
  FreeOnClose = AFreeOnClose;
  setAttribute(Qt::WA_DeleteOnClose, FreeOnClose);
  FGraphic = Graphic ? *Graphic : ProgramLogo();
  const bool panel = ShowsAdditionalPanel();
  FAdditionalPanel->setVisible(panel);
  QSize picture = size();
  if (!FGraphic.isNull())
    picture = FGraphic.size();
  else if (panel)
    picture = QSize(247, 208);
  if (!panel) {
    resize(picture);
  } else {
    const QSize text = AdditionalPanelSize(picture.width());
    resize(std::max(picture.width(), text.width()), picture.height() + text.height());
    FAdditionalPanel->setGeometry(0, picture.height(), width(), text.height());
  }
  if (FDuration != 0) Timer->start();
}

TLogoForm* TLogoForm::ShowLogo(bool Modal, int32_t Duration, bool FreeOnClose, const QImage* Graphic, QWidget* Owner,
                               TBitmap32* Clone) {
  auto* form = new TLogoForm(Owner);
  form->Setup(Duration, FreeOnClose, Graphic);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    form->move(s.left() + (s.width() - form->width()) / 2, s.top() + (s.height() - form->height()) / 2);
  }
  if (Clone) {
    form->show();
    form->CloneInto(*Clone);
  } else if (Modal) {
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
  } else {
    form->show();
    form->repaint();
  }
  return form;
}

void TLogoForm::CloneInto(TBitmap32& Clone) {
  // At the screen's pixels: on a scaled screen the picture has more pixels than the form units.
  const QPixmap picture = grab();
  FClonePixelRatio = picture.devicePixelRatio();
  const QImage shot = picture.toImage().convertToFormat(QImage::Format_RGB32);
  Clone.SetSize(shot.width(), shot.height());
  for (int y = 0; y < shot.height(); ++y)
    std::memcpy(Clone.Bits() + static_cast<size_t>(y) * shot.width(), shot.constScanLine(y),
                static_cast<size_t>(shot.width()) * 4);
}

void TLogoForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Counted from the first show: a window without focus is never activated.
  if (FirstShow) {
    FirstShow = false;
    StartTickCount = GetTickCount64();
  }
}

void TLogoForm::TimerTimer() {
  if (FirstShow || FKeptUntilClosed) return;
  if (static_cast<int64_t>(GetTickCount64() - StartTickCount) > FDuration) CloseLogoForm();
}

void TLogoForm::WaitDuration() {
  while (static_cast<int64_t>(GetTickCount64() - StartTickCount) < FDuration)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void TLogoForm::CloseLogoForm() {
  Timer->stop();
  if (!isVisible()) setVisible(true);
  close();
}

void TLogoForm::closeEvent(QCloseEvent* Event) {
  Timer->stop();
  if (FWatchesDialogs) {
    FWatchesDialogs = false;
    QCoreApplication::instance()->removeEventFilter(this);
  }
  QWidget::closeEvent(Event);
}

void TLogoForm::CloseWhenADialogShows() {
  if (FWatchesDialogs || !QCoreApplication::instance()) return;
  FWatchesDialogs = true;
  QCoreApplication::instance()->installEventFilter(this);
}

bool TLogoForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (FWatchesDialogs && Event->type() == QEvent::Show && Watched != this && Watched->isWidgetType()) {
    auto* window = static_cast<QWidget*>(Watched);
    const Qt::WindowType type = window->windowType();
    if (window->isWindow() && (type == Qt::Dialog || type == Qt::Tool || window->isModal()))
      // Closed once the dialog's show is handled (closing frees a form that frees itself); once
      // only, when several windows show at a time.
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (isVisible()) CloseLogoForm();
          },
          Qt::QueuedConnection);
  }
  return QWidget::eventFilter(Watched, Event);
}

QSize TLogoForm::AdditionalPanelSize(int32_t PictureWidth) const {
  const auto* label = static_cast<const QLabel*>(FAdditionalPanel);
  const QFontMetrics metrics(label->font());
  const int32_t frame = 2 * (kPanelBorder + kPanelPadding);
  const int32_t inner = std::max(1, PictureWidth - frame);
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  // Lines broken between words as the label breaks them; a word wider than the picture widens
  // the panel (and the form) to that word, so that no line is cut.
  auto lines = [&](int32_t Inner) { return metrics.boundingRect(QRect(0, 0, Inner, 1 << 20), flags, label->text()); };
  QRect text = lines(inner);
  const int32_t width = std::max(PictureWidth, text.width() + frame);
  if (width > PictureWidth) text = lines(width - frame);  // broken again at the wider panel
  const int32_t height = std::max(AdditionalPanelHeight(), text.height() + 2 * kPanelBorder);
  return {width, height};
}

void TLogoForm::mousePressEvent(QMouseEvent*) { CloseLogoForm(); }

void TLogoForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FGraphic.isNull()) {
    // A form wider than its picture (a hint wider than a small logo): the picture centred on
    // black, as a user's logo is drawn on black.
    if (width() > FGraphic.width()) p.fillRect(rect(), Qt::black);
    p.drawImage((width() - FGraphic.width()) / 2, 0, FGraphic);
  } else {
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawText(2, 2 + p.fontMetrics().ascent(), QString::fromStdString(LoadResString(SLogoNotLoaded)));
  }
}

// ---- TPlayerLogoForm

TPlayerLogoForm::TPlayerLogoForm(QWidget* Owner) : TLogoForm(Owner) { resize(247, 224); }

TPlayerLogoForm* TPlayerLogoForm::ShowLogo(bool Modal, bool FreeOnClose, TSlideShow* SlideShow, QWidget* Owner,
                                           TBitmap32* Clone) {
  auto* settings = SlideShow ? dynamic_cast<TSlideShowLogoProperties*>(SlideShow->LogoProperties()) : nullptr;
  if (!settings || settings->GetLogoKind() == lkNone) return nullptr;
  QImage graphic;
  if (settings->GetLogoKind() == lkUser) {
    std::string file;
    try {
      file = settings->GetFilename();
    } catch (...) {
      LogSwallowedException("TPlayerLogoForm.ShowLogo: the show's own logo is not shown");
      return nullptr;
    }
    const QImage picture(QString::fromStdString(file));
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return nullptr;
    graphic = QImage(picture.size(), QImage::Format_RGB32);
    graphic.fill(Qt::black);
    QPainter p(&graphic);
    p.drawImage(0, 0, picture);
  }
  auto* form = new TPlayerLogoForm(Owner);
  form->Setup(settings->GetLogoDuration(), FreeOnClose, graphic.isNull() ? nullptr : &graphic);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    form->move(s.left() + (s.width() - form->width()) / 2, s.top() + (s.height() - form->height()) / 2);
  }
  if (Clone) {
    form->show();
    form->CloneInto(*Clone);
  } else {
    if (Modal) form->setWindowModality(Qt::ApplicationModal);
    form->show();
    form->repaint();
  }
  return form;
}

std::unique_ptr<IPlayerLogoForm> TPlayerLogoForm::ShowPlayerLogo(TSlideShow* SlideShow, QWidget* Owner,
                                                                 TBitmap32* Clone) {
  TPlayerLogoForm* form = ShowLogo(false, false, SlideShow, Owner, Clone);
  if (!form) return nullptr;
  form->KeepUntilClosed();
  return std::make_unique<TLogoAdapter>(form);
}

}  // namespace qb
