/*
 * Collects a slideshow with its media, fonts, plug-in files and, if wanted, a player into one
 * folder, which can then be packed as a ZIP archive or handed to Burn. DoCDWizard passes each show
 * to CollectSlideShow, and PrepareSlideShow runs the steps in a fixed order: copying rewrites the
 * file names inside the show, so the show is saved only afterwards, and the autorun text needs the
 * saved name. The steps share the settings in FProperties, above all BaseDir and SaveDir. Errors
 * are collected through AddError, and a critical one ends the work at the next check of
 * Critical().
 */
#include "saverbuild/CDWizard.h"
#include "saverbuild/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "core/TextCodec.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PictureFileCheck.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "platform/Zip.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/FontFiles.h"
#include "streams/services/DirManager.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace fs = std::filesystem;
using platform::ExtractFileName;
using platform::ExtractFilePath;
using platform::IncludeTrailingSlash;

// ---- TCDWizardProperties

bool TCDWizardProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] {
    // The fields are told apart by position alone, so LoadFromKVFStream must read them in exactly
    // this order. A new field belongs at the end.
    KVF.WriteString(CDTitle);
    KVF.WriteString(SaveDir);
    KVF.WriteByte(Task);
    KVF.WriteBool(OnlyCreateISO);
    KVF.WriteString(ISOFilename);
    KVF.WriteBool(CopyFonts);
    KVF.WriteString(BaseDir);
    KVF.WriteByte(EncryptFiles);
    KVF.WriteBool(ZIPFiles);
    KVF.WriteString(ZIPFilename);
    KVF.WriteBool(CopyPlayer);
    KVF.WriteBool(CopyLanguageFiles);
    KVF.WriteBool(ConvertToISOFilenames);
  });
}

bool TCDWizardProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadString(CDTitle);
    KVF.ReadString(SaveDir);
    const uint8_t task = KVF.ReadByte();
    // The stored byte is checked before the cast: a value above cdwtCopyShow loads as
    // cdwtSingleSlideShowPrepareCD instead of becoming an enum value the switch in
    // CollectSlideShow does not know.
    Task = task <= cdwtCopyShow ? static_cast<TCDWizardTask>(task) : cdwtSingleSlideShowPrepareCD;
    KVF.ReadBool(OnlyCreateISO);
    KVF.ReadString(ISOFilename);
    KVF.ReadBool(CopyFonts);
    KVF.ReadString(BaseDir);
    // Any stored value other than efSingleFile loads as efNone.
    EncryptFiles = KVF.ReadByte() == efSingleFile ? efSingleFile : efNone;
    KVF.ReadBool(ZIPFiles);
    KVF.ReadString(ZIPFilename);
    KVF.ReadBool(CopyPlayer);
    KVF.ReadBool(CopyLanguageFiles);
    // The last field is read only if the chunk still holds data. A chunk that ends after
    // CopyLanguageFiles loads as well and leaves ConvertToISOFilenames as it was.
    if (!KVF.SubChunkEnd()) KVF.ReadBool(ConvertToISOFilenames);
  });
}

// ---- build::TFilenameList

namespace build {

// Returns null when the file is already listed, so a caller must test the result before filling in
// the item. The list owns the item; the pointer stays good while the list lives, because the
// vector holds owners and not the items themselves.
TFilenameListItem* TFilenameList::AddFilename(const std::string& Filename) {
  if (IsInList(Filename)) return nullptr;
  FItems.emplace_back(New<TFilenameListItem>());
  FItems.back()->Filename = Filename;
  return FItems.back().get();
}

// Both tests must agree: the names match without regard to ASCII case, and FilesAreEqual accepts
// the pair. The cheap text comparison comes first, so FilesAreEqual is asked only about likely
// matches. One file reached by two different paths counts as two entries.
TFilenameListItem* TFilenameList::IsInList(const std::string& Filename) {
  const std::string upper = platform::UpperCaseAscii(Filename);
  for (const Owned<TFilenameListItem>& item : FItems)
    if (platform::UpperCaseAscii(item->Filename) == upper && FilesAreEqual(item->Filename, Filename, false))
      return item.get();
  return nullptr;
}

}  // namespace build

// ---- seams

namespace {

// Guards the two queries below, which are set from outside and read by the collector.
std::mutex gSeamLock;
TCollectorTextFontQuery gTextFontQuery;
TCollectorPlayerQuery gPlayerQuery;

// Hands out a copy made under the lock. The caller runs the query without holding the lock, and a
// replacement set meanwhile does not disturb a collection that has already fetched its own.
TCollectorTextFontQuery TextFontQuery() {
  std::lock_guard lock(gSeamLock);
  return gTextFontQuery;
}
TCollectorPlayerQuery PlayerQuery() {
  std::lock_guard lock(gSeamLock);
  return gPlayerQuery;
}

// Copies the names out of the list, so that the copying loops can call ChangeFilename on the
// object while they walk them. A null list gives no names.
std::vector<std::string> Names(IStringList* L) {
  std::vector<std::string> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i));
  return r;
}

// The first "/Data/Data/" (either separator, case ignored) becomes "/Data/".
std::string ShortenDataData(const std::string& Target) {
  // The position found in the converted text is used to cut Target itself, which works because
  // both conversions keep the length. For "/out/Data/Data/a.jpg" the match starts at 4 and is 11
  // characters long, so "/out" + "/Data/" + "a.jpg" gives "/out/Data/a.jpg".
  const std::string upper = platform::UpperCaseAscii(platform::ToSlashes(Target));
  const std::size_t at = upper.find("/DATA/DATA/");
  if (at == std::string::npos) return Target;
  return Target.substr(0, at) + "/Data/" + Target.substr(at + 11);
}

