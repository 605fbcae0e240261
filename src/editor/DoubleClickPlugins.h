#pragma once
// What a double click on a slideshow object can do: the five double-click plug-ins (open the
// object's files, a full view, renaming, the object as desktop wallpaper, the object's files by
// e-mail) and the routines behind them, which the player's catalog window calls directly too.
// Every failure is told to the user in a message box; nothing raises to the caller.
#include <cstdint>
#include <string>

#include "core/Units.h"
#include "editor/DoubleClickPlugin.h"
#include "streams/settings/Properties.h"

namespace qb {

class TSlideShowObject;
struct IItemSelection;

QB_RESOURCESTRING(SLaunchApplicationDoubleClick, "Datei(en) in Anwendung öffnen (wie Doppelklick im Explorer)")
QB_RESOURCESTRING(SPreviewDoubleClick, "Originalansicht")
QB_RESOURCESTRING(SRenameFileDoubleClick, "Umbenennen")
QB_RESOURCESTRING(SChangeWallpaperDoubleClick, "Als Desktop-Hintergrundbild verwenden")
QB_RESOURCESTRING(SSendEMailDoubleClick, "Als E-Mail verschicken")
QB_RESOURCESTRING(SNoFileForObject, "Dem Objekt ist keine Datei zugeordnet.")
QB_RESOURCESTRING(SWallpaperError, "Fehler beim Erstellen des Hintergrundbildes.")
QB_RESOURCESTRING(SWallpaperName, "Hintergrundbild")
QB_RESOURCESTRING(SNoMAPIClient,
                  "Die Dateien wurden nicht per E-Mail versendet: auf diesem Computer ist kein E-Mail-Programm "
                  "eingerichtet (\"xdg-email\" konnte die E-Mail keinem Programm übergeben, und keine Anwendung "
                  "öffnet E-Mail-Dateien). Hängen Sie diese Dateien selbst an eine E-Mail an:\n%s")
QB_RESOURCESTRING(SNoFilesSelected,
                  "Sie haben keine Objekte ausgewählt, die Dateien enthalten. Nur Dateien können gesendet werden.")
QB_RESOURCESTRING(SMailBodyHead, "Der E-Mail-Anhang enthält folgende Dateien:")
QB_RESOURCESTRING(SMailBodyFoot, "Diese E-Mail wurde gesendet mit %s (%s)")
QB_RESOURCESTRING(SMailSubject, "Bilder von %s (%s)")

// The services a full-view and a rename extension register (the program registers none): the
// first operation is what the plug-in calls.
struct IsvcObjectFullView : IInterface {
  QB_INTERFACE(IsvcObjectFullView, IInterface, "{116AABFA-3170-4D96-B6E6-C9D8325C4E71}")
  virtual void ShowFullView(int32_t Mode) = 0;
};
struct IsvcRenameFile : IInterface {
  QB_INTERFACE(IsvcRenameFile, IInterface, "{C26BBC1A-8547-4634-93A4-BF82BCA8F269}")
  virtual void RenameFile() = 0;
};

// Whether a new wallpaper is also written to the user profile.
class TWallpaperProperties : public TProperties {
  QB_CLASS(TWallpaperProperties, TProperties)
 public:
  bool PersistentChange = true;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
};
// The program's wallpaper settings; null while they are not registered.
TWallpaperProperties* WallpaperProperties();

// Opens the file of every selected object that has a file name interface with the preferred
// program; an object without a file, or a selection without such objects, gets one warning.
void OpenObjectFilesInApplication(IItemSelection* Selection);
// Draws a copy of a visible object at screen size, saves it as the wallpaper file and sets it
// (Settings null: the program's). False for an object that is not visible or on any failure.
bool SetObjectAsWallpaper(TSlideShowObject* Obj, TWallpaperProperties* Settings);
// The focused object as wallpaper; an error message when that fails.
void SetFocusedObjectAsWallpaper(IItemSelection* Selection);
// The wallpaper file: the user's data folder, "<company> <title> Hintergrundbild.bmp".
std::string WallpaperFileName();
// Hands the files of the selected objects to the mail program (Selection must also be
// ISelectionEnumerable). A name met twice (the same file, however it is spelt) goes once.
void SendObjectFilesByEMail(IInterface* Selection);
// The text of a mail result code in a message box: information for 0, else an error.
void ShowMAPIError(int32_t Code);

class TLaunchApplicationDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TLaunchApplicationDoubleClickPlugin, TDoubleClickPlugin)
 public:
  static std::string Caption() { return LoadResString(SLaunchApplicationDoubleClick); }
  void Execute() override;
};
class TPreviewDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TPreviewDoubleClickPlugin, TDoubleClickPlugin)
 public:
  static std::string Caption() { return LoadResString(SPreviewDoubleClick); }
  void Execute() override;
};
class TRenameFileDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TRenameFileDoubleClickPlugin, TDoubleClickPlugin)
 public:
  static std::string Caption() { return LoadResString(SRenameFileDoubleClick); }
  void Execute() override;
};
class TChangeWallpaperDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TChangeWallpaperDoubleClickPlugin, TDoubleClickPlugin)
 public:
  static std::string Caption() { return LoadResString(SChangeWallpaperDoubleClick); }
  void Execute() override;
};
class TSendEMailDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TSendEMailDoubleClickPlugin, TDoubleClickPlugin)
 public:
  static std::string Caption() { return LoadResString(SSendEMailDoubleClick); }
  void Execute() override;
};

// Registers the five plug-ins in this order (unregistered at finalisation) and queues the
// wallpaper settings into the program's settings under "Grundeinstellungen".
extern Unit DoubleClickPluginsUnit;

}  // namespace qb
