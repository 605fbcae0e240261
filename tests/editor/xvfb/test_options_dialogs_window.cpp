// The options dialogs on an X server (run under xvfb-run): the slideshow options opened through
// their service on the song list with two songs, and the program options; both windows'
// screenshots are saved below the test's temp folder ("options-dialogs/").
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "core/AfterInitialization.h"
#include "core/TextHelpers.h"
#include "document/SlideShow.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "editor/SlideShowDocumentImp.h"
#include "media/sound/MusicPlayList.h"
#include "platform/ui/QtDispatcher.h"
#include "shell/QtWebDialogs.h"
#include "streams/plugins/EditorServices.h"

namespace qb {
namespace {

// A mono 16-bit PCM WAV of Seconds with a quiet tone.
void WriteWav(const std::string& File, double Seconds) {
  const int32_t rate = 22050, samples = static_cast<int32_t>(Seconds * rate);
  std::ofstream out(File, std::ios::binary);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  for (int32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(3000 * ((i / 50) % 2 ? 1 : -1))));
}

std::string Shots() {
  const std::string dir = test::TestTempRoot().string() + "/options-dialogs/";
  std::filesystem::create_directories(dir);
  return dir;
}

void Save(QWidget& Window, const std::string& Name) {
  QApplication::processEvents();
  QPixmap shot = Window.screen()->grabWindow(Window.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(Shots() + Name)));
  std::cout << "screenshot: " << Shots() << Name << "\n";
}

TEST(OptionsDialogsWindow, SlideShowOptionsOnTheSongListAndProgramOptions) {
  test::AppEnvironment env;
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope pages{&controls::PropertiesListFrameUnit, &controls::MusicPropertiesFrameUnit, &MusicEditorFrameUnit,
                  &ShellWebUnit};
  GetAfterInitialization()->RunList(true);
  Ref<IMainApplication> app = GetMainApplication();
  ASSERT_TRUE(app);
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(app->GetDocument());
  ASSERT_TRUE(document);
  document->DocumentNew();
  auto* doc = dynamic_cast<TSlideShowDocument*>(Query<IClassKey>(document).get());
  ASSERT_TRUE(doc);

  // Two songs the show already knows (with their stored lengths).
  const std::string folder = env.Dir("musik");
  std::filesystem::create_directories(folder);
  auto* music = doc->SlideShow()->PluginProperties().GetProperties<TMusicProperties>();
  ASSERT_TRUE(music);
  const std::pair<const char*, int32_t> songs[] = {{"Sommerwind.wav", 83400}, {"Abendlied.wav", 125000}};
  for (const auto& [name, length] : songs) {
    WriteWav(folder + name, 1.0);
    auto* item = New<TMusicPlayListItem>();
    item->SetFilename(folder + name);
    item->SetTotalLength(length);
    music->PlayList()->Add(item);
  }

  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  std::vector<std::string> rows, tree;
  prompts.OnDialog = [&](QDialog* D) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(D));
    QApplication::processEvents();
    auto* form = dynamic_cast<TSlideShowOptionsForm*>(D);
    EXPECT_TRUE(form);
    if (!form) return int(QDialog::Rejected);
    for (QTreeWidgetItemIterator it(form->Frame()->Tree()); *it; ++it) tree.push_back((*it)->text(0).toStdString());
    auto* page = dynamic_cast<TSlideShowPropertiesMusicEditorFrame*>(form->Frame()->Frame());
    EXPECT_TRUE(page);
    if (page)
      for (int i = 0; i < page->lst_Songs->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = page->lst_Songs->topLevelItem(i);
        rows.push_back(row->text(0).toStdString() + " " + row->text(2).toStdString());
      }
    Save(*form, "slideshow-options-songs.png");
    return int(QDialog::Rejected);
  };
  Ref<IsvcSlideShowOptionsDialog> svc = FindService<IsvcSlideShowOptionsDialog>(document.get());
  ASSERT_TRUE(svc);
  svc->ShowPropertySheet(std::string("TSlideShowPropertiesMusicEditorFrame"));
  EXPECT_EQ(rows, (std::vector<std::string>{"1. " + FormatMinutesSeconds(83400), "2. " + FormatMinutesSeconds(125000)}));
  const auto at = [&](const char* s) { return std::find(tree.begin(), tree.end(), s) - tree.begin(); };
  EXPECT_LT(at("Musik-Einstellungen"), static_cast<std::ptrdiff_t>(tree.size()));
  EXPECT_EQ(at("Hintergrundmusik"), at("Musik-Einstellungen") + 1);

  // The program options with their page tree.
  bool shown = false;
  std::vector<std::string> programTree;
  prompts.OnDialog = [&](QDialog* D) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(D));
    QApplication::processEvents();
    auto* form = dynamic_cast<TProgramOptionsForm*>(D);
    shown = form != nullptr;
    if (form)
      for (QTreeWidgetItemIterator it(form->Frame()->Tree()); *it; ++it)
        programTree.push_back((*it)->text(0).toStdString());
    Save(*D, "program-options.png");
    return int(QDialog::Rejected);
  };
  Ref<IsvcProgramOptionsDialog> prog = FindService<IsvcProgramOptionsDialog>(app.get());
  ASSERT_TRUE(prog);
  prog->ShowPropertySheet(std::string());
  EXPECT_TRUE(shown);
  EXPECT_FALSE(programTree.empty()) << "the automatic update's page at least";
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb
