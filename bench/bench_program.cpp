// The whole program as a user starts and uses it (run under xvfb-run, Release build). Each
// measurement runs in a process of its own, started by this program with itself:
//   - start: from the process's start until the main window is shown and the event loop is idle
//     for the first time (it is about to wait for events), for the program ("quillborne
//     -lGerman") and for a bare QApplication with a QMainWindow (the same Qt libraries are
//     linked). The first start of each is reported as cold, the median of five more as warm.
//     Goal: program warm at most 4 x bare warm.
//   - a show of 1,000 test-made JPEGs (800 x 600): opening it in the running program until the
//     storyboard holds every picture and the event loop is idle, against the document's load
//     alone (TSlideShow::LoadFromFile, in the same process, after the open). Goal: at most 2 x.
//   - then the storyboard is scrolled through by a quarter page every 30 ms to its end, while a
//     probe timer (every 5 ms) records the longest gap of the event loop and the gaps over 50 ms
//     (goal: no stall over 50 ms); then it is scrolled through once more, each step once the
//     thumbnails in sight are painted, so that every thumbnail is made. Reported beside: the resident memory at
//     rest before the open, after all thumbnails once the thumbnail walker is at rest (its walk has
//     ended and no new one waits; the moment the last thumbnail was painted is shown beside), and
//     the thumbnails' own bytes (width x height x 4 each). Goal: at most 1.5 x (thumbnails' own
//     bytes + memory at rest).
//   - then a word is typed into the "Bilderliste" (its incremental search over the 1,000 captions,
//     a key every 150 ms, the last key matching nothing so that it looks at every caption) with
//     the same latency probe. Goal: no stall over 50 ms.
// Usage: xvfb-run -a -s '-screen 0 1920x1080x24' build/release/bench/bench_program
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/ProgramUnits.h"
#include "app/QuillborneProgram.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "document/SlideShow.h"
#include "editor/DocumentWalkers.h"
#include "shell/CreateSlideShowFrame.h"
#include "app/ScreenSaverMainForm.h"

extern char** environ;

namespace {

using namespace qb;
namespace fs = std::filesystem;

int64_t NowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double SinceSpawnMs() {
  const char* t0 = std::getenv("QB_BENCH_T0");
  return t0 ? double(NowNs() - std::atoll(t0)) / 1e6 : -1;
}

// Where the free memory that malloc keeps lies: its free bytes over all arenas, and the arenas
// ("heap" 0 is the main thread's) that keep more than 8 MB free, from malloc_info.
std::string MallocFreeSummary() {
  const struct mallinfo2 info = ::mallinfo2();
  char* text = nullptr;
  std::size_t size = 0;
  std::string heaps;
  if (FILE* f = ::open_memstream(&text, &size)) {
    ::malloc_info(0, f);
    std::fclose(f);
    const std::string xml(text, size);
    std::free(text);
    for (std::size_t at = xml.find("<heap nr=\""); at != std::string::npos; at = xml.find("<heap nr=\"", at + 1)) {
      const int nr = std::atoi(xml.c_str() + at + 10);
      const std::size_t end = xml.find("</heap>", at);
      const std::size_t rest = xml.find("<total type=\"rest\"", at);
      if (rest == std::string::npos || rest > end) continue;
      const std::size_t sizeAt = xml.find("size=\"", rest);
      const double mb = std::atof(xml.c_str() + sizeAt + 6) / 1048576.0;
      if (mb >= 8) heaps += " arena " + std::to_string(nr) + ": " + std::to_string(int(mb)) + " MB free;";
    }
  }
  char line[256];
  std::snprintf(line, sizeof line, "malloc: %zu MB in use, %zu MB free in its arenas, %zu MB mapped alone;",
                info.uordblks >> 20, info.fordblks >> 20, info.hblkhd >> 20);
  return line + heaps;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Calls Done the first time the event loop is about to wait once Window is exposed.
void WhenIdle(QWidget* Window, std::function<void()> Done) {
  auto* dispatcher = QAbstractEventDispatcher::instance();
  auto once = std::make_shared<bool>(false);
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, Window, [Window, Done, once] {
    if (*once || !Window->windowHandle() || !Window->windowHandle()->isExposed()) return;
    *once = true;
    Done();
  });
}

int ChildBare(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1280, 900);
  window.show();
  WhenIdle(&window, [] {
    std::printf("%.1f\n", SinceSpawnMs());
    std::fflush(stdout);
    ::_exit(0);
  });
  return app.exec();
}

