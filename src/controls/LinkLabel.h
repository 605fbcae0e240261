#pragma once
// TURL, the link label: underlined dark red text with a hand cursor; a click opens its address
// with the user's preferred program, or says why it cannot.
#include <QLabel>
#include <QString>

#include <string>

#include "core/Exceptions.h"

namespace qb::controls {

QB_RESOURCESTRING(SMainCannotOpenAddress,
                  "Die Adresse \"%s\" konnte nicht geöffnet werden: Es ist kein Programm zum Öffnen von Adressen "
                  "installiert (\"xdg-open\" aus dem Paket xdg-utils).")

// Opens Address with the user's preferred program (the browser for a web address); when no
// opener can be started, an error box over Parent says so. Answers whether it was started.
bool OpenAddress(QWidget* Parent, const std::string& Address);

class TURL : public QLabel {
 public:
  explicit TURL(QWidget* Parent = nullptr);
  const QString& URL() const noexcept { return FURL; }
  void SetURL(const QString& Value) { FURL = Value; }

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  QString FURL;
};

}  // namespace qb::controls
