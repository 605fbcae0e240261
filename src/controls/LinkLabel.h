#pragma once
// TURL, the link label: underlined dark red text with a hand cursor; a click opens its address
// with the user's preferred program.
#include <QLabel>
#include <QString>

namespace qb::controls {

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