int RunProgram(std::vector<std::string> Arguments, const std::function<void(QWidget*)>& Driver) {
  std::vector<char*> argv;
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunQuillborne(static_cast<int>(Arguments.size()), argv.data(), Driver);
}

int ChildProgram() {
  RegisterBuiltInLayouts();
  return RunProgram({"quillborne", "-lGerman"}, [](QWidget* Window) {
    WhenIdle(Window, [] {
      std::printf("%.1f\n", SinceSpawnMs());
      std::fflush(stdout);
      ::_exit(0);
    });
  });
}

std::string MakeShow(const std::string& Folder, int Pictures) {
  fs::create_directories(Folder);
  const std::string file = Folder + "/Tausend.kfd";
  TProgramUnitScope units;
  GetAfterInitialization()->RunList(true);
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
    for (int i = 0; i < Pictures; ++i) {
      const std::string photo = Folder + "/Foto" + std::to_string(i) + ".jpg";
      QImage image(800, 600, QImage::Format_RGB32);
      QPainter p(&image);
      p.fillRect(0, 0, 800, 400, QColor::fromHsv((i * 37) % 360, 150, 230));
      p.fillRect(0, 400, 800, 200, QColor::fromHsv((i * 37 + 180) % 360, 140, 120));
      p.setBrush(QColor(255, 230, 120));
      p.drawEllipse(QPoint(100 + (i * 13) % 600, 200), 60, 60);
      p.end();
      image.save(QString::fromStdString(photo), "JPEG", 85);
      auto* o = dynamic_cast<TSlideShowObject*>(picture->Create());
      Query<IFilename>(o->AsIInterface())->SetFilename(photo);
      show->Objects()->Add(o);
    }
    show->SaveToFile(file);
  }
  GetAfterRun()->RunList(true);
  return file;
}

TCatalogView* StoryboardOf(QWidget* Window) {
  for (QWidget* w : Window->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<TCatalogView*>(w)) return v;
  return nullptr;
}

TSlideShowTreeView* BilderlisteOf(QWidget* Window) {
  for (QWidget* w : Window->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<TSlideShowTreeView*>(w)) return v;
  return nullptr;
}

// The thread that makes the thumbnails of the compose page's document (the page's own service:
// each look-up of the service makes a new one).
TWalkerThread* ThumbnailWalker(QWidget* Window) {
  for (QWidget* w : Window->findChildren<QWidget*>())
    if (auto* page = dynamic_cast<shell::TBaseCreateSlideShowFrame*>(w))
      if (auto* service = dynamic_cast<TsvcThumbnailThread*>(page->ThumbnailThread()))
        return dynamic_cast<TWalkerThread*>(service->WalkerThread());
  return nullptr;
}

