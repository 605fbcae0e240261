// The song-list page: adding songs (CD tracks, unknown lengths), the song settings and their
// bounds, moving and dragging rows, the row texts, saving and importing play lists; the CD-audio
// note.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "common/TempFolders.h"
#include "controls/KelvBitBtn.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "editor/CDAWarningDialog.h"
#include "editor/MusicEditorFrame.h"
#include "media/sound/MusicPlayList.h"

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

  Select({0, 2});
  Page.RemoveSelected();
  EXPECT_EQ(Files(), (std::vector<std::string>{"/m/b.mp3"}));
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

  // Importing: the last of several files decides (an ".m3u" read as M3U with the first filter
  // entry); a damaged file keeps the songs.
  Page.NewPlayList();
  Page.AddFiles({dir.Path().string() + "/einzeln.mp3"});
  ASSERT_TRUE(Page.SavePlayList(dir.Path().string() + "/eins.m3u", 2));
  Page.ImportPlayLists({dir.Path().string() + "/eins.m3u", dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl", dir.Path().string() + "/eins.m3u"}, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{dir.Path().string() + "/einzeln.mp3"}));
  Page.ImportPlayLists({dir.Path().string() + "/liste.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2);
  { std::ofstream(dir.Path().string() + "/kaputt.ksl") << "keine Songliste"; }
  const std::size_t before = Prompts.Requests.size();
  Page.ImportPlayLists({dir.Path().string() + "/kaputt.ksl"}, 1);
  EXPECT_EQ(Music->PlayList()->Count(), 2) << "nothing lost";
  ASSERT_EQ(Prompts.Requests.size(), before + 1);
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtError);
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
