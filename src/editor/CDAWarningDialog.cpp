/*
 * Lays out in code a fixed 370 x 148 warning box: an icon, a wrapped text and a bottom strip whose
 * OK button ends the dialog as Accepted.
 */
#include "editor/CDAWarningDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace qb {

TCDAWarningDialog::TCDAWarningDialog(QWidget* Owner) : QDialog(Owner) {
  setObjectName("TCDAWarningDialog");
  setWindowTitle(QString());
  setFixedSize(370, 148);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont f("MS Shell Dlg 2");
  f.setPointSize(8);
  setFont(f);
  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  image->setGeometry(8, 8, 57, 57);
  image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
  image->setAlignment(Qt::AlignCenter);
  Text = new QLabel(QString::fromUtf8(LoadResString(SCDAWarningText).c_str()), this);
  Text->setObjectName("HTMLabel1");
  Text->setGeometry(72, 16, 290, 79);
  Text->setWordWrap(true);
  Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* bottom = new QWidget(this);
  bottom->setObjectName("Panel1");
  // The strip is 41 pixels high, so it starts at y = 107 and ends at the dialog's lower edge.
  bottom->setGeometry(0, 148 - 41, 370, 41);
  btn_OK = new QPushButton(QStringLiteral("OK"), bottom);
  btn_OK->setObjectName("btn_OK");
  // Relative to the strip: y = 8 here is 115 in the dialog.
  btn_OK->setGeometry(140, 8, 89, 25);
  btn_OK->setDefault(true);
  // Passing this as context ends the connection with the dialog.
  QObject::connect(btn_OK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

}  // namespace qb