// Types Word into the "Bilderliste" as a user does (a key every 150 ms) while the probe looks at
// the event loop, prints the figures and ends the process.
void TypeSearch(QWidget* Window, QTimer* Probe, std::shared_ptr<int64_t> Last, std::shared_ptr<double> Worst,
                std::shared_ptr<int> Stalls) {
  TSlideShowTreeView* view = BilderlisteOf(Window);
  TSlideShowTree* tree = view ? view->Tree() : nullptr;
  if (!tree) {
    std::printf("typing a search: no \"Bilderliste\" in the main window\n");
    std::fflush(stdout);
    ::_exit(0);
  }
  tree->setFocus();
  // "Foto999" is found at the end of the list; the "x" after it matches no caption.
  static const std::string word = "Foto999x";
  auto typed = std::make_shared<std::size_t>(0);
  auto timer = new QTimer(Window);
  const int64_t t0 = NowNs();
  *Last = NowNs();
  *Worst = 0;
  *Stalls = 0;
  Probe->start(5);
  QObject::connect(timer, &QTimer::timeout, Window, [=] {
    if (*typed < word.size()) {
      const char c = word[*typed];
      const int key = std::isalpha(static_cast<unsigned char>(c)) ? Qt::Key_A + (std::toupper(c) - 'A') : Qt::Key_0 + (c - '0');
      const Qt::KeyboardModifiers shift = std::isupper(static_cast<unsigned char>(c)) ? Qt::ShiftModifier : Qt::NoModifier;
      QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyPress, key, shift, QString(QChar(c))));
      QCoreApplication::postEvent(tree, new QKeyEvent(QEvent::KeyRelease, key, shift, QString(QChar(c))));
      ++*typed;
      return;
    }
    timer->stop();
    Probe->stop();
    TSlideShowTreeNode* focused = tree->FocusedNode();
    const std::string found = focused && focused->Object ? focused->Object->ObjectCaption() : std::string("(none)");
    std::printf("typed \"%s\" into the \"Bilderliste\" search of 1,000 pictures (shown: %s, a key every 150 ms) in %.1f s: longest event-loop gap %.1f ms, %d gaps over 50 ms (goal: none); search text \"%s\", focused \"%s\"\n",
                word.c_str(), view->isVisible() ? "yes" : "no", double(NowNs() - t0) / 1e9, *Worst, *Stalls,
                tree->IncrementalSearchText().c_str(), found.c_str());
    std::fflush(stdout);
    ::_exit(0);
  });
  timer->start(150);
}

