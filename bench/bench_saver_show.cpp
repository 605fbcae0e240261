// The material of the saver benchmark (bench_saver.sh), and the program's own player windows on
// the same show.
//
//   bench_saver_show make --dir DIR --step MS --count N --title TITLE [--program-folder DIR]
//     writes two 4000 x 2250 JPEGs into DIR (when missing; photographs named photo-*.jpg already
//     there take turns instead), a show of N pictures taking turns every MS milliseconds
//     (bench/BenchLongShow.h: each cross-fades in over 1 s while it pans and zooms between 1.0
//     and 1.2) saved as DIR/TITLE.kfd, and builds a distributable screen saver of it with the
//     screen-saver wizard's default settings into DIR/built/TITLE.scr, as the wizard's build page
//     does. The saver program comes from --program-folder (the folder of the program, holding
//     Data/SlideShowScreenSaver.scr), else from QB_SAVER_PROGRAM as built beside this benchmark.
//
//   bench_saver_show play --show FILE --window software|gpu [--seconds S]
//     plays the show FILE in the program's software player window or GPU player window,
//     1920 x 1080, for S seconds (the whole show when 0), and prints the peak resident memory.
//
// Needs an X server for "play" (run it under xvfb-run).
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchLongShow.h"
#include "BenchMemory.h"
#include "BenchShowPictures.h"
#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "saverbuild/CDWizard.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saversettings/ScreenSaverProperties.h"
#include "streams/services/ErrorCounter.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> CriticalErrors(TErrorCounter& Counter) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Counter.ErrorCount(etCriticalError); ++i) {
    std::string text;
    int32_t code = 0;
    TObject* data = nullptr;
    Counter.GetError(i, etCriticalError, text, code, data);
    out.push_back(text);
  }
  return out;
}

int Make(const fs::path& Dir, int32_t Step, int32_t Count, const std::string& Title, const std::string& ProgramFolder,
         bench::TShowLayout Layout) {
  fs::create_directories(Dir);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("photo-", 0) == 0 && e.path().extension() == ".jpg") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    const std::string a = (Dir / "a.jpg").string(), b = (Dir / "b.jpg").string();
    if (!fs::exists(a)) bench::WriteShowPicture(a, 1);
    if (!fs::exists(b)) bench::WriteShowPicture(b, 2);
    files = {a, b};
  }
  fs::path prog = ProgramFolder;
  if (prog.empty()) {
#ifdef QB_SAVER_PROGRAM
    prog = Dir / "prog";
    fs::create_directories(prog / "Data");
    std::ofstream(prog / "quillborne") << "program";
    fs::copy_file(QB_SAVER_PROGRAM, prog / "Data" / "SlideShowScreenSaver.scr", fs::copy_options::overwrite_existing);
#else
    std::fprintf(stderr, "--program-folder is needed\n");
    return 2;
#endif
  }
  SetScreenSaverProgramFolder(prog.string());
  const fs::path showFile = Dir / (Title + ".kfd");
  {
    Owned<TSlideShow> show(bench::NewTakingTurnsShow(files, Count, Step, bench::TShowTransitions::Fade, false, Layout));
    show->SaveToFile(showFile.string());
  }
  Owned<TSlideShow> show(New<TSlideShow>());
  if (!(show->LoadFromFile(showFile.string()) & LoadResult(sslrOk))) {
    std::fprintf(stderr, "%s does not load\n", showFile.c_str());
    return 1;
  }
  const fs::path out = Dir / "built";
  fs::create_directories(out);
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  {
    Owned<TScreenSaverWizard> wizard(
        New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, static_cast<IErrorCounter*>(counter.get())));
    wizard->Properties().Title = Title;
    wizard->Properties().BuilderEngine = beDistributableBuild;
    wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = out.string();
    wizard->Properties().DistributableScreenSaverProperties()->InstallSaver = false;
    wizard->Properties().DistributableScreenSaverProperties()->SendViaEMail = false;
    wizard->BuildScreenSaver();
  }
  SetScreenSaverProgramFolder("");
  int status = 0;
  for (const std::string& e : CriticalErrors(*counter)) {
    std::fprintf(stderr, "building the saver: %s\n", e.c_str());
    status = 1;
  }
  const fs::path saver = out / (Title + ".scr");
  if (!fs::exists(saver)) {
    std::fprintf(stderr, "no saver at %s\n", saver.c_str());
    return 1;
  }
  std::printf("%s\n", saver.c_str());
  return status;
}

