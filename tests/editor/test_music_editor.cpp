// The song-list page: adding songs (CD tracks, unknown lengths), the song settings and their
// bounds, moving and dragging rows, the row texts, saving and importing play lists; the CD-audio
// note.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/TempFolders.h"
#include "controls/KelvBitBtn.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "editor/CDAWarningDialog.h"
#include "editor/MusicEditorFrame.h"
#include "media/sound/MusicPlayList.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {
namespace {

using controls::TScriptedPromptService;

constexpr TSoundCapabilities kAll = AllSoundCapabilities;
constexpr TSoundCapabilities kNoLength = AllSoundCapabilities & ~(1u << scCanGetLength) & ~(1u << scCanCreateThumbnail);

class MusicEditorTest : public ::testing::Test {
 protected:
  MusicEditorTest() {
    Music = New<TMusicProperties>();
    // Files named "*.nolen.*" have no known length, "*.bad" are no sounds; lengths come from a
    // table.
    Page.ProbeSound = [this](TMusicPlayListItem* Item, TSoundCapabilities& Caps) {
      const std::string& f = Item->Filename();
      ++Probes;
      if (f.ends_with(".bad")) return false;
      const bool known = f.find(".nolen.") == std::string::npos;
      Caps = known ? kAll & ~(1u << scCanCreateThumbnail) : kNoLength;
      if (known && Item->RawLength() < 0) Item->SetTotalLength(Lengths.contains(f) ? Lengths[f] : 60000);
      return true;
    };
    Page.SetProperties(Music);
  }
  ~MusicEditorTest() override { Music->Free(); }

  std::vector<std::string> Files() const {
    std::vector<std::string> r;
    for (int32_t i = 0; i < Music->PlayList()->Count(); ++i) r.push_back(Music->PlayList()->Items(i)->Filename());
    return r;
  }
  std::string Cell(int Row, int Column) { return Page.lst_Songs->topLevelItem(Row)->text(Column).toStdString(); }
  void Select(std::initializer_list<int> Rows) {
    Page.lst_Songs->clearSelection();
    for (int r : Rows) Page.lst_Songs->topLevelItem(r)->setSelected(true);
    QCoreApplication::processEvents();
  }

