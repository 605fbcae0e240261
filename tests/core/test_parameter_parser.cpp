#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ParameterParser.h"

using namespace qb;

namespace {

std::vector<std::string> Split(const std::string& Text) {
  TParameterParser p(pkString);
  p.SetText(Text);
  p.GetParameters();
  return p.Words();
}

}  // namespace

TEST(ParameterParser, SplitsTextIntoWords) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"a b c", {"a", "b", "c"}},
      // Two blanks in a row give an empty word, which matches no switch.
      {"a  b", {"a", "", "b"}},
      // A whole quoted word keeps its blanks and loses its quotes.
      {"\"-fC:\\my file.ssp\" -a2", {"-fC:\\my file.ssp", "-a2"}},
      {"'single quoted' x", {"single quoted", "x"}},
      // A quote that starts inside a word does not protect the blanks.
      {"-f\"C:\\a b\" x", {"-f\"C:\\a", "b\"", "x"}},
      // Words before the quoted one split at blanks.
      {"mod -x \"a b\"", {"mod", "-x", "a b"}},
      // A single quote of one kind while the other kind appears twice: the rest is one word.
      {"'a \"b\"", {"a \"b\""}},
      {"  padded  ", {"", "", "padded", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.words) << c.text;

  // An empty text keeps the words already split.
  TParameterParser p(pkString);
  p.SetText("x y");
  p.GetParameters();
  p.SetText("");
  p.GetParameters();
  EXPECT_EQ(p.Count(), 2);
  EXPECT_EQ(p.AllParameters(), "y\r\n");
}

TEST(ParameterParser, SwitchesOfProcessArguments) {
  struct Case {
    std::vector<std::string> args;
    char letter;
    const char* word;
    const char* value;
  };
  const Case cases[] = {
      {{"/usr/bin/quillborne", "-a2"}, 'a', "-a2", "2"},
      {{"/usr/bin/quillborne", "-A2"}, 'a', "-A2", "2"},  // letters match without regard to case
      {{"/usr/bin/quillborne", "-a2"}, 'A', "-a2", "2"},
      // "/" begins a path here, never a switch.
      {{"/usr/bin/quillborne", "/a2"}, 'a', "", ""},
      {{"/usr/bin/quillborne", "/home/u/show.ssp", "-lDIALOG"}, 'l', "-lDIALOG", "DIALOG"},
      // Prefix and letter alone: present, but without value.
      {{"/usr/bin/quillborne", "-d"}, 'd', "-d", ""},
      // A single "-" is no switch word.
      {{"/usr/bin/quillborne", "-"}, '-', "", ""},
      // The first matching word wins.
      {{"/usr/bin/quillborne", "-a1", "-a3"}, 'a', "-a1", "1"},
      // The program path alone: no parameters, so no switch either.
      {{"-a2"}, 'a', "", ""},
  };
  for (const Case& c : cases) {
    TParameterParser p(c.args);
    EXPECT_EQ(p.GetParam(c.letter), c.word) << c.args.back();
    EXPECT_EQ(p.GetParamFileName(c.letter), c.value) << c.args.back();
    EXPECT_EQ(p.Param(c.letter), *c.word != 0) << c.args.back();
  }

  TParameterParser alone(std::vector<std::string>{"/usr/bin/quillborne"});
  EXPECT_FALSE(alone.Params());
  EXPECT_EQ(alone.FileNameCount(), 0);

  // Arguments are taken as words as they stand: a path with blanks stays one word.
  TParameterParser files(std::vector<std::string>{"/bin/q", "-a1", "/home/u/my show.ssp", "", "b.ssp"});
  EXPECT_TRUE(files.Params());
  EXPECT_EQ(files.FileNameCount(), 2);
  EXPECT_EQ(files.GetFileName(1), "/home/u/my show.ssp");
  EXPECT_EQ(files.GetFileName(2), "b.ssp");
  EXPECT_EQ(files.GetFileName(3), "");
  EXPECT_EQ(files.PParamStr(0), "/bin/q");
  EXPECT_EQ(files.PParamStr(9), "");
}

TEST(ParameterParser, ProcessWideFunctionsFollowTheArguments) {
  SetProcessArguments({"/usr/bin/quillborne", "-a2", "-lDIALOG"});
  EXPECT_EQ(GetCommandLineParam('a'), "-a2");
  EXPECT_EQ(GetCommandLineParamFileName('a'), "2");
  EXPECT_TRUE(HasCommandLineParam('L'));
  EXPECT_FALSE(HasCommandLineParam('d'));
  // New arguments drop the parser made for the old ones.
  SetProcessArguments({"/usr/bin/quillborne"});
  EXPECT_EQ(GetCommandLineParam('a'), "");
  EXPECT_FALSE(GetCommandLineParser().Params());

}