// A reference made relative to Base; reference texts into a container pass unchanged.
std::string RelativeReference(const std::string& Base, const std::string& Target) {
  if (!Target.empty() && Target[0] == '?') return Target;
  return platform::ExtractRelativePath(Base, Target);
}

}  // namespace

// With no query set, CopyFontFiles gathers nothing and reports nothing.
void SetCollectorTextFontQuery(TCollectorTextFontQuery Query) {
  std::lock_guard lock(gSeamLock);
  gTextFontQuery = std::move(Query);
}

// With no query set, or one that returns null, CopyPlayerFiles records a critical error, so a
// collection that wants the player stops there.
void SetCollectorPlayerQuery(TCollectorPlayerQuery Query) {
  std::lock_guard lock(gSeamLock);
  gPlayerQuery = std::move(Query);
}

// ---- TCDWizard: life and settings

TCDWizard::TCDWizard() : FFileRelocationLog(New<TInterfacedHashedStringList>()) {
  GetDefaultProperties();
  ProgramFolder = ProgramDir();
}

TCDWizard::~TCDWizard() {
  try {
    FreeProtection();
  } catch (...) {
    // A destructor must not throw: the protection goes with the process at the latest.
  }
}

// Starts from a clone of the settings registered with the program, or from fresh ones if none of
// this class are registered. The clone matters because a run writes BaseDir, SaveDir and other
// fields, which must not reach the program's own settings.
void TCDWizard::GetDefaultProperties() {
  TProperties* registered = nullptr;
  if (TProgramProperties* p = GetProgramProperties()) registered = p->GetProperties(&TCDWizardProperties::StaticClass());
  if (auto* r = dynamic_cast<TCDWizardProperties*>(registered)) {
    SetProperties(r);
    return;
  }
  FProperties = Owned<TCDWizardProperties>(New<TCDWizardProperties>());
}

void TCDWizard::SetProperties(TCDWizardProperties* Value) {
  if (!Value) return;
  Owned<TProperties> clone = Value->Clone();
  auto* p = dynamic_cast<TCDWizardProperties*>(clone.get());
  // The clone is still owned here, so a clone of the wrong class is freed and the present settings
  // stay. Ownership is released only once the cast has succeeded.
  if (!p) return;
  (void)clone.Release();
  FProperties = Owned<TCDWizardProperties>(p);
}

void TCDWizard::SetSlideShow(ITree* Value) {
  // Cleared first, so null or a tree that is not a TSlideShow leaves no show selected rather than
  // the previous one.
  FSlideShow = nullptr;
  if (!Value) return;
  FSlideShow = dynamic_cast<TSlideShow*>(Value->Self());
}

void TCDWizard::SetSlideShowFilename(const std::string& Value) {
  if (FSlideShow) FSlideShow->SetFilename(Value);
}

// Cancelling is recorded as a critical error. Nothing is interrupted at once: the loops and steps
// notice it at their next Critical() check, and PrepareSlideShow then cleans up as after any other
// critical error.
void TCDWizard::Cancel() { AddError(LoadResString(SCDCancelled), -1, etCriticalError); }

// Gives a null level when no progress display is attached. Step and RemoveLevel accept null, so
// the steps need no check of their own.
Ref<ISingleProgress> TCDWizard::AddLevel(int32_t Min, int32_t Max, const std::string& Title) {
  if (!FProgress) return {};
  return FProgress->AddProgress(Min, Max, Title, 0);
}

void TCDWizard::RemoveLevel(Ref<ISingleProgress>& Level) {
  if (FProgress && Level) FProgress->RemoveProgress(Level.get());
  Level = nullptr;
}

namespace {
void Step(const Ref<ISingleProgress>& Level, const std::string& Caption) {
  if (Level) Level->Next(Caption, 1);
}
}  // namespace

// Both members are emptied before Close runs, so even if Close throws, a later call finds nothing
// left to close. That lets PrepareSlideShow, the guard in CollectSlideShow and the destructor all
// call this in turn.
void TCDWizard::FreeProtection() {
  Owned<TFileEncrypter> encrypter = std::move(FEncrypter);
  FFilenames = Owned<build::TFilenameList>();
  if (encrypter) encrypter->Close();
}

// ---- sequences

void TCDWizard::DoCDWizard() {
  // A single show takes precedence over the list. Its BaseDir is kept if the caller has set one,
  // whereas in the list below each show gets the folder of its own file.
  if (FSlideShow) {
    if (FProperties->BaseDir.empty()) FProperties->BaseDir = IncludeTrailingSlash(ExtractFilePath(FSlideShow->GetFilename()));
    FSlideShowFilename = FSlideShow->GetFilename();
    CollectSlideShow(*FSlideShow, true);
  } else if (FSlideShows) {
    for (int32_t i = 0; i < FSlideShows->GetCount(); ++i) {
      Ref<IInterface> item = FSlideShows->Get(i);
      Ref<ITree> tree = Query<ITree>(item);
      auto* s = tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
      if (!s) continue;
      FSlideShow = s;
      FSlideShowFilename = s->GetFilename();
      FProperties->BaseDir = IncludeTrailingSlash(ExtractFilePath(FSlideShowFilename));
      CollectSlideShow(*s, i == 0);
    }
    // FSlideShow was borrowed for the loop. Left set, it would make the next DoCDWizard take the
    // single-show branch with the last show of the list.
    FSlideShow = nullptr;
  }
}