  TMusicProperties* Music;
  TSlideShowPropertiesMusicEditorFrame Page;
  std::map<std::string, int32_t> Lengths;
  int Probes = 0;
  TScriptedPromptService Prompts;
  controls::TPromptServiceScope PromptScope{Prompts};
};

TEST_F(MusicEditorTest, AddingSongs) {
  int cdaDialogs = 0, songDialogs = 0;
  Prompts.OnDialog = [&](QDialog* D) {
    if (dynamic_cast<TCDAWarningDialog*>(D)) ++cdaDialogs;
    if (auto* song = dynamic_cast<controls::TSongInfoForm*>(D)) {
      ++songDialogs;
      EXPECT_FALSE(song->btn_OK->isEnabled()) << "no length yet";
      if (songDialogs == 2) {  // the second time the user gives a length
        song->edt_Length->SetValue(42.5);
        return int(QDialog::Accepted);
      }
    }
    return int(QDialog::Rejected);
  };
  Page.AddFiles({"/m/eins.mp3", "/m/track01.CDA", "/m/zwei.ogg", "/m/kaputt.bad"});
  EXPECT_EQ(cdaDialogs, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/eins.mp3", "/m/zwei.ogg"}));
  Page.AddFiles({"/m/drei.nolen.mid"});  // cancelled: dropped
  EXPECT_EQ(songDialogs, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  Page.AddFiles({"/m/vier.nolen.mid"});  // a length given by hand
  ASSERT_EQ(Music->PlayList()->Count(), 3);
  EXPECT_EQ(Music->PlayList()->Items(2)->GetLength(), 42500);
  // The rows: numbers, names, lengths.
  ASSERT_EQ(Page.lst_Songs->topLevelItemCount(), 3);
  EXPECT_EQ(Cell(0, 0), "1.");
  EXPECT_EQ(Cell(2, 0), "3.");
  EXPECT_EQ(Cell(1, 1), "/m/zwei.ogg");
  EXPECT_EQ(Cell(0, 2), TSlideShowPropertiesMusicEditorFrame::LengthText(60000));
  EXPECT_EQ(TSlideShowPropertiesMusicEditorFrame::LengthText(-1), "?");
}

// Work queued for the main thread while songs are added runs before the adding ends (the busy
// steps pump it), so a long song does not hold up the program's queued calls.
TEST_F(MusicEditorTest, AddingRunsWorkQueuedForTheMainThread) {
  int queued = 0, ran = 0;
  const auto probe = Page.ProbeSound;
  Page.ProbeSound = [&](TMusicPlayListItem* Item, TSoundCapabilities& Caps) {
    ++queued;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ++ran; }, Qt::QueuedConnection);
    return probe(Item, Caps);
  };
  Page.AddFiles({"/m/eins.mp3", "/m/kaputt.bad", "/m/zwei.ogg"});
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(ran, 3) << "each song's queued call ran during the add";
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/eins.mp3", "/m/zwei.ogg"}));
}

TEST_F(MusicEditorTest, TheAddActionAsksForMusicFiles) {
  Prompts.FileAnswers.push_back(std::vector<std::string>{"/m/a.mp3", "/m/b.ogg"});
  Page.act_Add->trigger();
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  const auto& request = Prompts.Requests.front();
  EXPECT_EQ(request.Kind, "open");
  EXPECT_EQ(request.FileOptions.Title, "Musik auswählen");
  EXPECT_TRUE(request.FileOptions.MultiSelect);
  EXPECT_EQ(request.FileOptions.Filter.rfind("Alle unterstützten Formate", 0), 0u) << request.FileOptions.Filter;
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/a.mp3", "/m/b.ogg"}));
  Page.act_Add->trigger();  // cancelled: nothing more
  EXPECT_EQ(Music->PlayList()->Count(), 2);
}

TEST_F(MusicEditorTest, UnknownLengthsShowAQuestionMark) {
  auto* item = New<TMusicPlayListItem>();
  item->SetFilename("/m/x.nolen.xm");
  Music->PlayList()->Add(item);
  Page.UpdateGUI();
  EXPECT_EQ(Cell(0, 0), "1.");
  EXPECT_EQ(Cell(0, 2), "?");
  // Selected: no start position, and fade-out only with an end position.
  Select({0});
  EXPECT_FALSE(Page.edt_StartPos->isEnabled());
  EXPECT_FALSE(Page.edt_FadeOut->isEnabled());
  EXPECT_EQ(Page.edt_EndPos->Properties().MaxValue, 0) << "unbounded";
  Page.edt_EndPos->SetValue(12);
  EXPECT_EQ(item->EndPos, 12000);
  EXPECT_TRUE(Page.edt_FadeOut->isEnabled());
  EXPECT_EQ(Cell(0, 2), TSlideShowPropertiesMusicEditorFrame::LengthText(12000));
}

TEST_F(MusicEditorTest, SelectionDrivesTheSettingsAndTheMoves) {
  Lengths["/m/b.mp3"] = 83460;
  Page.AddFiles({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
  ASSERT_EQ(Music->PlayList()->Count(), 3);
  EXPECT_FALSE(Page.pnl_SongSettings->isEnabled()) << "nothing selected";
  Select({1});
  EXPECT_TRUE(Page.pnl_SongSettings->isEnabled());
  for (auto* e : {Page.edt_StartPos, Page.edt_EndPos, Page.edt_FadeIn, Page.edt_FadeOut})
    EXPECT_DOUBLE_EQ(e->Properties().MaxValue, 83.4) << e->objectName().toStdString();
  // Edits store milliseconds and the volume in 0..255.
  Page.edt_FadeIn->SetValue(1.5);
  Page.edt_Volume->SetValue(50);
  EXPECT_EQ(Music->PlayList()->Items(1)->FadeInDuration, 1500);
  EXPECT_EQ(Music->PlayList()->Items(1)->StartVolume, 128);
  EXPECT_TRUE(Page.act_Remove->isEnabled());
  EXPECT_TRUE(Page.btn_Up->isEnabled());
  EXPECT_TRUE(Page.btn_Down->isEnabled());

  Select({0, 2});
  EXPECT_FALSE(Page.pnl_SongSettings->isEnabled());
  EXPECT_FALSE(Page.btn_Up->isEnabled()) << "up and down follow the first selected row";
  EXPECT_TRUE(Page.btn_Down->isEnabled());
  Page.btn_Down->click();
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}));
  EXPECT_TRUE(Page.lst_Songs->topLevelItem(1)->isSelected());

  // A drag: the rows in a new order, the play list follows.
  QTreeWidgetItem* last = Page.lst_Songs->takeTopLevelItem(2);
  Page.lst_Songs->insertTopLevelItem(0, last);
  Page.ApplyRowOrder();
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/c.mp3", "/m/b.mp3", "/m/a.mp3"}));
  EXPECT_EQ(Music->PlayList()->Items(1)->FadeInDuration, 1500) << "the songs keep their settings";
  EXPECT_EQ(Cell(0, 0), "1.");
  EXPECT_EQ(Cell(0, 1), "/m/c.mp3");

