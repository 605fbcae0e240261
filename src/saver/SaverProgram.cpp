#include "saver/SaverProgram.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>

#include "core/Random.h"
#include "platform/DisplayModes.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "saversettings/ScreenSaverSettings.h"
#include "streams/files/FileAccess.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/LoadReport.h"

namespace qb::saver {

namespace {

QB_RESOURCESTRING(SSaverNoSettings, "Dieser Bildschirmschoner hat keine eigenen Einstellungen.")

std::mutex gFactoryLock;
TSaverPlayerFactory gFactory;

constexpr const char* kDocumentEntry = "Fennick/Fennick.kfd";
constexpr const char* kSettingsEntry = "settings.dat";

bool ParseWindowId(const std::string& Text, uint64_t& Id) {
  if (Text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(Text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || Text.front() == '-') return false;
  Id = v;
  return true;
}

std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

void OnStopSignal(int) { StopRequested().store(true); }

}  // namespace

bool ParseSaverArguments(int Argc, const char* const* Argv, TSaverArguments& Out, std::string& Error) {
  Out = {};
  for (int i = 1; i < Argc; ++i) {
    const std::string a = Argv[i];
    const std::string l = LowerAscii(a);
    if (l == "--root" || l == "-root") {
      Out.Kind = stRoot;
      Out.WindowId = 0;
      if (const char* w = std::getenv("XSCREENSAVER_WINDOW")) {
        uint64_t id = 0;
        if (ParseWindowId(w, id)) Out.WindowId = id;
      }
    } else if (l == "--window-id" || l == "-window-id" || l == "/p") {
      uint64_t id = 0;
      if (i + 1 >= Argc || !ParseWindowId(Argv[i + 1], id)) {
        Error = "window id expected after " + a;
        return false;
      }
      Out.Kind = stWindow;
      Out.WindowId = id;
      ++i;
    } else if (l == "/s") {
      Out.Kind = stFullScreen;
    } else if (l == "/c") {
      Out.Kind = stConfigure;
    } else {
      Error = "unknown argument " + a;
      return false;
    }
  }
  return true;
}

bool IsSafePackageEntryName(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return false;
  if (platform::IsPathSeparator(Name.front()) || platform::HasForeignRoot(Name)) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < Name.size() && !platform::IsPathSeparator(Name[end])) ++end;
    const std::string_view part(Name.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == Name.size()) return true;
    start = end + 1;
  }
}

