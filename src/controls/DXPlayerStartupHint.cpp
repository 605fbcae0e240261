/*
 * Shows a modal hint about graphics drivers and remembers whether the user wants to see it again.
 * The constructor builds the form and reads the stored state into the check box; closing the form
 * writes the box's state back through the same service. Without such a service the hint still
 * works, but nothing is remembered.
 */
#include "controls/DXPlayerStartupHint.h"

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/HeadlineLabel.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtStrings.h"

namespace qb {

namespace {
QB_RESOURCESTRING(SDXPlayerHintHeadline, "Hinweis")
QB_RESOURCESTRING(SDXPlayerHintDontShowAgain, "Diesen Hinweis nicht mehr anzeigen")
QB_RESOURCESTRING(SDXPlayerHintText,
    "Falls Ihre Fennick <B>nicht einwandfrei</B> wiedergegeben wird, oder es gravierende Bildfehler gibt, "
    "insbesondere:<br><UL><li>schwarzer Bildschirm</li><li>Flimmern</li><li>starkes Ruckeln</li></UL><br>dann "
    "installieren Sie bitte als erste Maßnahme einen aktuellen Grafiktreiber.<br>Alternativ können Sie auch den "
    "Softwareplayer ohne Hardwarebeschleunigung verwenden (siehe Menü \"Fennick / Einstellungen\").")

}  // namespace

// Looked up anew on each call, so a service registered after the form was built is still used on
// closing. The result can be null and callers must test it.
Ref<IDontShowAgainDialog> DontShowAgainService() {
  if (Ref<IDontShowAgainDialog> s = TryCreateInterfaceOf<IDontShowAgainDialog>()) return s;
  if (TDontShowAgainDialogProperties* p = GetDontShowAgainDialogProperties())
    return Query<IDontShowAgainDialog>(p->AsIInterface());
  return nullptr;
}

TDXSlideShowPlayerStartupDontShowAgain::TDXSlideShowPlayerStartupDontShowAgain() : FForm(std::make_unique<QDialog>()) {
  FForm->setObjectName(QStringLiteral("TDXSlideShowPlayerStartupDontShowAgain"));
  FForm->setWindowTitle(QStringLiteral("DirectX-Player"));
  FForm->setFixedWidth(394);
  auto* layout = new QVBoxLayout(FForm.get());
  layout->setContentsMargins(8, 8, 8, 8);
  auto* headline = new controls::THeadlineLabel(ResQString(SDXPlayerHintHeadline), FForm.get());
  headline->setObjectName(QStringLiteral("lbl_Hint"));
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);
  auto* text = new QLabel(ResQString(SDXPlayerHintText), FForm.get());
  // Qt parents own the widgets, so the members kept for the button and check box are valid only as
  // long as FForm.
  text->setObjectName(QStringLiteral("lbl_DXPlayerHint"));
  text->setTextFormat(Qt::RichText);
  // With the width fixed at 394, the long text has to wrap and the form grows in height instead.
  text->setWordWrap(true);
  layout->addWidget(text);
  btn_OK = new QPushButton(QStringLiteral("&OK"), FForm.get());
  btn_OK->setObjectName(QStringLiteral("btn_OK"));
  btn_OK->setDefault(true);
  btn_OK->setFixedSize(114, 25);
  layout->addWidget(btn_OK, 0, Qt::AlignHCenter);
  chk_DontShowAgain = new QCheckBox(ResQString(SDXPlayerHintDontShowAgain), FForm.get());
  chk_DontShowAgain->setObjectName(QStringLiteral("chk_DontShowAgain"));
  layout->addWidget(chk_DontShowAgain);
  QObject::connect(btn_OK, &QPushButton::clicked, FForm.get(), [this] { FForm->close(); });
  // finished also follows Escape and the window's close button, so the state is stored however the
  // form is closed, not just after OK.
  QObject::connect(FForm.get(), &QDialog::finished, FForm.get(), [this](int) { FormClose(); });
  if (Ref<IDontShowAgainDialog> service = DontShowAgainService())
    chk_DontShowAgain->setChecked(service->DontShowAgain(DialogName, DescriptionKey, false, 1));
}

// Defined here, where QDialog is a complete type; the header only declares it.
TDXSlideShowPlayerStartupDontShowAgain::~TDXSlideShowPlayerStartupDontShowAgain() = default;

// Blocks until the form closes. The stored state is not consulted, so a caller that wants to skip
// the hint must check it beforehand.
void TDXSlideShowPlayerStartupDontShowAgain::Execute() { FForm->exec(); }

// An unticked box is stored too, which lets the user undo an earlier choice. The name and key must
// match those read in the constructor.
void TDXSlideShowPlayerStartupDontShowAgain::FormClose() {
  if (Ref<IDontShowAgainDialog> service = DontShowAgainService())
    service->SetDontShowAgain(DialogName, chk_DontShowAgain->isChecked(), DescriptionKey, 1);
}

Unit DXPlayerStartupHintUnit{"DXPlayerStartupHint",
                             [] { ClassRegistry::RegisterClass(TDXSlideShowPlayerStartupDontShowAgain::StaticClass()); },
                             [] { ClassRegistry::UnRegisterClass(TDXSlideShowPlayerStartupDontShowAgain::StaticClass()); }};

}  // namespace qb
