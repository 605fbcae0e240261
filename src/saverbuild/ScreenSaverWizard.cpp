#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "document/SlideShow.h"
#include "platform/FilePaths.h"
#include "platform/Mail.h"
#include "platform/Registry.h"
#include "platform/RegularFiles.h"
#include "platform/ScreenSaverHost.h"
#include "platform/SystemFolders.h"
#include "platform/zip/Zip.h"
#include "saverbuild/CDWizard.h"
#include "streams/chunked/StreamBase.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/Filenames.h"
#include "streams/files/Packager.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/TempDir.h"

namespace qb {

namespace fs = std::filesystem;
using platform::ExtractFileName;
using platform::ExtractFilePath;
using platform::IncludeTrailingSlash;

namespace {

constexpr const char* kProductFile = "quillborne";
constexpr const char* kDataFolder = "Data/";
constexpr const char* kDocumentFolder = "Fennick";
constexpr const char* kDocumentExt = ".kfd";
constexpr const char* kSettingsFile = "settings.dat";
constexpr unsigned kSaverMode = 0755;

std::mutex gFolderLock;
std::string gProgramFolder;  // a test's replacement; empty: the real one

TSlideShow* SlideShowOf(ITree* Tree) { return Tree ? dynamic_cast<TSlideShow*>(Tree->Self()) : nullptr; }

// Copies the whole of Source into the open file Out (at its current end): in the kernel where the
// file systems allow it, else through a buffer. Writing through the handle of a file just made
// spares reopening it with truncation, after which the file system would write the whole file
// out when it is closed.
bool CopyFileIntoHandle(const std::string& Source, int Out) {
  // Only a regular file: the open of a FIFO would block.
  const int in = platform::OpenRegularFile(Source, O_RDONLY);
  if (in < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(in, &st) == 0 && CopyOpenFile(in, Out, static_cast<int64_t>(st.st_size));
  ::close(in);
  return ok;
}

// Copies Source over Target as a whole: Target is replaced only by a complete copy, and the copy
// gets Mode. Error (when given) takes the system's error number of a failure (ENOSPC for a full
// disk).
bool CopyFileReplacing(const std::string& Source, const std::string& Target, unsigned Mode, int* Error = nullptr) {
  int error = ENOENT;
  bool copied = false;
  if (platform::FileExistsNotDir(Source)) {
    error = 0;
    try {
      copied = platform::ReplaceFileAtomically(
          Target,
          [&](const std::string& Written) {
            const int out = ::open(Written.c_str(), O_WRONLY | O_CLOEXEC);
            const bool ok = out >= 0 && CopyFileIntoHandle(Source, out) && ::fchmod(out, Mode) == 0;
            if (!ok) error = errno;
            if (out >= 0) ::close(out);
            return ok;
          },
          Mode);
      if (!copied && error == 0) error = errno;
    } catch (const Exception&) {
      if (error == 0) error = errno;
    }
  }
  if (Error) *Error = copied ? 0 : error;
  return copied;
}

// Removes the working folder with everything in it. Its media may be hard links to the user's
// files: they are only unlinked, never made writable first (that would change the user's file).
void RemoveWorkingFolder(const std::string& Dir) {
  if (Dir.empty()) return;
  std::error_code ec;
  fs::remove_all(Dir, ec);
}

}  // namespace

// ---- titles

bool IsForbiddenTitleChar(char32_t Ch) noexcept {
  constexpr std::string_view kNine = "\\/:*?\"<>|";
  return Ch < 0x20 || Ch == 0x7F || (Ch < 0x80 && kNine.find(static_cast<char>(Ch)) != std::string_view::npos);
}

std::string TitleCharName(char32_t Ch) {
  if (Ch >= 0x20 && Ch != 0x7F && Ch < 0x80) return "'" + std::string(1, static_cast<char>(Ch)) + "'";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(Ch));
  return code;
}

std::string StripForbiddenTitleChars(const std::string& Text, std::string* LeftOut) {
  std::string out, names = LeftOut ? *LeftOut : std::string();
  out.reserve(Text.size());
  // The forbidden characters are ASCII: a byte of a multi-byte character never matches them.
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsForbiddenTitleChar(c)) {
      out.push_back(ch);
      continue;
    }
    const std::string name = TitleCharName(c);
    if ((", " + names + ", ").find(", " + name + ", ") == std::string::npos)
      names += (names.empty() ? "" : ", ") + name;
  }
  if (LeftOut) *LeftOut = names;
  return out;
}

