// The docking host on an X server (run under xvfb-run): three views, two docked side by side and
// one floating, fixed against docking; the host destroyed (its layout saved as
// "LastUsedLayoutU") and made again shows the same arrangement. Both screenshots are saved below
// the test's temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "editor/DevExpressViewManager.h"
#include "editor/SlideShowAppForm.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowViewManager.h"
#include "platform/Registry.h"
#include "platform/ui/QtDispatcher.h"

namespace qb {
namespace {

// A slideshow view that shows its name on a colour of its own.
template <int N>
class TColouredView : public TSlideShowControlView {
 public:
  // N picks one entry of both tables, so only 0, 1 and 2 are valid. The name is just painted on
  // the label; the dock's title is a separate matter, and "Diashow-Baum" here is not the "Diashow"
  // that the test looks up.
  TColouredView() {
    static const char* const names[] = {"Diashow-Baum", "Vorschau", "Stichworte"};
    static const char* const colours[] = {"#2c5d8f", "#3d7a3a", "#8f5a2c"};
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromUtf8(names[N]), this);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(16);
    label->setFont(font);
    layout->addWidget(label);
    setStyleSheet(QString("background: %1; color: white;").arg(colours[N]));
    resize(360, 260);
  }
};

class TViewTree : public TColouredView<0> {
  QB_CLASS(TViewTree, TSlideShowControlView)
  QB_CLASS_GUID(TViewTree, "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A01}")
 public:
  // The test finds this view's place under "Diashow", since PlacesOf files each panel by its
  // window title. Another caption here needs the same change in the expectations.
  static std::string StaticCaption() { return "Diashow"; }
};
class TViewPreview : public TColouredView<1> {
  QB_CLASS(TViewPreview, TSlideShowControlView)
  QB_CLASS_GUID(TViewPreview, "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A02}")
 public:
  static std::string StaticCaption() { return "Vorschau"; }
};
class TViewKeywords : public TColouredView<2> {
  QB_CLASS(TViewKeywords, TSlideShowControlView)
  QB_CLASS_GUID(TViewKeywords, "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A03}")
 public:
  static std::string StaticCaption() { return "Stichworte"; }
};

// The class definition ends with its own semicolon, so the uses below have none. ViewClass ties a
// plugin to its view by answering the view's static class object.
#define QB_XVFB_VIEW_PLUGIN(Plugin, View)                                \
  class Plugin : public TViewPlugin {                                    \
    QB_CLASS(Plugin, TViewPlugin)                                        \
   public:                                                               \
    static const MetaClass* ViewClass() { return &View::StaticClass(); } \
  };
QB_XVFB_VIEW_PLUGIN(TViewTreePlugin, TViewTree)
QB_XVFB_VIEW_PLUGIN(TViewPreviewPlugin, TViewPreview)
QB_XVFB_VIEW_PLUGIN(TViewKeywordsPlugin, TViewKeywords)

const Guid kTree = "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A01}"_guid;
const Guid kPreview = "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A02}"_guid;
const Guid kKeywords = "{1D0C5A11-0000-4B1E-9A55-0C1D2E3F4A03}"_guid;

struct TPlace {
  bool Floating = false;
  Qt::DockWidgetArea Area = Qt::NoDockWidgetArea;
  QRect Geometry;
  bool Dockable = true;
  bool Visible = true;
  // Compares all five fields, so the final check of the maps fails on a single pixel of difference
  // as well as on a changed dock state.
  bool operator==(const TPlace&) const = default;
};

// Lets a failed comparison print readable places. A fixed view floating at 680,120 prints as
// "floating area 0 at 680,120 320x300 fixed" when its area is Qt::NoDockWidgetArea.
std::ostream& operator<<(std::ostream& Out, const TPlace& P) {
  return Out << (P.Floating ? "floating" : "docked") << " area " << int(P.Area) << " at " << P.Geometry.x() << ","
             << P.Geometry.y() << " " << P.Geometry.width() << "x" << P.Geometry.height()
             << (P.Dockable ? "" : " fixed") << (P.Visible ? "" : " hidden");
}

// A view that is missing or has no panel is left out instead of failing here, so callers must
// check the size of the map. Two panels with the same title would share one entry.
std::map<std::string, TPlace> PlacesOf(TfrmSlideShowAppForm& Form) {
  std::map<std::string, TPlace> places;
  for (const Guid& g : {kTree, kPreview, kKeywords}) {
    Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Form.ViewManager()->FindView(g));
    TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
    if (!panel) continue;
    places[panel->windowTitle().toStdString()] = {panel->isFloating(), Form.DockSite()->dockWidgetArea(panel),
                                                  panel->geometry(), item->GetDockable(), panel->isVisible()};
  }
  return places;
}

// Runs the posted layout requests until the host's docks have their places.
void Settle(TfrmSlideShowAppForm& Form) {
  // Several rounds, because handling one layout request can post further ones. Activating the
  // layout applies pending changes at once instead of waiting for the next event.
  for (int i = 0; i < 3; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    Form.DockSite()->layout()->activate();
  }
}

std::unique_ptr<TfrmSlideShowAppForm> ShowHost() {
  auto form = std::make_unique<TfrmSlideShowAppForm>();
  form->setWindowTitle("Quillborne – Ansichten");
  // Both hosts get this same rectangle; without it the places of the docked views could not be
  // compared pixel by pixel.
  form->setGeometry(10, 10, 640, 480);
  form->show();
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
  // must answer the form.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  return form;
}

// Waits until the host's floating views are on the screen, then saves the screen.
std::string SaveScreen(TfrmSlideShowAppForm& Form, const std::string& Name) {
  for (const Guid& g : {kTree, kPreview, kKeywords})
    if (Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(Form.ViewManager()->FindView(g)))
      if (item->GetDockPanel()->isFloating()) {
        // A floating panel is a top-level window of its own, so the exposure of the host does not
        // tell that this one can be seen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(item->GetDockPanel()));
      }
  QApplication::processEvents();
  const std::string shots = test::TestTempRoot().string() + "/docking-host/";
  std::filesystem::create_directories(shots);
  // Window 0 means the whole screen; a shot of the host alone would miss the floating view beside
  // it.
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(shots + Name)));
  std::cout << "screenshot: " << shots << Name << "\n";
  return shots + Name;
}

TEST(DockingHost, TwoDockedViewsAndAFloatingOneComeBackAfterTheHostIsMadeAgain) {
  test::AppEnvironment env;
  // Declared after the environment and therefore ended before it, so the units still have their
  // environment while they shut down.
  TProgramUnitScope program(platform::QtDispatcherUnit);
  GetAfterInitialization()->RunList(true);
  for (const MetaClass* p : {&TViewTreePlugin::StaticClass(), &TViewPreviewPlugin::StaticClass(),
                             &TViewKeywordsPlugin::StaticClass()})
    Plugins()->RegisterPlugin(*p);
  const std::string key = "\\Software\\Kelvaron\\Quillborne\\4.x\\";

  std::map<std::string, TPlace> before;
  {
    // The host lives only within this block, while the recorded places outlive it for the
    // comparison with the second host.
    std::unique_ptr<TfrmSlideShowAppForm> form = ShowHost();
    TsvcSlideShowViewManager* manager = form->ViewManager();
    for (const Guid& g : {kTree, kPreview, kKeywords}) ASSERT_NE(manager->AddView(g), nullptr);
    // Uses the result of the query unchecked, so it may be called only for views that the
    // assertion above has seen added.
    auto panelOf = [&](const Guid& G) { return Query<IDevExpressViewItem>(manager->FindView(G))->GetDockPanel(); };
    for (auto [g, area] : {std::pair{kTree, Qt::LeftDockWidgetArea}, std::pair{kPreview, Qt::RightDockWidgetArea}}) {
      TViewDockPanel* panel = panelOf(g);
      panel->setFloating(false);
      form->DockSite()->addDockWidget(area, panel);
    }
    // The docks need their first layout before resizeDocks can share out the width between them.
    Settle(*form);
    // The wanted widths add up to the host's 640. The separator takes some of that, so the checks
    // below compare positions and not these numbers.
    form->DockSite()->resizeDocks({panelOf(kTree), panelOf(kPreview)}, {240, 400}, Qt::Horizontal);
    // The host's client area spans x 10 to 650, so a view starting at 680 stands clear of it and
    // both can be seen in the screenshot.
    panelOf(kKeywords)->setGeometry(QRect(680, 120, 320, 300));
    // Fixes the view through its own button, as a user would; the Dockable check below tells
    // whether the click arrived.
    QTest::mouseClick(FindFloatingViewControls(panelOf(kKeywords))->GetAllowDockButton(), Qt::LeftButton);
    Settle(*form);
    before = PlacesOf(*form);
    // Must come before the lookups: operator[] would add a default place for a missing name, and
    // its Floating of false would pass the two docked checks.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_FALSE(before["Diashow"].Floating);
    EXPECT_FALSE(before["Vorschau"].Floating);
    EXPECT_TRUE(before["Stichworte"].Floating);
    EXPECT_FALSE(before["Stichworte"].Dockable);
    // Side by side: the tree left of the preview, both as high as the host.
    EXPECT_LT(before["Diashow"].Geometry.right(), before["Vorschau"].Geometry.left());
    EXPECT_EQ(before["Diashow"].Geometry.height(), before["Vorschau"].Geometry.height());
    SaveScreen(*form, "before.png");
    ASSERT_TRUE(SaveViewManagerToRegistry(manager->AsIInterface(), platform::HKEY_CURRENT_USER, key,
                                          "LastUsedLayoutU"));
  }
  // Deletions queued with deleteLater otherwise wait for an event loop. Carrying them out here
  // keeps such leftovers of the first host from living on beside the second.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // No view is added to this host by hand, so whatever PlacesOf finds in it later has come from
  // the loaded layout.
  std::unique_ptr<TfrmSlideShowAppForm> form = ShowHost();
  ASSERT_TRUE(LoadViewManagerFromRegistry(form->ViewManager()->AsIInterface(), platform::HKEY_CURRENT_USER, key,
                                          "LastUsedLayoutU"));
  Settle(*form);
  const std::map<std::string, TPlace> after = PlacesOf(*form);
  EXPECT_EQ(after, before);
  SaveScreen(*form, "after.png");

  // The host and its views go first, while their plugins are still registered and before the
  // closing list runs.
  form.reset();
  for (const MetaClass* p : {&TViewTreePlugin::StaticClass(), &TViewPreviewPlugin::StaticClass(),
                             &TViewKeywordsPlugin::StaticClass()})
    Plugins()->UnregisterPlugin(*p);
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb
