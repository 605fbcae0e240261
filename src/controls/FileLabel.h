#pragma once
// A one-line label for a file path that, when the path is wider than the label, replaces whole
// folder names by "..." instead of cutting characters: the drive (or the leading separator of an
// absolute path) and the file name stay, and as many folders as fit remain, those nearest to the
// file name (drFromLeft) or those nearest to the drive (drFromRight).
#include <QLabel>
#include <QString>
#include <QStringList>

namespace qb::controls {

enum TDirection : uint8_t { drFromLeft, drFromRight };

class TFileLabel : public QLabel {
 public:
  explicit TFileLabel(QWidget* Parent = nullptr);

  const QString& FileName() const noexcept { return FFileName; }
  void SetFileName(const QString& Value);
  const QString& Separator() const noexcept { return FSeparator; }
  void SetSeparator(const QString& Value);
  TDirection Direction() const noexcept { return FDirection; }
  void SetDirection(TDirection Value);

  // Appends the pieces of Text split at every Separator to Parts (a text ending in the
  // separator gives an empty last piece).
  static void SplitPath(const QString& Text, const QString& Separator, QStringList& Parts);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void Split();
  void AdjustCaption();

  QString FFileName;
  QString FSeparator = QStringLiteral("/");
  TDirection FDirection = drFromLeft;
  QStringList FParts;
  bool FHasDrive = false;
};

}  // namespace qb::controls