  // Removing the chosen song leaves the (disabled) fields empty, not showing its values.
  Select({1});
  ASSERT_EQ(Page.edt_FadeIn->text().toStdString().rfind("1", 0), 0u) << Page.edt_FadeIn->text().toStdString();
  Page.RemoveSelected();
  QCoreApplication::processEvents();
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/c.mp3", "/m/a.mp3"}));
  EXPECT_FALSE(Page.pnl_SongSettings->isEnabled());
  for (auto* e : {Page.edt_Volume, Page.edt_StartPos, Page.edt_EndPos, Page.edt_FadeIn, Page.edt_FadeOut,
                  Page.edt_WaitToStart, Page.edt_WaitForNext})
    EXPECT_EQ(e->text().toStdString(), "") << e->objectName().toStdString();
  Page.AddFiles({"/m/b.mp3"});

  Select({0, 2});
  Page.RemoveSelected();
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/a.mp3"}));
  Page.NewPlayList();
  EXPECT_EQ(Music->PlayList()->Count(), 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Page.act_Save->isEnabled());
}

TEST_F(MusicEditorTest, SavingAndImportingPlayLists) {
  test::TempDir dir{"playlists"};
  Page.AddFiles({dir.Path().string() + "/a.mp3", dir.Path().string() + "/b.mp3"});
  const struct {
    const char* chosen;
    int filter;
    const char* written;
  } cases[] = {{"liste", 1, "liste.ksl"}, {"liste", 2, "liste.m3u"}, {"eigene.txt", 2, "eigene.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_TRUE(Page.SavePlayList(dir.Path().string() + "/" + c.chosen, c.filter));
    EXPECT_TRUE(std::filesystem::exists(dir.Path().string() + "/" + c.written));
  }
  // A save into a folder that does not exist tells the name as chosen.
  const std::string bad = dir.Path().string() + "/fehlt/liste";
  EXPECT_FALSE(Page.SavePlayList(bad, 1));
  ASSERT_FALSE(Prompts.Requests.empty());
  EXPECT_EQ(Prompts.Requests.back().Text, "Die Datei \"" + bad + "\" kann nicht gespeichert werden.");

  // Importing over songs asks first; "No" keeps them.
  Page.NewPlayList();
  Page.AddFiles({dir.Path().string() + "/einzeln.mp3"});
  ASSERT_TRUE(Page.SavePlayList(dir.Path().string() + "/eins.m3u", 2));
  Prompts.MessageAnswers.push_back(mrNo);
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{dir.Path().string() + "/einzeln.mp3"}));
  ASSERT_FALSE(Prompts.Requests.empty());
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtConfirmation);
  EXPECT_EQ(Prompts.Requests.back().Text, "Die Titelliste aus \"" + dir.Path().string() +
                                              "/liste.ksl\" ersetzt alle Lieder der bisherigen Titelliste. "
                                              "Möchten Sie fortfahren?");
  // Agreed: the last of several files decides (an ".m3u" read as M3U with the first filter
  // entry); a damaged file keeps the songs and asks nothing.
  Prompts.MessageAnswers.push_back(mrYes);
  Page.ImportPlayLists({dir.Path().string() + "/eins.m3u", dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  Prompts.MessageAnswers.push_back(mrYes);
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl", dir.Path().string() + "/eins.m3u"}, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{dir.Path().string() + "/einzeln.mp3"}));
  Prompts.MessageAnswers.push_back(mrYes);
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  EXPECT_TRUE(Prompts.MessageAnswers.empty()) << "one question per import";
  { std::ofstream(dir.Path().string() + "/kaputt.ksl") << "keine Songliste"; }
  std::size_t before = Prompts.Requests.size();
  Page.ImportPlayLists({dir.Path().string() + "/kaputt.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2) << "nothing lost";
  ASSERT_EQ(Prompts.Requests.size(), before + 1);
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtError);
  // An empty list has nothing to lose: no question.
  Page.NewPlayList();
  before = Prompts.Requests.size();
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  EXPECT_EQ(Prompts.Requests.size(), before);
}

// The page stretches with its dialog: the list takes the room, the song settings stay at the
// bottom and the move buttons at the right. Buttons that do not fit the toolbar are offered by the
// menu of its "››" button, each with its text.
TEST_F(MusicEditorTest, TheListGrowsWithThePageAndTheToolbarsOverflowIsAMenu) {
  Page.AddFiles({"/m/a.mp3"});
  // (The page is looked up again after each processEvents: it belongs to the frame.)
  Page.Widget()->resize(470, 380);
  Page.Widget()->show();
  QCoreApplication::processEvents();
  const QRect list = Page.lst_Songs->geometry();
  EXPECT_EQ(Page.pnl_SongSettings->geometry().bottom(), 379);
  Page.Widget()->resize(900, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(Page.lst_Songs->geometry(), list.adjusted(0, 0, 430, 320));
  EXPECT_EQ(Page.pnl_SongSettings->geometry().bottom(), 699);
  EXPECT_EQ(Page.pnl_SongSettings->width(), 900 - 8);
  EXPECT_EQ(Page.btn_Up->geometry().right(), 900 - 34 + Page.btn_Up->width() - 1);
  EXPECT_EQ(Page.ToolBar->width(), 900);
  Page.Widget()->resize(300, 200);  // smaller than designed: the design size stays (the host scrolls)
  QCoreApplication::processEvents();
  EXPECT_EQ(Page.lst_Songs->geometry(), list);

  Page.Widget()->hide();

  // With the maker's address the toolbar ends with the download link. Narrow, the "››" menu
  // offers the buttons that do not fit, the link among them, each with its text.
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  TSlideShowPropertiesMusicEditorFrame linked;
  linked.SetProperties(Music);
  ASSERT_NE(linked.act_Download, nullptr);
  linked.Widget()->resize(470, 380);
  linked.Widget()->show();
  linked.ToolBar->resize(120, linked.ToolBar->height());
  QCoreApplication::processEvents();
  QPointer<QToolButton> more = linked.ToolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
  ASSERT_NE(more, nullptr);
  ASSERT_TRUE(more->isVisible());
  ASSERT_NE(more->menu(), nullptr);
  std::set<QAction*> hidden, offered;
  for (QAction* a : linked.ToolBar->actions())
    if (QWidget* w = linked.ToolBar->widgetForAction(a); w && !w->isVisible() && !a->isSeparator()) hidden.insert(a);
  for (QAction* a : more->menu()->actions())
    if (!a->isSeparator()) {
      offered.insert(a);
      EXPECT_FALSE(a->text().isEmpty()) << "an entry that says nothing";
    }
  EXPECT_EQ(offered, hidden);
  EXPECT_TRUE(offered.contains(linked.act_PlayList));
  EXPECT_TRUE(offered.contains(linked.act_Download));
  linked.Widget()->hide();
}

// A sound preview that records what it was asked to play.
class TRecordingPreview : public Implements<TInterfacedObject, controls::IPreviewSoundForm> {
  QB_CLASS(TRecordingPreview, TInterfacedObject)
 public:
  std::vector<std::pair<std::string, controls::TSoundPreviewPart>> Played;
  void Execute(const std::string& FileName, const controls::TSoundPreviewPart& Part) override {
    Played.emplace_back(FileName, Part);
  }
};

// Listening to a song plays its part of the file (start to end position) at its volume.
TEST_F(MusicEditorTest, ListeningPlaysTheSongsPartAtItsVolume) {
  UnitScope units{&InterfaceFactoryUnit};
  Ref<TRecordingPreview> preview(New<TRecordingPreview>());
  RegisterSingletonByTypeInfo<controls::IPreviewSoundForm>(static_cast<controls::IPreviewSoundForm*>(preview.get()),
                                                           HInstance());
  Page.AddFiles({"/m/a.mp3"});
  TMusicPlayListItem* song = Music->PlayList()->Items(0);
  song->StartPos = 1500;
  song->EndPos = 4000;
  song->StartVolume = 128;
  Select({0});
  Page.act_Listen->trigger();
  ASSERT_EQ(preview->Played.size(), 1u);
  EXPECT_EQ(preview->Played[0].first, "/m/a.mp3");
  EXPECT_EQ(preview->Played[0].second, (controls::TSoundPreviewPart{1500, 4000, 128}));
  GetInterfaceFactory()->UnregisterInterface(controls::IPreviewSoundForm::IID);
}

TEST(CDAWarningDialog, EscapeClosesLikeOK) {
  for (const bool escape : {true, false}) {
    TCDAWarningDialog dialog;
    dialog.show();
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&dialog, &key);
    } else {
      dialog.btn_OK->click();
    }
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
  }
  TCDAWarningDialog dialog;
  EXPECT_EQ(dialog.size(), QSize(370, 148));
  EXPECT_TRUE(dialog.Text->text().startsWith("Die von Ihnen gewählten CDA-Dateien"));
}

}  // namespace
}  // namespace qb
