/*
 * Fills the interface factory with the program's basic services, then stores folder names in the
 * folder-variable service among them. Services are registered either as one finished object or as
 * a creator that makes objects on demand. The second half walks the registry from maker to product
 * to version, turns each usable installation into an entry, sorts the entries and takes the first.
 * Its folders become variables beside those of the program's own folders. The search takes its
 * registry root and base folders from a struct, so it can run against other places than the
 * system's.
 */
#include "app/RegisterQuillborneBaseInterfaces.h"

#include <algorithm>
#include <charconv>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "controls/BalloonHint.h"
#include "core/ChangeNotifier.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/ServiceFactory.h"
#include "core/StringLists.h"
#include "document/Variables.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "web/DownloadManager.h"
#include "platform/SystemFolders.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileDecrypter.h"
#include "streams/files/Filenames.h"
#include "streams/files/ResourceFileAccess.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/DirManager.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileCloner.h"
#include "streams/services/FolderManager.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/Progress.h"
#include "streams/services/TempDir.h"
#include "streams/services/TemporaryClipboard.h"
#include "streams/services/TimerManager.h"

namespace qb {

namespace {

template <class I>
void Singleton(I* Object) {
  RegisterSingletonByTypeInfo<I>(Object, HInstance());
}

// Nothing in the types ties Creator to I, so a creator paired with the wrong interface still
// compiles.
template <class I>
void OnDemand(ICreator* Creator) {
  RegisterOnDemandByTypeInfo<I>(Creator, HInstance());
}

// The file access with its handlers: a file access is made only when none is registered yet;
// the protected-container and resource handlers are added to whichever is registered, after
// its package and file-system handlers.
void RegisterFileAccessWithHandlers() {
  RegisterFileAccess();
  // When the registered file access offers no handler extension, both handlers are left out
  // without an error.
  if (Ref<IExtendableFileAccess> access = GetExtendableFileAccess()) {
    access->RegisterHandler(TEncryptedFileAccessHandler::StaticClass());
    access->RegisterHandler(TResourceFileAccessHandler::StaticClass());
  }
}

std::string Slashes(std::string S) {
  std::replace(S.begin(), S.end(), '\\', '/');
  return S;
}

// The major version of a version key: the decimal number before the first "."; -1 when the
// key has no "." or that text is no non-negative 32-bit number.
int32_t MajorVersionOf(const std::string& Key) {
  const auto dot = Key.find('.');
  // A key that starts with its dot, such as ".5", has no major version either.
  if (dot == std::string::npos || dot == 0) return -1;
  int32_t major = -1;
  const char* first = Key.data();
  const char* last = first + dot;
  // from_chars reads a minus sign but no plus sign, so one "+" is skipped by hand; the next test
  // then turns away "+.1", "-3.0" and "+-3.0".
  if (*first == '+') ++first;
  if (first == last || *first == '-') return -1;
  const auto [end, error] = std::from_chars(first, last, major);
  // Text left before the dot ("3a.0") or a number too large for 32 bits gives -1, while "3.1"
  // gives 3.
  if (error != std::errc() || end != last) return -1;
  return major;
}

// The second test matches anywhere in the name and needs the blank, so a suffix joined on without
// one is not accepted.
bool IsSiblingProductKey(const std::string& Name) {
  return Name == "Fennick" || Name.find("Fennick ") != std::string::npos;
}

int32_t EditionRank(const std::string& Name, std::span<const std::string_view> Words) {
  // The order of Words decides, not the position in the name: a name holding the second and third
  // words gets 2 * 65536 = 131072. Empty words are skipped because find would match them in every
  // name.
  for (std::size_t i = 0; i < Words.size() && i < 3; ++i)
    if (!Words[i].empty() && Name.find(Words[i]) != std::string::npos) return static_cast<int32_t>(i + 1) * 65536;
  return 0;
}

constexpr const char* kMakerKey = "\\Software\\Kelvaron\\";

}  // namespace

// ---- the table -------------------------------------------------------------------------------

void RegisterBaseInterfaces() {
  Singleton<IDirManager>(New<TDirManager>());
  // This object is fetched, not made here; without it the service stays unregistered.
  if (TDontShowAgainDialogProperties* store = GetDontShowAgainDialogProperties())
    Singleton<IDontShowAgainDialog>(store);
  Singleton<ITempDir>(New<TTempDir>());
  Singleton<IBaseImageList>(New<TImageListImp>());
  Singleton<ITimerManager>(New<TTimerManager>());
  Singleton<IVariableList>(New<TVariableList>());
  Singleton<ITemporaryClipboard>(New<TTemporaryClipboard>());
  RegisterFileAccessWithHandlers();
  OnDemand<IMemoryStream>(New<TIMemoryStreamCreator>());
  OnDemand<IResourceStream>(New<TIResourceStreamCreator>());
  OnDemand<IKVFStream>(New<TIKVFStreamCreator>());
  OnDemand<IChangeNotifier>(New<TIChangeNotifierCreator>());
  OnDemand<IGUIDList>(New<TIGUIDListCreator>());
  OnDemand<IErrorCounter>(New<TIErrorCounterCreator>());
  OnDemand<IProgress>(New<TIProgressCreator>());
  OnDemand<IBitmap32>(New<TIBitmap32Creator>());
  OnDemand<INotifyHint>(New<controls::TIBalloonHintCreator>());
  OnDemand<ISingleFrameStreamingSlideShowPlayer>(New<TSingleFrameStreamingSlideShowPlayerCreator>());
  Singleton<IBitmap32Transformer>(New<TBitmap32Transformer>());
  Singleton<IBitmap32Cache>(New<TBitmap32Cache>());
  {
    // The local reference keeps the broker alive during the registration and is dropped at the end
    // of the block.
    Ref<INotificationBroker> broker = NewNotificationBroker();
    Singleton<INotificationBroker>(broker.get());
  }
  Singleton<IServiceFactory>(New<TServiceFactory>());
  Singleton<IFolderManager>(New<TFolderManager>());
  Singleton<IDownloadManager>(New<TDownloadManager>());
  // Here the creator is itself the service callers ask for, so it is registered as a singleton and
  // not through OnDemand.
  Singleton<IDownloadManagerCreator>(New<TDownloadManagerCreator>());
  Singleton<IFileCloner>(New<TFileCloner>());
  Singleton<IFileClonerCreator>(New<TFileClonerCreator>());
}

// ---- folder variables ------------------------------------------------------------------------

int32_t TInstalledAppComparer::Compare(const TInstalledAppEntry& Left, const TInstalledAppEntry& Right) const noexcept {
  // Both values are non-negative, so the difference cannot overflow.
  return Right.Value - Left.Value;
}

TEffectFolderSearch DefaultEffectFolderSearch() {
  // EditionWords is a span and owns nothing: a caller who fills it must keep the words alive for
  // the whole search.
  TEffectFolderSearch where;
  where.Root = platform::HKEY_CURRENT_USER;
  where.CommonFilesDir = platform::CommonFilesFolder();
  where.AppDataDir = platform::UserDataFolder();
  where.EditionWords = {};  // the sibling product's edition words are not known here
  return where;
}

std::vector<TInstalledAppEntry> FindInstalledApps(const TEffectFolderSearch& Where) {
  std::vector<TInstalledAppEntry> entries;
  std::vector<std::string> products;
  {
    platform::TRegistry reg(Where.Root, platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(kMakerKey)) return entries;
    products = reg.GetKeyNames();
  }
  for (const std::string& app : products) {
    if (!IsSiblingProductKey(app)) continue;
    const int32_t rank = EditionRank(app, Where.EditionWords);
    std::vector<std::string> versions;
    {
      platform::TRegistry reg(Where.Root, platform::KEY_READ);
      if (!reg.OpenKeyReadOnly(kMakerKey + app)) continue;
      versions = reg.GetKeyNames();  // sorted ascending
    }
    // Going backwards puts "3.5" before "3.1". Both have major version 3 and so the same Value,
    // and the stable sort below keeps this order, so the later key wins.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      const int32_t major = MajorVersionOf(*it);
      if (major < 0) continue;
      std::string installDir;
      try {
        platform::TRegistry reg(Where.Root, platform::KEY_READ);
        if (!reg.OpenKeyReadOnly(kMakerKey + app + "\\" + *it + "\\") || !reg.ValueExists("InstallDir")) continue;
        installDir = reg.ReadString("InstallDir");
      } catch (const Exception&) {
        continue;  // a value of another type or an unreadable key: no candidate
      }
      installDir = IncludePathDelimiter(Slashes(installDir));
      if (installDir.empty()) continue;  // never a folder relative to the current one
      const std::string presets = installDir + "Presets/BitmapFX";
      // An installation without the preset folder is dropped here, so a lower version that has one
      // can still be chosen.
      if (!DirExists(presets)) continue;
      TInstalledAppEntry entry;
      // With majors below 65536 the rank lies above the version bits: rank 131072 with major 3
      // gives 131075 and beats rank 65536 with major 9, which gives 65545.
      entry.Value = major | rank;
      entry.App = app;
      entry.InstallDir = presets;
      // A missing program file does not disqualify the entry.
      entry.Exe = FileExistsNotDir(installDir + "fennick.exe") ? installDir + "fennick.exe" : std::string();
      entry.Ver = major;
      entries.push_back(std::move(entry));
    }
  }
  Ref<TInstalledAppComparer> comparer(New<TInstalledAppComparer>());
  std::stable_sort(entries.begin(), entries.end(), [&](const TInstalledAppEntry& a, const TInstalledAppEntry& b) {
    // A negative answer means a has the larger Value and goes first; equal values answer 0 and
    // count as equivalent, as the sort requires.
    return comparer->Compare(a, b) < 0;
  });
  return entries;
}

