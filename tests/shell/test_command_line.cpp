// What the command line means: start mode, start-up flags, the setup starter's values, the
// language switch, the document to open and the plug-in hand-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ParameterParser.h"
#include "shell/CommandLine.h"

namespace qb::shell {
namespace {

TParameterParser Args(std::vector<std::string> A) {
  A.insert(A.begin(), "/opt/quillborne/quillborne");
  return TParameterParser(std::move(A));
}

TEST(CommandLine, ProgramPathAloneIsTheNormalModeWithNothingElse) {
  const TCommandLine c = ReadCommandLine(Args({}));
  EXPECT_EQ(c.Mode, TStartMode::Normal);
  EXPECT_EQ(c.Flags, (TAppStartFlags{false, true, true, true, true, true}));
  EXPECT_EQ(c.Language.Kind, TLanguageSwitchKind::None);
  EXPECT_EQ(c.DocumentFile, "");
  EXPECT_EQ(c.SetupStarter, TSetupStarterArguments{});
}

TEST(CommandLine, SwitchDSelectsTheSetupStarterWithItsValues) {
  for (const char* d : {"-dhttp://x/Setup.exe", "-Dhttp://x/Setup.exe"}) {
    const TCommandLine c = ReadCommandLine(
        Args({"-e/opt/quillborne 4/quillborne", d, "-f/home/u/My Shows/a.kfd", "-ahttp://x/ad|300|200", "doc.kfd"}));
    EXPECT_EQ(c.Mode, TStartMode::SetupStarter) << d;
    EXPECT_EQ(c.Flags, (TAppStartFlags{false, true, true, false, false, true}));
    EXPECT_EQ(c.SetupStarter, (TSetupStarterArguments{"http://x/ad|300|200", "http://x/Setup.exe",
                                                      "/opt/quillborne 4/quillborne", "/home/u/My Shows/a.kfd"}));
    EXPECT_EQ(c.DocumentFile, "");  // the setup starter opens no document
  }
  // "-d" alone selects the mode too, with an empty address; "-" alone is no switch.
  const TCommandLine bare = ReadCommandLine(Args({"-d"}));
  EXPECT_EQ(bare.Mode, TStartMode::SetupStarter);
  EXPECT_EQ(bare.SetupStarter.DownloadURL, "");
  EXPECT_EQ(ReadCommandLine(Args({"-"})).Mode, TStartMode::Normal);
}

TEST(CommandLine, SetupStarterSwitchesFromTheUpdatersQuotedText) {
  // The updater writes each switch word in double quotes, blanks inside the paths kept.
  TParameterParser p(pkString);
  p.SetText("\"-e/opt/q 4/quillborne\" \"-dhttp://x/S.exe\" \"-f/home/u/a b.kfd\" \"-ahttp://x|1|2\"");
  p.GetParameters();
  EXPECT_EQ(SetupStarterArgumentsOf(p),
            (TSetupStarterArguments{"http://x|1|2", "http://x/S.exe", "/opt/q 4/quillborne", "/home/u/a b.kfd"}));
  EXPECT_EQ(StartModeOf(p), TStartMode::SetupStarter);
}

TEST(CommandLine, LanguageSwitch) {
  struct Case {
    std::vector<std::string> Args;
    TLanguageSwitch Expected;
  };
  const std::vector<Case> cases = {
      {{"-lEnglish"}, {TLanguageSwitchKind::Language, "English"}},
      {{"-LFRA"}, {TLanguageSwitchKind::Language, "FRA"}},
      {{"-lDialog"}, {TLanguageSwitchKind::Dialog, "Dialog"}},
      {{"-ldIaLoG"}, {TLanguageSwitchKind::Dialog, "dIaLoG"}},
      {{"-l"}, {TLanguageSwitchKind::None, ""}},
      {{"-lDialogs"}, {TLanguageSwitchKind::Language, "Dialogs"}},
      {{"-lEnglish", "-lGerman"}, {TLanguageSwitchKind::Language, "English"}},  // the first wins
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageSwitchOf(Args(c.Args)), c.Expected) << c.Args[0];
}

TEST(CommandLine, DocumentIsTheFirstWordThatIsNoSwitch) {
  EXPECT_EQ(ReadCommandLine(Args({"-lEnglish", "/home/u/show.kfd", "/other.kfd"})).DocumentFile, "/home/u/show.kfd");
  EXPECT_EQ(ReadCommandLine(Args({"", "-", "x.kfd"})).DocumentFile, "-");  // "-" alone is no switch
  EXPECT_EQ(ReadCommandLine(Args({"", "-a1"})).DocumentFile, "");          // empty words count for nothing
  EXPECT_EQ(ReadCommandLine(Args({"/home/u/with blank.kfd"})).DocumentFile, "/home/u/with blank.kfd");
}

TEST(CommandLine, PluginSwitchNamesTheModuleAndItsCommandLine) {
  TParameterParser p(pkString);
  p.SetText("x \"-pMyPlugin.plg /run fast\"");
  p.GetParameters();
  const TPluginCommandLine c = PluginCommandLineOf(p);
  EXPECT_EQ(c.CommandLine, "MyPlugin.plg /run fast");
  EXPECT_EQ(c.ModuleName, "MyPlugin.plg");
  EXPECT_EQ(PluginCommandLineOf(Args({"-p"})).ModuleName, "");
}

}  // namespace
}  // namespace qb::shell
