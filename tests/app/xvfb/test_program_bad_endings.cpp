// The program under bad conditions, on an X server (run under xvfb-run), with the user's folders
// and the registry in test folders:
//   - a save of "Urlaub.kfd" that cannot or may not be written (a read-only folder, another
//     user's show, a write-protected show, a file size limit as a full disk gives) leaves the
//     previous file byte for byte with its owner and mode, tells the user and offers Save As; a
//     program killed in the middle of a save leaves it too;
//   - a show whose picture is missing opens with the picture kept and drawn as the error frame
//     (screenshot below $QB_TEST_TMP/program-bad-endings/);
//   - the real binary: a crash (the test-only QB_TEST_CRASH_WITH_SIGSEGV) leaves its crash
//     report; the close button and SIGTERM end it with 0 and no temp folder of its own.
// The saving cases run the program entry in a child process (fork) that the test may limit or
// kill; the child reports what the program asked and said in a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/ProgramUnits.h"
#include "app/QuillborneProgram.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "common/AppEnvironment.h"
#include "common/XWindowSearch.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "shell/CreateSlideShowFrame.h"
#include "app/ScreenSaverMainForm.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/ProgramFolders.h"

extern char** environ;

// Asks an X window to close, as a window manager's close button does (CloseWindow.cpp).
void CloseXWindow(unsigned long Window);

namespace test_program_bad_endings {

using namespace qb;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files beside Show that a save writes before they replace it.
std::vector<std::string> FilesBeside(const fs::path& Show) {
  std::vector<std::string> found;
  const std::string prefix = Show.filename().string() + ".~";
  for (const auto& e : fs::directory_iterator(Show.parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().filename().string());
  return found;
}

void WritePhoto(const std::string& File, int Index) {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 640, 320, QColor::fromHsv((Index * 70) % 360, 150, 230));
  p.fillRect(0, 320, 640, 160, QColor::fromHsv((Index * 70 + 180) % 360, 140, 120));
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 85));
}

// Saves Folder/Urlaub.kfd with Pictures picture objects over three photographs in Folder.
std::string SaveUrlaub(const std::string& Folder, int Pictures) {
  fs::create_directories(Folder);
  const std::string file = Folder + "Urlaub.kfd";
  TProgramUnitScope units;
  GetAfterInitialization()->RunList(true);
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
    EXPECT_TRUE(picture);
    for (int i = 0; i < 3; ++i) WritePhoto(Folder + "Bild" + std::to_string(i + 1) + ".jpg", i);
    for (int i = 0; i < Pictures; ++i) {
      auto* o = dynamic_cast<TSlideShowObject*>(picture->Create());
      Query<IFilename>(o->AsIInterface())->SetFilename(Folder + "Bild" + std::to_string(i % 3 + 1) + ".jpg");
      show->Objects()->Add(o);
    }
    EXPECT_TRUE(show->SaveToFile(file));
  }
  GetAfterRun()->RunList(true);
  return file;
}

int RunProgram(std::vector<std::string> Arguments, const std::function<void(QWidget*)>& Driver) {
  std::vector<char*> argv;
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunQuillborne(static_cast<int>(Arguments.size()), argv.data(), Driver);
}

// Takes the rights to write where the permissions forbid it (root's) from the calling thread,
// which is the thread that saves.
void DropFileRightsOfRoot() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  (void)::syscall(SYS_capset, &header, data);
}

void WriteByte(int Fd, char Byte) { ASSERT_EQ(::write(Fd, &Byte, 1), 1); }
char ReadByte(int Fd) {
  char byte = 0;
  return ::read(Fd, &byte, 1) == 1 ? byte : 0;
}

// A program in a child process (fork): it saves Urlaub.kfd with Pictures pictures, tells the
// test (Ready), waits for its go, then runs the program entry with the show, whose driver
// switches to the composing page, calls BeforeSave and saves the show through the page's save
// action, then closes the window. The messages the program showed land in Report, one a line
// ("<type> <text>").
class ChildProgram {
 public:
  ChildProgram(const std::string& Folder, int Pictures, std::function<void()> BeforeSave, const std::string& Report) {
    if (::pipe(FReady) != 0 || ::pipe(FGo) != 0) return;
    FPid = ::fork();
    if (FPid != 0) {
      ::close(FReady[1]);
      ::close(FGo[0]);
      return;
    }
    ::close(FReady[0]);
    ::close(FGo[1]);
    int code = 90;
    try {
      code = Child(Folder, Pictures, BeforeSave, Report);
    } catch (...) {
    }
    ::_exit(code);
  }
  ~ChildProgram() {
    if (FPid > 0 && !FWaited) {
      ::kill(FPid, SIGKILL);
      Wait();
    }
    for (int fd : {FReady[0], FGo[1]})
      if (fd >= 0) ::close(fd);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t Pid() const { return FPid; }
  // Whether the child saved the first show.
  bool Ready() { return ReadByte(FReady[0]) == 'r'; }
  void Go() { WriteByte(FGo[1], 'g'); }
  int Wait() {
    int status = 0;
    if (::waitpid(FPid, &status, 0) == FPid) FWaited = true;
    FStatus = status;
    return status;
  }

 private:
  int Child(const std::string& Folder, int Pictures, const std::function<void()>& BeforeSave,
            const std::string& Report) {
    RegisterBuiltInLayouts();
    const std::string show = SaveUrlaub(Folder, Pictures);
    WriteByte(FReady[1], 'r');
    if (ReadByte(FGo[0]) != 'g') return 91;
    controls::TScriptedPromptService prompts;
    controls::TPromptServiceScope scope(prompts);
    prompts.MessageAnswers = {mrNo};  // the show's name does not become the title
    const int code = RunProgram({"quillborne", "-lGerman", show}, [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      if (!main) return;
      main->SwitchPage(shell::ComposePageClass);
      auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(main->Frame());
      if (!page) return;
      BeforeSave();
      page->SaveSlideShowAction()->trigger();
      Window->close();
    });
    std::ofstream out(Report);
    for (const auto& r : prompts.Requests) out << static_cast<int>(r.DlgType) << ' ' << r.Text << '\n';
    return code;
  }

  pid_t FPid = -1;
  int FReady[2] = {-1, -1};
  int FGo[2] = {-1, -1};
  bool FWaited = false;
  int FStatus = 0;
};

class ProgramBadEndings : public ::testing::Test {
 protected:
  test::AppEnvironment FEnv;
};

struct FailingSave {
  const char* Name;
  // Runs in the test before the child starts (false: the case cannot be made here); Folder
  // holds the show.
  bool (*Prepare)(const std::string& Show);
  // Runs in the child just before the save; Folder holds the show.
  void (*BeforeSave)(const std::string& Folder);
  // The message's text before the question that offers Save As.
  std::string (*Message)(const std::string& Folder, const std::string& Show);
};

constexpr uid_t kOtherUser = 65534;  // nobody

const char kSaveElsewhere[] =
    "\n\nMöchten Sie die Fennick unter einem anderen Namen oder in einem anderen Ordner speichern?";

// Each leaves the previous show byte for byte (with its owner and mode), tells the user, offers
// Save As and lives on.
const FailingSave FailingSaves[] = {
    {"read-only folder", [](const std::string&) { return true; },
     [](const std::string& Folder) {
       ::chmod(Folder.c_str(), 0555);
       DropFileRightsOfRoot();
     },
     [](const std::string& Folder, const std::string&) {
       return "In den Ordner \"" + Folder + "\" kann nicht gespeichert werden: Sie dürfen dort keine Dateien anlegen.";
     }},
    // Renaming over a file needs only the folder's permission: the save took another user's show
    // over and made it the user's.
    {"another user's show in a folder the user may write",
     [](const std::string& Show) {
       ::chmod(Show.c_str(), 0644);
       return ::chown(Show.c_str(), kOtherUser, kOtherUser) == 0;
     },
     [](const std::string& Folder) {
       ::chmod(Folder.c_str(), 0777);
       DropFileRightsOfRoot();
     },
     [](const std::string&, const std::string& Show) {
       return "Die Datei \"" + Show +
              "\" kann nicht gespeichert werden: Sie dürfen sie nicht ändern. Sie ist schreibgeschützt oder gehört "
              "einem anderen Benutzer.";
     }},
    {"the user's write-protected show", [](const std::string& Show) { return ::chmod(Show.c_str(), 0444) == 0; },
     [](const std::string&) { DropFileRightsOfRoot(); },
     [](const std::string&, const std::string& Show) {
       return "Die Datei \"" + Show +
              "\" kann nicht gespeichert werden: Sie dürfen sie nicht ändern. Sie ist schreibgeschützt oder gehört "
              "einem anderen Benutzer.";
     }},
    {"full disk (file size limit)", [](const std::string&) { return true; },
     [](const std::string&) {
       const rlimit limit{2048, RLIM_INFINITY};
       ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     [](const std::string&, const std::string& Show) {
       return "Die Datei \"" + Show + "\" kann nicht gespeichert werden.\n\n" + SReasonTooLarge.Text;
     }},
};

struct stat StatOf(const fs::path& File) {
  struct stat st {};
  ::stat(File.c_str(), &st);
  return st;
}

TEST_F(ProgramBadEndings, ASaveThatCannotBeWrittenKeepsThePreviousShowAndSaysSo) {
  int index = 0;
  for (const FailingSave& c : FailingSaves) {
    SCOPED_TRACE(c.Name);
    const std::string folder = FEnv.Dir("save" + std::to_string(++index));
    const std::string report = FEnv.Dir("") + "messages" + std::to_string(index) + ".txt";
    const auto before = [&c, folder] { c.BeforeSave(folder); };
    ChildProgram child(folder, 6, before, report);
    ASSERT_GT(child.Pid(), 0);
    ASSERT_TRUE(child.Ready());
    const fs::path show = fs::path(folder) / "Urlaub.kfd";
    if (!c.Prepare(show.string())) {
      std::cout << "[ skipped  ] " << c.Name << ": this test may not give a file to another user\n";
      continue;
    }
    const std::string previous = ReadBytes(show);
    const struct stat was = StatOf(show);
    ASSERT_GT(previous.size(), 2048u);  // larger than the limit: the new one cannot fit
    child.Go();
    const int status = child.Wait();
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ReadBytes(show) == previous);
    const struct stat is = StatOf(show);
    EXPECT_EQ(is.st_uid, was.st_uid);
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_TRUE(FilesBeside(show).empty()) << FilesBeside(show)[0];
    const std::string messages = ReadBytes(report);
    EXPECT_NE(messages.find(std::to_string(static_cast<int>(mtError)) + " " + c.Message(folder, show.string()) +
                            kSaveElsewhere + "\n"),
              std::string::npos)
        << messages;
  }
}

// The save writes a file beside the show first: the program is killed as soon as that file
// appears, long before a show of 500 pictures (some 700 KB) is written out.
TEST_F(ProgramBadEndings, AProgramKilledWhileSavingLeavesThePreviousShow) {
  const std::string folder = FEnv.Dir("killed");
  ChildProgram child(folder, 500, [] {}, FEnv.Dir("") + "messages.txt");
  ASSERT_GT(child.Pid(), 0);
  ASSERT_TRUE(child.Ready());
  const fs::path show = fs::path(folder) / "Urlaub.kfd";
  const std::string previous = ReadBytes(show);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  child.Go();
  bool killed = false;
  alignas(inotify_event) char buffer[4096];
  pollfd p{watch, POLLIN, 0};
  // Gives up after four minutes (the program did not save).
  while (!killed && ::poll(&p, 1, 240000) == 1) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n && !killed;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len && std::string(e->name).rfind("Urlaub.kfd.~", 0) == 0) killed = ::kill(child.Pid(), SIGKILL) == 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  ASSERT_TRUE(killed);
  const int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(ReadBytes(show) == previous);
  // The half-written file is still there: the kill came before the save was done.
  EXPECT_EQ(FilesBeside(show).size(), 1u);
}

