#pragma once
// Keeps a window's place and size in the registry, below a storage path (by default the
// program's RegPath followed by "FormStorage\"): the values "<Name>_Left", "<Name>_Top",
// "<Name>_Width", "<Name>_Height" and "<Name>_State" (0 normal, 1 maximised). Restoring a
// place that no screen shows any more keeps the window's current place; a restored window lies
// wholly on a screen (moved, and shrunk where it is larger than the screen).
#include <string>

class QWidget;

namespace qb::controls {

class TFormPlacement {
 public:
  // Name: the window's name in the storage (the class name of the form, for example); an empty
  // name stores the plain value names ("Left", ...) in a key of the window's own.
  TFormPlacement(QWidget* Form, std::string Name);

  // RegPath + "FormStorage\" (RegPath from the application information; empty without one).
  static std::string DefaultStoragePath();
  const std::string& StoragePath() const noexcept { return FStoragePath; }
  void SetStoragePath(std::string Value) { FStoragePath = std::move(Value); }

  // Applies the stored place and size; false when none is stored.
  bool Restore();
  // Writes the window's place and size.
  void Save();

 private:
  std::string ValuePrefix() const;
  QWidget* FForm;
  std::string FName;
  std::string FStoragePath;
};

}  // namespace qb::controls
