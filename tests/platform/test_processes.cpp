// Splitting a parameter text by the Windows command-line rules, and starting a real program
// through the argument array.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Processes.h"

namespace qb::platform {
namespace {

TEST(Processes, SplitCommandLineFollowsTheWindowsRules) {
  using V = std::vector<std::string>;
  const struct {
    const char* Text;
    V Args;
  } cases[] = {
      {"", V{}},
      {"  a   b\tc ", V{"a", "b", "c"}},
      {R"("a b" c)", V{"a b", "c"}},
      {R"(a"b c"d)", V{"ab cd"}},
      {R"("")", V{""}},
      {R"("a ""b"" c")", V{R"(a "b" c)"}},
      {R"(a\\b c\)", V{R"(a\\b)", R"(c\)"}},
      {R"(a\"b)", V{R"(a"b)"}},
      {R"(a\\"b c")", V{R"(a\b c)"}},
      {R"(a\\\"b)", V{R"(a\"b)"}},
      {R"(C:\Program Files\x.exe "C:\Daten\")", V{R"(C:\Program)", R"(Files\x.exe)", R"(C:\Daten")"}},
      {"; rm -rf /", V{";", "rm", "-rf", "/"}},  // no shell: the words stay words
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.Text), c.Args) << c.Text;
}

TEST(Processes, StartsAProgramWithItsArgumentsAndHooksReplaceIt) {
  // The child writes its argument into a pipe; reading to its end waits for the child.
  char dir[] = "/tmp/qb_spawn_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A shell would have run "$(x)"; as one argument it stays text.
  ASSERT_TRUE(StartProgram("sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b;$(x)", fifo}));
  std::string text;
  {
    std::ifstream in(fifo);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "a b;$(x)");
  std::remove(fifo.c_str());
  rmdir(dir);
  EXPECT_FALSE(StartProgram("/nonexistent/program", {}));

  std::vector<std::string> seen;
  SetStartProgramHook([&](const std::string& P, const std::vector<std::string>& A) {
    seen = A;
    seen.insert(seen.begin(), P);
    return true;
  });
  EXPECT_TRUE(StartProgram("x", {"1"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "1"}));
  SetStartProgramHook({});
  int beeps = 0;
  SetBeepHook([&] { ++beeps; });
  MessageBeep();
  EXPECT_EQ(beeps, 1);
  SetBeepHook({});
}

}  // namespace
}  // namespace qb::platform