std::string EscapeControlCharacters(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ShowMissingMessage(const std::string& Title, const std::string& Show) {
  std::string unbroken;
  unbroken.reserve(Show.size() + Show.size() / 4);
  for (const char c : Show) {
    if (c == '-')
      unbroken += "\u2011";  // non-breaking hyphen
    else if (c == ' ')
      unbroken += "\u00A0";  // no-break space
    else
      unbroken += c;
  }
  return ResFmt(SSaverShowMissing, Title, unbroken);
}

TSaverDocument::~TSaverDocument() {
  Show = {};
  if (!PrivateTempDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(PrivateTempDir, ec);
  }
}

std::string EnsurePrivateTempDir(TSaverDocument& Doc) {
  if (!Doc.PrivateTempDir.empty()) return Doc.PrivateTempDir;
  const std::string base = platform::UserTempFolder();  // 0700, the user's own
  if (base.empty()) return {};
  std::string tmpl = base + "saver-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  Doc.PrivateTempDir = platform::IncludeTrailingSlash(tmpl);
  return Doc.PrivateTempDir;
}

namespace {

constexpr const char* kNotEnoughMemory = "there is not enough memory to load the slideshow";

// Runs a load of the slideshow and keeps what the readers reported (classes this program does
// not register, records read only in part) as the document's load warnings. OutOfMemory: the
// load was broken off because the memory ran out.
template <class Load>
TSlideShowLoadResult LoadReported(TSaverDocument& Doc, Load&& Run, bool& OutOfMemory) {
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  TSlideShowLoadResult result = 0;
  {
    TLoadReportScope report(errors.get());
    result = Run();
    OutOfMemory = report.OutOfMemory() > 0;
  }
  for (TErrorType kind : {etCriticalError, etWarning, etHint})
    for (int32_t i = 0; i < errors->ErrorCount(kind); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      if (errors->GetError(i, kind, text, code, data)) Doc.LoadWarnings.push_back(text);
    }
  return result;
}

// FNV-1a, 64 bits: enough to tell savers apart, and cheap on a slideshow of a few megabytes.
class TIdentityDigest {
 public:
  void Add(const void* Data, std::size_t Size) {
    const auto* p = static_cast<const unsigned char*>(Data);
    for (std::size_t i = 0; i < Size; ++i) FHash = (FHash ^ p[i]) * 1099511628211ull;
  }
  void Add(const std::string& Text) {
    Add(Text.data(), Text.size());
    Add(int64_t(Text.size()));
  }
  void Add(int64_t Value) { Add(&Value, sizeof Value); }
  bool AddEntry(TPackager& Package, const std::string& Entry) {
    Owned<TPartialStream> stream = Package.GetFile(Entry);
    if (!stream) return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const int32_t n = stream->Read(buffer.data(), static_cast<int32_t>(buffer.size()));
      if (n <= 0) break;
      Add(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
  }
  std::string Text() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(FHash));
    return text;
  }

 private:
  uint64_t FHash = 14695981039346656037ull;
};

// The identity of a packaged saver: its entries' names and sizes, its settings and its slideshow.
// Neither the file's name nor its place count, so a copy on another machine or a renamed file is
// the same saver; a rebuilt show is another one.
std::string PackageIdentity(TPackager& Package, const std::string& Document) {
  TIdentityDigest digest;
  for (int32_t i = 0; i < Package.Files().Count(); ++i) {
    const TPackageFileListItem* entry = Package.Files().Items(i);
    digest.Add(entry->Filename);
    digest.Add(entry->Size);
  }
  if (!digest.AddEntry(Package, kSettingsEntry) || !digest.AddEntry(Package, Document)) return {};
  return digest.Text();
}

int LoadSaverDocumentUnguarded(const std::string& ExePath, TSaverDocument& Out, std::string& Error) {
  std::string name = platform::ExtractFileName(ExePath);
  if (LowerAscii(platform::ExtractFileExt(name)) == ".scr") name = name.substr(0, name.size() - 4);
  Out.Title = name;

  Owned<TPackager> package(New<TPackager>());
  if (package->IsEXEPackage(ExePath)) {
    Out.FromPackage = true;
    if (!package->OpenEXEPackage(ExePath)) {
      Error = "the package cannot be read";
      return kExitDamaged;
    }
    std::vector<std::string> documents;
    for (int32_t i = 0; i < package->Files().Count(); ++i) {
      const std::string& entry = package->Files().Items(i)->Filename;
      if (!IsSafePackageEntryName(entry)) {
        Error = "the package holds the unsafe entry name \"" + EscapeControlCharacters(entry) + "\"";
        return kExitDamaged;
      }
      if (LowerAscii(platform::ExtractFileExt(entry)) == ".kfd") documents.push_back(entry);
    }
    Owned<TPartialStream> settings = package->GetFile(kSettingsEntry);
    if (!settings) {
      Error = "the package holds no settings";
      return kExitMissing;
    }
    if (!Out.Settings.LoadFromStream(*settings, 0, 0)) {
      Error = "the package's settings are damaged";
      return kExitDamaged;
    }
    settings = {};
    std::string document;
    if (package->Files().FindFilename(kDocumentEntry))
      document = kDocumentEntry;
    else if (documents.size() == 1)
      document = documents.front();
    if (document.empty()) {
      Error = "the package holds no slideshow";
      return kExitMissing;
    }
    Out.Identity = PackageIdentity(*package, document);
    // The file-access layer reads the document and its media straight from the package.
    Ref<IPackageFileAccess> access = Query<IPackageFileAccess>(GetFileAccess());
    if (!access || !access->AddPackage(std::move(package), ExePath)) {
      Error = "the package cannot be opened by the file-access layer";
      return kExitDamaged;
    }
    Out.DocumentName = ExePath + "|" + document;
    Owned<TStream> stream = GetFileAccess()->GetFile(Out.DocumentName, nullptr);
    if (!stream) {
      Error = "the slideshow cannot be opened";
      return kExitDamaged;
    }
    Out.Show = Owned<TSlideShow>(New<TSlideShow>());
    bool outOfMemory = false;
    if (!(LoadReported(
              Out, [&] { return Out.Show->LoadFromStream(*stream); }, outOfMemory) &
          LoadResult(sslrOk))) {
      Error = outOfMemory ? kNotEnoughMemory : "the slideshow in the package is damaged";
      return kExitDamaged;
    }
    Out.Show->SetFilename(Out.DocumentName);
    return kExitOk;
  }

  // A local saver: settings under its title, the document from disk.
  if (!ReadScreenSaverSettings(Out.Title, Out.Settings)) {
    Error = "no settings for \"" + Out.Title + "\"";
    return kExitMissing;
  }
  if (Out.Settings.FennickFile.empty() || !platform::FileExistsNotDir(Out.Settings.FennickFile)) {
    Error = "the slideshow \"" + Out.Settings.FennickFile + "\" is missing";
    Out.ShowIsMissing = true;
    Out.MissingShow = Out.Settings.FennickFile;
    return kExitMissing;
  }
  Out.DocumentName = Out.Settings.FennickFile;
  Out.Show = Owned<TSlideShow>(New<TSlideShow>());
  bool outOfMemory = false;
  if (!(LoadReported(
            Out, [&] { return Out.Show->LoadFromFile(Out.DocumentName); }, outOfMemory) &
        LoadResult(sslrOk))) {
    if (outOfMemory) {
      Error = kNotEnoughMemory;
      return kExitDamaged;
    }
    Error = "the slideshow \"" + Out.DocumentName + "\" cannot be loaded";
    return kExitMissing;
  }
  return kExitOk;
}

}  // namespace

// The readers answer failures themselves; what still leaves them (the memory running out while
// the package's index or settings are read, a damaged package whose reader throws) ends the load
// with the package called damaged, never the process.
int LoadSaverDocument(const std::string& ExePath, TSaverDocument& Out, std::string& Error) {
  try {
    return LoadSaverDocumentUnguarded(ExePath, Out, Error);
  } catch (const std::bad_alloc&) {
    Error = kNotEnoughMemory;
  } catch (const std::exception& e) {
    Error = std::string("the package cannot be read: ") + e.what();
  }
  Out.Show = {};
  return kExitDamaged;
}

void SetSaverPlayerFactory(TSaverPlayerFactory Factory) {
  std::lock_guard lock(gFactoryLock);
  gFactory = std::move(Factory);
}

TSaverPlayOptions PrepareToPlay(TSaverDocument& Doc, const TSaverArguments& Args) {
  TSaverPlayOptions o;
  o.Target = Args;
  o.UseGPUPlayer = Doc.Settings.UseDXPlayer;
  // Drawing into another program's window is a preview (xscreensaver's settings add
  // "--window-id" to the command line for theirs, each time the user picks the saver in the
  // list): it plays silently.
  o.Mute = !Doc.Settings.UseSound || Args.Kind == stWindow;
  o.Loop = true;
  o.StartTime = 0;
  if (Doc.Settings.ResumeAtLastPos) {
    // A packaged saver's own settings never change: the position it reached is kept per user.
    int32_t reached = Doc.Settings.LastSlideshowTime;
    if (Doc.FromPackage) (void)ReadScreenSaverPosition(Doc.Identity, reached);
    o.StartTime = std::max(reached, 0);
  }
  if (Doc.Show) {
    Doc.Show->SetStandardDuration(Doc.Settings.PictureDuration);
    if (Doc.Settings.Shuffle) {
      // Only the top level: groups keep their inner order.
      TSlideShowObjectList* list = Doc.Show->Objects();
      std::vector<TSlideShowObject*> pool(list->begin(), list->end());
      while (!pool.empty()) {
        const int32_t k = Random(static_cast<int32_t>(pool.size()));
        TSlideShowObject* obj = pool[static_cast<std::size_t>(k)];
        list->Move(list->IndexOf(obj), 0);
        pool.erase(pool.begin() + k);
      }
    }
  }
  return o;
}

