#pragma once
// Building a screen saver from a slideshow. The wizard holds the settings, the slideshow, the
// error counter and the progress; BuildScreenSaver runs the engine of the chosen destination:
//   local        the saver player copied as "<user data>/ScreenSavers/<Title>.scr", its settings
//                (with the document's full path) in the registry under the title, and the copy
//                entered into xscreensaver;
//   distributable the saver player copied as "<ScreenSaverDir>/<Title>.scr" with a package
//                appended that holds the collected slideshow ("Fennick/Fennick.kfd", its media
//                in "Fennick/Fonts/") and "settings.dat"; optionally zipped, mailed or also
//                installed on this computer.
// Every problem is an entry of the error counter; a build's result is read from there.
#include <cstdint>
#include <string>
#include <vector>

#include "saversettings/ScreenSaverProperties.h"
#include "saversettings/ScreenSaverSettings.h"
#include "core/CountedObjects.h"
#include "core/Interfaces.h"
#include "streams/services/ErrorCounter.h"
#include "streams/tree/TreeIntf.h"
#include "streams/services/Progress.h"

namespace qb {

QB_RESOURCESTRING(SSSScreenSaversFolder, "ScreenSavers")
QB_RESOURCESTRING(SSSPlayerFile, "SlideShowScreenSaver.scr")
QB_RESOURCESTRING(SSSNoProductFolderLocal, "Der Kelvaron Quillborne-Ordner kann nicht gefunden werden.")
QB_RESOURCESTRING(SSSNoProductFolder, "Der Kelvaron Quillborne Ordner kann nicht gefunden werden.")
QB_RESOURCESTRING(SSSCannotCreateDir, "Das Verzeichnis \"%s\" kann nicht erstellt werden.")
QB_RESOURCESTRING(SSSCannotCopy, "Die Datei \"%s\" konnte nicht nach \"%s\" kopiert werden.")
QB_RESOURCESTRING(SSSBuiltSuccess, "Der Vorgang wurde erfolgreich abgeschlossen: der Bildschirmschoner ist \"%s\".")
QB_RESOURCESTRING(SSSOverwriting, "Der bestehende Bildschirmschoner \"%s\" wird überschrieben.")
QB_RESOURCESTRING(SSSDeletedForZip,
                  "Der bestehende Bildschirmschoner \"%s\" wurde gelöscht: der neue steht im ZIP-Archiv \"%s\".")
QB_RESOURCESTRING(SSSDeletedZipForSaver,
                  "Das bestehende ZIP-Archiv \"%s\" wurde gelöscht: der neue Bildschirmschoner ist \"%s\".")
QB_RESOURCESTRING(SSSZipNotDeleted,
                  "Das bestehende ZIP-Archiv \"%s\" konnte nicht gelöscht werden: es enthält einen älteren Bildschirmschoner.")
QB_RESOURCESTRING(SSSCannotSaveSettings,
                  "Die Einstellungen des Bildschirmschoners konnten nicht gespeichert werden.")
QB_RESOURCESTRING(SSSCannotEnterSaver, "Der Bildschirmschoner \"%s\" konnte nicht in xscreensaver eingetragen werden.")
QB_RESOURCESTRING(SSSXScreenSaverSettingsUnusable,
                  "Die Einstellungen von xscreensaver in \"%s\" können nicht gelesen oder ersetzt werden.")
QB_RESOURCESTRING(SSSNoCollector, "Hostanwendung wird nicht unterstützt!")
QB_RESOURCESTRING(SSSInvalidTitle, "Der Bildschirmschoner besitzt keinen gültigen Titel")
QB_RESOURCESTRING(SSSInvalidTitleCharacter,
                  "Der Bildschirmschoner besitzt keinen gültigen Titel: \"%s\" enthält das Zeichen %s. Ein Titel "
                  "darf die Zeichen \\ / : * ? \" < > | und Steuerzeichen nicht enthalten.")
QB_RESOURCESTRING(SSSBuiltFile, "Der Bildschirmschoner ist \"%s\".")
QB_RESOURCESTRING(SSSStepCollect, "Bildschirmschoner zusammenstellen")
QB_RESOURCESTRING(SSSStepAddFiles, "Dateien werden hinzugefügt")
QB_RESOURCESTRING(SSSStepCompress, "Bildschirmschoner komprimieren")
QB_RESOURCESTRING(SSSCannotWrite, "Die Datei \"%s\" kann nicht zum Schreiben geöffnet werden.")
QB_RESOURCESTRING(SSSFileNotFound, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SSSCannotCreatePackage, "Das Paket \"%s\" konnte nicht erstellt werden")
QB_RESOURCESTRING(SSSCannotAddFile, "Die Datei \"%s\" konnte nicht hinzugefügt werden")
QB_RESOURCESTRING(SSSCannotClosePackage, "Das Paket \"%s\" konnte nicht geschlossen werden")
QB_RESOURCESTRING(SSSCannotWriteSaver, "Der Bildschirmschoner \"%s\" konnte nicht vollständig geschrieben werden.")
QB_RESOURCESTRING(SSSMailBody, "Der E-Mail-Anhang enthält folgende Dateien:\r\n\r\n")
QB_RESOURCESTRING(SSSMailSentWith, "Diese E-Mail wurde gesendet mit %s (%s)")
QB_RESOURCESTRING(SSSMailSubject, "Bildschirmschoner von %s (%s)")
QB_RESOURCESTRING(SSSNoMailProgram,
                  "Der Bildschirmschoner wurde nicht per E-Mail versendet: auf diesem Computer ist kein "
                  "E-Mail-Programm eingerichtet (\"xdg-email\" konnte die E-Mail keinem Programm übergeben, und "
                  "keine Anwendung öffnet E-Mail-Dateien). Hängen Sie \"%s\" selbst an eine E-Mail an.")

// Error codes of the screen-saver build.
inline constexpr int32_t SSERR_LIBRARY = 101;
inline constexpr int32_t SSERR_CANNOT_WRITE = 105;
inline constexpr int32_t SSERR_CANNOT_COPY = 108;
inline constexpr int32_t SSERR_CANNOT_CREATE_DIR = 202;

// ---- titles

// The characters a screen-saver title may not hold, for they cannot name a file: the nine
// \ / : * ? " < > | and the control characters.
bool IsForbiddenTitleChar(char32_t Ch) noexcept;
// How a message names such a character: 'x' for one of the nine, "U+0009" for a control
// character.
std::string TitleCharName(char32_t Ch);
// The text without those characters. The names of the characters left out (TitleCharName) are
// added to LeftOut (when given), each once, joined by ", ".
std::string StripForbiddenTitleChars(const std::string& Text, std::string* LeftOut = nullptr);
// The title a name proposes for a saver (a show file's name without its folder and extension, or
// a title kept by an earlier version of the program): it holds only what a title may hold. A
// double quote becomes an apostrophe, each other character a title may not hold a blank; blanks
// in a row become one and the ends are trimmed. Empty when nothing is left that can be a title
// ("", ".", ".."). The names of the characters the title does not hold as they were
// (TitleCharName) are added to LeftOut (when given) as StripForbiddenTitleChars adds them.
std::string ScreenSaverTitleFromName(const std::string& Name, std::string* LeftOut = nullptr);
// The critical entry of a build whose title is refused: for a title that holds a character a
// title may not hold, the title and that character (its first one); else (an empty title, "." or
// "..") the sentence that the title is not valid.
std::string InvalidScreenSaverTitleText(const std::string& Title);

// ---- folders

// The folder of the running program's file (full length, with "/"); tests put another one in
// place with SetScreenSaverProgramFolder (an empty value restores the real one).
std::string ScreenSaverProgramFolder();
void SetScreenSaverProgramFolder(const std::string& Folder);
// The program folder when the program file "quillborne" lies in it; else empty.
std::string GetProductFolder();
// The user's data folder of the program (created with CreateIt; a failure is ignored).
std::string GetUserDataFolder(bool CreateIt);
// GetUserDataFolder + "ScreenSavers/": every local screen saver lives here.
std::string GetScreenSaversFolder();

class TScreenSaverWizard;

// The message when FileName could not be entered into xscreensaver: with the settings file and
// the system's reason when Errno (platform::InstallScreenSaver's) names one.
std::string CannotEnterSaverText(const std::string& FileName, int Errno);
// Writes the wizard's settings under its title and enters FileName into xscreensaver.
void InstallScreenSaver(TScreenSaverWizard& W, const std::string& FileName);
// Sets a distributable saver up on this computer as a local one is: a link of the title's name
// in GetScreenSaversFolder (replacing a local saver of that title) points to FileName, and the
// link is entered into xscreensaver (an entry naming FileName itself goes). So the organise list
// shows it and removes it, and one title has one entry.
void InstallDistributableScreenSaver(TScreenSaverWizard& W, const std::string& FileName);

// ---- wizard and engines

class TScreenSaverWizard : public TObject {
  QB_CLASS(TScreenSaverWizard, TObject)
 public:
  TScreenSaverWizard(ITree* ARenderData, IProgress* AProgress, IErrorCounter* AErrorCounter);
  ~TScreenSaverWizard() override;

