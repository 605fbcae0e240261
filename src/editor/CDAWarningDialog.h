#pragma once
// The note that CD-audio track files (".CDA") cannot be played as they are: the song list shows
// it instead of adding such a file.
#include <QDialog>

#include "core/Exceptions.h"

class QLabel;
class QPushButton;

namespace qb {

QB_RESOURCESTRING(SCDAWarningText,
                  "Die von Ihnen gewählten CDA-Dateien können ohne Konvertierung nicht abgespielt werden. Die "
                  "Musiktitel von CD müssen in MP3-Dateien umgewandelt und auf der Festplatte gespeichert werden. "
                  "Ein Programm zum Umwandeln (Rippen) von CDs finden Sie in der Paketverwaltung Ihres Systems.")

class TCDAWarningDialog : public QDialog {
 public:
  explicit TCDAWarningDialog(QWidget* Owner = nullptr);
  QLabel* Text = nullptr;
  QPushButton* btn_OK = nullptr;

 protected:
  // Escape closes like OK.
  void reject() override { done(QDialog::Accepted); }
};

}  // namespace qb