// A show of two pictures whose second file is gone: the program opens it with both pictures,
// the missing one drawn as its error frame, and saves it with the missing file's name kept.
TEST_F(ProgramBadEndings, AShowWithAMissingPictureOpensKeepsItAndSavesIt) {
  RegisterBuiltInLayouts();
  const std::string folder = FEnv.Dir("missing");
  const std::string show = SaveUrlaub(folder, 2);
  fs::remove(folder + "Bild2.jpg");
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  prompts.MessageAnswers = {mrNo};  // the show's name does not become the title
  int objects = -1;
  std::string missingName;
  int32_t paintedFound = -1, paintedMissing = -1;
  const int code = RunProgram({"quillborne", "-lGerman", show}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->SlideShow(), nullptr);
    Window->resize(1280, 900);
    main->SwitchPage(shell::ComposePageClass);
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(main->Frame());
    ASSERT_NE(page, nullptr);
    objects = main->SlideShow()->GetObjectCount();
    TSlideShowObject* missing = (*main->SlideShow()->Objects())[1];
    missingName = Query<IFilename>(missing->AsIInterface())->GetRawFilename();
    // The missing picture focused: the storyboard and the preview draw it.
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    selection->SetFocused(missing->AsIInterface());
    // The storyboard paints each picture once its thumbnail is made (or cannot be made).
    TCatalogView* view = nullptr;
    for (QWidget* w : Window->findChildren<QWidget*>())
      if (!view) view = dynamic_cast<TCatalogView*>(w);
    ASSERT_NE(view, nullptr);
    auto painted = [view](TSlideShowObject* Object) {
      auto* n = dynamic_cast<TSlideShowCatalogNode*>(view->FindNode(Query<ISlideShowObject>(Object->AsIInterface()).get()));
      return n ? n->PaintedState : -2;
    };
    TSlideShowObject* found = (*main->SlideShow()->Objects())[0];
    // The thumbnail thread finds out on its own time that the missing picture's file is gone (a
    // cell may show a thumbnail before that): the wait runs until each cell shows what it must,
    // or the time is up and the checks below say what was shown instead.
    (void)QTest::qWaitFor(
        [&] {
          view->Catalog()->InvalidateBuffer();
          view->Catalog()->repaint();
          paintedFound = painted(found);
          paintedMissing = painted(missing);
          return paintedFound == 0 && paintedMissing == 3;
        },
        120000);
    const char* base = std::getenv("QB_TEST_TMP");
    const fs::path shots = fs::path(base && *base ? base : fs::temp_directory_path().string()) / "program-bad-endings";
    fs::create_directories(shots);
    const fs::path shot = shots / "missing-picture.png";
    EXPECT_TRUE(Window->grab().save(QString::fromStdString(shot.string()), "PNG"));
    std::cout << "screenshot: " << shot.string() << "\n";
    page->SaveSlideShowAction()->trigger();
    Window->close();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(objects, 2);
  EXPECT_EQ(missingName, folder + "Bild2.jpg");
  EXPECT_EQ(paintedFound, 0);  // its thumbnail
  EXPECT_EQ(paintedMissing, 3);  // the error cell
  for (const auto& r : prompts.Requests) EXPECT_NE(r.DlgType, mtError) << r.Text;
  // Loaded again, the saved show still holds the missing picture with its file's name.
  TProgramUnitScope units;
  GetAfterInitialization()->RunList(true);
  {
    Owned<TSlideShow> reloaded(New<TSlideShow>());
    EXPECT_TRUE(reloaded->LoadFromFile(show));
    ASSERT_EQ(reloaded->GetObjectCount(), 2);
    EXPECT_EQ(Query<IFilename>((*reloaded->Objects())[1]->AsIInterface())->GetRawFilename(), folder + "Bild2.jpg");
  }
  GetAfterRun()->RunList(true);
}

