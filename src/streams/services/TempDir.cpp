/*
 * Hands out temp folders below a base folder, the system's or a chosen one, and clears what
 * earlier runs left there. A TTempProperties object shares a named mutex derived from its base;
 * finding that mutex unused allows the managed root to be emptied. The setters therefore give up
 * the lock while the old fields still name it and take the new one afterwards. The unit creates
 * two such objects, the ITempDir service and the settings object, whose choice FollowChoice copies
 * to the service. Note files beside work folders list targets elsewhere and are read before the
 * root is emptied.
 */
#include "streams/services/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/FileFailureReason.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// Program instances find each other only through equal mutex names, so one with a different prefix
// would not notice that the others still use the managed root.
constexpr const char* kLockPrefix = "A72BD2670F2242C19CCF5C66C727E953";

// Folder names as this system writes them: "/" for either separator.
std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// An empty name stays empty rather than becoming "/", so a missing base folder is not mistaken for
// the root of the file system.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// Uses lstat, so a symbolic link counts as an entry even when its target is missing. Trailing
// slashes go first because with one the system would follow the link; a lone "/" is kept.
bool EntryExists(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// The random numbers of fresh folder names.
uint32_t RandomBelow(uint32_t n) {
  // The generator's state is shared by all threads, hence the lock. n must be at least 1, since n
  // - 1 would wrap around for 0; the result lies in 0 to n - 1.
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(generator);
}

// Empties a managed folder tree: every file (write-protected ones too) and every subfolder.
void EmptyFolder(const std::string& dir) { (void)DeleteDirectoryRecursive(dir, "*.*", true, true, true); }

constexpr std::string_view kNoteSuffix = ".beside";

// The note lies next to the folder, not in it: "/tmp/kv_Managed/pack17/" gives
// "/tmp/kv_Managed/pack17.beside". Writing, removing and finding notes all depend on this suffix.
std::string NoteOf(const std::string& Folder) {
  std::string name = Folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name + std::string(kNoteSuffix);
}

// Before the root is emptied: what works killed midway left beside the targets they noted.
// Only notes of this user, as regular files of the root; every name in them is only a target
// whose ended saves' files go, never a file removed itself.
void RemoveFilesBesideNotedTargets(const std::string& Root) {
  DIR* dir = ::opendir(Root.c_str());
  if (!dir) return;
  std::vector<std::string> notes;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    // The name must be longer than the suffix, so a file called just ".beside" is not taken for a
    // note. Root already ends with a slash, so the entry name can be appended directly.
    if (name.size() > kNoteSuffix.size() && name.substr(name.size() - kNoteSuffix.size()) == kNoteSuffix)
      notes.push_back(Root + e->d_name);
  }
  ::closedir(dir);
  for (const std::string& note : notes) {
    // O_NOFOLLOW refuses a note that is a symbolic link; the checks on the opened descriptor then
    // concern the very file that is read.
    const int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    std::string text;
    // A note that fails a check, or has 1 MiB or more, leaves text empty, so the loop below finds
    // no target in it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < (1 << 20)) {
      text.resize(static_cast<size_t>(st.st_size));
      const ssize_t n = ::read(fd, text.data(), text.size());
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    // The targets, each ended by a NUL (a file name may hold any other character).
    for (size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
      const std::string target = text.substr(at, end - at);
      if (!target.empty() && target.front() == '/') platform::RemoveFilesOfEndedSavesBeside(target);
    }
  }
}

}  // namespace

// ---- TTempProperties -----------------------------------------------------------------------

TTempProperties::TTempProperties() {
  // Must come before the lock is taken: once this object holds the mutex, it could no longer be
  // created anew and the left-overs would stay.
  EmptyManagedRootIfUnused();
  AcquireFolderLock();
}

TTempProperties::~TTempProperties() {
  try {
    // The object's own hold must go first, or the check that follows would find the mutex in use
    // and leave the root as it is.
    FMutex.reset();
    EmptyManagedRootIfUnused();
  } catch (...) {
    // Clean-up is best effort; the next instance empties the root.
  }
}

std::string TTempProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTfraTempPropertyEditor";
}

bool TTempProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // The switch comes before the folder name; LoadFromKVFStream reads them in the same order.
  return SaveFields(KVF, [&] {
    KVF.WriteBool(FUseWinTempDir);
    KVF.WriteString(FTempDir);
  });
}