void TCDWizard::CollectSlideShow(TSlideShow& S, bool First) {
  if (FProperties->BaseDir.empty()) FProperties->BaseDir = ExtractFilePath(S.GetFilename());
  FSlideShowFilename = S.GetFilename();
  FProperties->BaseDir = IncludeTrailingSlash(FProperties->BaseDir);
  // Closes the protection on every way out, including an early return and an exception, so that a
  // container never stays open into the next show.
  struct Release {
    TCDWizard* W;
    ~Release() {
      try {
        W->FreeProtection();
      } catch (...) {
        // A destructor must not throw: the protection goes with the process at the latest.
      }
    }
  } release{this};
  // An error from an earlier show counts too: after a critical one, the remaining shows of a list
  // are passed over here.
  if (Critical()) return;
  switch (FProperties->Task) {
    case cdwtSingleSlideShowBurnCD: BurnSlideShow(S); break;
    case cdwtSingleSlideShowPrepareCD: PrepareSlideShow(S, First); break;
    // This task gathers nothing here.
    case cdwtCopyShow: break;
  }
}

void TCDWizard::CleanUp(Ref<ISingleProgress>& Level) {
  TCDWizardProperties& p = *FProperties;
  // SaveDir is a temporary working folder only when an archive is made; otherwise it holds the
  // result and must stay. An empty SaveDir means that no working folder came about, so there is
  // nothing to delete.
  if (!p.ZIPFiles || p.SaveDir.empty()) return;
  Step(Level, LoadResString(SCDStepCleanUp));
  const std::string dir = IncludeTrailingSlash(p.SaveDir);
  std::error_code ec;
  // The comma expression drops the result of remove and tests its error code. The folder itself is
  // removed only after DeleteStagedFiles has emptied it, and a failure of either gives one
  // warning.
  if (!DeleteStagedFiles(dir) || (fs::remove(dir, ec), ec))
    AddError(ResFmt(SCDCannotDeleteDir, p.SaveDir), CDERR_CANNOT_DELETE_DIR, etWarning);
  RemoveNoteOfManagedFolder(dir);
}

void TCDWizard::PrepareSlideShow(TSlideShow& S, bool First) {
  TCDWizardProperties& p = *FProperties;
  const bool withPlayer = p.CopyPlayer && First;
  // Four steps always count: media, fonts, settings files and the show. The player adds two
  // (player, autorun) and an archive two more (packing, clean-up), so a first show with player and
  // archive has 8. A new Step call below must be counted here.
  const int32_t steps = (withPlayer ? 6 : 4) + (p.ZIPFiles ? 2 : 0);
  Ref<ISingleProgress> level = AddLevel(1, steps, LoadResString(SCDPrepare));
  // Declared before CleanUpOnThrow and therefore destroyed after it: the clean-up still reports
  // its step on this level, so the level must outlive it.
  struct Close {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    ~Close() { W->RemoveLevel(L); }
  } close{this, level};
  // An exception passes after the clean-up.
  struct CleanUpOnThrow {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    bool Armed = true;
    ~CleanUpOnThrow() {
      if (!Armed) return;
      try {
        W->CleanUp(L);
      } catch (...) {
        // The error on its way is the one to report; this one would only hide it.
      }
    }
  } guard{this, level};
  // Called after each step that may record a critical error. The guard is disarmed before CleanUp
  // runs, so the clean-up is not repeated when the function returns.
  auto stop = [&] {
    if (!Critical()) return false;
    guard.Armed = false;
    CleanUp(level);
    return true;
  };

  if (p.ZIPFiles) {
    // Below the managed root: a program killed while it collects or packs leaves the folder to
    // the next start's emptying of that root, which also removes what the archive's unfinished
    // write left beside it (noted here first).
    const std::string dir = CreateManagedWorkFolder("SlideShowTemp");
    // Set even when no folder could be made: with an empty SaveDir, CleanUp returns at once and
    // deletes nothing.
    p.SaveDir = dir;
    if (!dir.empty() && !p.ZIPFilename.empty()) NoteTargetOfManagedFolder(dir, p.ZIPFilename);
    if (dir.empty() || !platform::DirExists(dir))
      AddError(ResFmt(SCDCannotCreateDir, dir), CDERR_CANNOT_CREATE_DIR, etCriticalError);
  } else if (!p.SaveDir.empty()) {
    p.SaveDir = IncludeTrailingSlash(p.SaveDir);
  }
  if (stop()) return;
  // Needs the final SaveDir, because the container is placed below it, and must come before the
  // media are copied, because CopyFilesProtected writes into the container opened here.
  if (p.EncryptFiles != efNone) SetupProtection(S);

  Step(level, LoadResString(SCDStepCopyFiles));
  CopySlideShowFiles(S);
  if (stop()) return;
  Step(level, LoadResString(SCDStepCopyFonts));
  CopyFontFiles(S);
  if (stop()) return;
  Step(level, LoadResString(SCDStepCopySettings));
  CopySettingsFiles(S);
  if (stop()) return;
  // The show is saved only after the three copying steps, which have changed the file names in the
  // show and its plug-in properties to the collected copies. Saved earlier, the document would
  // still point at the original places.
  Step(level, LoadResString(SCDStepSlideShow));
  SaveSlideShow(S);
  if (stop()) return;
  if (withPlayer) {
    Step(level, LoadResString(SCDStepCopyPlayer));
    CopyPlayerFiles(S, true);
    if (stop()) return;
    Step(level, LoadResString(SCDStepAutorun));
    CopyStarter();
    if (stop()) return;
  }
  // The container must be closed before the archive is packed, so that the packer reads it
  // complete.
  FreeProtection();
  if (p.ZIPFiles) {
    Step(level, LoadResString(SCDStepZIP));
    CreateZIPArchive(p.SaveDir, p.ZIPFilename);
  }
  // From here the clean-up runs as a normal step, whether or not packing recorded an error, so the
  // guard must not run it a second time.
  guard.Armed = false;
  CleanUp(level);
}