bool FindInstalledEffectFolders(const TEffectFolderSearch& Where, std::string& APP, std::string& USER,
                                std::string& GLOBAL) {
  APP.clear();
  USER.clear();
  GLOBAL.clear();
  // Looked up before the installations, so GLOBAL can be filled even when the answer is false.
  if (!Where.CommonFilesDir.empty()) {
    GLOBAL = IncludePathDelimiter(Slashes(Where.CommonFilesDir)) + "Kelvaron/BitmapFX/1.x";
    if (!DirExists(GLOBAL)) GLOBAL.clear();
  }
  const std::vector<TInstalledAppEntry> entries = FindInstalledApps(Where);
  if (entries.empty()) return false;
  const TInstalledAppEntry& best = entries.front();
  APP = best.InstallDir;
  if (!Where.AppDataDir.empty()) {
    const std::string maker = IncludePathDelimiter(Slashes(Where.AppDataDir)) + "Kelvaron/";
    if (DirExists(maker)) {
      // Uses Ver and not Value, which may carry rank bits that would spoil the folder's number.
      const std::string user = maker + Format("Fennick%d/Presets/BitmapFX", best.Ver);
      USER = DirExists(user) ? user : APP;
    }
  }
  return true;
}

bool FindInstalledEffectFolders(std::string& APP, std::string& USER, std::string& GLOBAL) {
  return FindInstalledEffectFolders(DefaultEffectFolderSearch(), APP, USER, GLOBAL);
}