bool TTempProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  // Reading goes into local copies, so a failed load leaves both fields as they were.
  bool useWin = FUseWinTempDir;
  std::string dir = FTempDir;
  if (!LoadFields(KVF, [&] {
        KVF.ReadBool(useWin);
        KVF.ReadString(dir);
      }))
    return false;
  FUseWinTempDir = useWin;
  FTempDir = dir;
  // The program-wide settings object hands the choice on to the service.
  if (this == GetTempProperties())
    if (Ref<ITempDirChoice> service = Query<ITempDirChoice>(TryCreateInterfaceOf<ITempDir>()))
      service->FollowChoice(FUseWinTempDir, FTempDir);
  return true;
}

// With base "/tmp/x" and SubDir "kv_Managed\ab" the result is "/tmp/x/kv_Managed/ab/". A non-empty
// result ends with a slash, which GetNotExistingTempDir relies on when it cuts off the last
// character.
std::string TTempProperties::GetTempDir(const std::string& SubDir, bool CreateDir) {
  const std::string base = WithSlash(Slashes(FUseWinTempDir ? GetWinTempDir() : FTempDir));
  if (base.empty()) return {};
  std::string result = base;
  if (!SubDir.empty()) result = WithSlash(base + Slashes(SubDir));
  if (CreateDir) (void)platform::ForceDirectories(result);
  return result;
}

std::string TTempProperties::GetNotExistingTempDir(const std::string& SubDir, bool CreateDir) {
  const std::string base = GetTempDir("", false);
  if (base.empty()) {
    // The message names the whole folder that was wanted, not only its part below the base.
    const std::string wanted = WithSlash(Slashes(FUseWinTempDir ? platform::UserTempFolderName() : FTempDir));
    if (CreateDir) throw EInOutError(ResFmt(STempDirNotCreated, wanted + Slashes(SubDir)));
    return {};
  }
  for (;;) {
    // The number is joined to SubDir without a separator, so SubDir is a name prefix:
    // "kv_Managed/pack" may give "kv_Managed/pack17/".
    const std::string candidate = GetTempDir(SubDir + std::to_string(RandomBelow(268435455u)), false);
    if (EntryExists(candidate)) continue;
    // Without CreateDir the name is only free at this moment; nothing reserves it for the caller.
    if (!CreateDir) return candidate;
    // The folder itself is made with mkdir, so a name taken meanwhile by another process is
    // noticed and another one drawn.
    const std::string noSlash = candidate.substr(0, candidate.size() - 1);
    // For "/tmp/kv_Managed/pack17/" the parent is "/tmp/kv_Managed/". Only the parents may exist
    // already; the last folder has to be new.
    const std::string parent = noSlash.substr(0, noSlash.rfind('/') + 1);
    // Cleared so that the message does not quote the reason of some earlier, unrelated failure if
    // ForceDirectories fails without setting errno.
    errno = 0;
    if (!platform::ForceDirectories(parent))
      throw EInOutError(WithSystemReason(ResFmt(STempDirNotCreated, candidate), errno));
    if (::mkdir(noSlash.c_str(), 0777) == 0) return candidate;
    // EEXIST means the name was taken after the check above, so the loop draws another. Other
    // errors would only repeat and end the search.
    if (errno != EEXIST) throw EInOutError(WithSystemReason(ResFmt(STempDirNotCreated, candidate), errno));
  }
}

// The returned object holds a reference to this one, so the base folder's lock is not given up by
// destruction while a managed folder is in use. Without a base folder and without CreateDir its
// path is empty.
Ref<IManagedDir> TTempProperties::GetManagedTempDir(TDirManageType ManageType, const std::string& SubDir,
                                                    bool CreateDir) {
  const std::string path = GetNotExistingTempDir(ManagedRootName() + "/" + SubDir, CreateDir);
  return Ref<IManagedDir>(static_cast<IManagedDir*>(New<TManagedDir>(path, this, ManageType)));
}

void TTempProperties::SetUseWinTempDir(bool Value) {
  if (Value == FUseWinTempDir) return;
  // Has to precede the assignment: the release also checks and empties the old managed root, whose
  // path and mutex name are computed from the current fields.
  ReleaseFolderLock();
  FUseWinTempDir = Value;
  AcquireFolderLock();
}

