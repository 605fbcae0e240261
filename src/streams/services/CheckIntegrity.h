#pragma once
// Checks of output targets the user typed (drive, folder, file name). Each finding is a
// numbered return code with a German message in which "<<DRIVE>>", "<<PATH>>" and
// "<<FILENAME>>" stand for the values checked; findings go to an error counter or, without
// one, to a message box. In interactive mode some findings are resolved by asking the user
// (create the missing folder, continue into a non-empty folder, overwrite the file).
//
// On this system the "drive" of a path is the mount point of the file system that holds it
// (of the nearest existing folder on the way); free space comes from statvfs and write access
// from faccessat with the effective ids. The codes keep their meaning:
//   100 empty drive name; 101 a drive name that is no absolute path (a Windows drive letter
//   among them); 102 a drive that does not exist or whose file system cannot be queried;
//   103 a file system mounted read-only; 203 a folder the user may not write into;
//   401 less free space (available to the user) than FMinFreeSpace.
// A network name ("\\server\share" or "//server/share") is not checked for drive, illegal
// parts or name, and counts as writable.
#include <cstdint>
#include <functional>
#include <string>

#include "core/InterfaceFactory.h"
#include "core/StringLists.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/NotifyHintIntf.h"

namespace qb {

QB_RESOURCESTRING(SCheckIntegrityOK, "Integritätsprüfung in Ordnung")
QB_RESOURCESTRING(SCheckDriveEmpty, "Laufwerksname ist leer!")
QB_RESOURCESTRING(SCheckDriveInvalid, "Laufwerksname \"<<DRIVE>>\" ist falsch!")
QB_RESOURCESTRING(SCheckDriveNotReady,
                  "In Laufwerk \"<<DRIVE>>\" ist kein Datenträger eingelegt oder existiert nicht!")
QB_RESOURCESTRING(SCheckDriveReadOnly, "Laufwerk \"<<DRIVE>>\" ist schreibgeschützt!")
QB_RESOURCESTRING(SCheckDirEmpty, "Verzeichnisname ist leer!")
QB_RESOURCESTRING(SCheckDirIllegal, "Verzeichnisname \"<<PATH>>\" ist ungültig oder unerwünscht!")
QB_RESOURCESTRING(SCheckDirInvalid, "Verzeichnisname \"<<PATH>>\" ist falsch oder zu lang!")
QB_RESOURCESTRING(SCheckDirReadOnly,
                  "Verzeichnis \"<<PATH>>\" ist schreibgeschützt oder Benutzer hat kein Schreibrecht!")
QB_RESOURCESTRING(SCheckDirNotEmpty, "Verzeichnis \"<<PATH>>\" ist nicht leer!")
QB_RESOURCESTRING(SCheckDirNotFound, "Verzeichnis \"<<PATH>>\" nicht gefunden")
QB_RESOURCESTRING(SCheckFileEmpty, "Dateiname ist leer!")
QB_RESOURCESTRING(SCheckFileNoExt, "Dateiname \"<<PATH>><<FILENAME>>\" enthält keine Dateiendung!")
QB_RESOURCESTRING(SCheckFileWrongExt, "Dateiname \"<<PATH>><<FILENAME>>\" enthält die falsche Dateiendung!")
QB_RESOURCESTRING(SCheckFileNotExists, "Datei \"<<PATH>><<FILENAME>>\" existiert nicht!")
QB_RESOURCESTRING(SCheckFileExists, "Datei \"<<PATH>><<FILENAME>>\" existiert bereits!")
QB_RESOURCESTRING(SCheckFileInvalid, "Dateiname \"<<PATH>><<FILENAME>>\" ist falsch oder zu lang!")
QB_RESOURCESTRING(SCheckFileReadOnly, "Datei \"<<PATH>><<FILENAME>>\" ist schreibgeschütz!")
QB_RESOURCESTRING(SCheckDriveSpace, "Laufwerk \"<<DRIVE>>\" enthält nicht genügend freien Speicherplatz!")
QB_RESOURCESTRING(SAskDirNotEmpty,
                  "Verzeichnis \"<<PATH>>\" ist nicht leer. Dateien könnten evtl. überschrieben werden. Möchten Sie "
                  "trotzdem fortfahren?")
QB_RESOURCESTRING(SAskDirCreate, "Verzeichnis \"<<PATH>>\" nicht gefunden. Möchten Sie es jetzt anlegen?")
QB_RESOURCESTRING(SAskFileOverwrite,
                  "Datei \"<<PATH>><<FILENAME>>\" existiert bereits. Möchten Sie die Datei überschreiben?")
QB_RESOURCESTRING(SCheckWarningTitle, "Warnung")

enum TCheckIntegrityWorkMode : uint8_t { wmSilent = 0, wmInteractive = 1, wmAutomatic = 2 };

// Return codes.
inline constexpr int32_t CI_OK = 0;
inline constexpr int32_t CI_DRIVE_EMPTY = 100;
inline constexpr int32_t CI_DRIVE_INVALID = 101;
inline constexpr int32_t CI_DRIVE_NOT_READY = 102;
inline constexpr int32_t CI_DRIVE_READONLY = 103;
inline constexpr int32_t CI_DIR_EMPTY = 200;
inline constexpr int32_t CI_DIR_ILLEGAL = 201;
inline constexpr int32_t CI_DIR_INVALID = 202;
inline constexpr int32_t CI_DIR_READONLY = 203;
inline constexpr int32_t CI_DIR_NOT_EMPTY = 204;
inline constexpr int32_t CI_DIR_NOT_FOUND = 205;
inline constexpr int32_t CI_FILE_EMPTY = 300;
inline constexpr int32_t CI_FILE_NO_EXT = 301;
inline constexpr int32_t CI_FILE_WRONG_EXT = 302;
inline constexpr int32_t CI_FILE_NOT_EXISTS = 303;
inline constexpr int32_t CI_FILE_EXISTS = 304;
inline constexpr int32_t CI_FILE_INVALID = 305;
inline constexpr int32_t CI_FILE_READONLY = 306;
inline constexpr int32_t CI_DRIVE_SPACE = 401;

// The message box and the Yes/No question of the user interface. Without them a message is
// only logged and a question is answered No.
using TCheckIntegrityMessageEvent = std::function<void(const std::string& Msg)>;
using TCheckIntegrityConfirmEvent = std::function<bool(const std::string& Question)>;
// Free bytes available to the user on the file system of Drive; false when they cannot be read.
using TGetFreeSpaceEvent = std::function<bool(const std::string& Drive, uint64_t& FreeBytes)>;

class TCheckIntegrity : public TObject {
  QB_CLASS(TCheckIntegrity, TObject)
 public:
  TCheckIntegrity();

