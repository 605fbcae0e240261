#pragma once
// The slideshow collector: gathers a slideshow and everything it refers to (media, files named
// by its settings, fonts) into one folder with a rewritten copy of the document, optionally
// with the player and its starter, with protected media in one container, or packed into a ZIP
// archive. Its copying engine copies each file under a name that does not clash (or appends it
// to the container) and points the referring object to the new place, logging each move.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "saverbuild/FileEncrypter.h"
#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/StringLists.h"
#include "core/Units.h"
#include "document/SlideShow.h"
#include "streams/chunked/Font.h"
#include "streams/files/Filenames.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(SCDCannotCreateDir, "Das Verzeichnis \"%s\" kann nicht erstellt werden.")
QB_RESOURCESTRING(SCDCannotDeleteDir, "Das Verzeichnis \"%s\" kann nicht gelöscht werden.")
QB_RESOURCESTRING(SCDCannotCopy, "Die Datei \"%s\" konnte nicht nach \"%s\" kopiert werden.")
QB_RESOURCESTRING(SCDFileNotFound, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SCDNotRegularFile, "Die Datei \"%s\" wird nicht gelesen: %s")
QB_RESOURCESTRING(SCDFileEmpty, "Die Datei \"%s\" ist leer; sie wird mitgenommen, zeigt aber nichts und spielt nichts ab.")
QB_RESOURCESTRING(SCDNotAPicture,
                  "Die Datei \"%s\" ist kein Bild, das dieses Programm lesen kann; an ihrer Stelle erscheint nur ein "
                  "Platzhalter.")
QB_RESOURCESTRING(SCDCannotCreateFile, "Die Datei \"%s\" kann nicht erstellt werden.")
QB_RESOURCESTRING(SCDCannotSave, "Die Datei \"%s\" kann nicht gespeichert werden.")
QB_RESOURCESTRING(SCDNoPlayer, "Der in der Fennick verwendete Player steht nicht zur Verfügung.")
QB_RESOURCESTRING(SCDNoFontFile, "Der Dateiname zur Schriftart \"%s\" kann nicht ermittelt werden.")
QB_RESOURCESTRING(SCDCancelled, "Vorgang vom Benutzer abgebrochen.")
QB_RESOURCESTRING(SCDNewSlideShow, "Neue Fennick")
QB_RESOURCESTRING(SCDPrepare, "Bereite Fennick vor:")
QB_RESOURCESTRING(SCDBurnTitle, "Erstelle Fennick-CD:")
QB_RESOURCESTRING(SCDStepCopyFiles, "Kopiere Fennick-Dateien")
QB_RESOURCESTRING(SCDStepCopyFonts, "Kopiere Schriftarten")
QB_RESOURCESTRING(SCDStepCopySettings, "Kopiere Einstellungen")
QB_RESOURCESTRING(SCDStepSlideShow, "Fennick")
QB_RESOURCESTRING(SCDStepCopyPlayer, "Kopiere Fennick-Player")
QB_RESOURCESTRING(SCDStepAutorun, "Erstelle Autorun")
QB_RESOURCESTRING(SCDStepZIP, "Erstelle ZIP-Archiv")
QB_RESOURCESTRING(SCDStepCleanUp, "Räume auf")
QB_RESOURCESTRING(SCDStepBurn, "Brenne CD/DVD")
QB_RESOURCESTRING(SCDCopy, "Kopiere")
QB_RESOURCESTRING(SCDZIPArchive, "ZIP-Archiv")
QB_RESOURCESTRING(SCDZIPCurrentFile, "aktuelle Datei")
QB_RESOURCESTRING(SCDSettingsCategory, "Grundeinstellungen")

// Adds a warning to Errors for each picture file of the show's active objects that shows only a
// placeholder: not there, empty, or no picture this program reads (named as one); and for each
// media file of any kind that is no regular file (a FIFO, socket or device, never read). The
// collector finds these itself as it copies; the build of a local saver, which copies nothing,
// asks here.
void ReportUnreadablePictures(TSlideShow& Show, IErrorCounter* Errors);

// Error codes of the collector's entries.
inline constexpr int32_t CDERR_CANNOT_CREATE_FILE = 102;
inline constexpr int32_t CDERR_CANNOT_COPY = 108;
inline constexpr int32_t CDERR_CANNOT_CREATE_DIR = 202;
inline constexpr int32_t CDERR_CANNOT_DELETE_DIR = 204;
inline constexpr int32_t CDERR_CANNOT_SAVE = 1001;

// Subfolders of the collected folder.
inline constexpr const char* CD_SLIDESHOW_DIR = "Fennick/";
inline constexpr const char* CD_MEDIA_DIR = "Fennick/Fonts/";
inline constexpr const char* CD_PLAYER_DIR = "Player/";