  // Stores the tree; a slideshow gives its standard duration to PictureDuration.
  void SetRenderData(ITree* Value);
  // The display time the user chose: PictureDuration and the slideshow's standard duration, so
  // that it is saved with the show and comes back with it. A changed standard duration marks the
  // show changed.
  void SetPictureDuration(int32_t Milliseconds);
  ITree* RenderData() const noexcept { return FRenderData.get(); }
  IErrorCounter* ErrorCounter() const noexcept { return FErrorCounter.get(); }
  IProgress* Progress() const noexcept { return FProgress.get(); }
  TScreenSaverWizardProperties& Properties() const noexcept { return *FProperties; }

  // Runs the engine of Properties().BuilderEngine (nothing for another value). A build without
  // critical errors records which show made the saver files it wrote and, for a saved show, the
  // title it was built with (ReadShowScreenSaverTitle gives it back when the show is opened again).
  void BuildScreenSaver();

  // What identifies the show being built: its file's full path, or for a show never saved a
  // mark of its own that no other show has.
  std::string ShowIdentity() const;
  // The files a build with the current settings writes or replaces: the local saver, or the
  // distributable saver and its ZIP archive.
  std::vector<std::string> BuildTargets() const;
  // The first of BuildTargets that exists and was made from another show (or from a show the
  // program knows nothing of): a build would replace another show's saver. Empty when none.
  std::string OtherShowsSaver() const;