  // The mount point of the trimmed value when it names an existing folder, else the trimmed
  // value.
  void SetDrive(const std::string& Value);
  const std::string& GetDrive() const noexcept { return FDrive; }
  // The trimmed value.
  void SetPath(const std::string& Value);
  const std::string& GetPath() const noexcept { return FPath; }
  // Also sets the extension (without its dot).
  void SetFileName(const std::string& Value);
  const std::string& GetFileName() const noexcept { return FFileName; }
  const std::string& GetFileExt() const noexcept { return FFileExt; }
  void SetErrorCounter(IErrorCounter* Value) { FErrorCounter = Ref<IErrorCounter>(Value); }
  Ref<IErrorCounter> GetErrorCounter() const { return FErrorCounter; }

  bool AddAllowedExtension(const std::string& Extension);
  bool AddIllegalPath(const std::string& Path);
  bool ClearAllowedExtension();
  bool ClearIllegalPath();

  // Every check answers true when, after ErrorHandling, the code is 0. DirectCall: the check
  // is the caller's entry point and starts with code 0.
  bool CheckDriveName(const std::string& sDrive, bool DirectCall, bool CheckWriteable);
  bool CheckVolume(const std::string& sDrive, bool DirectCall);
  bool CheckDirectoryName(const std::string& Dir, bool DirectCall);
  bool CheckFileName(const std::string& FullFileName, bool DirectCall);