void SetBaseFolderVariables() {
  Ref<IDirManager> dirs;
  GetInterfaceFactory()->CreateInterface(IDirManager::IID, dirs.ReleaseAndGetAddressOf(), HInstance());
  dirs->SetDir("HomeDir", platform::ProgramFolder(), 0);
  // "Data" is appended without a separator, so HomeDir must be set first and come back ending in
  // one.
  dirs->SetDir("DataDir", dirs->GetDir("HomeDir", 0) + "Data", 0);
  dirs->SetDir("PresetsDir", ProgramPresetsDir(), 0);
  std::string app, user, global;
  if (FindInstalledEffectFolders(app, user, global)) {
    dirs->SetDir("APP_BITMAPFX", app, 0);
    // USER_BITMAPFX is set even when user is empty, whereas an empty global sets no variable.
    dirs->SetDir("USER_BITMAPFX", user, 0);
    if (!global.empty()) dirs->SetDir("GLOBAL_BITMAPFX", global, 0);
  }
}

Unit RegisterQuillborneBaseInterfacesUnit{"RegisterQuillborneBaseInterfaces",
                                          [] {
                                            // Must come first: the folder variables are stored in
                                            // the IDirManager registered here.
                                            RegisterBaseInterfaces();
                                            SetBaseFolderVariables();
                                          },
                                          nullptr};

}  // namespace qb