int Play(QApplication& App, const std::string& File, bool Software, int32_t Seconds) {
  Owned<TSlideShow> show(New<TSlideShow>());
  if (!(show->LoadFromFile(File) & LoadResult(sslrOk))) {
    std::fprintf(stderr, "%s does not load\n", File.c_str());
    return 1;
  }
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  settings->SetSlideShowEnd(sseQuit);
  for (const MetaClass* cls :
       {&TDXSlideShowPlayerProperties::StaticClass(), &TStandardSlideShowPlayerProperties::StaticClass()}) {
    TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
    auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
    if (!player) continue;
    player->FullScreen = false;
    player->WindowWidth = 1920;
    player->WindowHeight = 1080;
    player->ShowNavigation = snNone;
  }
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  Owned<TfrmBasePlayerWindow> window(
      CreatePlayerWindow(show.get(), false, errors, false, Software ? &TStandardSlideShowPlayer::StaticClass() : nullptr));
  if (!window) {
    std::fprintf(stderr, "no player window\n");
    return 1;
  }
  if (!Software && !dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get())) {
    std::fprintf(stderr, "no GPU player window on this X server\n");
    return 1;
  }
  if (Seconds > 0) QTimer::singleShot(Seconds * 1000, &App, [&] { window->PostClose(); });
  window->Play(0, nullptr);
  std::printf("bench_saver_show: %s window, peak resident %ld KiB\n", Software ? "software" : "GPU", bench::PeakResidentKiB());
  int status = 0;
  for (const std::string& e : CriticalErrors(*counter)) {
    std::fprintf(stderr, "error: %s\n", e.c_str());
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "make") && std::strcmp(argv[1], "play"))) {
    std::fprintf(stderr, "usage: %s make|play [options]\n", argv[0]);
    return 2;
  }
  const bool make = !std::strcmp(argv[1], "make");
  std::string dir, title = "Bench", programFolder, showFile;
  int32_t step = 6000, count = 12, seconds = 0;
  bool software = true;
  bench::TShowLayout layout = bench::TShowLayout::Sequence;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--dir") dir = v;
    else if (k == "--step") step = std::max(1000, std::atoi(v.c_str()));
    else if (k == "--count") count = std::max(2, std::atoi(v.c_str()));
    else if (k == "--title") title = v;
    else if (k == "--program-folder") programFolder = v;
    else if (k == "--show") showFile = v;
    else if (k == "--seconds") seconds = std::max(0, std::atoi(v.c_str()));
    else if (k == "--window" && (v == "software" || v == "gpu")) software = v == "software";
    else if (k == "--layout" && (v == "sequence" || v == "chapter"))
      layout = v == "sequence" ? bench::TShowLayout::Sequence : bench::TShowLayout::Chapter;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (make ? dir.empty() : showFile.empty()) {
    std::fprintf(stderr, make ? "--dir is needed\n" : "--show is needed\n");
    return 2;
  }
  // Making the material shows no window.
  if (make) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char name[] = "bench_saver_show";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  int status = 0;
  {
    TProgramUnitScope program(platform::QtDispatcherUnit);
    UnitScope engine{&CDWizardUnit};
    GetAfterInitialization()->RunList(true);
    status = make ? Make(dir, step, count, title, programFolder, layout) : Play(app, showFile, software, seconds);
  }
  return status;
}
