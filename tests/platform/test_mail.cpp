/*
 * Sends mail against fake command line programs found through PATH, so the outcome does not depend
 * on what the machine has installed. The fixture makes a temporary folder for the fakes and points
 * PATH and TMPDIR into it; a fake records its arguments there, and the tests read them back after
 * the send call. One test follows the way through the mail program, the next the fallback that
 * hands an .eml file to the shell-open hook, and the last checks the error texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/TempFolders.h"
#include "platform/Mail.h"
#include "platform/ShellOpen.h"

using namespace qb;
using namespace qb::platform;
using namespace qb::test;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A PATH with fake xdg-email and xdg-open: each writes its arguments, one per line (NUL
// separated), into a file and exits with the code given.
class MailTest : public ::testing::Test {
 protected:
  // The script needs nothing from PATH, which holds just the fake folder: /bin/sh is named
  // absolutely and printf is built into the shell. The redirection truncates, so the file tells of
  // the last call alone.
  void Fake(const std::string& Name, int ExitCode) {
    const fs::path p = bin / Name;
    WriteAll(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + (dir.Path() / (Name + ".args")).string() +
                    "'\nexit " + std::to_string(ExitCode) + "\n");
    ::chmod(p.c_str(), 0755);
  }
  // Cuts at NULs and not at line ends, so the body "Zeile 1\r\nZeile 2" comes back as one
  // argument. A missing file reads as empty and gives no arguments.
  std::vector<std::string> Args(const std::string& Name) {
    std::vector<std::string> r;
    const std::string all = ReadAll(dir.Path() / (Name + ".args"));
    std::size_t start = 0;
    for (std::size_t z; (z = all.find('\0', start)) != std::string::npos; start = z + 1) r.push_back(all.substr(start, z - start));
    return r;
  }

  TempDir dir;
  // Member order matters: this initializer uses dir, and path below takes the finished folder's
  // name.
  fs::path bin = [this] {
    fs::create_directories(dir.Path() / "bin");
    return dir.Path() / "bin";
  }();
  EnvScope path{"PATH", bin.string()};
  EnvScope tmp{"TMPDIR", dir.Path().string()};
};

TEST_F(MailTest, XdgEmailReceivesSubjectBodyAndAttachments) {
  Fake("xdg-email", 0);
  const std::string file = dir / "Show.zip";
  WriteAll(file, "zip");
  const std::vector<std::string> files{file};
  EXPECT_TRUE(IsMAPIAvailable());
  EXPECT_EQ(SendMAPIMail("Betreff ä", "Zeile 1\r\nZeile 2", "", true, {}, &files, "", "", ""), MAPI_SUCCESS);
  EXPECT_EQ(Args("xdg-email"),
            (std::vector<std::string>{"--utf8", "--subject", "Betreff ä", "--body", "Zeile 1\r\nZeile 2", "--attach", file}));

  // A recipient goes last; one that reads as an option is refused before anything starts.
  EXPECT_EQ(SendMAPIMail("s", "b", "", true, {}, nullptr, "a@b.de", "A", ""), MAPI_SUCCESS);
  EXPECT_EQ(Args("xdg-email").back(), "a@b.de");
  EXPECT_EQ(SendMAPIMail("s", "b", "", true, {}, nullptr, "--help", "", ""), MAPI_E_UNKNOWN_RECIPIENT);
  // A missing attachment is told before the mail program sees anything.
  fs::remove(dir.Path() / "xdg-email.args");
  const std::vector<std::string> missing{dir / "gone.zip"};
  EXPECT_EQ(SendMAPIMail("s", "b", "", true, {}, &missing, "", "", ""), MAPI_E_ATTACHMENT_NOT_FOUND);
  EXPECT_FALSE(fs::exists(dir.Path() / "xdg-email.args"));
}

TEST_F(MailTest, WithoutXdgEmailAnEmlFileIsOpened) {
  std::string opened;
  TShellOpenHook previous = SetShellOpenHook([&](const std::string& Target) {
    opened = Target;
    return true;
  });
  Fake("xdg-email", 3);  // fails: the fallback runs
  const std::string file = dir / "Show.scr";
  // The length 11 (3 raw bytes and the 8 of " payload") keeps the leading NUL, where a plain C
  // string would already end.
  WriteAll(file, std::string("\x00\x01\x02 payload", 11));
  const std::vector<std::string> files{file};
  EXPECT_EQ(SendMAPIMail("Bildschirmschoner", "Text", "Ich", true, {}, &files, "", "", "ich@x.de"), MAPI_SUCCESS);
  // The hook refers to the local variable opened, so it is taken back before an ASSERT can leave
  // the test.
  SetShellOpenHook(previous);
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(fs::path(opened).extension(), ".eml");
  const std::string eml = ReadAll(opened);
  // Equality with a second BuildEmlText call holds only while the text depends on its arguments
  // alone.
  EXPECT_EQ(eml, BuildEmlText("Bildschirmschoner", "Text", "Ich", "ich@x.de", "", "", files, {}));
  EXPECT_NE(eml.find("Subject: Bildschirmschoner\r\n"), std::string::npos);
  EXPECT_NE(eml.find("filename=\"Show.scr\""), std::string::npos);
  EXPECT_NE(eml.find("AAEC"), std::string::npos);  // the attachment's first bytes in base64

  // Neither program nor opener: the user-abort code.
  fs::remove(bin / "xdg-email");
  TShellOpenHook p2 = SetShellOpenHook([](const std::string&) { return false; });
  EXPECT_EQ(SendMAPIMail("s", "b", "", true, {}, &files, "", "", ""), MAPI_USER_ABORT);
  SetShellOpenHook(p2);
  EXPECT_FALSE(IsMAPIAvailable());
}

TEST(MailText, ErrorTexts) {
  EXPECT_EQ(MAPIErrorText(1), "Benutzer hat Senden abgebrochen oder MAPI nicht installiert.");
  EXPECT_EQ(MAPIErrorText(11), "Datei zum Anhängen nicht gefunden.");
  std::string t;
  EXPECT_FALSE(MAPIErrorText(4, t));
  EXPECT_EQ(t, "Unbekannter MAPI-Fehler: 4");
}

}  // namespace