void TCDWizard::BurnSlideShow(TSlideShow& S) {
  TCDWizardProperties& p = *FProperties;
  Ref<ISingleProgress> level = AddLevel(1, 3, LoadResString(SCDBurnTitle));
  std::string base;
  // The folder comes from the ITempDir service when there is one, else from the system's temporary
  // folder.
  if (Ref<ITempDir> temp = TryCreateInterfaceOf<ITempDir>()) base = temp->GetTempDir("", false);
  if (base.empty()) base = IncludeTrailingSlash(fs::temp_directory_path().string());
  std::error_code ec;
  // Draws a new number until the name is not taken. The folder itself is made later, when the
  // first file is placed in it.
  do {
    p.SaveDir = base + "SlideShowTemp" + std::to_string(Random(99999)) + "/";
  } while (fs::exists(p.SaveDir, ec));
  // Removes the staged files after Burn as well as after an error or exception. It keeps its own
  // copy of the folder name, so it does not depend on SaveDir staying unchanged in the settings.
  struct Finish {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    std::string Dir;
    ~Finish() {
      try {
        Step(L, LoadResString(SCDStepCleanUp));
        W->DeleteStagedFiles(Dir);
        std::error_code e;
        fs::remove(Dir, e);
        W->RemoveLevel(L);
      } catch (...) {
        // A destructor must not throw: clean-up is best effort, the staged files are temporary.
      }
    }
  } finish{this, level, p.SaveDir};
  Step(level, LoadResString(SCDPrepare));
  p.CopyPlayer = true;
  // Without an archive, the CleanUp in PrepareSlideShow leaves the staged files alone. They must
  // last until Burn has used them; Finish deletes them afterwards.
  p.ZIPFiles = false;
  PrepareSlideShow(S, true);
  if (!Critical()) {
    Step(level, LoadResString(SCDStepBurn));
    Burn(S);
  }
}

void TCDWizard::SetupProtection(TSlideShow& S) {
  // The container takes the show's name with another extension and goes to the media folder: a
  // show "trip.kfd" gets "trip.kfp".
  const std::string name = platform::ChangeFileExt(S.GetFilename(), ".kfp");
  std::string target;
  bool identical = false;
  GetTargetFilename(name, CD_MEDIA_DIR, target, identical, false, false);
  const std::string folder = ExtractFilePath(target);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!platform::DirExists(folder)) {
    // The failure is only recorded here. The caller goes on to CopySlideShowFiles, whose loop does
    // not start once an error is critical, and the stop check after it ends the work.
    AddError(ResFmt(SCDCannotCreateDir, folder), CDERR_CANNOT_CREATE_DIR, etCriticalError);
  } else {
    try {
      FEncrypter = Owned<TFileEncrypter>(New<TFileEncrypter>(target));
    } catch (const Exception&) {
      AddError(ResFmt(SCDCannotCreateFile, target), CDERR_CANNOT_CREATE_FILE, etCriticalError);
    }
  }
  // Remembers what is already in the container, so that a file used by several objects is
  // encrypted once.
  FFilenames = Owned<build::TFilenameList>(New<build::TFilenameList>());
  S.HasEncryptedFiles = true;
}

// ---- steps

void TCDWizard::CopySlideShowFiles(TSlideShow& S) {
  Ref<ISingleProgress> level = AddLevel(0, S.GetObjectCount(), LoadResString(SCDStepCopyFiles));
  struct Close {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    ~Close() { W->RemoveLevel(L); }
  } close{this, level};
  // SaveSlideShow puts the document into this folder, so the media references are made relative to
  // it and stay valid when the whole collection is moved.
  const std::string base = FProperties->SaveDir + CD_SLIDESHOW_DIR;
  for (TSlideShowObject* o = S.GetNextSlideShowObject(nullptr); o && !Critical(); o = S.GetNextSlideShowObject(o)) {
    Ref<IFilename> f = Query<IFilename>(o->AsIInterface());
    if (!f) {
      // Objects without files advance the display too, because the level was sized by the number
      // of all objects.
      Step(level, "");
      continue;
    }
    Step(level, f->GetFilename());
    Ref<IEncryptableFilename> e = Query<IEncryptableFilename>(o->AsIInterface());
    // The container is used only when encryption is on and the object can name encryptable files;
    // other objects take the plain way. In both cases failures are warnings, so one missing
    // picture does not end the collection.
    if (FProperties->EncryptFiles != efNone && e)
      CopyFilesProtected(e.get(), false, CD_MEDIA_DIR, base, true, false, false);
    else
      CopyFiles(f.get(), false, CD_MEDIA_DIR, base, true, false, false);
  }
}

