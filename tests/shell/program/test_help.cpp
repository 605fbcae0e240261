// The program's help: the main window offers it (IHelpFile) while it exists; every help context
// the program's dialogs and pages use opens its own page in the help window, anything else the
// contents, a help that is not installed a page saying so; the pages the build ships (German and
// English, the English one named by the English language file) link to each other completely.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "controls/MusicPropertiesFrame.h"
#include "core/InterfaceFactory.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "shell/HelpFile.h"
#include "shell/KelvWebBrowser.h"
#include "shell/LanguagePage.h"
#include "shell/OptionPages.h"
#include "shell/OutlookAppMainForm.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& File) {
  std::ifstream in(File);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FileUrl(const std::string& Path) {
  return QUrl::fromLocalFile(QString::fromStdString(Path)).toString().toStdString();
}

class Help : public test::ProgramTest {
 protected:
  void SetUp() override {
    // The help the build put beside the program, installed beside the test's program folder.
    Root = Environment().ProgramDir() + "Help/";
    if (!fs::exists(Root)) fs::copy(QB_SHIPPED_HELP_FOLDER, Root, fs::copy_options::recursive);
  }
  void TearDown() override { delete THelpViewer::Current(); }
  // The page the help window shows, relative to the help folder.
  std::string Shown() const {
    THelpViewer* viewer = THelpViewer::Current();
    if (!viewer) return "(no window)";
    const std::string file = QUrl(QString::fromStdString(viewer->Browser()->LocationURL())).toLocalFile().toStdString();
    return file.rfind(Root, 0) == 0 ? file.substr(Root.size()) : file;
  }
  std::string Root;
};

TEST_F(Help, TheMainWindowOffersTheHelpWhileItExists) {
  EXPECT_FALSE(IsInterfaceRegistered(IHelpFile::IID));
  {
    TBaseOutlookAppMainForm window;
    EXPECT_TRUE(IsInterfaceRegistered(IHelpFile::IID));
    window.ShowHelp("", "");  // the "Hilfe" item of the main window's help menu
    EXPECT_EQ(Shown(), "Quillborne_de.html");
  }
  EXPECT_FALSE(IsInterfaceRegistered(IHelpFile::IID));
}

TEST_F(Help, EveryContextOfTheProgramOpensItsPageAndAnyOtherTheContents) {
  TBaseOutlookAppMainForm window;
  Ref<IHelpFile> help = CreateInterfaceOf<IHelpFile>();
  const std::string de = "Quillborne_de.html", en = "Help/Quillborne_en.html";
  struct Case {
    std::string Context;
    std::string HelpFile;
    std::string Page;
  };
  const Case cases[] = {
      {std::to_string(TSlideShowOptionsForm::HelpContext), "", "Quillborne_de/11900.html"},
      {std::to_string(TProgramOptionsForm::HelpContext), "", "Quillborne_de/12000.html"},
      {std::to_string(controls::TSlideShowPropertiesMusicPropertiesFrame::HelpContext), "", "Quillborne_de/12300.html"},
      {std::to_string(TSlideShowPropertiesMusicEditorFrame::HelpContext), "", "Quillborne_de/12400.html"},
      {std::to_string(TfraTempPropertyEditor::HelpContext), "", "Quillborne_de/13900.html"},
      {std::to_string(TfraLanguagePropertiesEditor::HelpContext), "", "Quillborne_de/14000.html"},
      {"12000", en, "Quillborne_en/12000.html"},
      {"14000", Root + "Quillborne_en.html", "Quillborne_en/14000.html"},
      // No page of its own: the contents, never nothing.
      {"4711", "", de},
      {"0", "", de},
      {"", "", de},
      {"", en, "Quillborne_en.html"},
      {"../Quillborne_en", "", de},
      {"12000/../../etwas", "", de},
  };
  for (const Case& c : cases) {
    delete THelpViewer::Current();
    help->ShowHelp(0, c.Context, c.HelpFile);
    EXPECT_EQ(Shown(), c.Page) << c.Context << " " << c.HelpFile;
    ASSERT_TRUE(THelpViewer::Current());
    EXPECT_TRUE(THelpViewer::Current()->isVisible());
    // A topic of the same name opens the same page.
    help->ShowHelpTopic(0, c.Context, c.HelpFile);
    EXPECT_EQ(Shown(), c.Page) << "topic " << c.Context;
  }
  // A help that is not installed: the window says so.
  help->ShowHelp(0, "12000", "/nirgends/hilfe.html");
  auto* view = qobject_cast<QTextBrowser*>(THelpViewer::Current()->Browser()->Widget());
  EXPECT_EQ(view->toPlainText().toStdString(), "Die Hilfe \"/nirgends/hilfe.html\" wurde nicht gefunden.");
}

