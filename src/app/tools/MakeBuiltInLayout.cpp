// qb_make_layout OUTPUT_FILE: writes the composing page's built-in view layout
// ("createpiclistbaseview") at build time. It starts the program's units offscreen in a folder
// of its own (registry, settings and temp folders), adds the page's views through the view
// manager of a docking host, docks them (the "Bilderliste" left, the preview right, the
// storyboard below with the text view beside it) and saves the layout in the view manager's
// stream format. A view class that the program does not register is left out (and named).
#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "core/ObjectModel.h"
#include "core/Plugins.h"
#include "editor/DevExpressViewManager.h"
#include "editor/SlideShowAppForm.h"
#include "editor/SlideShowViewManager.h"
#include "editor/ViewFrame.h"
#include "editor/ViewManager.h"
#include "shell/CreateSlideShowFrame.h"
#include "streams/chunked/Streams.h"

namespace {

// In docking order (the page's panes); the text view is split beside the storyboard.
const auto& kLayoutViews = qb::shell::ComposePageViews;

// The program's folders inside one fresh folder, so that the build never touches the user's.
std::string MakeToolEnvironment() {
  char pattern[] = "/tmp/qb-make-layout-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (!root) return {};
  const std::string base(root);
  const struct {
    const char* Variable;
    const char* Folder;
  } folders[] = {{"QB_PROGRAM_DIR", "program"},   {"TMPDIR", "tmp"},          {"QB_REGISTRY_HKCU", "hkcu"},
                 {"QB_REGISTRY_HKLM", "hklm"},    {"XDG_DATA_HOME", "data"},  {"XDG_CONFIG_HOME", "config"},
                 {"XDG_RUNTIME_DIR", "run"},      {"HOME", "home"}};
  for (const auto& f : folders) {
    const std::string dir = base + "/" + f.Folder;
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    ::setenv(f.Variable, (dir + "/").c_str(), 1);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  return base;
}

// The view class of that name among the registered view plug-ins; null when none makes it.
const qb::MetaClass* FindViewClass(const char* Name) {
  qb::TPlugins* plugins = qb::Plugins();
  qb::Owned<qb::TPlugins> views = plugins ? plugins->GetPlugins(qb::TViewPlugin::StaticClass()) : qb::Owned<qb::TPlugins>();
  for (int32_t i = 0; views && i < views->GetCount(); ++i) {
    const qb::MetaClass* plugin = views->GetItem(i)->PluginClass();
    const qb::TViewPluginClass* ops = plugin ? qb::ViewPluginClassOf(*plugin) : nullptr;
    const qb::MetaClass* view = ops ? ops->ViewClass() : nullptr;
    if (view && qb::SameText(view->ClassName(), Name)) return view;
  }
  return nullptr;
}

int WriteLayout(const std::string& OutputFile) {
  using namespace qb;
  TfrmSlideShowAppForm form;
  form.resize(1024, 700);
  form.show();
  TsvcSlideShowViewManager* manager = form.ViewManager();
  QMainWindow* site = form.DockSite();
  TViewDockPanel* bottomLeft = nullptr;
  std::vector<TViewDockPanel*> panels;
  for (const shell::TComposePageView& v : kLayoutViews) {
    const MetaClass* cls = FindViewClass(v.ClassName);
    const Guid id = cls ? cls->ClassGUID() : GUID_NULL;
    Ref<IViewItem> item = id.IsNull() ? nullptr : manager->AddView(id);
    Ref<IDevExpressViewItem> docked = Query<IDevExpressViewItem>(item);
    TViewDockPanel* panel = docked ? docked->GetDockPanel() : nullptr;
    if (!panel) {
      std::fprintf(stderr, "qb_make_layout: view class %s is not registered; left out\n", v.ClassName);
      continue;
    }
    panel->setFloating(false);
    if (v.Area == Qt::BottomDockWidgetArea && bottomLeft) {
      site->splitDockWidget(bottomLeft, panel, Qt::Horizontal);
    } else {
      site->addDockWidget(v.Area, panel);
      if (v.Area == Qt::BottomDockWidgetArea) bottomLeft = panel;
    }
    panel->show();
    panels.push_back(panel);
  }
  QApplication::processEvents();
  // The list a third of the width beside the preview, which takes the rest; the storyboard and
  // the text view below them, the storyboard twice as wide as the text.
  if (panels.size() == std::size(kLayoutViews)) {
    site->resizeDocks({panels[0], panels[1]}, {340, 684}, Qt::Horizontal);
    site->resizeDocks({panels[0], panels[2]}, {440, 220}, Qt::Vertical);
    site->resizeDocks({panels[2], panels[3]}, {680, 344}, Qt::Horizontal);
    QApplication::processEvents();
  }
  Ref<IMemoryStream> memory = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  if (!SaveViewManagerToStream(manager->AsIInterface(), memory.get())) {
    std::fprintf(stderr, "qb_make_layout: the layout could not be written\n");
    return 1;
  }
  std::ofstream out(OutputFile, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(memory->GetMemory()), static_cast<std::streamsize>(memory->GetSize()));
  manager->Clear();
  return out.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb_make_layout OUTPUT_FILE\n");
    return 2;
  }
  const std::string home = MakeToolEnvironment();
  if (home.empty()) return 1;
  int result = 1;
  {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qb::TProgramUnitScope units;
    qb::GetAfterInitialization()->RunList(true);
    result = WriteLayout(argv[1]);
    qb::GetAfterRun()->RunList(true);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}