enum TCDWizardTask : uint8_t { cdwtSingleSlideShowBurnCD, cdwtSingleSlideShowPrepareCD, cdwtCopyShow };

class TCDWizardProperties : public TProperties {
  QB_CLASS(TCDWizardProperties, TProperties)
 public:
  TCDWizardProperties() = default;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // ConvertToISOFilenames is read only when the sub-chunk holds bytes after CopyLanguageFiles.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  std::string CDTitle;
  TCDWizardTask Task = cdwtSingleSlideShowPrepareCD;
  std::string SaveDir;
  bool OnlyCreateISO = false;
  std::string ISOFilename;
  bool CopyFonts = false;
  std::string BaseDir;
  TEncryptFiles EncryptFiles = efNone;
  bool ZIPFiles = false;
  std::string ZIPFilename;
  bool CopyPlayer = true;
  bool CopyLanguageFiles = true;
  bool ConvertToISOFilenames = true;
};

namespace build {

// A media file already put into the container during one slideshow.
class TFilenameListItem : public TObject {
  QB_CLASS(TFilenameListItem, TObject)
 public:
  std::string Filename;
  int64_t Position = 0;
  std::string NewFilename;  // the reference text that replaced it
};

// The files put into the container, so that a file used by several objects is stored once.
class TFilenameList : public TObject {
  QB_CLASS(TFilenameList, TObject)
 public:
  // Null when IsInList finds the file; else a new item of that name.
  TFilenameListItem* AddFilename(const std::string& Filename);
  // The first item whose name equals Filename without regard to case and whose file exists.
  TFilenameListItem* IsInList(const std::string& Filename);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }

 private:
  std::vector<Owned<TFilenameListItem>> FItems;
};

}  // namespace build

struct ICDWizard : IInterface {
  QB_INTERFACE(ICDWizard, IInterface, "{6E1C7B52-93A4-4E0F-8C1D-2B7F5A9E3C61}")
  virtual void SetProgress(IProgress* Value) = 0;
  virtual void SetErrorCounter(IErrorCounter* Value) = 0;
  virtual void SetTask(TCDWizardTask Value) = 0;
  virtual void SetCopyPlayer(bool Value) = 0;
  virtual void SetCopyLanguageFiles(bool Value) = 0;
  virtual void SetSaveDir(const std::string& Value) = 0;
  // Taken when the tree is a slideshow; anything else clears the slideshow.
  virtual void SetSlideShow(ITree* Value) = 0;
  virtual void SetSlideShowFilename(const std::string& Value) = 0;
  virtual void DoCDWizard() = 0;
  virtual void SetSlideShows(IInterfaceList<>* Value) = 0;
  // For a save folder that is a private staging folder, only read and then removed (the
  // screen-saver build packs it): media files become hard links to their sources instead of
  // copies where the file system allows it, symbolic links to them where the folder is on another
  // file system. Nothing written into the folder reaches a source: an existing target is unlinked
  // before it is replaced.
  virtual void SetLinkFiles(bool Value) = 0;
};
// The same operations under the collector's second identity.
struct ICDWizard2 : ICDWizard {
  QB_INTERFACE(ICDWizard2, ICDWizard, "{CDA583D9-8DCA-4CCE-BA71-8FF2F712DDBD}")
};

// The collector's settings, one getter and one setter each.
struct ICDWizardProperties : IInterface {
  QB_INTERFACE(ICDWizardProperties, IInterface, "{8B27E4A1-5C3D-4F6E-9A0B-D1C2E3F4A5B6}")
  virtual std::string GetCDTitle() = 0;
  virtual void SetCDTitle(const std::string& Value) = 0;
  virtual TCDWizardTask GetTask() = 0;
  virtual void SetTask(TCDWizardTask Value) = 0;
  virtual std::string GetSaveDir() = 0;
  virtual void SetSaveDir(const std::string& Value) = 0;
  virtual bool GetOnlyCreateISO() = 0;
  virtual void SetOnlyCreateISO(bool Value) = 0;
  virtual std::string GetISOFilename() = 0;
  virtual void SetISOFilename(const std::string& Value) = 0;
  virtual bool GetCopyFonts() = 0;
  virtual void SetCopyFonts(bool Value) = 0;
  virtual std::string GetBaseDir() = 0;
  virtual void SetBaseDir(const std::string& Value) = 0;
  virtual TEncryptFiles GetEncryptFiles() = 0;
  virtual void SetEncryptFiles(TEncryptFiles Value) = 0;
  virtual bool GetZIPFiles() = 0;
  virtual void SetZIPFiles(bool Value) = 0;
  virtual std::string GetZIPFilename() = 0;
  virtual void SetZIPFilename(const std::string& Value) = 0;
  virtual bool GetCopyPlayer() = 0;
  virtual void SetCopyPlayer(bool Value) = 0;
  virtual bool GetCopyLanguageFiles() = 0;
  virtual void SetCopyLanguageFiles(bool Value) = 0;
  virtual bool GetConvertToISOFilenames() = 0;
  virtual void SetConvertToISOFilenames(bool Value) = 0;
};

struct IFileRelocationLog : IInterface {
  QB_INTERFACE(IFileRelocationLog, IInterface, "{3F9A0D6C-2B1E-4C7A-A5D8-7E6B1F2C9D04}")
  virtual Ref<IStringList> GetFileRelocationLog() = 0;
};

// Seams to layers that register themselves later.
// The font of a text object: its name and style, false for an object without a font of its own.
using TCollectorTextFontQuery = std::function<bool(TSlideShowObject* Obj, std::string& FontName, TFontStyles& Style)>;
void SetCollectorTextFontQuery(TCollectorTextFontQuery Query);
// An instance of the player class named in the slideshow's settings, as the files it consists
// of (its main program file first); null when there is none.
using TCollectorPlayerQuery = std::function<Ref<IFilename>(TSlideShow& SlideShow)>;
void SetCollectorPlayerQuery(TCollectorPlayerQuery Query);

class TCDWizard : public Implements<TSwitchableReference, ICDWizard2, ICDWizardProperties, IFileRelocationLog> {
  QB_CLASS(TCDWizard, TSwitchableReference)
 public:
  TCDWizard();
  ~TCDWizard() override;

  // ICDWizard
  void SetProgress(IProgress* Value) override { FProgress = Ref<IProgress>(Value); }
  void SetErrorCounter(IErrorCounter* Value) override { FErrorCounter = Ref<IErrorCounter>(Value); }
  void SetTask(TCDWizardTask Value) override { FProperties->Task = Value; }
  void SetCopyPlayer(bool Value) override { FProperties->CopyPlayer = Value; }
  void SetCopyLanguageFiles(bool Value) override { FProperties->CopyLanguageFiles = Value; }
  void SetSaveDir(const std::string& Value) override { FProperties->SaveDir = Value; }
  void SetSlideShow(ITree* Value) override;
  void SetSlideShowFilename(const std::string& Value) override;
  void DoCDWizard() override;
  void SetSlideShows(IInterfaceList<>* Value) override { FSlideShows = Ref<IInterfaceList<>>(Value); }
  void SetLinkFiles(bool Value) override { FLinkFiles = Value; }
  // ICDWizardProperties
  std::string GetCDTitle() override { return FProperties->CDTitle; }
  void SetCDTitle(const std::string& Value) override { FProperties->CDTitle = Value; }
  TCDWizardTask GetTask() override { return FProperties->Task; }
  std::string GetSaveDir() override { return FProperties->SaveDir; }
  bool GetOnlyCreateISO() override { return FProperties->OnlyCreateISO; }
  void SetOnlyCreateISO(bool Value) override { FProperties->OnlyCreateISO = Value; }
  std::string GetISOFilename() override { return FProperties->ISOFilename; }
  void SetISOFilename(const std::string& Value) override { FProperties->ISOFilename = Value; }
  bool GetCopyFonts() override { return FProperties->CopyFonts; }
  void SetCopyFonts(bool Value) override { FProperties->CopyFonts = Value; }
  std::string GetBaseDir() override { return FProperties->BaseDir; }
  void SetBaseDir(const std::string& Value) override { FProperties->BaseDir = Value; }
  TEncryptFiles GetEncryptFiles() override { return FProperties->EncryptFiles; }
  void SetEncryptFiles(TEncryptFiles Value) override { FProperties->EncryptFiles = Value; }
  bool GetZIPFiles() override { return FProperties->ZIPFiles; }
  void SetZIPFiles(bool Value) override { FProperties->ZIPFiles = Value; }
  std::string GetZIPFilename() override { return FProperties->ZIPFilename; }
  void SetZIPFilename(const std::string& Value) override { FProperties->ZIPFilename = Value; }
  bool GetCopyPlayer() override { return FProperties->CopyPlayer; }
  bool GetCopyLanguageFiles() override { return FProperties->CopyLanguageFiles; }
  bool GetConvertToISOFilenames() override { return FProperties->ConvertToISOFilenames; }
  void SetConvertToISOFilenames(bool Value) override { FProperties->ConvertToISOFilenames = Value; }
  // IFileRelocationLog
  Ref<IStringList> GetFileRelocationLog() override { return FFileRelocationLog; }