void TCDWizard::CopyFontFiles(TSlideShow& S) {
  if (!FProperties->CopyFonts) return;
  TCollectorTextFontQuery query = TextFontQuery();
  if (!query) return;
  // The program's own FontsDir, if there is one, is put before the system's font folder in the
  // list given to FindFontFile.
  std::vector<std::string> folders;
  if (Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>()) {
    const std::string d = dirs->GetDir("FontsDir", 0);
    if (!d.empty()) folders.push_back(d);
  }
  const std::string systemFonts = GetFontsDir();
  folders.push_back(systemFonts);
  Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
  // A set, so a font missing from many text objects is reported once, after the files that were
  // found have been copied.
  std::set<std::string> missing;
  for (TSlideShowObject* o = S.GetNextSlideShowObject(nullptr); o && !Critical(); o = S.GetNextSlideShowObject(o)) {
    std::string fontName;
    TFontStyles style;
    if (!query(o, fontName, style)) continue;
    std::string file;
    FindFontFile(fontName, style, folders, file);
    if (file.empty()) {
      missing.insert(fontName);
      continue;
    }
    // A result without a folder part is taken to lie in the system's font folder, since copying
    // needs the whole path.
    if (ExtractFilePath(file).empty()) file = systemFonts + file;
    files->Files().Add(file);
  }
  // The names sit in a container made for this call, so the renaming done by CopyFiles changes
  // that container and not the text objects.
  if (files->Files().Count() > 0)
    CopyFiles(files.get(), true, CD_MEDIA_DIR, FProperties->SaveDir, false, true, false);
  for (const std::string& name : missing) AddError(ResFmt(SCDNoFontFile, name), -1, etWarning);
}

// Plug-in settings that name files are treated like the media: copied, then made relative to the
// show's folder. Properties without the IFilename interface have nothing to copy.
void TCDWizard::CopySettingsFiles(TSlideShow& S) {
  TPropertiesList& list = S.PluginProperties();
  const std::string base = FProperties->SaveDir + CD_SLIDESHOW_DIR;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TProperties* p = list.GetPropertiesByIndex(i)->Properties;
    if (!p) continue;
    if (Ref<IFilename> f = Query<IFilename>(p->AsIInterface())) CopyFiles(f.get(), true, CD_MEDIA_DIR, base, true, false, false);
  }
}

void TCDWizard::SaveSlideShow(TSlideShow& S) {
  std::string name = S.GetFilename();
  // A show that was never saved has no name, so it gets the text for a new show with the document
  // extension.
  if (name.empty()) name = LoadResString(SCDNewSlideShow) + ".kfd";
  std::string target;
  bool identical = false;
  GetTargetFilename(name, CD_SLIDESHOW_DIR, target, identical, false, false);
  // Without its folder the collected folder has no document: that failure is critical.
  if (!ForceFolder(ExtractFilePath(target), true)) return;
  if (!S.SaveToFile(target)) {
    AddError(ResFmt(SCDCannotSave, target), CDERR_CANNOT_SAVE, etCriticalError);
    return;
  }
  LogRelocation(S.GetFilename(), target);
  // WriteAutorun takes the document's name from here, which is why the show must be saved before
  // CopyPlayerFiles runs.
  FSlideShowFilename = target;
}

void TCDWizard::CopyPlayerFiles(TSlideShow& S, bool WithAutorun) {
  TCollectorPlayerQuery query = PlayerQuery();
  Ref<IFilename> player = query ? query(S) : Ref<IFilename>();
  if (!player) {
    AddError(LoadResString(SCDNoPlayer), -1, etCriticalError);
    return;
  }
  // Failures are critical here, unlike those of media: the first player file that cannot be copied
  // ends the copying and the collection.
  CopyFiles(player.get(), true, CD_PLAYER_DIR, FProperties->SaveDir, false, true, true);
  if (!Critical() && FProperties->CopyLanguageFiles) {
    Ref<IStringList> files = player->GetAllFilenames();
    CopyPlayerLanguageFiles(files.get());
  }
  std::string main = player->GetFilename();
  // A player without a main name is started through the first file it lists.
  if (main.empty())
    if (Ref<IStringList> all = player->GetAllFilenames(); all && all->GetCount() > 0) main = all->Get(0);
  // Both paths are built from the collection's own subfolders and bare file names, so they are
  // relative to its root and hold under any drive or mount point.
  if (WithAutorun)
    WriteAutorun(std::string(CD_PLAYER_DIR) + ExtractFileName(main),
                 std::string(CD_SLIDESHOW_DIR) + ExtractFileName(FSlideShowFilename), "", 0);
}

void TCDWizard::CopyPlayerLanguageFiles(IStringList*) {
  // The language files follow the language service of the program, which this build does not
  // have yet: without it nothing is gathered.
}

void TCDWizard::CopyStarter() {
  Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
  // The starter comes from the program's folder. If it cannot be copied, the collection goes on
  // with a warning.
  files->Files().Add(IncludeTrailingSlash(ProgramFolder) + "Data/start.exe");
  CopyFiles(files.get(), true, "", FProperties->SaveDir, false, true, false);
}

void TCDWizard::WriteAutorun(const std::string& OpenFile, const std::string& Parameter, std::string IconFile,
                             int32_t IconIndex) {
  // Without an icon file, the program to open supplies the icon. With index 0 the last line reads
  // "ICON=", the program's path and ",0".
  if (IconFile.empty()) IconFile = OpenFile;
  const std::string path = FProperties->SaveDir + "Autorun.inf";
  const std::string text = "[autorun]\r\nOPEN=" + OpenFile + " \"" + Parameter + "\"\r\nICON=" + IconFile + "," +
                           std::to_string(IconIndex) + "\r\n";
  const std::string ansi = Utf8ToAnsi(text);
  bool ok = false;
  const int fd = platform::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    // A short write counts as a failure, not just an error return.
    ok = ::write(fd, ansi.data(), ansi.size()) == static_cast<ssize_t>(ansi.size());
    // The close stands first in the expression so that it runs even when the write failed. Its own
    // failure counts as well, since a write error may show up only there.
    ok = (::close(fd) == 0) && ok;
  }
  if (!ok) {
    ::unlink(path.c_str());
    AddError(ResFmt(SCDCannotCreateFile, path), CDERR_CANNOT_CREATE_FILE, etWarning);
  }
}

