// The build-time art generator and the pictures it gives the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/ResourceFileAccess.h"

namespace qb {
namespace {

std::vector<uint8_t> ReadAll(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the generator into a new folder; answers the folder.
std::string RunGenerator() {
  char tmpl[] = "/tmp/qb_art_XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    execl(QB_MAKE_ART, QB_MAKE_ART, tmpl, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return tmpl;
}

TEST(Art, GeneratorOutputIsTheSameBytesOnEveryRun) {
  const std::string a = RunGenerator(), b = RunGenerator();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (const std::string name : {"/KELVARONSENDERLOGO_DE.PNG.bin", "/QUILLBORNE.JPG.bin"}) {
    const auto first = ReadAll(a + name), second = ReadAll(b + name);
    EXPECT_GT(first.size(), 100u) << name;
    EXPECT_EQ(first, second) << name;
    for (const std::string& d : {a, b}) std::remove((d + name).c_str());
  }
  for (const std::string& d : {a, b}) rmdir(d.c_str());
}

// Runs the generator with Option (none when empty) into Folder; answers its exit status (-1
// when it did not end normally).
int RunGeneratorWith(const std::string& Option, const std::string& Folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (Option.empty()) execl(QB_MAKE_ART, QB_MAKE_ART, Folder.c_str(), static_cast<char*>(nullptr));
    else execl(QB_MAKE_ART, QB_MAKE_ART, Option.c_str(), Folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every group the libraries' build rules ask for, with a file it must write: each group gives the
// same bytes on a second run, fails with 1 on a folder it cannot write into; an unknown option is
// refused with 2.
TEST(Art, EveryGroupWritesTheSameBytesOnEveryRunAndReportsAFolderItCannotWrite) {
  const struct {
    const char* Option;
    const char* File;
  } groups[] = {{"", "QUILLBORNE.JPG.bin"},
                {"--masks", "TALPHABLENDINGSTAR.bin"},
                {"--panel", "NAVIGATIONPANEL.bin"},
                {"--playerwindow", "INTLPLAYERLOGOPNG.bin"},
                {"--toolbox", "BitmapFXToolBoxPreset_Object.bin"},
                {"--shell", "KelvGlassImageList.bin"},
                {"--designer", "RotationGrip.bin"},
                {"--catalog", "VT_CHECKIMAGE.bin"},
                {"--editoricons", "MUSIC.bin"},
                {"--catalog-grid", "CatalogDisabled.bin"}};
  char tmpl[] = "/tmp/qb_art_groups_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string root = tmpl;
  for (const auto& g : groups) {
    std::vector<std::vector<uint8_t>> runs;
    for (const char* run : {"/a", "/b"}) {
      const std::string dir = root + run + g.Option;
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
      EXPECT_EQ(RunGeneratorWith(g.Option, dir), 0) << g.Option;
      runs.push_back(ReadAll(dir + "/" + g.File));
    }
    EXPECT_FALSE(runs[0].empty()) << g.Option << " " << g.File;
    EXPECT_EQ(runs[0], runs[1]) << g.Option;
    EXPECT_EQ(RunGeneratorWith(g.Option, root + "/missing/folder"), 1) << g.Option;
  }
  EXPECT_EQ(RunGeneratorWith("--unknown", root), 2);
  std::filesystem::remove_all(root);
}

TEST(Art, DefaultWatermarkPictureIsAResourceThePathOpens) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &FileAccessUnit, &DocumentUnit};
  const std::string name = DefaultWatermarkName("DE");
  Ref<IExtendableFileAccess> handlers = GetExtendableFileAccess();
  ASSERT_TRUE(handlers);
  handlers->RegisterHandler(TResourceFileAccessHandler::StaticClass());
  Ref<IFileAccess> fa = GetFileAccess();
  ASSERT_TRUE(fa);
  EXPECT_TRUE(fa->FileExists(name, nullptr));
  EXPECT_FALSE(fa->FileExists(DefaultWatermarkName("XX"), nullptr));
  Owned<TStream> s = fa->GetFile(name, nullptr);
  ASSERT_TRUE(s);
  std::vector<uint8_t> head(24);
  ASSERT_EQ(s->Read(head.data(), 24), 24);
  // PNG signature, then the header chunk: 197 x 1080 (the size the player gives the default
  // entry on a frame 1080 pixels high), 8-bit RGBA.
  EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "IHDR");
  EXPECT_EQ(std::vector<uint8_t>(head.begin() + 16, head.end()), (std::vector<uint8_t>{0, 0, 0, 197, 0, 0, 4, 56}));
}

}  // namespace
}  // namespace qb