int ChildShow(const std::string& Folder) {
  RegisterBuiltInLayouts();
  const std::string file = MakeShow(Folder, 1000);
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  prompts.MessageAnswers = {mrNo};
  return RunProgram({"quillborne", "-lGerman"}, [file](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    Window->resize(1280, 900);
    main->SwitchPage(shell::ComposePageClass);
    QTimer::singleShot(200, Window, [Window, main, file] {
      const long restKb = RssKb();
      TCatalogView* view = StoryboardOf(Window);
      const int64_t t0 = NowNs();
      OpenStartDocument(Window, file);
      // Shown: the storyboard holds every picture and the event loop has nothing left to do.
      auto shown = std::make_shared<bool>(false);
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, Window,
                       [=] {
                         if (*shown || !view || view->Catalog()->RootNodeCount() < 1000) return;
                         *shown = true;
                         const double openMs = double(NowNs() - t0) / 1e6;
                         QTimer::singleShot(0, Window, [=] {
                           // The load alone, in the same process.
                           const int64_t l0 = NowNs();
                           {
                             Owned<TSlideShow> show(New<TSlideShow>());
                             show->LoadFromFile(file);
                           }
                           const double loadMs = double(NowNs() - l0) / 1e6;
                           std::printf("open to storyboard shown: %.1f ms, load alone: %.1f ms, ratio %.2f (goal <= 2)\n",
                                       openMs, loadMs, openMs / loadMs);
                           // Scrolling with the latency probe.
                           auto probe = new QTimer(Window);
                           auto last = std::make_shared<int64_t>(NowNs());
                           auto worst = std::make_shared<double>(0);
                           auto stalls = std::make_shared<int>(0);
                           QObject::connect(probe, &QTimer::timeout, Window, [=] {
                             const int64_t now = NowNs();
                             const double gap = double(now - *last) / 1e6;
                             *worst = std::max(*worst, gap);
                             if (gap > 50) ++*stalls;
                             *last = now;
                           });
                           probe->start(5);
                           QScrollBar* bar = view->OffsetYScrollBar();
                           auto step = std::make_shared<std::function<void()>>();
                           auto s0 = std::make_shared<int64_t>(0);
                           auto thumbSize = std::make_shared<std::pair<int32_t, int32_t>>(0, 0);
                           // One step: the cells in sight are painted afresh; while one of them
                           // still waits for its thumbnail (or for its decoding in the
                           // background) the step comes again, else the storyboard moves on by
                           // a quarter page.
                           auto ownWorst = std::make_shared<double>(0);
                           *step = [=] {
                             const int64_t own0 = NowNs();
                             if (*s0 == 0) *s0 = own0;
                             struct TOwn {
                               int64_t Start;
                               std::shared_ptr<double> Worst;
                               ~TOwn() { *Worst = std::max(*Worst, double(NowNs() - Start) / 1e6); }
                             } own{own0, ownWorst};
                             std::vector<TSlideShowCatalogNode*> nodes;
                             for (TSlideShowObject* o = nullptr; (o = main->SlideShow()->GetNextSlideShowObject(o));)
                               if (auto* n = dynamic_cast<TSlideShowCatalogNode*>(
                                       view->FindNode(Query<ISlideShowObject>(o->AsIInterface()).get()))) {
                                 n->PaintedState = -1;
                                 nodes.push_back(n);
                               }
                             view->Catalog()->InvalidateBuffer();
                             view->Catalog()->repaint();
                             bool waiting = false;
                             for (TSlideShowCatalogNode* n : nodes) {
                               // Not made yet, or made and still being decoded for its cell.
                               if (n->PaintedState == 1 || n->PaintedState == 4) waiting = true;
                               if (n->PaintedState == 0)
                                 *thumbSize = {n->PaintedPictureRect.Width(), n->PaintedPictureRect.Height()};
                             }
                             const bool atEnd = bar->value() >= bar->maximum();
                             if (waiting && double(NowNs() - *s0) / 1e9 < 600) {
                               QTimer::singleShot(10, Window, *step);
                               return;
                             }
                             if (!atEnd) {
                               bar->setValue(std::min(bar->maximum(), bar->value() + std::max(1, bar->pageStep() / 4)));
                               QTimer::singleShot(0, Window, *step);
                               return;
                             }
                             const int32_t w = thumbSize->first, h = thumbSize->second;
                             const long thumbKb = long(w) * h * 4 * 1000 / 1024;
                             const long paintedKb = RssKb();
                             std::printf("then scrolled through again until every thumbnail was painted: %.1f s%s (its longest step, a full repaint with the state of every cell: %.1f ms)\n",
                                         double(NowNs() - *s0) / 1e9, waiting ? " (gave up waiting)" : "", *ownWorst);
                             std::fflush(stdout);
                             // The memory is read once the thumbnail walker is at rest: its walk
                             // has ended (and it gave back what the walk left free) and no new
                             // walk waits.
                             TWalkerThread* walker = ThumbnailWalker(Window);
                             auto rest = new QTimer(Window);
                             const int64_t r0 = NowNs();
                             QObject::connect(rest, &QTimer::timeout, Window, [=] {
                               const bool atRest = !walker || walker->AtRest();
                               if (!atRest && double(NowNs() - r0) / 1e9 < 120) return;
                               rest->stop();
                               const long afterKb = RssKb();
                               const std::string heldFree = MallocFreeSummary();
                               ::malloc_trim(0);
                               const long trimmedKb = RssKb();
                               const double base = double(thumbKb + restKb);
                               std::printf("memory: at rest %ld MB; when the last thumbnail was painted %ld MB (ratio %.2f); once the walker was at rest (%.0f ms later%s) %ld MB; thumbnails' own %ld MB (%dx%d each): ratio %.2f (goal <= 1.5); a further malloc_trim by this benchmark: %ld MB (%.2f)\n",
                                           restKb / 1024, paintedKb / 1024, double(paintedKb) / base, double(NowNs() - r0) / 1e6,
                                           walker ? (atRest ? "" : ", gave up waiting") : ", no walker found",
                                           afterKb / 1024, thumbKb / 1024, w, h, double(afterKb) / base, trimmedKb / 1024,
                                           double(trimmedKb) / base);
                               std::printf("  at that reading %s\n", heldFree.c_str());
                               std::fflush(stdout);
                               TypeSearch(Window, probe, last, worst, stalls);
                             });
                             rest->start(10);
                           };
                           // First the user's scrolling: a quarter page every 30 ms to the end,
                           // with nothing else of this benchmark on the event loop.
                           auto scroll = new QTimer(Window);
                           const int64_t a0 = NowNs();
                           QObject::connect(scroll, &QTimer::timeout, Window, [=] {
                             if (bar->value() < bar->maximum()) {
                               bar->setValue(std::min(bar->maximum(), bar->value() + std::max(1, bar->pageStep() / 4)));
                               return;
                             }
                             scroll->stop();
                             probe->stop();
                             std::printf("scrolled through the storyboard (%d steps of a quarter page every 30 ms) in %.1f s: longest event-loop gap %.1f ms, %d gaps over 50 ms (goal: none)\n",
                                         bar->maximum() / std::max(1, bar->pageStep() / 4), double(NowNs() - a0) / 1e9, *worst, *stalls);
                             std::fflush(stdout);
                             bar->setValue(0);
                             QTimer::singleShot(0, Window, *step);
                           });
                           scroll->start(30);
                         });
                       });
    });
  });
}

