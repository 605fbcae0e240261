/*
 * Exercises the logging calls and two text helpers, for hex dumps and for keyboard shortcuts. The
 * logging tests install a sink that copies each record into a list, make their calls and then
 * compare the list with the expected records. The sink and the translator for resource strings are
 * process-wide state, so whatever a test installs has to be taken out again before the next test
 * runs.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Logging.h"

using namespace qb;

namespace {

struct Rec {
  TLogKind Kind;
  std::string Category;
  int32_t Level;
  std::string Text;
};

class LoggingTest : public ::testing::Test {
 protected:
  // The sink captures this fixture by pointer, so it must not stay installed beyond the fixture's
  // life; TearDown sees to that.
  void Install() {
    SetLogSink([this](const TLogRecord& r) {
      // Records may arrive from several threads at once, and push_back on a shared vector needs
      // the lock.
      std::lock_guard lock(M);
      Got.push_back({r.Kind, std::string(r.Category), r.Level, std::string(r.Text)});
    });
  }
  void TearDown() override { SetLogSink(nullptr); }
  std::mutex M;
  std::vector<Rec> Got;
};

class TLogged : public TObject {
  QB_CLASS(TLogged, TObject)
};

}  // namespace

TEST_F(LoggingTest, WithoutASinkLoggingIsOffAndDoesNothing) {
  EXPECT_FALSE(IsLogEnabled());
  EXPECT_FALSE(IsLogLevelEnabled(1));
  EXPECT_EQ(GetLogLevel(), 0);
  EXPECT_EQ(GetLogFileName(), "");
  LogCategoryMessageFmt(LogCatWDX, "%d textures", 3);
  LogMessage("x");

  Install();
  EXPECT_TRUE(IsLogEnabled());
  SetLogSink(nullptr);
  LogCategoryErrorFmt(LogCatFMODEx, "lost %s", "device");
  EXPECT_FALSE(IsLogEnabled());
  EXPECT_TRUE(Got.empty());
}

TEST_F(LoggingTest, OperationsReachTheSinkFormattedAndNeverRaise) {
  Install();
  const std::string lines[] = {"a", "b"};
  TLogged obj;
  LogEnterCategoryMethod(LogCatInitSlideShow, "TPlayer.Init(%d)", 2);
  // The object supplies the class name, so "Draw" is recorded as "TLogged.Draw".
  LogLeaveCategoryObjectMethod(LogCatWDX, &obj, "Draw");
  LogLevelMessageFmt(LogCatPrelodix, 3, "%s loaded in %.1f s", "a.jpg", 0.75);
  // A format that does not fit its arguments is recorded as its raw text, here "%d of %d", instead
  // of raising.
  LogCategoryWarningFmt(LogCatFMODEx, "%d of %d", 1);     // argument missing
  LogErrorFmt("%d", "not a number");                      // argument of the wrong kind
  LogCategoryStrings(LogCatWDX, lines);
  LogCustomValues(1, -2, 3, 4);
  // Replaces the recording sink, so "lost" adds nothing to Got and the eight records expected
  // below stay complete.
  SetLogSink([](const TLogRecord&) { throw std::runtime_error("sink broke"); });
  EXPECT_NO_THROW(LogMessage("lost"));

  const std::vector<std::tuple<TLogKind, std::string, int, std::string>> want = {
      {TLogKind::Enter, "InitSlideShow", 0, "TPlayer.Init(2)"},
      {TLogKind::Leave, "WDX", 0, "TLogged.Draw"},
      {TLogKind::Message, "Prelodix", 3, "a.jpg loaded in 0.8 s"},
      {TLogKind::Warning, "FMODEx", 0, "%d of %d"},
      {TLogKind::Error, "", 0, "%d"},
      {TLogKind::Strings, "WDX", 0, "a"},
      {TLogKind::Strings, "WDX", 0, "b"},
      {TLogKind::CustomValues, "", 0, "1 -2 3 4"},
  };
  ASSERT_EQ(Got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& [kind, cat, level, text] = want[i];
    EXPECT_EQ(Got[i].Kind, kind) << i;
    EXPECT_EQ(Got[i].Category, cat) << i;
    EXPECT_EQ(Got[i].Level, level) << i;
    EXPECT_EQ(Got[i].Text, text) << i;
  }
}

TEST_F(LoggingTest, ConcurrentCallersLoseNoRecord) {
  Install();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogCategoryMessageFmt(LogCatWDX, "%d/%d", t, i);
    });
  // Got is read without the lock below, which is only sound once all writers have ended; 4 threads
  // with 200 records each give 800.
  for (auto& th : threads) th.join();
  EXPECT_EQ(Got.size(), 800u);
}

TEST(BytesToHexTextTest, TwoUpperCaseDigitsPerByteSeparatedByBlanks) {
  const uint8_t three[] = {10, 255, 0};
  const uint8_t one[] = {0xAB};
  struct Case {
    const uint8_t* bytes;
    uint32_t count;
    const char* text;
  } cases[] = {{three, 3, "0A FF 00"}, {one, 1, "AB"}, {three, 0, ""}, {nullptr, 5, ""}};
  for (const Case& c : cases) {
    // The old content shows that the text is replaced, not appended to, even for a count of 0 or a
    // null pointer.
    std::string text = "previous content";
    BytesToHexText(c.bytes, c.count, text);
    EXPECT_EQ(text, c.text);
  }
}

TEST(ShortCutToTextTest, KeyNameWithModifiersInShiftCtrlAltOrder) {
  struct Case {
    TShortCut sc;
    const char* text;
  } cases[] = {
      {scCtrl | 'S', "Ctrl+S"},
      {scShift | scAlt | 112, "Shift+Alt+F1"},
      {scAlt | scCtrl | scShift | 46, "Shift+Ctrl+Alt+Del"},
      {101, "5"},
      {96, "0"},
      {'0', "0"},
      {'Z', "Z"},
      {135, "F24"},
      {8, "BkSp"},
      {13, "Enter"},
      {scCtrl | 188, "Ctrl+,"},
      {136, ""},          // a key without a name ...
      {scCtrl | 0, ""},   // ... gives no text, modifiers or not
      {scShift | 7, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortCutToText(c.sc), c.text) << c.sc;
}

TEST(ShortCutToTextTest, NamesFollowTheChosenLanguage) {
  // Modifier and key name are looked up separately and then joined: "Strg+" and "Entf" give
  // "Strg+Entf".
  SetResStringTranslator([](const ResourceString& r) -> std::string {
    if (std::string_view(r.Name) == "SmkcCtrl") return "Strg+";
    if (std::string_view(r.Name) == "SmkcDel") return "Entf";
    return r.Text;
  });
  EXPECT_EQ(ShortCutToText(scCtrl | 46), "Strg+Entf");
  // Restores the built-in texts, which the other shortcut test relies on.
  SetResStringTranslator(nullptr);
  EXPECT_EQ(ShortCutToText(scCtrl | 46), "Ctrl+Del");
}