std::string ScreenSaverTitleFromName(const std::string& Name, std::string* LeftOut) {
  std::string title;
  title.reserve(Name.size());
  for (const char ch : Name) {
    const auto c = static_cast<unsigned char>(ch);
    const char put = c == '"' ? '\'' : IsForbiddenTitleChar(c) ? ' ' : ch;
    if (put == ' ' && (title.empty() || title.back() == ' ')) continue;
    title.push_back(put);
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  if (!IsValidScreenSaverTitle(title)) return {};
  // The same names, in the same way, as typing gives them.
  if (LeftOut) StripForbiddenTitleChars(Name, LeftOut);
  return title;
}

std::string InvalidScreenSaverTitleText(const std::string& Title) {
  for (const char ch : Title)
    if (IsForbiddenTitleChar(static_cast<unsigned char>(ch)))
      return ResFmt(SSSInvalidTitleCharacter, Title, TitleCharName(static_cast<unsigned char>(ch)));
  return LoadResString(SSSInvalidTitle);
}

// ---- folders

std::string ScreenSaverProgramFolder() {
  {
    std::lock_guard lock(gFolderLock);
    if (!gProgramFolder.empty()) return gProgramFolder;
  }
  const std::string file = platform::ProgramFileName();
  return file.empty() ? std::string() : ExtractFilePath(file);
}

void SetScreenSaverProgramFolder(const std::string& Folder) {
  std::lock_guard lock(gFolderLock);
  gProgramFolder = Folder.empty() ? std::string() : IncludeTrailingSlash(Folder);
}

std::string GetProductFolder() {
  const std::string dir = ScreenSaverProgramFolder();
  if (dir.empty() || !platform::FileExistsNotDir(dir + kProductFile)) return {};
  return dir;
}

std::string GetUserDataFolder(bool CreateIt) { return IncludeTrailingSlash(GetUserAppDataDir(CreateIt)); }

std::string GetScreenSaversFolder() {
  return GetUserDataFolder(false) + LoadResString(SSSScreenSaversFolder) + "/";
}

std::string CannotEnterSaverText(const std::string& FileName, int Errno) {
  std::string text = ResFmt(SSSCannotEnterSaver, FileName);
  if (Errno != 0)
    text += "\n" + WithSystemReason(
                       ResFmt(SSSXScreenSaverSettingsUnusable, platform::ScreenSaverHostFiles().SettingsFile), Errno);
  return text;
}

void InstallScreenSaver(TScreenSaverWizard& W, const std::string& FileName) {
  TScreenSaverWizardProperties& p = W.Properties();
  if (!WriteScreenSaverSettings(p.Title, *p.DefaultScreenSaverProperties())) {
    W.AddError(LoadResString(SSSCannotSaveSettings), -1, etCriticalError);
    return;
  }
  if (!platform::InstallScreenSaver(p.Title, FileName))
    W.AddError(CannotEnterSaverText(FileName, errno), -1, etWarning);
}

void InstallDistributableScreenSaver(TScreenSaverWizard& W, const std::string& FileName) {
  const std::string saver = platform::LocalFullName(FileName);
  const std::string folder = GetScreenSaversFolder();
  const std::string link = folder + W.Properties().Title + ".scr";
  if (platform::LocalFullName(link) == saver) {
    InstallScreenSaver(W, saver);
    return;
  }
  if (!platform::ForceDirectories(folder)) {
    W.AddError(ResFmt(SSSCannotCreateDir, folder), SSERR_CANNOT_CREATE_DIR, etWarning);
    return;
  }
  // Made beside and renamed over the name: a local saver or link of the title is replaced whole.
  const std::string beside = link + ".~link";
  ::unlink(beside.c_str());
  if (::symlink(saver.c_str(), beside.c_str()) != 0 || ::rename(beside.c_str(), link.c_str()) != 0) {
    const int error = errno;
    ::unlink(beside.c_str());
    W.AddError(WithSystemReason(ResFmt(SSSCannotWrite, link), error), SSERR_CANNOT_WRITE, etWarning);
    return;
  }
  // An entry for the saver's own path (made by an earlier version) would be a second one.
  (void)platform::UninstallScreenSaver(saver);
  InstallScreenSaver(W, link);
}

// ---- wizard

namespace {

QB_RESOURCESTRING(SSSNothingToPlay,
                  "Der Bildschirmschoner wurde nicht erstellt: er würde nichts zeigen, denn keine Datei der Fennick "
                  "ist zu finden. Es fehlen:%s")
QB_RESOURCESTRING(SSSMoreFilesMissing, "und %d weitere")

// The files of the show's active objects when none of them is there and every active object
// shows only files (no text, no object without files): a saver of the show would play nothing
// (every picture moved away). Empty when the show plays something, and for a show without
// active objects.
std::vector<std::string> MissingFilesOfShowThatPlaysNothing(TSlideShow& Show) {
  std::vector<std::string> missing;
  for (TSlideShowObject* o = Show.GetNextSlideShowObject(nullptr); o; o = Show.GetNextSlideShowObject(o)) {
    if (!o->GetEnabled()) continue;
    Ref<IFilename> f = Query<IFilename>(o->AsIInterface());
    Ref<IStringList> names = f ? f->GetAllFilenames() : nullptr;
    bool hasFiles = false;
    for (int32_t i = 0; names && i < names->GetCount(); ++i) {
      const std::string n = names->Get(i);
      if (n.empty()) continue;
      hasFiles = true;
      if (FileExistsNotDir(n) || FileAccessFileExists(n, nullptr)) return {};
      if (std::find(missing.begin(), missing.end(), n) == missing.end()) missing.push_back(n);
    }
    if (!hasFiles) return {};  // a text or another object that shows without files
  }
  return missing;
}

// The critical entry of a show none of whose files is there: the first files by name, then how
// many more are missing.
std::string NothingToPlayText(const std::vector<std::string>& Missing) {
  constexpr std::size_t kNamed = 10;
  std::string list;
  for (std::size_t i = 0; i < Missing.size() && i < kNamed; ++i) list += "\r\n" + Missing[i];
  if (Missing.size() > kNamed)
    list += "\r\n" + ResFmt(SSSMoreFilesMissing, static_cast<int32_t>(Missing.size() - kNamed));
  return ResFmt(SSSNothingToPlay, list);
}

}  // namespace

TScreenSaverWizard::TScreenSaverWizard(ITree* ARenderData, IProgress* AProgress, IErrorCounter* AErrorCounter)
    : FProperties(New<TScreenSaverWizardProperties>()), FErrorCounter(AErrorCounter), FProgress(AProgress) {
  SetRenderData(ARenderData);
}

TScreenSaverWizard::~TScreenSaverWizard() = default;

void TScreenSaverWizard::SetRenderData(ITree* Value) {
  if (Value != FRenderData.get()) {
    // A mark no other show has, in this or another run of the program.
    static std::atomic<uint64_t> counter{0};
    FUnsavedIdentity = "unsaved:" + std::to_string(::getpid()) + ":" + std::to_string(::time(nullptr)) + ":" +
                       std::to_string(++counter);
  }
  FRenderData = Value;
  if (TSlideShow* s = SlideShowOf(Value))
    FProperties->DefaultScreenSaverProperties()->PictureDuration = s->GetStandardDuration();
}

void TScreenSaverWizard::SetPictureDuration(int32_t Milliseconds) {
  FProperties->DefaultScreenSaverProperties()->PictureDuration = Milliseconds;
  TSlideShow* s = SlideShowOf(FRenderData.get());
  if (!s || s->GetStandardDuration() == Milliseconds) return;
  s->SetStandardDuration(Milliseconds);
  s->SlideShowModified();
}

void TScreenSaverWizard::AddError(const std::string& Text, int32_t Code, TErrorType Kind) {
  if (FErrorCounter) FErrorCounter->AddError(Text, Code, Kind);
}

bool TScreenSaverWizard::HasCriticalErrors() { return FErrorCounter && FErrorCounter->HasCriticalErrors(); }

void TScreenSaverWizard::BuildScreenSaver() {
  Owned<TScreenSaverBaseEngine> engine;
  switch (FProperties->BuilderEngine) {
    case beLocalBuild:
      engine = Owned<TScreenSaverBaseEngine>(New<TScreenSaverLocalEngine>());
      break;
    case beDistributableBuild:
      engine = Owned<TScreenSaverBaseEngine>(New<TScreenSaverDistributableEngine>());
      break;
    default:
      return;
  }
  if (FErrorCounter) FErrorCounter->Reset();
  FBuiltFile.clear();
  // A saver that would play nothing (every file of the show moved away) is not built, by either
  // engine: one critical entry names the missing files, and a saver built before stays as it was.
  if (TSlideShow* show = SlideShowOf(FRenderData.get())) {
    const std::vector<std::string> missing = MissingFilesOfShowThatPlaysNothing(*show);
    if (!missing.empty()) {
      AddError(NothingToPlayText(missing), -1, etCriticalError);
      return;
    }
  }
  engine->FMODDLLName.clear();
  engine->D3DX9DLLName.clear();
  engine->Execute(*this);
  if (HasCriticalErrors()) return;
  const std::string own = ShowIdentity();
  for (const std::string& target : BuildTargets())
    if (platform::FileExistsNotDir(target)) (void)WriteScreenSaverShow(target, own);
  if (TSlideShow* show = SlideShowOf(FRenderData.get()); show && !show->GetFilename().empty())
    (void)WriteShowScreenSaverTitle(own, FProperties->Title);
}

std::string TScreenSaverWizard::ShowIdentity() const {
  TSlideShow* show = SlideShowOf(FRenderData.get());
  const std::string file = show ? show->GetFilename() : std::string();
  return file.empty() ? FUnsavedIdentity : platform::LocalFullName(file);
}

std::vector<std::string> TScreenSaverWizard::BuildTargets() const {
  const std::string& title = FProperties->Title;
  if (!IsValidScreenSaverTitle(title)) return {};
  switch (FProperties->BuilderEngine) {
    case beLocalBuild: return {GetScreenSaversFolder() + title + ".scr"};
    case beDistributableBuild: {
      const std::string dir = FProperties->DistributableScreenSaverProperties()->ScreenSaverDir;
      if (dir.empty()) return {};
      const std::string saver = IncludeTrailingSlash(platform::LocalFullName(dir)) + title + ".scr";
      std::vector<std::string> targets{saver, platform::ChangeFileExt(saver, ".zip")};
      // Set up on this computer, it takes the place of a local saver of the title.
      const TDistributableScreenSaverProperties& dp = *FProperties->DistributableScreenSaverProperties();
      if (dp.InstallSaver && !dp.CompressSaver) {
        const std::string local = GetScreenSaversFolder() + title + ".scr";
        if (platform::LocalFullName(local) != saver) targets.push_back(local);
      }
      return targets;
    }
    default: return {};
  }
}

std::string TScreenSaverWizard::OtherShowsSaver() const {
  const std::string own = ShowIdentity();
  for (const std::string& target : BuildTargets()) {
    if (!platform::FileExistsNotDir(target)) continue;
    std::string maker;
    // A local saver built before the program kept this names its show in its settings.
    if (!ReadScreenSaverShow(target, maker) && FProperties->BuilderEngine == beLocalBuild) {
      TScreenSaverProperties settings;
      if (ReadScreenSaverSettings(FProperties->Title, settings) && !settings.FennickFile.empty())
        maker = platform::LocalFullName(settings.FennickFile);
    }
    if (maker != own) return target;
  }
  return {};
}

void TScreenSaverBaseEngine::Execute(TScreenSaverWizard&) {}

// ---- local engine

void TScreenSaverLocalEngine::Execute(TScreenSaverWizard& W) {
  inherited::Execute(W);
  // A failure nobody foresaw still reaches the summary instead of passing for success.
  try {
    DoExecute(W);
  } catch (const std::exception& e) {
    W.AddError(e.what(), -1, etCriticalError);
  }
}

void TScreenSaverLocalEngine::DoExecute(TScreenSaverWizard& W) {
  TScreenSaverWizardProperties& p = W.Properties();
  if (!IsValidScreenSaverTitle(p.Title)) {
    W.AddError(InvalidScreenSaverTitleText(p.Title), -1, etCriticalError);
    return;
  }
  const std::string product = GetProductFolder();
  if (product.empty()) {
    W.AddError(LoadResString(SSSNoProductFolderLocal), -1, etCriticalError);
    return;
  }
  const std::string source = product + kDataFolder + LoadResString(SSSPlayerFile);
  const std::string folder = GetScreenSaversFolder();
  const std::string target = folder + p.Title + ".scr";
  if (!platform::ForceDirectories(folder)) {
    W.AddError(ResFmt(SSSCannotCreateDir, folder), SSERR_CANNOT_CREATE_DIR, etCriticalError);
    return;
  }
  const bool existed = platform::FileExistsNotDir(target);
  // A distributable saver set up under this title is a link to that saver: the link goes, and
  // the copy never writes through it into the distributable saver.
  std::error_code linkError;
  if (fs::is_symlink(target, linkError)) fs::remove(target, linkError);
  int copyError = 0;
  if (!CopyFileReplacing(source, target, kSaverMode, &copyError)) {
    // A player that is there and could not be copied (a full disk): the message names the saver
    // the user asked for and the system's reason, not the program's own player.
    if (!platform::FileExistsNotDir(source))
      W.AddError(ResFmt(SSSCannotCopy, source, target), SSERR_CANNOT_COPY, etCriticalError);
    else
      W.AddError(WithSystemReason(ResFmt(SSSCannotWriteSaver, target), copyError), SSERR_CANNOT_COPY, etCriticalError);
    return;
  }
  if (existed) W.AddError(ResFmt(SSSOverwriting, target), -1, etHint);
  W.SetBuiltFile(target);
  TSlideShow* show = SlideShowOf(W.RenderData());
  p.DefaultScreenSaverProperties()->FennickFile = show ? show->GetFilename() : std::string();
  // The saver plays the show's own files: a picture that shows only a placeholder is named.
  if (show) ReportUnreadablePictures(*show, W.ErrorCounter());
  CopyLibrary(folder, FMODDLLName, W);
  CopyLibrary(folder, D3DX9DLLName, W);
  InstallScreenSaver(W, target);
}

void TScreenSaverLocalEngine::CopyLibrary(const std::string& Folder, const std::string& Name, TScreenSaverWizard& W) {
  if (Name.empty()) return;
  const std::string plain = ExtractFileName(Name);
  const std::string dest = Folder + plain;
  if (plain != Name) {
    if (CopyFileReplacing(Name, dest, 0644)) return;
    W.AddError(ResFmt(SSSCannotCopy, Name, dest), SSERR_CANNOT_COPY, etWarning);
  }
  const std::string source = GetProductFolder() + kDataFolder + plain;
  if (!CopyFileReplacing(source, dest, 0644))
    W.AddError(ResFmt(SSSCannotCopy, source, dest), SSERR_CANNOT_COPY, etWarning);
}

// ---- distributable engine

void TScreenSaverDistributableEngine::Execute(TScreenSaverWizard& W) {
  inherited::Execute(W);
  TScreenSaverWizardProperties& p = W.Properties();
  TDistributableScreenSaverProperties& dp = *p.DistributableScreenSaverProperties();

  Ref<ICDWizard> collector = TryCreateInterfaceOf<ICDWizard>();
  if (!collector) {
    W.AddError(LoadResString(SSSNoCollector), -1, etCriticalError);
    return;
  }
  if (!IsValidScreenSaverTitle(p.Title)) {
    W.AddError(InvalidScreenSaverTitleText(p.Title), -1, etCriticalError);
    return;
  }

  // The working folder and the progress level go in every case, also when something raises.
  struct TCleanUp {
    TScreenSaverWizard& W;
    std::string Dir;
    Ref<ISingleProgress> Level;
    ~TCleanUp() {
      try {
        if (Level && W.Progress()) W.Progress()->RemoveProgress(Level.get());
        RemoveWorkingFolder(Dir);
        RemoveNoteOfManagedFolder(Dir);
      } catch (...) {
        // A destructor must not throw: clean-up is best effort, the working folder is temporary.
      }
    }
  } cleanUp{W, {}, {}};

  collector->SetCopyPlayer(false);
  collector->SetCopyLanguageFiles(false);
  collector->SetTask(cdwtSingleSlideShowPrepareCD);
  // The working folder is private, only read by the packager and then removed: media files in it
  // may be hard links, which saves a full copy of every medium (and its removal).
  collector->SetLinkFiles(true);

  // Below the managed root: a program killed during the build leaves it to the next start's
  // emptying of that root (it holds a copy or a link of every medium).
  cleanUp.Dir = CreateManagedWorkFolder("Quillborne");
  if (!cleanUp.Dir.empty()) cleanUp.Dir = IncludeTrailingSlash(cleanUp.Dir);
  if (cleanUp.Dir.empty() || !platform::DirExists(cleanUp.Dir)) {
    W.AddError(ResFmt(SSSCannotCreateDir, cleanUp.Dir), SSERR_CANNOT_CREATE_DIR, etCriticalError);
    return;
  }
  const std::string work = cleanUp.Dir;
  collector->SetSaveDir(work);
  collector->SetErrorCounter(W.ErrorCounter());
  collector->SetProgress(W.Progress());

  // The collector works on a copy: deactivated objects leave the copy, the open document keeps
  // them.
  Owned<TSlideShow> copy;
  if (TSlideShow* show = SlideShowOf(W.RenderData())) {
    copy = Owned<TSlideShow>(show->Clone());
    copy->RemoveDeactivatedSlideshowObjects();
    collector->SetSlideShow(static_cast<ITree*>(copy.get()));
    collector->SetSlideShowFilename(ExtractFilePath(show->GetFilename()) + kDocumentFolder + kDocumentExt);
  }

  // The main level counts the steps that are over: a step shows its caption when it begins and
  // counts once the next one begins, so the bar (which adds the running step's own progress)
  // moves through the last step, packing the archive, instead of standing at its end while it
  // runs. (Counted from 1 with a step added as each began, the last step started past the
  // level's end.)
  if (W.Progress()) cleanUp.Level = W.Progress()->AddProgress(0, dp.CompressSaver ? 3 : 2, "", 0);
  int32_t stepsOver = -1;
  auto step = [&](const std::string& Caption) {
    if (cleanUp.Level) cleanUp.Level->SetProgress(++stepsOver, Caption);
  };

  step(LoadResString(SSSStepCollect));
  collector->DoCDWizard();
  if (W.HasCriticalErrors()) return;

  step(LoadResString(SSSStepAddFiles));
  const std::string product = GetProductFolder();
  if (product.empty()) {
    W.AddError(LoadResString(SSSNoProductFolder), -1, etCriticalError);
    return;
  }
  p.DefaultScreenSaverProperties()->FennickFile.clear();
  const std::string dest = IncludeTrailingSlash(dp.ScreenSaverDir);
  if (dp.ScreenSaverDir.empty() || !platform::ForceDirectories(dest)) {
    W.AddError(ResFmt(SSSCannotCreateDir, dest), SSERR_CANNOT_CREATE_DIR, etCriticalError);
    return;
  }
  const std::string target = dest + p.Title + ".scr";
  const std::string source = product + kDataFolder + LoadResString(SSSPlayerFile);

  const std::string settings = work + kSettingsFile;
  if (!SaveScreenSaverSettingsFile(settings, *p.DefaultScreenSaverProperties()))
    W.AddError(ResFmt(SSSCannotWrite, settings), SSERR_CANNOT_WRITE, etWarning);
  for (const std::string& lib : {FMODDLLName, D3DX9DLLName}) {
    if (lib.empty()) continue;
    const std::string from = ScreenSaverProgramFolder() + kDataFolder + ExtractFileName(lib);
    const std::string to = work + ExtractFileName(lib);
    if (!platform::FileExistsNotDir(from))
      W.AddError(ResFmt(SSSFileNotFound, from), SSERR_LIBRARY, etWarning);
    else if (!CopyFileReplacing(from, to, 0644))
      W.AddError(ResFmt(SSSCannotCopy, from, to), SSERR_LIBRARY, etWarning);
  }
  // A ZIP build deletes an earlier saver once the new one is packed: its hints follow what
  // happened (below).
  const bool saverExisted = platform::FileExistsNotDir(target);
  if (saverExisted && !dp.CompressSaver) W.AddError(ResFmt(SSSOverwriting, target), -1, etHint);
  // The saver is put together in a file beside the target, which takes the target's name only
  // once it is complete (a ZIP build packs it from there and it goes): a build that fails leaves
  // an earlier saver of the same name as it was.
  // Nothing is forced to disk on the way; the finished file is synced before it replaces an
  // earlier saver, and a new one takes its name by the rename alone.
  struct TUnfinishedSaver {
    std::string Name;
    ~TUnfinishedSaver() {
      if (!Name.empty()) ::unlink(Name.c_str());
    }
  } building;
  // Noted first: the next start removes what a build killed midway left beside the saver and
  // its archive (the next build of the same saver would too).
  NoteTargetOfManagedFolder(work, target);
  if (dp.CompressSaver) NoteTargetOfManagedFolder(work, platform::ChangeFileExt(target, ".zip"));
  {
    int handle = -1;
    int createError = 0;
    try {
      building.Name = platform::CreateFileBeside(target, handle, kSaverMode);
    } catch (const Exception&) {
      createError = errno;
      building.Name.clear();
    }
    if (handle < 0) {
      // The user's folder takes no file: the message names the saver the user asked for and
      // the system's reason, not the program's own player that was to be copied there.
      W.AddError(WithSystemReason(ResFmt(SSSCannotWrite, target), createError), SSERR_CANNOT_COPY,
                 etCriticalError);
      return;
    }
    const bool copied = CopyFileIntoHandle(source, handle) && ::fchmod(handle, kSaverMode) == 0;
    const int copyError = copied ? 0 : errno;
    ::close(handle);
    if (!copied) {
      // The player taken from the program's folder did not fit (a full disk): said of the saver
      // being written, as a package that does not fit is.
      if (!platform::FileExistsNotDir(source))
        W.AddError(WithSystemReason(ResFmt(SSSCannotCopy, source, target), copyError), SSERR_CANNOT_COPY,
                   etCriticalError);
      else
        W.AddError(WithSystemReason(ResFmt(SSSCannotWriteSaver, target), copyError), SSERR_CANNOT_COPY,
                   etCriticalError);
      return;
    }
  }

  // The package. A saver without its package would not play: failing to create or close it is
  // critical, and the unfinished saver goes.
  {
    Owned<TPackager> packager(New<TPackager>());
    bool ok = packager->CreateExePackage(building.Name);
    if (!ok) {
      W.AddError(ResFmt(SSSCannotCreatePackage, target), -1, etCriticalError);
    } else {
      std::vector<std::string> files;
      std::error_code ec;
      for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path().string());
      std::sort(files.begin(), files.end());
      Ref<ISingleProgress> fileLevel =
          W.Progress() ? W.Progress()->AddProgress(0, static_cast<int32_t>(files.size()), "", 0) : Ref<ISingleProgress>();
      struct TLevelClose {
        TScreenSaverWizard& W;
        Ref<ISingleProgress>& L;
        ~TLevelClose() {
          if (L && W.Progress()) W.Progress()->RemoveProgress(L.get());
        }
      } closeLevel{W, fileLevel};
      for (const std::string& f : files) {
        if (fileLevel) fileLevel->Next(f, 1);
        const std::string name = f.substr(work.size());
        if (packager->AddFile(f, Owned<TPackageFileListItem>(New<TPackageFileListItem>(name)))) continue;
        // The saver's file takes no more (the disk is full): the files after it would fail alike.
        if (packager->SystemError() != 0) break;
        W.AddError(ResFmt(SSSCannotAddFile, f), -1, etWarning);
      }
      const bool closed = packager->ClosePackage();
      if (const int refused = packager->SystemError()) {
        // Said once, of the saver in the user's folder, with the system's reason: the working
        // folder's files that could not follow are no concern of the user's.
        W.AddError(WithSystemReason(ResFmt(SSSCannotWriteSaver, target), refused), SSERR_CANNOT_COPY, etCriticalError);
        ok = false;
      } else if (!closed) {
        W.AddError(ResFmt(SSSCannotClosePackage, target), -1, etCriticalError);
        ok = false;
      }
    }
    if (!ok) return;
  }
  if (W.HasCriticalErrors()) return;

  if (dp.CompressSaver) {
    // Only the archive lands in the destination folder: the saver is packed from the file beside
    // its target, under the target's name, and goes with it. A build killed while it packs
    // leaves that file, named with the process's id, to the next start (noted above), never a
    // saver of the title that passes for a finished one (or for one of another show).
    step(LoadResString(SSSStepCompress));
    const std::string archive = platform::ChangeFileExt(target, ".zip");
    const bool archiveExisted = platform::FileExistsNotDir(archive);
    if (W.Progress()) FZipArchiveProgress = W.Progress()->AddProgress(0, 100, "", 0);
    struct TZipLevelClose {
      TScreenSaverWizard& W;
      Ref<ISingleProgress>& L;
      ~TZipLevelClose() {
        if (L && W.Progress()) W.Progress()->RemoveProgress(L.get());
        L = Ref<ISingleProgress>();
      }
    } closeZip{W, FZipArchiveProgress};
    const bool zipped = platform::ZipNamedFiles(
        {{ExtractFileName(target), building.Name}}, archive,
        [&](int32_t Overall, int32_t) {
          if (FZipArchiveProgress) FZipArchiveProgress->SetProgress(Overall);
        },
        [&](platform::TZipError e) {
          // The saver being packed is the user's saver, not the file it is put together in.
          if (e.FileName == building.Name) e.FileName = target;
          W.AddError(platform::ZipErrorText(e), e.Code, etCriticalError);
        });
    // A failure leaves an earlier saver and an earlier archive as they were.
    if (!zipped) return;
    if (archiveExisted) W.AddError(ResFmt(SSSOverwriting, archive), -1, etHint);
    W.SetBuiltFile(archive);
    if (dp.SendViaEMail) SendScreenSaverMail(W, archive);
    // An earlier saver of the title would pass for the one in the archive: it goes.
    std::error_code ec;
    if (saverExisted && fs::remove(target, ec)) W.AddError(ResFmt(SSSDeletedForZip, target, archive), -1, etHint);
    return;
  }

  // Complete: the saver takes its name (the file beside is gone either way).
  const std::string finished = building.Name;
  building.Name.clear();
  errno = 0;
  if (!platform::ReplaceFileWith(finished, -1, target, true)) {
    W.AddError(WithSystemReason(ResFmt(SSSCannotWrite, target), errno), SSERR_CANNOT_COPY, etCriticalError);
    return;
  }
  W.SetBuiltFile(target);
  {
    // An archive of an earlier ZIP build of this saver would pass for the current one beside it:
    // it goes, as a ZIP build deletes the earlier saver, and the hint says so.
    const std::string archive = platform::ChangeFileExt(target, ".zip");
    if (platform::FileExistsNotDir(archive)) {
      std::error_code ec;
      if (fs::remove(archive, ec))
        W.AddError(ResFmt(SSSDeletedZipForSaver, archive, target), -1, etHint);
      else
        W.AddError(WithSystemReason(ResFmt(SSSZipNotDeleted, archive), ec.value()), -1, etWarning);
    }
    if (dp.SendViaEMail) SendScreenSaverMail(W, target);
    if (dp.InstallSaver) InstallDistributableScreenSaver(W, target);
  }
}

void TScreenSaverDistributableEngine::SendScreenSaverMail(TScreenSaverWizard& W, const std::string& FileName) {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (!info) info = Ref<IApplicationInfo>(static_cast<IApplicationInfo*>(New<TQuillborneApplicationInfo>()));
  const std::string app = info->ApplicationCompany() + " " + info->ApplicationTitle();
  const std::string body = LoadResString(SSSMailBody) + FileName + "\r\n" + "\r\n\r\n" +
                           ResFmt(SSSMailSentWith, app, info->HomePageURL());
  const std::vector<std::string> files{FileName};
  const int32_t result =
      platform::SendMAPIMail(ResFmt(SSSMailSubject, app, info->HomePageURL()), body, "", true, {}, &files, "", "", "");
  // Nothing took the mail: there is no mail program to cancel anything, the user learns what is
  // missing and where the file lies.
  if (result == platform::MAPI_USER_ABORT)
    W.AddError(ResFmt(SSSNoMailProgram, FileName), -1, etWarning);
  else if (result != platform::MAPI_SUCCESS)
    W.AddError(platform::MAPIErrorText(result), -1, etWarning);
}

}  // namespace qb
