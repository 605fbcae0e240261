/*
 * Validates an output drive, folder or file name and turns each problem into a numbered code. A
 * file name check runs the folder check, which in turn runs the drive check, while the volume
 * check adds free space to the drive check. They share FRetCode: SetRetCode stores and reports a
 * finding, and ErrorHandling may then set it back to 0 by creating a folder or getting consent.
 * The checked values must be stored before SetRetCode runs, because the message text is built from
 * them at that moment. The control-bound class starts these checks with code 0 and shows a warning
 * when the answer is false.
 */
#include "streams/services/CheckIntegrity.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAttributeHelpers.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/Filenames.h"

namespace qb {

namespace {

// Cuts spaces and control characters at both ends. The unsigned cast matters: with a signed char,
// UTF-8 bytes from 0x80 up would be negative and be trimmed too. Blank input gives an empty
// string.
std::string TrimText(const std::string& S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

// Replaces every occurrence of Pattern (ASCII case ignored) by Value.
std::string ReplaceIgnoringCase(const std::string& S, const std::string& Pattern, const std::string& Value) {
  // The upper-case copies serve only the search. ASCII folding keeps the length, so a position in
  // us is also valid in S, from which the output is copied. Pattern must not be empty, or pos
  // would never advance.
  const std::string us = platform::UpperCaseAscii(S), up = platform::UpperCaseAscii(Pattern);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const auto hit = us.find(up, pos);
    if (hit == std::string::npos) break;
    out.append(S, pos, hit - pos);
    out += Value;
    // Continues behind the match in the source text, so an inserted Value is not searched again in
    // this pass.
    pos = hit + up.size();
  }
  out.append(S, pos, std::string::npos);
  return out;
}

bool StatPath(const std::string& P, struct stat& st) { return !P.empty() && ::stat(P.c_str(), &st) == 0; }

// Takes what follows the last dot: "a.tar.gz" gives "gz". Both "name" and "name." give an empty
// string, so CheckFileName treats them alike.
std::string ExtWithoutDot(const std::string& FileName) {
  const auto dot = FileName.rfind('.');
  return dot == std::string::npos ? std::string() : FileName.substr(dot + 1);
}

bool HasWindowsDrive(const std::string& P) {
  return P.size() >= 2 && P[1] == ':' && ((P[0] >= 'A' && P[0] <= 'Z') || (P[0] >= 'a' && P[0] <= 'z'));
}

// The mount point of the file system holding the nearest existing folder of an absolute path.
std::string MountPointOf(const std::string& AbsPath) {
  // Normalising removes "." and ".." by text alone, so it also works for folders that do not exist
  // yet. The loop below then climbs until something on the path exists.
  std::filesystem::path p = std::filesystem::path(AbsPath).lexically_normal();
  struct stat st{};
  while (!StatPath(p.string(), st)) {
    if (!p.has_relative_path()) return "/";
    p = p.parent_path();
  }
  // The nearest existing entry can be a plain file, in which case the climb starts at its folder.
  if (!S_ISDIR(st.st_mode)) p = p.parent_path();
  std::string cur = p.string();
  // Normalising keeps a trailing slash. Left in place, it would make the parent of "/mnt/usb/"
  // come out as "/mnt/usb" instead of "/mnt".
  if (cur.size() > 1 && cur.back() == '/') cur.pop_back();
  if (!StatPath(cur, st)) return "/";
  // Climbs while the parent lies on the same device. With a separate file system on /mnt/usb,
  // "/mnt/usb/a" moves up to "/mnt/usb" and stops there, since /mnt has another st_dev. st stays
  // valid throughout because the device number never changes before the break.
  while (cur != "/") {
    // The folder part up to the last separator ("/" for a folder directly under the root).
    const auto slash = cur.rfind('/');
    const std::string parent = cur.substr(0, slash == 0 || slash == std::string::npos ? 1 : slash);
    struct stat ps{};
    if (!StatPath(parent, ps) || ps.st_dev != st.st_dev) break;
    cur = parent;
  }
  return cur;
}

// Ties a code to its message and severity. Type etNone marks a code that is stored but not
// reported.
struct TCodeInfo {
  int32_t Code;
  const ResourceString* Text;
  TErrorType Type;
};
// A new code needs a row here: without one its text is empty and SetRetCode reports nothing.
const TCodeInfo kCodes[] = {
    {CI_OK, &SCheckIntegrityOK, etNone},
    {CI_DRIVE_EMPTY, &SCheckDriveEmpty, etCriticalError},
    {CI_DRIVE_INVALID, &SCheckDriveInvalid, etCriticalError},
    {CI_DRIVE_NOT_READY, &SCheckDriveNotReady, etCriticalError},
    {CI_DRIVE_READONLY, &SCheckDriveReadOnly, etCriticalError},
    {CI_DIR_EMPTY, &SCheckDirEmpty, etCriticalError},
    {CI_DIR_ILLEGAL, &SCheckDirIllegal, etCriticalError},
    {CI_DIR_INVALID, &SCheckDirInvalid, etCriticalError},
    {CI_DIR_READONLY, &SCheckDirReadOnly, etCriticalError},
    {CI_DIR_NOT_EMPTY, &SCheckDirNotEmpty, etWarning},
    {CI_DIR_NOT_FOUND, &SCheckDirNotFound, etWarning},
    {CI_FILE_EMPTY, &SCheckFileEmpty, etCriticalError},
    {CI_FILE_NO_EXT, &SCheckFileNoExt, etCriticalError},
    {CI_FILE_WRONG_EXT, &SCheckFileWrongExt, etCriticalError},
    {CI_FILE_NOT_EXISTS, &SCheckFileNotExists, etWarning},
    {CI_FILE_EXISTS, &SCheckFileExists, etWarning},
    {CI_FILE_INVALID, &SCheckFileInvalid, etCriticalError},
    {CI_FILE_READONLY, &SCheckFileReadOnly, etCriticalError},
    {CI_DRIVE_SPACE, &SCheckDriveSpace, etWarning},
};
const TCodeInfo* FindCode(int32_t Code) {
  for (const auto& c : kCodes)
    if (c.Code == Code) return &c;
  return nullptr;
}

}  // namespace

// ---- TCheckIntegrity ----

TCheckIntegrity::TCheckIntegrity()
    : ItemsAllowedExtension(New<TStringList>()), ItemsIllegalPath(New<TStringList>()) {}

// A missing folder or a name that is no absolute path is kept as typed, so that CheckDriveName can
// reject it and the message can show it.
void TCheckIntegrity::SetDrive(const std::string& Value) {
  const std::string t = TrimText(Value);
  FDrive = !t.empty() && t[0] == '/' && platform::DirExists(t) ? MountPointOf(t) : t;
}

void TCheckIntegrity::SetPath(const std::string& Value) { FPath = TrimText(Value); }

void TCheckIntegrity::SetFileName(const std::string& Value) {
  FFileName = Value;
  FFileExt = ExtWithoutDot(Value);
}

// Give the extension without its dot, as "csv", because CheckFileName compares it with FFileExt,
// which has none. An exception while adding is reported and answered with false.
bool TCheckIntegrity::AddAllowedExtension(const std::string& Extension) {
  try {
    ItemsAllowedExtension->Add(Extension);
    return true;
  } catch (const std::exception& e) {
    AddError(e.what(), etCriticalError);
    return false;
  }
}

// The entry is a fragment that may match anywhere in a folder name, not a complete path; see
// CheckDirectoryName.
bool TCheckIntegrity::AddIllegalPath(const std::string& Path) {
  try {
    ItemsIllegalPath->Add(Path);
    return true;
  } catch (const std::exception& e) {
    AddError(e.what(), etCriticalError);
    return false;
  }
}

bool TCheckIntegrity::ClearAllowedExtension() {
  ItemsAllowedExtension->Clear();
  return true;
}

bool TCheckIntegrity::ClearIllegalPath() {
  ItemsIllegalPath->Clear();
  return true;
}

std::string TCheckIntegrity::ReplacePlaceholders(const std::string& Text) const {
  std::string text = ReplaceIgnoringCase(Text, "<<DRIVE>>", FDrive);
  text = ReplaceIgnoringCase(text, "<<PATH>>", FPath);
  return ReplaceIgnoringCase(text, "<<FILENAME>>", FFileName);
}

std::string TCheckIntegrity::GetRetCodeText(int32_t RetCode) const {
  const TCodeInfo* info = FindCode(RetCode);
  return info ? ReplacePlaceholders(LoadResString(*info->Text)) : std::string();
}

// Overwrites any earlier code, so the last finding wins. Reporting happens at once, before
// ErrorHandling has a chance to resolve the finding.
void TCheckIntegrity::SetRetCode(int32_t Code) {
  FRetCode = Code;
  const TCodeInfo* info = FindCode(Code);
  if (!info || info->Type == etNone) return;
  AddError(GetRetCodeText(Code), info->Type);
}

void TCheckIntegrity::AddError(const std::string& Msg, TErrorType ErrorType) {
  // An error counter takes the message alone; OnShowMessage and the log are used only when there
  // is none.
  if (FErrorCounter) {
    FErrorCounter->AddError(Msg, 0, ErrorType);
    return;
  }
  if (OnShowMessage)
    OnShowMessage(Msg);
  else
    LogMessageFmt("TCheckIntegrity: %s", Msg);
}

bool TCheckIntegrity::AskMessageDlg(const std::string& Msg) {
  // Automatic mode counts as consent. In interactive mode a missing OnConfirm means No, so nothing
  // is created or overwritten without an answer.
  if (FWorkMode != wmInteractive) return true;
  return OnConfirm ? OnConfirm(Msg) : false;
}

bool TCheckIntegrity::ErrorHandling() {
  // Silent mode resolves nothing: no question is asked and no folder is created.
  if (FWorkMode == wmSilent) return FRetCode == 0;
  switch (FRetCode) {
    case CI_DIR_NOT_EMPTY:
      if (FCheckDirectoryIfEmpty && AskMessageDlg(ReplacePlaceholders(LoadResString(SAskDirNotEmpty))))
        FRetCode = 0;
      break;
    case CI_DIR_NOT_FOUND:
      if (FCreateDirectoryIfNotExists && AskMessageDlg(ReplacePlaceholders(LoadResString(SAskDirCreate)))) {
        std::error_code ec;
        std::filesystem::create_directories(FPath, ec);
        // Success is judged by the folder being there as well as by ec. If ec is clear but there
        // is no folder, the ENOTDIR text stands in for the missing error message, and the code
        // stays 205.
        if (!ec && platform::DirExists(FPath))
          FRetCode = 0;
        else
          AddError(ec ? ec.message() : std::strerror(ENOTDIR), etCriticalError);
      }
      break;
    case CI_FILE_EXISTS:
      if (AskMessageDlg(ReplacePlaceholders(LoadResString(SAskFileOverwrite)))) FRetCode = 0;
      break;
    // Other codes cannot be resolved here. Running this again after a nested check is therefore
    // harmless for the drive codes, which just give false again.
    default:
      break;
  }
  return FRetCode == 0;
}

bool TCheckIntegrity::IsNetworkPath(const std::string& Path) {
  return Path.size() >= 2 && (Path[0] == '\\' || Path[0] == '/') && (Path[1] == '\\' || Path[1] == '/');
}

bool TCheckIntegrity::IsWriteable(const std::string& Path) {
  if (IsNetworkPath(Path)) return true;
  bool granted = false;
  // Both are needed: the query itself must succeed and the right must be granted.
  return HasFileAccessRights(GENERIC_WRITE, Path, granted) && granted;
}

std::string TCheckIntegrity::ExtractDrive(const std::string& Path) {
  const std::string t = TrimText(Path);
  // "C:\data" gives "C:", which CheckDriveName then reports as 101. A relative path or a network
  // name falls through to the empty result.
  if (HasWindowsDrive(t)) return t.substr(0, 2);
  if (!t.empty() && t[0] == '/' && !IsNetworkPath(t)) return MountPointOf(t);
  return {};
}

bool TCheckIntegrity::GetFreeSpace(const std::string& Drive, uint64_t& FreeBytes) {
  if (OnGetFreeSpace) return OnGetFreeSpace(Drive, FreeBytes);
  struct statvfs vfs{};
  if (Drive.empty() || ::statvfs(Drive.c_str(), &vfs) != 0) return false;
  // f_bavail counts blocks of f_frsize bytes, so 1000 blocks of 4096 give 4096000. Widening both
  // factors first keeps the product from overflowing where the fields are narrower than 64 bits.
  FreeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

bool TCheckIntegrity::CheckDriveName(const std::string& sDrive, bool DirectCall, bool CheckWriteable) {
  if (DirectCall) FRetCode = 0;
  // Comes first so that the messages below name this drive. For an existing folder FDrive becomes
  // its mount point, so "/mnt/usb/a" is accepted and checked as "/mnt/usb".
  SetDrive(sDrive);
  if (FDrive.empty()) {
    SetRetCode(CI_DRIVE_EMPTY);
  } else if (FDrive[0] != '/' || IsNetworkPath(FDrive)) {
    SetRetCode(CI_DRIVE_INVALID);
  } else {
    struct statvfs vfs{};
    if (!platform::DirExists(TrimText(sDrive)) || ::statvfs(FDrive.c_str(), &vfs) != 0) {
      SetRetCode(CI_DRIVE_NOT_READY);
    } else if (CheckWriteable && FCheckReadOnly && (vfs.f_flag & ST_RDONLY) != 0) {
      SetRetCode(CI_DRIVE_READONLY);
    }
  }
  return ErrorHandling();
}

bool TCheckIntegrity::CheckVolume(const std::string& sDrive, bool DirectCall) {
  if (DirectCall) FRetCode = 0;
  if (CheckDriveName(sDrive, false, true)) {
    uint64_t free = 0;
    const bool known = GetFreeSpace(FDrive, free);
    // Free space that cannot be read counts as too little. Exactly FMinFreeSpace bytes is still
    // enough: with a limit of 500000, 500000 passes and 499999 gives 401.
    if (!known || FMinFreeSpace > static_cast<double>(free)) SetRetCode(CI_DRIVE_SPACE);
  }
  return ErrorHandling();
}

bool TCheckIntegrity::CheckDirectoryName(const std::string& Dir, bool DirectCall) {
  if (DirectCall) FRetCode = 0;
  SetPath(Dir);
  const bool network = IsNetworkPath(FPath);
  // The answer is not needed here, since a drive finding stays in FRetCode and reaches the final
  // ErrorHandling unless a folder finding replaces it. The read-only mount test is switched off
  // because the folder's own write access is tested below.
  if (!network) CheckDriveName(ExtractDrive(FPath), false, false);

  std::string rest = platform::UpperCaseAscii(FPath);
  if (HasWindowsDrive(rest)) rest = rest.substr(2);
  bool illegal = false;
  if (!network)
    for (int32_t i = 0; i < ItemsIllegalPath->Count() && !illegal; ++i) {
      const std::string part = platform::UpperCaseAscii(ItemsIllegalPath->Get(i));
      // A plain substring test without regard to ASCII case: the entry "temp" also rejects
      // "/data/template". Empty entries are skipped because find would match them in every path.
      illegal = !part.empty() && rest.find(part) != std::string::npos;
    }

  // The first matching finding wins. Existence is tested before write access and emptiness, which
  // only make sense for an existing folder. Emptiness is tested only on a direct call, so a file
  // may go into a folder that already holds others.
  if (FPath.empty())
    SetRetCode(CI_DIR_EMPTY);
  else if (illegal)
    SetRetCode(CI_DIR_ILLEGAL);
  else if (!network && IsValidFilename(FPath))
    SetRetCode(CI_DIR_INVALID);
  else if (!platform::DirExists(FPath))
    SetRetCode(CI_DIR_NOT_FOUND);
  else if (FCheckReadOnly && !IsWriteable(FPath))
    SetRetCode(CI_DIR_READONLY);
  else if (DirectCall && FCheckEmptyDir && !IsDirEmpty(FPath))
    SetRetCode(CI_DIR_NOT_EMPTY);
  return ErrorHandling();
}

bool TCheckIntegrity::CheckFileName(const std::string& FullFileName, bool DirectCall) {
  if (DirectCall) FRetCode = 0;
  std::string name = FullFileName;
  TrimAndUnquote(name);
  SetFileName(platform::ExtractFileName(name));
  if (FFileName.empty()) {
    SetRetCode(CI_FILE_EMPTY);
    return ErrorHandling();
  }
  // The extension is checked before the folder, because CheckDirectoryName may create a missing
  // folder, which should not happen for a name refused here.
  if (FCheckExtention) {
    if (FFileExt.empty()) {
      SetRetCode(CI_FILE_NO_EXT);
      return ErrorHandling();
    }
    // An empty list accepts every extension. Otherwise one entry must equal the extension apart
    // from ASCII case, so "csv" admits "DATA.CSV".
    if (ItemsAllowedExtension->Count() > 0) {
      const std::string ext = platform::UpperCaseAscii(FFileExt);
      bool allowed = false;
      for (int32_t i = 0; i < ItemsAllowedExtension->Count() && !allowed; ++i)
        allowed = platform::UpperCaseAscii(ItemsAllowedExtension->Get(i)) == ext;
      if (!allowed) {
        SetRetCode(CI_FILE_WRONG_EXT);
        return ErrorHandling();
      }
    }
  }
  // Stops on a code left by an earlier step when this is not a direct call; a direct call arrives
  // here with 0.
  if (!ErrorHandling()) return false;
  if (!CheckDirectoryName(platform::ExtractFilePath(name), false)) return false;

  // The two flags select which state is a finding. With both off, existing and missing files alike
  // go on to the name and read-only tests.
  const bool exists = platform::FileExistsNotDir(name);
  if (exists && FCheckFileExists) {
    SetRetCode(CI_FILE_EXISTS);
    return ErrorHandling();
  }
  if (!exists && FCheckFileNotExists) {
    SetRetCode(CI_FILE_NOT_EXISTS);
    return ErrorHandling();
  }
  if (!IsValidFilename(FFileName))
    SetRetCode(CI_FILE_INVALID);
  else if ((GetFileAttributeFlags(name) & faReadOnlyFlag) != 0)
    SetRetCode(CI_FILE_READONLY);
  return ErrorHandling();
}

// ---- TCheckIntegrityCtrl ----

TCheckIntegrityCtrl::TCheckIntegrityCtrl() {
  FMinFreeSpace = 1000000;
  FWorkMode = wmInteractive;
  // While FErrorCounter is null, AddError falls back to OnShowMessage or the log.
  FErrorCounter = TryCreateInterfaceOf<IErrorCounter>();
}

void TCheckIntegrityCtrl::ShowWarning(TCheckControl Control, const std::string& Title, const std::string& Msg) {
  if (Control) {
    if (auto hint = TryCreateInterfaceOf<INotifyHint>()) {
      hint->SetCloseButton(false);
      hint->SetArrowPosition(OnControlScreenOrigin ? OnControlScreenOrigin(Control) : TScreenPoint{});
      hint->SetTitle(Title);
      hint->SetText(Msg);
      hint->SetDuration(3000);
      hint->SetHintPosition(1);
      hint->Notify();
      return;
    }
  }
  // Also reached with a control when no hint object could be created, so the warning is not lost.
  const std::string text = Format("[%s] %s", Title, Msg);
  if (OnShowMessage)
    OnShowMessage(text);
  else
    LogMessageFmt("TCheckIntegrityCtrl: %s", text);
}

bool TCheckIntegrityCtrl::CheckVolume(TCheckControl WinControl, std::string& sDrive) {
  // The qualified name is required, since the method of the same name in this class hides the base
  // one. FRetCode still holds the unresolved finding afterwards, and the warning text is made from
  // it.
  const bool ok = TCheckIntegrity::CheckVolume(sDrive, true);
  if (!ok) ShowWarning(WinControl, LoadResString(SCheckWarningTitle), GetRetCodeText(FRetCode));
  return ok;
}

bool TCheckIntegrityCtrl::CheckDriveName(TCheckControl WinControl, std::string& sDrive) {
  const bool ok = TCheckIntegrity::CheckDriveName(sDrive, true, true);
  if (!ok) ShowWarning(WinControl, LoadResString(SCheckWarningTitle), GetRetCodeText(FRetCode));
  return ok;
}

bool TCheckIntegrityCtrl::CheckDirectoryName(TCheckControl WinControl, std::string& sDir) {
  const bool ok = TCheckIntegrity::CheckDirectoryName(sDir, true);
  if (!ok) ShowWarning(WinControl, LoadResString(SCheckWarningTitle), GetRetCodeText(FRetCode));
  return ok;
}

bool TCheckIntegrityCtrl::CheckFileName(TCheckControl WinControl, std::string& sFullFileName,
                                        const std::string& sExpectedExtension) {
  if (!sExpectedExtension.empty()) AddAllowedExtension(sExpectedExtension);
  if (TCheckIntegrity::CheckFileName(sFullFileName, true)) return true;
  if (FRetCode == CI_FILE_NO_EXT && !sExpectedExtension.empty()) {
    // Changes the caller's string, turning "report" with "csv" into "report.csv". The dot is added
    // here, so sExpectedExtension must come without one.
    sFullFileName += "." + sExpectedExtension;
    return true;
  }
  ShowWarning(WinControl, LoadResString(SCheckWarningTitle), GetRetCodeText(FRetCode));
  return false;
}

bool TCheckIntegrityCtrl::CheckIntegrity_Dir(TCheckControl pWinControl) {
  std::string value;
  if (FOnGetValueByControl) FOnGetValueByControl(pWinControl, value);
  // An empty value, which includes the case of no read event, gives false without a warning or a
  // new code.
  if (value.empty()) return false;
  if (!CheckDirectoryName(pWinControl, value)) return false;
  if (FOnSetValueByControl) FOnSetValueByControl(pWinControl, value);
  return true;
}

bool TCheckIntegrityCtrl::CheckIntegrity_FileName(TCheckControl pWinControl, bool bCheckFileExists,
                                                  const std::string& sExpectedExtension) {
  // The setting stays in the object and also applies to later file name checks.
  FCheckFileExists = bCheckFileExists;
  std::string value;
  if (FOnGetValueByControl) FOnGetValueByControl(pWinControl, value);
  if (value.empty()) return false;
  if (!CheckFileName(pWinControl, value, sExpectedExtension)) return false;
  // Writing back matters here because CheckFileName may have appended the extension; a refused
  // value leaves the control untouched.
  if (FOnSetValueByControl) FOnSetValueByControl(pWinControl, value);
  return true;
}

}  // namespace qb