  int32_t GetRetCode() const noexcept { return FRetCode; }
  // The code's message with the placeholders replaced; empty for unknown codes.
  std::string GetRetCodeText(int32_t RetCode) const;
  // Resolves the current finding where the work mode allows; true when the code is then 0.
  bool ErrorHandling();
  // In interactive mode the Yes/No question (true for Yes); otherwise true without asking.
  bool AskMessageDlg(const std::string& Msg);
  // To the error counter (code 0), else to the message box.
  void AddError(const std::string& Msg, TErrorType ErrorType);

  // The drive of a path: the mount point of its nearest existing folder for an absolute path,
  // the drive prefix ("C:") of a Windows-form name, else empty.
  static std::string ExtractDrive(const std::string& Path);
  static bool IsNetworkPath(const std::string& Path);
  // Network paths count as writable; otherwise the effective user must have write access.
  static bool IsWriteable(const std::string& Path);

  bool FCheckDirectoryIfEmpty = true;
  bool FCheckEmptyDir = true;
  bool FCheckExtention = true;
  bool FCheckFileExists = false;
  bool FCheckFileNotExists = false;
  bool FCheckReadOnly = true;
  bool FCreateDirectoryIfNotExists = true;
  bool FDebugInfo = false;
  Ref<IErrorCounter> FErrorCounter;
  std::string FDrive;
  std::string FPath;
  std::string FFileName;
  std::string FFileExt;
  double FMinFreeSpace = 500000;
  int32_t FRetCode = 0;
  TCheckIntegrityWorkMode FWorkMode = wmSilent;
  Owned<TStringList> ItemsAllowedExtension;
  Owned<TStringList> ItemsIllegalPath;

  TCheckIntegrityMessageEvent OnShowMessage;
  TCheckIntegrityConfirmEvent OnConfirm;
  // Replaces the statvfs query (tests, special targets).
  TGetFreeSpaceEvent OnGetFreeSpace;

 protected:
  // Stores the code and reports it with its kind (0 and unknown codes are not reported).
  void SetRetCode(int32_t Code);
  bool GetFreeSpace(const std::string& Drive, uint64_t& FreeBytes);
  // Every "<<DRIVE>>", "<<PATH>>" and "<<FILENAME>>" (case ignored) replaced by the values.
  std::string ReplacePlaceholders(const std::string& Text) const;
};

// The checks bound to input controls: the value is read from a control and written back
// through events, and a failed check shows a warning at the control. Controls are opaque here.
using TCheckControl = void*;
using TGetValueByControlEvent = std::function<void(TCheckControl Control, std::string& Value)>;
using TSetValueByControlEvent = std::function<void(TCheckControl Control, const std::string& Value)>;
// The screen position of a control's top-left corner (given by the user interface).
using TControlScreenOriginEvent = std::function<TScreenPoint(TCheckControl Control)>;

class TCheckIntegrityCtrl : public TCheckIntegrity {
  QB_CLASS(TCheckIntegrityCtrl, TCheckIntegrity)
 public:
  // Free-space limit 1000000, interactive mode, a new error counter of the interface factory.
  TCheckIntegrityCtrl();

  bool CheckVolume(TCheckControl WinControl, std::string& sDrive);
  bool CheckDriveName(TCheckControl WinControl, std::string& sDrive);
  bool CheckDirectoryName(TCheckControl WinControl, std::string& sDir);
  // A name without extension is completed with "." and sExpectedExtension (when given) and
  // accepted without a warning.
  bool CheckFileName(TCheckControl WinControl, std::string& sFullFileName, const std::string& sExpectedExtension);
  bool CheckIntegrity_Dir(TCheckControl pWinControl);
  bool CheckIntegrity_FileName(TCheckControl pWinControl, bool bCheckFileExists, const std::string& sExpectedExtension);

  void SetOnGetValueByControl(TGetValueByControlEvent Value) { FOnGetValueByControl = std::move(Value); }
  void SetOnSetValueByControl(TSetValueByControlEvent Value) { FOnSetValueByControl = std::move(Value); }

  // With a control: a balloon hint of the interface factory pointing at the control; without
  // one: the message box with "[title] message".
  void ShowWarning(TCheckControl Control, const std::string& Title, const std::string& Msg);

  TGetValueByControlEvent FOnGetValueByControl;
  TSetValueByControlEvent FOnSetValueByControl;
  TControlScreenOriginEvent OnControlScreenOrigin;
};

}  // namespace qb