// ---- the real binary

std::string Output(const std::string& Command) {
  std::string out;
  if (FILE* f = ::popen(Command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  return out;
}

// The id of the program's main window once it shows (0 when it does not within two minutes).
unsigned long WaitForMainWindow() { return test::WaitForXWindow("--name '^Kelvaron Quillborne 4$'"); }

pid_t StartProgram(std::vector<std::string> Arguments) {
  std::vector<char*> argv;
  for (std::string& a : Arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, QB_PROGRAM, nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Everything below Folder, one path a line.
std::string Entries(const fs::path& Folder) {
  std::string list;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    list += it->path().string() + "\n";
  return list;
}

TEST_F(ProgramBadEndings, ACrashLeavesTheCrashReport) {
  const fs::path report = fs::path(GetUserAppDataDir(false)) / "bugreport_quillborne.txt";
  ::setenv("QB_TEST_CRASH_WITH_SIGSEGV", "1", 1);
  const pid_t pid = StartProgram({QB_PROGRAM, "-lGerman"});
  ::unsetenv("QB_TEST_CRASH_WITH_SIGSEGV");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string text = ReadBytes(report);
  EXPECT_EQ(text.rfind("Fehlerreport - Quillborne 4.8.01 - (Signal 11)\n\n", 0), 0u) << report << ":\n" << text;
  for (const char* field : {"AppVersion        : 4.8.01\n", "AppName           : Kelvaron Quillborne\n",
                            "user report       : no\n"})
    EXPECT_NE(text.find(field), std::string::npos) << field;
  // The stack trace follows: the program's own frames are named by its file.
  EXPECT_NE(text.find("quillborne("), std::string::npos) << text;
}

struct Ending {
  const char* Name;
  void (*End)(pid_t Program, unsigned long Window);
};

const Ending Endings[] = {
    {"close button", [](pid_t, unsigned long Window) { CloseXWindow(Window); }},
    {"SIGTERM", [](pid_t Program, unsigned long) { ::kill(Program, SIGTERM); }},
};

TEST_F(ProgramBadEndings, TheCloseButtonAndSigtermEndTheProgramWithZeroAndNoTempFolder) {
  const fs::path temp = FEnv.TempBase();
  for (const Ending& e : Endings) {
    SCOPED_TRACE(e.Name);
    const pid_t pid = StartProgram({QB_PROGRAM, "-lGerman"});
    ASSERT_GT(pid, 0);
    const unsigned long window = WaitForMainWindow();
    EXPECT_NE(window, 0u);
    e.End(pid, window);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Entries(temp), "");
  }
}

}  // namespace test_program_bad_endings