  TCDWizardProperties* Properties() const noexcept { return FProperties.get(); }
  // Replaces the settings by a clone of Value.
  void SetProperties(TCDWizardProperties* Value);
  // The settings become a clone of the registered program-wide object (defaults without one).
  void GetDefaultProperties();
  IErrorCounter* ErrorCounter() const noexcept { return FErrorCounter.get(); }
  TSlideShow* SlideShow() const noexcept { return FSlideShow; }
  void SetSlideShowObject(TSlideShow* Value) { FSlideShow = Value; }
  const std::string& SlideShowFilename() const noexcept { return FSlideShowFilename; }
  // Adds the critical entry "Vorgang vom Benutzer abgebrochen.", so every later stage stops.
  void Cancel();

  // Where the starter ("Data/start.exe") and the language files are found: the program's
  // folder unless set.
  std::string ProgramFolder;

  // ---- steps of a sequence (overridable)
  virtual void CopySlideShowFiles(TSlideShow& S);
  virtual void CopySettingsFiles(TSlideShow& S);
  virtual void CopyPlayerFiles(TSlideShow& S, bool WithAutorun);
  virtual void WriteAutorun(const std::string& OpenFile, const std::string& Parameter, std::string IconFile,
                            int32_t IconIndex);
  virtual void CopyStarter();
  virtual void CopyFontFiles(TSlideShow& S);
  virtual void Burn(TSlideShow& S);
  virtual void SaveSlideShow(TSlideShow& S);
  virtual void CreateZIPArchive(const std::string& SourceDir, const std::string& ArchiveFile);

  // ---- the copying engine
  virtual void CopyFiles(IFilename* Obj, bool ShowProgress, const std::string& SubFolder,
                         std::string RelocationBase, bool CheckIdentical, bool Overwrite, bool FailuresCritical);
  virtual void CopyFilesProtected(IEncryptableFilename* Obj, bool ShowProgress, const std::string& SubFolder,
                                  std::string RelocationBase, bool CheckIdentical, bool Overwrite,
                                  bool FailuresCritical);
  virtual bool ForceFolder(const std::string& Folder, bool Critical);
  virtual bool ForceSaveDirFolder(const std::string& SubFolder);
  void GetTargetFilename(const std::string& Source, const std::string& SubFolder, std::string& Target,
                         bool& Identical, bool CheckIdentical, bool Overwrite);
  void LogRelocation(const std::string& OldName, const std::string& NewName);
  static bool CopyFileOverReadOnly(const std::string& Source, const std::string& Target);
  // CopyFileOverReadOnly, or a hard link to Source when linking is on and possible.
  bool PlaceFile(const std::string& Source, const std::string& Target);
  // Empties Dir (it stays); with linking on without changing any file's mode.
  bool DeleteStagedFiles(const std::string& Dir);

 private:
  bool Critical() { return FErrorCounter && FErrorCounter->HasCriticalErrors(); }
  void AddError(const std::string& Text, int32_t Code, TErrorType Kind) {
    if (FErrorCounter) FErrorCounter->AddError(Text, Code, Kind);
  }
  Ref<ISingleProgress> AddLevel(int32_t Min, int32_t Max, const std::string& Title);
  void RemoveLevel(Ref<ISingleProgress>& Level);
  void CollectSlideShow(TSlideShow& S, bool First);
  void PrepareSlideShow(TSlideShow& S, bool First);
  void BurnSlideShow(TSlideShow& S);
  void SetupProtection(TSlideShow& S);
  void CleanUp(Ref<ISingleProgress>& Level);
  void CopyPlayerLanguageFiles(IStringList* Files);
  void FreeProtection();

  Owned<TCDWizardProperties> FProperties;
  Ref<IErrorCounter> FErrorCounter;
  Ref<IProgress> FProgress;
  TSlideShow* FSlideShow = nullptr;
  Ref<IInterfaceList<>> FSlideShows;
  Ref<IStringList> FFileRelocationLog;
  std::string FSlideShowFilename;
  Owned<TFileEncrypter> FEncrypter;
  Owned<build::TFilenameList> FFilenames;
  bool FLinkFiles = false;
};

// Makes a new collector (class defaults, interface mode) for every request of ICDWizard.
class TCDWizardCreator : public TICreatorImplement {
  QB_CLASS(TCDWizardCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Registers the collector's settings in the program properties ("Grundeinstellungen") and the
// creator of ICDWizard, both from the after-initialization queue.
extern Unit CDWizardUnit;

}  // namespace qb