TEST_F(Help, TheHelpButtonOfADialogOpensItsPageAboveTheDialog) {
  TBaseOutlookAppMainForm window;
  TProgramOptionsForm dialog;
  dialog.show();
  dialog.btn_Help->click();
  EXPECT_EQ(Shown(), "Quillborne_de/12000.html");
  // The window belongs to the dialog, so a modal dialog does not lock it.
  EXPECT_EQ(THelpViewer::Current()->parentWidget(), &dialog);
  const QString text = qobject_cast<QTextBrowser*>(THelpViewer::Current()->Browser()->Widget())->toPlainText();
  EXPECT_TRUE(text.contains("Programmeinstellungen"));
  // A link of the page leads on within the help.
  THelpViewer::Current()->Browser()->Navigate(FileUrl(Root + "Quillborne_de/12000.html"));
  emit qobject_cast<QTextBrowser*>(THelpViewer::Current()->Browser()->Widget())->anchorClicked(QUrl("../Quillborne_de.html"));
  EXPECT_EQ(Shown(), "Quillborne_de.html");
}

// The shipped help: for each language the contents link to every page of its folder and to
// nothing missing, each page links back, and both languages have the same pages; the English
// language file names the English help.
TEST_F(Help, TheShippedPagesOfBothLanguagesAreCompleteAndLinked) {
  static const QRegularExpression href(QStringLiteral(R"(href="([^"]+)\")"));
  std::set<std::string> pagesOf[2];
  const char* languages[] = {"de", "en"};
  for (int l = 0; l < 2; ++l) {
    const std::string stem = std::string("Quillborne_") + languages[l];
    const fs::path contents = fs::path(Root) / (stem + ".html");
    ASSERT_TRUE(fs::is_regular_file(contents)) << contents;
    for (const auto& entry : fs::directory_iterator(fs::path(Root) / stem)) pagesOf[l].insert(entry.path().filename());
    std::set<std::string> linked;
    const QString html = QString::fromStdString(Read(contents));
    for (auto it = href.globalMatch(html); it.hasNext();) {
      const std::string target = it.next().captured(1).toStdString();
      EXPECT_TRUE(fs::is_regular_file(fs::path(Root) / target)) << stem << ": " << target;
      if (target.rfind(stem + "/", 0) == 0) linked.insert(target.substr(stem.size() + 1));
    }
    EXPECT_EQ(linked, pagesOf[l]) << stem;
    for (const std::string& page : pagesOf[l]) {
      const std::string text = Read(fs::path(Root) / stem / page);
      EXPECT_NE(text.find("href=\"../" + stem + ".html\""), std::string::npos) << stem << "/" << page;
      EXPECT_NE(text.find("<h2>"), std::string::npos) << stem << "/" << page;
    }
  }
  EXPECT_EQ(pagesOf[0], pagesOf[1]);
  EXPECT_FALSE(pagesOf[0].empty());
  const std::string english = Read(fs::path(QB_SHIPPED_LANGUAGE_FOLDER) / "Quillborne.ENU.lng");
  EXPECT_NE(english.find("\nSHelpFileName=Help/Quillborne_en.html\n"), std::string::npos);
}

// The help window opens beside the window that asked, wholly on that window's screen: on the
// right where it fits, else on the left, else at the screen's right edge; never below the screen.
TEST(HelpPlace, BesideTheWindowAndWhollyOnTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    const char* What;
    QRect Owner;
    QSize Size;
    QRect Want;
  } cases[] = {
      {"room on the right", QRect(100, 50, 1024, 700), QSize(520, 600), QRect(1124, 50, 520, 600)},
      {"no room on the right", QRect(1000, 50, 900, 700), QSize(520, 600), QRect(480, 50, 520, 600)},
      {"no room on either side", QRect(0, 0, 1920, 1080), QSize(520, 600), QRect(1400, 0, 520, 600)},
      {"low on the screen", QRect(1400, 495, 400, 580), QSize(520, 600), QRect(880, 480, 520, 600)},
      {"taller than the screen", QRect(0, 0, 800, 600), QSize(520, 1400), QRect(800, 0, 520, 1080)},
  };
  for (const Case& c : cases) {
    const QRect got = HelpViewerPlace(c.Owner, screen, c.Size);
    EXPECT_EQ(got, c.Want) << c.What << ": (" << got.x() << ", " << got.y() << ", " << got.width() << " x "
                           << got.height() << ")";
    EXPECT_TRUE(screen.contains(got)) << c.What;
  }
  // A screen that does not start at 0 (the right one of two).
  EXPECT_EQ(HelpViewerPlace(QRect(1920, 900, 600, 400), QRect(1920, 0, 1280, 1024), QSize(520, 600)),
            QRect(2520, 424, 520, 600));
}

// The English pages speak of what the English program shows: slideshows and its "Thumbnails",
// not the German program's words.
TEST_F(Help, TheEnglishPagesUseTheProgramsWords) {
  std::vector<fs::path> pages = {fs::path(Root) / "Quillborne_en.html"};
  for (const auto& entry : fs::directory_iterator(fs::path(Root) / "Quillborne_en")) pages.push_back(entry.path());
  for (const fs::path& page : pages) {
    const QString text = QString::fromStdString(Read(page));
    for (const char* word : {"Fennick", "storyboard"})
      EXPECT_FALSE(text.contains(QLatin1String(word), Qt::CaseInsensitive)) << page << ": " << word;
  }
  EXPECT_NE(Read(fs::path(Root) / "Quillborne_en.html").find("\"Thumbnails\""), std::string::npos);
}

}  // namespace
}  // namespace qb::shell