void TTempProperties::SetTempDir(const std::string& Value) {
  if (Value == FTempDir) return;
  // While the system's temp folder is in use, FTempDir does not affect the base, so the value is
  // just stored and the lock stays.
  if (!FUseWinTempDir) ReleaseFolderLock();
  FTempDir = Value;
  if (!FUseWinTempDir) AcquireFolderLock();
}

// "/tmp/kv-1/" adds "tmpkv1" to the prefix. The name is computed afresh on each call and so
// follows the fields at that moment.
std::string TTempProperties::FolderLockName() {
  std::string name = kLockPrefix;
  for (char c : GetTempDir("", false))
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += c;
  if (name.size() > 260) name.resize(260);
  return name;
}

void TTempProperties::AcquireFolderLock() {
  FMutex = std::make_unique<platform::TNamedMutex>(FolderLockName());
  FMutex->Share();
}

// Does nothing when no mutex object exists. Otherwise the old root is emptied if this was its last
// holder, as on destruction.
void TTempProperties::ReleaseFolderLock() {
  if (!FMutex) return;
  FMutex.reset();
  EmptyManagedRootIfUnused();
}

void TTempProperties::EmptyManagedRootIfUnused() {
  const std::string root = GetTempDir(ManagedRootName(), false);
  if (root.empty()) return;
  // A second object under the same name, gone again on return. It is created anew only if nobody
  // holds the name, this object's FMutex included, so callers reset that first.
  platform::TNamedMutex mutex(FolderLockName());
  // Emptied while the mutex is held exclusively: nobody can start using the root meanwhile.
  if (mutex.CreatedAnew() && EntryExists(root)) {
    // The notes lie in the root itself and would be lost if it were emptied first.
    RemoveFilesBesideNotedTargets(root);
    EmptyFolder(root);
  }
}

// ---- TTempDir ------------------------------------------------------------------------------

void TTempDir::AfterConstruction() {
  inherited::AfterConstruction();
  SetActAsInterface(true);
}

void TTempDir::FollowChoice(bool UseSystemTempDir, const std::string& Folder) {
  if (UseSystemTempDir) {
    // The switch goes first here: the lock moves to the system's folder, and SetTempDir then only
    // stores the name. In the opposite order a changed folder would be locked briefly for nothing.
    SetUseWinTempDir(true);
    SetTempDir(Folder);
  } else {
    // The folder first, so that the lock moves once, straight to the chosen folder.
    if (UseWinTempDir()) {
      SetTempDir(Folder);
      SetUseWinTempDir(false);
    } else {
      SetTempDir(Folder);
    }
  }
}

// ---- TManagedDir ---------------------------------------------------------------------------

TManagedDir::TManagedDir(std::string APath, IManagedTempDir* AOwner, TDirManageType AManageType)
    : FPath(std::move(APath)), FOwner(AOwner), FManageType(AManageType) {}

TManagedDir::~TManagedDir() {
  // Only dmtFreeByInterface folders are deleted here; others wait for the managed root to be
  // emptied. An empty path means that no folder was ever made.
  if (FManageType != dmtFreeByInterface || FPath.empty() || !EntryExists(FPath)) return;
  EmptyFolder(FPath);
  std::string p = FPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  ::rmdir(p.c_str());
}

// ---- notes of files beside targets ----------------------------------------------------------

std::string CreateManagedWorkFolder(const std::string& Prefix) {
  Ref<ITempDir> temp = TryCreateInterfaceOf<ITempDir>();
  if (!temp) return {};
  // The IManagedDir is a temporary that ends with this statement. With dmtFreeByInterface the new
  // folder would be deleted before the caller got its path; dmtFreeOnShutDown keeps it.
  if (Ref<IManagedTempDir> managed = Query<IManagedTempDir>(temp.get()))
    return managed->GetManagedTempDir(dmtFreeOnShutDown, Prefix, true)->GetPath();
  return temp->GetNotExistingTempDir(Prefix, true);
}