void TCDWizard::Burn(TSlideShow&) {
  // Burning a disc is not part of this system; a derived collector may do it here.
}

void TCDWizard::CreateZIPArchive(const std::string& SourceDir, const std::string& ArchiveFile) {
  // Two levels from 0 to 100: one for the archive as a whole, one for the file being packed. They
  // are removed in the reverse order of their creation.
  Ref<ISingleProgress> all = AddLevel(0, 100, LoadResString(SCDZIPArchive));
  Ref<ISingleProgress> file = AddLevel(0, 100, LoadResString(SCDZIPCurrentFile));
  struct Close {
    TCDWizard* W;
    Ref<ISingleProgress>& A;
    Ref<ISingleProgress>& F;
    ~Close() {
      W->RemoveLevel(F);
      W->RemoveLevel(A);
    }
  } close{this, all, file};
  // Errors arrive through the second callback, and each is recorded as critical; nothing is
  // returned, so the caller learns of a failure only through the error list.
  platform::ZipFolder(
      IncludeTrailingSlash(SourceDir), ArchiveFile,
      [&](int32_t overall, int32_t current) {
        if (all) all->SetProgress(overall);
        if (file) file->SetProgress(current);
      },
      [&](const platform::TZipError& e) { AddError(platform::ZipErrorText(e), e.Code, etCriticalError); });
}

// ---- the copying engine

void TCDWizard::GetTargetFilename(const std::string& Source, const std::string& SubFolder, std::string& Target,
                                  bool& Identical, bool CheckIdentical, bool Overwrite) {
  // Media, fonts, player files, the container and the document all get their place through this
  // call, so they share one mapping from BaseDir to SaveDir.
  Identical = false;
  Target = GetCopyTargetFilename(Source, FProperties->BaseDir, SubFolder, FProperties->SaveDir, CheckIdentical,
                                 Overwrite, false, false, Identical);
}

bool TCDWizard::ForceFolder(const std::string& Folder, bool IsCritical) {
  std::error_code ec;
  if (!Folder.empty()) fs::create_directories(Folder, ec);
  // Judged by whether the folder is there now, not by the error code, so a folder that already
  // existed is a success. An empty name stands for no folder to make and succeeds too.
  if (Folder.empty() || platform::DirExists(Folder)) return true;
  AddError(ResFmt(SCDCannotCreateDir, Folder), CDERR_CANNOT_CREATE_DIR, IsCritical ? etCriticalError : etWarning);
  return false;
}

bool TCDWizard::ForceSaveDirFolder(const std::string& SubFolder) {
  return ForceFolder(FProperties->SaveDir + SubFolder, false);
}

// Entries have the form old=new. CopyFiles logs a file that could not be placed as well, with the
// full target instead of a relative reference.
void TCDWizard::LogRelocation(const std::string& OldName, const std::string& NewName) {
  if (FFileRelocationLog) FFileRelocationLog->Add(OldName + "=" + NewName);
}

