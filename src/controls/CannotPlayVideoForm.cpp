/*
 * Tells the user in a modal dialog that a video cannot be played and stores the wish not to be
 * told again. The constructor builds the window once; Execute decides whether to show it, fills in
 * the text and runs it. Whether the dialog or the test hook ran, the path ends in FormClose, which
 * writes the check box state under the key that Execute set.
 */
#include "controls/CannotPlayVideoForm.h"

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

#include "controls/DXPlayerStartupHint.h"
#include "controls/HeadlineLabel.h"
#include "core/Format.h"
#include "platform/FilePaths.h"
#include "platform/ShellOpen.h"
#include "streams/files/FileSystemTools.h"

namespace qb {

namespace {

// Set while a notice runs: a repaint during the modal window must not open a second one.
std::atomic<bool> GNoticeShowing{false};

std::mutex GHookLock;
Tfrm_CannotPlayVideo::TShowHook GShowHook;

// Returns a copy, so the hook runs outside the lock and may itself call SetShowHook without a
// deadlock.
Tfrm_CannotPlayVideo::TShowHook ShowHook() {
  std::lock_guard<std::mutex> g(GHookLock);
  return GShowHook;
}

}  // namespace

void Tfrm_CannotPlayVideo::SetShowHook(TShowHook Hook) {
  std::lock_guard<std::mutex> g(GHookLock);
  GShowHook = std::move(Hook);
}

std::string Tfrm_CannotPlayVideo::InformationAddress() {
  return Format("http://help.kelvaron.example/video-codec/%d", static_cast<int32_t>(GetUserUILanguage()));
}

// The file name fills the first placeholder and the link the second, so a translated text must
// keep that order.
std::string Tfrm_CannotPlayVideo::NoticeText(const std::string& FileName) {
  return Format(LoadResString(SCantPlayVideoText), platform::ExtractFileName(FileName), InformationAddress());
}

Tfrm_CannotPlayVideo::Tfrm_CannotPlayVideo() : FForm(std::make_unique<QDialog>()) {
  FForm->setObjectName(QStringLiteral("frm_CannotPlayVideo"));
  FForm->setWindowTitle(QStringLiteral("Video"));
  FForm->resize(388, 173);
  auto* layout = new QVBoxLayout(FForm.get());
  layout->setContentsMargins(8, 8, 8, 8);
  auto* headline = new controls::THeadlineLabel(QString::fromStdString(LoadResString(SCantPlayVideoHeadline)), FForm.get());
  headline->setObjectName(QStringLiteral("lbl_Headline"));
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);
  // The dialog owns these child widgets; the plain pointers are valid as long as FForm is.
  lbl_Notice = new QLabel(FForm.get());
  lbl_Notice->setObjectName(QStringLiteral("lbl_Notice"));
  lbl_Notice->setTextFormat(Qt::RichText);
  lbl_Notice->setWordWrap(true);
  // With this off, QLabel emits linkActivated instead of opening the link itself.
  lbl_Notice->setOpenExternalLinks(false);
  lbl_Notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  QObject::connect(lbl_Notice, &QLabel::linkActivated, lbl_Notice,
                   [](const QString& Link) { platform::ShellOpen(Link.toStdString()); });
  layout->addWidget(lbl_Notice, 1);
  chk_DontShowAgain = new QCheckBox(QString::fromStdString(LoadResString(SCantPlayVideoDontShowAgain)), FForm.get());
  chk_DontShowAgain->setObjectName(QStringLiteral("chk_DontShowAgain"));
  layout->addWidget(chk_DontShowAgain);
  btn_Close = new QPushButton(QString::fromStdString(LoadResString(SCantPlayVideoClose)), FForm.get());
  btn_Close->setObjectName(QStringLiteral("btn_Close"));
  btn_Close->setDefault(true);
  layout->addWidget(btn_Close, 0, Qt::AlignRight);
  QObject::connect(btn_Close, &QPushButton::clicked, FForm.get(), [this] { FForm->done(1); });
  // QDialog emits finished for Escape and the window's close button too, so the choice is stored
  // however the user leaves.
  QObject::connect(FForm.get(), &QDialog::finished, FForm.get(), [this](int) { FormClose(); });
}

// Defined here because unique_ptr needs the complete QDialog type to delete it, and the header
// only declares it.
Tfrm_CannotPlayVideo::~Tfrm_CannotPlayVideo() = default;

void Tfrm_CannotPlayVideo::Execute(const std::string& FileName, bool PreviewOnly) {
  bool expected = false;
  if (!GNoticeShowing.compare_exchange_strong(expected, true)) return;
  // Created only after the flag was won, so a refused call cannot clear the flag of the notice
  // that is running; it resets the flag on each return and on exceptions.
  struct TGuard {
    ~TGuard() { GNoticeShowing.store(false); }
  } guard;
  // The notice explains a missing decoder; the editor's preview does not open it while it
  // repaints.
  if (PreviewOnly) return;
  FKey = CannotPlayVideoDialogID;
  FCaption = LoadResString(SCantPlayVideoCaption);
  Ref<IDontShowAgainDialog> service = DontShowAgainService();
  if (service && service->DontShowAgain(FKey, FCaption, false, 1)) return;
  lbl_Notice->setText(QString::fromStdString(NoticeText(FileName)));
  chk_DontShowAgain->setChecked(false);
  if (TShowHook hook = ShowHook()) {
    hook(*this);
    // The dialog never ran, so no finished signal comes and the state must be stored by hand.
    FormClose();
    return;
  }
  FForm->exec();
}

void Tfrm_CannotPlayVideo::FormClose() {
  // The key is empty until Execute has set it; closing the window before that stores nothing.
  if (FKey.empty()) return;
  if (Ref<IDontShowAgainDialog> service = DontShowAgainService())
    service->SetDontShowAgain(FKey, chk_DontShowAgain->isChecked(), FCaption, 1);
}

Unit CannotPlayVideoFormUnit{"CannotPlayVideoForm",
                             [] { ClassRegistry::RegisterClass(Tfrm_CannotPlayVideo::StaticClass()); },
                             [] { ClassRegistry::UnRegisterClass(Tfrm_CannotPlayVideo::StaticClass()); }};

}  // namespace qb