// Runs this program with Mode and answers what it printed.
std::string RunChild(const char* Self, const std::string& Mode, const std::string& Argument = {}) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  ::setenv("QB_BENCH_T0", std::to_string(NowNs()).c_str(), 1);
  std::string self = Self, mode = Mode, arg = Argument;
  std::vector<char*> argv{self.data(), mode.data()};
  if (!arg.empty()) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, Self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(out[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  return text;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) return ChildBare(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--program") == 0) return ChildProgram();
  if (argc >= 3 && std::strcmp(argv[1], "--show") == 0) return ChildShow(argv[2]);

  // Everything the program writes goes below a folder of this run.
  char pattern[] = "/tmp/bench_program.XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (!root) return 1;
  for (const char* sub : {"home", "config", "data", "hkcu", "hklm", "tmp"}) fs::create_directories(fs::path(root) / sub);
  ::setenv("HOME", (fs::path(root) / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fs::path(root) / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (fs::path(root) / "data").c_str(), 1);
  ::setenv("QB_REGISTRY_HKCU", (fs::path(root) / "hkcu").c_str(), 1);
  ::setenv("QB_REGISTRY_HKLM", (fs::path(root) / "hklm").c_str(), 1);
  ::setenv("TMPDIR", (fs::path(root) / "tmp").c_str(), 1);
  fs::create_directories(fs::path(root) / "run");
  fs::permissions(fs::path(root) / "run", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);

  for (const char* mode : {"--bare", "--program"}) {
    const double cold = std::atof(RunChild(argv[0], mode).c_str());
    std::vector<double> warm;
    for (int i = 0; i < 5; ++i) warm.push_back(std::atof(RunChild(argv[0], mode).c_str()));
    std::printf("%-10s start to idle: cold (first) %.1f ms, warm (median of 5) %.1f ms\n", mode + 2, cold, Median(warm));
    static double bareWarm = 0;
    if (std::strcmp(mode, "--bare") == 0) bareWarm = Median(warm);
    else std::printf("program / bare, warm: %.2f (goal <= 4)\n", Median(warm) / bareWarm);
    std::fflush(stdout);
  }
  std::printf("%s", RunChild(argv[0], "--show", std::string(root) + "/show").c_str());
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