bool TCDWizard::CopyFileOverReadOnly(const std::string& Source, const std::string& Target) {
  struct stat st {};
  if (::stat(Source.c_str(), &st) != 0) return false;
  // A FIFO, socket or device is not copied (its open or read would block): errno tells why.
  if (!S_ISREG(st.st_mode)) {
    errno = platform::RegularFileError(Source);
    return false;
  }
  struct stat tst {};
  // A read-only target from an earlier collection gets the owner's write permission first, because
  // opening it for writing would fail otherwise.
  if (::stat(Target.c_str(), &tst) == 0) ::chmod(Target.c_str(), tst.st_mode | S_IWUSR);
  // Neither end may be a FIFO or device (found in place of a file): its open would block.
  const int in = platform::OpenRegularFile(Source, O_RDONLY);
  if (in < 0) return false;
  const int out = platform::OpenRegularFile(Target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // In the kernel where the file systems allow it, else through a buffer.
  bool ok = CopyOpenFile(in, out, static_cast<int64_t>(st.st_size));
  ::close(in);
  // The close may be the first to report that data did not reach the disk, so its failure makes
  // the copy invalid and the target is removed.
  if (::close(out) != 0) ok = false;
  if (ok) {
    // The copy keeps the source's modification time, so that an identity check finds it again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, Target.c_str(), times, 0);
  } else {
    ::unlink(Target.c_str());
  }
  return ok;
}

bool TCDWizard::DeleteStagedFiles(const std::string& Dir) {
  // Linked files share their data and mode with the user's files: unlinked as they are, never
  // made writable first.
  if (!FLinkFiles) return DeleteDirectoryRecursive(Dir, "*.*", true, true, true);
  std::error_code ec;
  // Stops at the first entry that cannot be removed. An error while listing the folder ends the
  // loop and makes the result false through ec.
  for (const fs::directory_entry& e : fs::directory_iterator(Dir, ec)) {
    std::error_code rc;
    fs::remove_all(e.path(), rc);
    if (rc) return false;
  }
  return !ec;
}

bool TCDWizard::PlaceFile(const std::string& Source, const std::string& Target) {
  if (FLinkFiles) {
    // A link shares the source's data: the old target goes first, so that nothing can write
    // through it into the source. Another file system or one without links gets a copy.
    struct stat st {}, tst {};
    // Follows a symbolic link, so the checks below concern the file it names. With a missing
    // source the function leaves here, before an existing target is unlinked.
    if (::stat(Source.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
      errno = platform::RegularFileError(Source);
      return false;
    }
    // The target already is the source under another name, for instance from an earlier run.
    // Without this test the unlink below could remove the only name the data has.
    if (::stat(Target.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) return true;
    ::unlink(Target.c_str());
    // A symbolic link as the source: the link goes to the file it names.
    if (::linkat(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // The working folder on another file system (a tmpfs /tmp): a symbolic link to the file's
    // absolute name instead of a copy, so that the media are still read only once, by the
    // packager. The same rule holds as for hard links: nothing ever writes to a staged name.
    if (errno == EXDEV) {
      // An absolute path is needed because a relative link would be resolved from the target's
      // folder. realpath may return null; then no link is made, free accepts the null, and the
      // copy below takes over.
      char* real = ::realpath(Source.c_str(), nullptr);
      const bool linked = real && ::symlink(real, Target.c_str()) == 0;
      std::free(real);
      if (linked) return true;
    }
  }
  // Reached when links are off or none could be made for any reason, so linking never fails a file
  // that can still be copied.
  return CopyFileOverReadOnly(Source, Target);
}

namespace {

// The entry of a file that did not reach the collection: a source that is not there is named as
// missing (the user's file, not the place in the working folder it was to go to); any other
// failure keeps the copy text and adds the system's reason.
std::string CopyFailureText(const std::string& Source, const std::string& Target, int Errno) {
  if (!platform::FileExistsNotDir(Source)) return ResFmt(SCDFileNotFound, Source);
  return WithSystemReason(ResFmt(SCDCannotCopy, Source, Target), Errno);
}

// A media file of no bytes travels along but shows and plays nothing: the build says so.
bool IsEmptyFile(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// A file named as a picture that holds none this program reads travels along too, but plays as
// the placeholder of a missing picture: the build says so as well.
bool HoldsNoPicture(const std::string& Name) {
  // Only files whose type is picture are examined; a video or sound never counts as a bad picture.
  return GetMediaTypeOfFile(Name) == fftPicture && !WhyNotAPicture(Name).empty();
}

// The warning of a file that was taken along but shows or plays nothing; empty for none.
std::string PlaysNothingText(const std::string& Name) {
  // The empty file is tested first, so a picture of zero bytes is reported as empty and not as
  // unreadable.
  if (IsEmptyFile(Name)) return ResFmt(SCDFileEmpty, Name);
  if (HoldsNoPicture(Name)) return ResFmt(SCDNotAPicture, Name);
  return {};
}

}  // namespace

// Checks the enabled objects without copying or changing anything. Special files are reported
// whatever their type, missing, empty or unreadable ones only when the name is that of a picture.
// All reports are warnings.
void ReportUnreadablePictures(TSlideShow& Show, IErrorCounter* Errors) {
  if (!Errors) return;
  for (TSlideShowObject* o = Show.GetNextSlideShowObject(nullptr); o; o = Show.GetNextSlideShowObject(o)) {
    if (!o->GetEnabled()) continue;
    Ref<IFilename> f = Query<IFilename>(o->AsIInterface());
    if (!f) continue;
    for (const std::string& n : Names(f->GetAllFilenames().get())) {
      if (n.empty()) continue;
      // A FIFO, socket or device of any kind is never read (the player refuses it too).
      struct stat st {};
      if (::stat(n.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        Errors->AddError(ResFmt(SCDNotRegularFile, n, WhyNotARegularFile(n)), CDERR_CANNOT_COPY, etWarning);
        continue;
      }
      if (GetMediaTypeOfFile(n) != fftPicture) continue;
      std::string text;
      if (!platform::FileExistsNotDir(n))
        text = ResFmt(SCDFileNotFound, n);
      else
        text = PlaysNothingText(n);
      if (!text.empty()) Errors->AddError(text, CDERR_CANNOT_COPY, etWarning);
    }
  }
}

// For each name the object gives: work out the target, make its folder, place the file, then
// rename it in the object relative to RelocationBase. A file that fails keeps its old name in the
// object. With FailuresCritical the first failure ends the loop; otherwise it is a warning and the
// next file follows.
void TCDWizard::CopyFiles(IFilename* Obj, bool ShowProgress, const std::string& SubFolder, std::string RelocationBase,
                          bool CheckIdentical, bool Overwrite, bool FailuresCritical) {
  if (!Obj) return;
  const std::vector<std::string> names = Names(Obj->GetAllFilenames().get());
  Ref<ISingleProgress> level;
  if (ShowProgress) level = AddLevel(0, static_cast<int32_t>(names.size()), LoadResString(SCDCopy));
  struct Close {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    ~Close() { W->RemoveLevel(L); }
  } close{this, level};
  if (RelocationBase.empty()) RelocationBase = FProperties->SaveDir;
  const TErrorType kind = FailuresCritical ? etCriticalError : etWarning;
  for (const std::string& n : names) {
    if (n.empty()) continue;
    Step(level, n);
    std::string target;
    bool identical = false;
    GetTargetFilename(n, SubFolder, target, identical, CheckIdentical, Overwrite);
    target = ShortenDataData(target);
    if (!ForceFolder(ExtractFilePath(target), FailuresCritical)) {
      if (FailuresCritical) break;
      continue;
    }
    // An identical file already at the target needs no copying, but the object must still be
    // pointed at it, so it counts as in place.
    bool inPlace = identical;
    if (!identical) {
      // Cleared so that the message does not quote the reason of some earlier call when PlaceFile
      // fails without setting errno.
      errno = 0;
      inPlace = PlaceFile(n, target);
      if (!inPlace) AddError(CopyFailureText(n, target, errno), CDERR_CANNOT_COPY, kind);
    }
    std::string reached = target;
    if (inPlace)
      if (const std::string nothing = PlaysNothingText(n); !nothing.empty())
        AddError(nothing, CDERR_CANNOT_COPY, etWarning);
    if (inPlace) {
      reached = RelativeReference(RelocationBase, target);
      Obj->ChangeFilename(n, reached);
    }
    LogRelocation(n, reached);
    if (!inPlace && FailuresCritical) break;
  }
}

// Works like CopyFiles, but files the object names as encryptable go into the container, and the
// object then gets a reference into it. Names that are not encryptable, or all of them when no
// container is open, are placed as ordinary files.
void TCDWizard::CopyFilesProtected(IEncryptableFilename* Obj, bool ShowProgress, const std::string& SubFolder,
                                   std::string RelocationBase, bool CheckIdentical, bool Overwrite,
                                   bool FailuresCritical) {
  if (!Obj) return;
  const std::vector<std::string> names = Names(Obj->GetAllFilenames().get());
  const std::vector<std::string> protectable = Names(Obj->GetEncryptableFilenames().get());
  Ref<ISingleProgress> level;
  if (ShowProgress) level = AddLevel(0, static_cast<int32_t>(names.size()), LoadResString(SCDCopy));
  struct Close {
    TCDWizard* W;
    Ref<ISingleProgress>& L;
    ~Close() { W->RemoveLevel(L); }
  } close{this, level};
  if (RelocationBase.empty()) RelocationBase = FProperties->SaveDir;
  const TErrorType kind = FailuresCritical ? etCriticalError : etWarning;
  for (const std::string& n : names) {
    if (n.empty()) continue;
    const bool isProtectable = std::find(protectable.begin(), protectable.end(), n) != protectable.end();
    Step(level, n);
    std::string reference;
    bool failed = false;
    if (isProtectable && FEncrypter && FFilenames) {
      // A file already in the container is not written again; later objects get the reference made
      // for the first one.
      if (build::TFilenameListItem* known = FFilenames->IsInList(n)) {
        reference = known->NewFilename;
      } else {
        int64_t position = 0;
        if (FEncrypter->EncryptFile(n, FProperties->EncryptFiles, position)) {
          build::TFilenameListItem* item = FFilenames->AddFilename(n);
          // The reference joins the container's path, relative to RelocationBase, with the
          // position where this file begins and its extension, since many files share one
          // container.
          reference = MakeVirtualFilename(platform::ExtractRelativePath(RelocationBase, FEncrypter->Filename()),
                                          position, platform::ExtractFileExt(n));
          if (item) {
            item->Position = position;
            item->NewFilename = reference;
          }
          if (const std::string nothing = PlaysNothingText(n); !nothing.empty())
            AddError(nothing, CDERR_CANNOT_COPY, etWarning);
        } else {
          AddError(CopyFailureText(n, FEncrypter->Filename(), 0), CDERR_CANNOT_COPY, kind);
          failed = true;
        }
      }
    } else {
      std::string target;
      bool identical = false;
      GetTargetFilename(n, SubFolder, target, identical, CheckIdentical, Overwrite);
      if (!ForceFolder(ExtractFilePath(target), FailuresCritical)) {
        if (FailuresCritical) break;
        continue;
      }
      errno = 0;
      if (identical || PlaceFile(n, target)) {
        reference = target;
        if (const std::string nothing = PlaysNothingText(n); !nothing.empty())
          AddError(nothing, CDERR_CANNOT_COPY, etWarning);
      } else {
        AddError(CopyFailureText(n, target, errno), CDERR_CANNOT_COPY, kind);
        failed = true;
      }
    }
    // The reference is still empty after a failure, so the object keeps its original name.
    if (!reference.empty()) Obj->ChangeFilename(n, RelativeReference(RelocationBase, reference));
    if (failed && FailuresCritical) break;
  }
}

// ---- creator and registration

Ref<IInterface> TCDWizardCreator::CreateInterface() {
  TCDWizard* w = New<TCDWizard>();
  // Runs after the constructor has cloned the registered settings, so DefaultValues has the last
  // word on what a wizard from the factory starts with.
  w->Properties()->DefaultValues();
  return w->ActAsInterface();
}

namespace {

void RegisterCDWizard() {
  // Without program properties only the settings page is left out; the wizard itself is registered
  // either way.
  if (TProgramProperties* properties = GetProgramProperties()) {
    const MetaClass& c = TCDWizardProperties::StaticClass();
    const std::string category = LoadResString(SCDSettingsCategory);
    properties->AddProperties(&c, &c, category, true);
  }
  RegisterOnDemandByTypeInfo<ICDWizard>(New<TCDWizardCreator>(), HInstance());
}

}  // namespace

// Registration needs the program properties, which another unit provides, so it is queued for the
// time after initialization instead of running while units are still starting.
Unit CDWizardUnit{"CDWizard", [] { GetAfterInitialization()->AddProcedure(&RegisterCDWizard); }, nullptr};

}  // namespace qb
