#pragma once
// A one-line label for a text that may be too long for it (a file name): a text wider than the
// label ends in "…" at a letter's edge, and its tooltip then shows it whole.
#include <QLabel>
#include <QString>

namespace qb::controls {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* Parent = nullptr);

  const QString& FullText() const noexcept { return FFullText; }
  void SetFullText(const QString& Value);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void Elide();

  QString FFullText;
};

}  // namespace qb::controls