bool NoteTargetOfManagedFolder(const std::string& Folder, const std::string& Target) {
  if (Folder.empty() || Target.empty()) return false;
  // O_APPEND lets repeated calls collect several targets in one note. Mode 0600 keeps it to the
  // user, whose ownership is checked when the notes are read.
  const int fd = ::open(NoteOf(Folder).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line = Target;
  line += '\0';
  // A partial write counts as failure. The file is closed in either case, and an error on closing
  // also makes the result false.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && ok;
}

void RemoveNoteOfManagedFolder(const std::string& Folder) {
  if (!Folder.empty()) ::unlink(NoteOf(Folder).c_str());
}

// ---- the unit ------------------------------------------------------------------------------

namespace {

std::mutex gTempDirUnitLock;
Ref<ITempDir> gSettingsRef;                // the settings object, kept by reference
TTempProperties* gSettings = nullptr;      // the same object
Ref<INotificationBroker> gBroker;          // where the service listens

// Hands the settings object's choice to the service.
void ServiceFollowsSettings() {
  TTempProperties* settings = GetTempProperties();
  if (!settings) return;
  if (Ref<ITempDirChoice> service = Query<ITempDirChoice>(TryCreateInterfaceOf<ITempDir>()))
    service->FollowChoice(settings->UseWinTempDir(), settings->TempDir());
}

// The listener has no state; a single static object gives adding and removing the callback the
// same address to match.
struct TSettingsListener {
  void ProgPropertiesModified(IChangeNotification*) { ServiceFollowsSettings(); }
};
TSettingsListener gListener;

void AddTempDirToProgramProperties() {
  TProgramProperties* properties = GetProgramProperties();
  TTempProperties* settings = GetTempProperties();
  if (!properties || !settings) return;
  const MetaClass& c = TTempProperties::StaticClass();
  const std::string category = LoadResString(SGeneralSettingsCategory);
  // Added only if no item of this class exists yet; the category is set either way.
  if (!properties->FindItemByClass(&c)) properties->AddProperties(&c, settings, category, false);
  properties->SetCategory(&c, category);
  ServiceFollowsSettings();
}

void ListenToBroker() {
  Ref<INotificationBroker> broker = TryCreateInterfaceOf<INotificationBroker>();
  if (!broker) return;
  broker->GetBroker("ProgPropertiesModified")
      ->AddCallback(TChangeNotifyCallback(&gListener, &TSettingsListener::ProgPropertiesModified), nullptr);
  // The broker is kept so that finalization removes the callback from the same object it was added
  // to.
  std::lock_guard lock(gTempDirUnitLock);
  gBroker = broker;
}

}  // namespace

// Takes a lock that is not recursive, so it must not be called while gTempDirUnitLock is held. The
// bare pointer stays valid only as long as gSettingsRef or another reference keeps the object.
TTempProperties* GetTempProperties() {
  std::lock_guard lock(gTempDirUnitLock);
  return gSettings;
}

Unit TempDirUnit{
    "TempDir",
    [] {
      RegisterSingletonByTypeInfo<ITempDir>(static_cast<ITempDir*>(New<TTempDir>()), HInstance());
      TTempProperties* settings = New<TTempProperties>();
      // Reference counting is switched on before the first reference is taken below.
      settings->SetActAsInterface(true);
      {
        std::lock_guard lock(gTempDirUnitLock);
        gSettingsRef = Ref<ITempDir>(static_cast<ITempDir*>(settings));
        gSettings = settings;
      }
      GetAfterInitialization()->AddProcedure(&AddTempDirToProgramProperties);
      GetAfterInitialization()->AddAnonymousProcedure(IsInInterfaceFactory({INotificationBroker::IID}),
                                                      &ListenToBroker);
    },
    [] {
      Ref<INotificationBroker> broker;
      Ref<ITempDir> settings;
      TTempProperties* object = nullptr;
      {
        // The globals are only moved out under the lock; the calls below run without it, since
        // anything they reach that asks for GetTempProperties would otherwise deadlock. From here
        // on that function answers nil.
        std::lock_guard lock(gTempDirUnitLock);
        broker = std::move(gBroker);
        settings = std::move(gSettingsRef);
        object = std::exchange(gSettings, nullptr);
      }
      if (broker)
        broker->GetBroker("ProgPropertiesModified")
            ->RemoveCallback(TChangeNotifyCallback(&gListener, &TSettingsListener::ProgPropertiesModified));
      if (TProgramProperties* properties = GetProgramProperties())
        if (object && properties->FindItemByClass(&TTempProperties::StaticClass()))
          properties->RemoveProperties(object);
      // Released only after RemoveProperties, which still needs the object. The service is
      // unregistered last.
      settings = nullptr;
      if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(ITempDir::IID);
    }};

}  // namespace qb