namespace {

// The document of the show playing in RunSaver, while EndSaverNow may still end it.
std::mutex gEndLock;
TSaverDocument* gPlaying = nullptr;

void KeepPosition(TSaverDocument& Doc, int32_t Position) {
  if (!Doc.Settings.ResumeAtLastPos) return;
  // A packaged saver keeps its position under its identity, never under its file's title: that
  // key belongs to the local saver of that title, whose settings it would replace.
  if (Doc.FromPackage) {
    (void)WriteScreenSaverPosition(Doc.Identity, Position);
  } else {
    Doc.Settings.LastSlideshowTime = Position;
    (void)WriteScreenSaverSettings(Doc.Title, Doc.Settings);
  }
}

}  // namespace

int RunSaver(int Argc, const char* const* Argv, const std::string& ExePath, const std::atomic<bool>& Stop) {
  TSaverArguments args;
  std::string error;
  if (!ParseSaverArguments(Argc, Argv, args, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitMissing;
  }
  if (args.Kind == stConfigure) {
    std::printf("%s\n", LoadResString(SSaverNoSettings).c_str());
    return kExitOk;
  }
  TSaverDocument doc;
  const int loaded = LoadSaverDocument(ExePath, doc, error);
  // The show plays with what could be read; what it misses is said.
  for (const std::string& warning : doc.LoadWarnings)
    std::fprintf(stderr, "%s\n", EscapeControlCharacters(warning).c_str());
  TSaverPlayerFactory factory;
  {
    std::lock_guard lock(gFactoryLock);
    factory = gFactory;
  }
  if (loaded != kExitOk) {
    std::fprintf(stderr, "%s\n", error.c_str());
    // The local saver's show was moved or renamed: nobody reads a saver's error output, so the
    // reason shows where it would have played, for a while or until the input that ends it.
    if (doc.ShowIsMissing)
      if (std::unique_ptr<ISaverPlayer> player = factory ? factory() : nullptr)
        player->ShowMessage(ShowMissingMessage(doc.Title, doc.MissingShow), args, kSaverMessageMs, Stop);
    return loaded;
  }
  std::unique_ptr<ISaverPlayer> player = factory ? factory() : nullptr;
  if (!player) {
    std::fprintf(stderr, "no player is available\n");
    return kExitMissing;
  }
  const TSaverPlayOptions options = PrepareToPlay(doc, args);
  {
    std::lock_guard lock(gEndLock);
    gPlaying = &doc;
  }
  int32_t position = 0;
  try {
    position = player->Play(*doc.Show, options, Stop);
  } catch (...) {
    std::lock_guard lock(gEndLock);
    gPlaying = nullptr;
    throw;
  }
  // From here the show's end is this thread's: EndSaverNow leaves it alone (or, having begun
  // already, ends the process while this waits).
  std::lock_guard lock(gEndLock);
  gPlaying = nullptr;
  KeepPosition(doc, position);
  return kExitOk;
}

void EndSaverNow(int32_t Position) {
  std::lock_guard lock(gEndLock);
  if (!gPlaying) return;
  // What the end of RunSaver and main() keep, without the main thread: the position, the
  // desktop's display mode (its record names this process) and no temp folder left behind.
  KeepPosition(*gPlaying, Position);
  (void)platform::RestoreDisplayModeFromRecord(static_cast<long>(::getpid()));
  if (!gPlaying->PrivateTempDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(gPlaying->PrivateTempDir, ec);
  }
  std::fflush(nullptr);
  std::_Exit(kExitOk);
}

std::atomic<bool>& StopRequested() {
  static std::atomic<bool> stop{false};
  return stop;
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace qb::saver