  void AddError(const std::string& Text, int32_t Code, TErrorType Kind);
  bool HasCriticalErrors();
  // The file the last build made (the saver, or its ZIP archive); empty when it made none. The
  // summary names it, also where no hint does (a first build).
  const std::string& BuiltFile() const noexcept { return FBuiltFile; }
  void SetBuiltFile(const std::string& Value) { FBuiltFile = Value; }
  // What the name that proposed the title held and the title does not (the characters' names,
  // joined by ", "); empty for a title the user typed, and for one proposed whole. The settings
  // page says it as it says what typing left out.
  const std::string& TitleLeftOut() const noexcept { return FTitleLeftOut; }
  void SetTitleLeftOut(const std::string& Value) { FTitleLeftOut = Value; }

 private:
  std::string FBuiltFile;
  std::string FTitleLeftOut;
  Owned<TScreenSaverWizardProperties> FProperties;
  Ref<ITree> FRenderData;
  Ref<IErrorCounter> FErrorCounter;
  Ref<IProgress> FProgress;
  std::string FUnsavedIdentity;  // the mark of the never-saved show in RenderData
};

class TScreenSaverBaseEngine : public TObject {
  QB_CLASS(TScreenSaverBaseEngine, TObject)
 public:
  // Companion libraries a saver needs beside it. The saver links the system's shared
  // libraries, so the wizard sets both empty and empty names are skipped.
  std::string FMODDLLName;
  std::string D3DX9DLLName;
  virtual void Execute(TScreenSaverWizard& W);
};

class TScreenSaverLocalEngine : public TScreenSaverBaseEngine {
  QB_CLASS(TScreenSaverLocalEngine, TScreenSaverBaseEngine)
 public:
  void Execute(TScreenSaverWizard& W) override;

 private:
  void DoExecute(TScreenSaverWizard& W);
  void CopyLibrary(const std::string& Folder, const std::string& Name, TScreenSaverWizard& W);
};

class TScreenSaverDistributableEngine : public TScreenSaverBaseEngine {
  QB_CLASS(TScreenSaverDistributableEngine, TScreenSaverBaseEngine)
 public:
  void Execute(TScreenSaverWizard& W) override;
  // Hands the file to the mail program as the one attachment.
  void SendScreenSaverMail(TScreenSaverWizard& W, const std::string& FileName);

 private:
  Ref<ISingleProgress> FZipArchiveProgress;
};

}  // namespace qb
