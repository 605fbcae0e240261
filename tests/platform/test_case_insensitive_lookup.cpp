#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/TempFolders.h"
#include "platform/FilePaths.h"

namespace test_case_insensitive_lookup {

using namespace qb;
namespace fs = std::filesystem;

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// Sets a folder's modification time an hour back: its listing then counts as settled and is
// kept for later look-ups, which must still see every later change.
void AgeFolder(const fs::path& p) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class CaseInsensitiveLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    Touch(FDir.Path() / "Pics" / "Beach.JPG");
    Touch(FDir.Path() / "Pics" / "sea.png");
    Touch(FDir.Path() / "Pics" / "Sub Folder" / "Ünter.jpg");
    fs::create_directories(FDir.Path() / "Pics" / "album.jpg");  // a folder named like a picture
  }
  std::string Find(const std::string& Rel) const { return platform::FindFileIgnoringCase(FDir / Rel); }
  std::string Real(const std::string& Rel) const { return FDir / Rel; }
  void AgeAll() {
    AgeFolder(FDir.Path() / "Pics" / "Sub Folder");
    AgeFolder(FDir.Path() / "Pics");
    AgeFolder(FDir.Path());
  }

  test::TempDir FDir{"qb-case-lookup"};
};

TEST_F(CaseInsensitiveLookup, NamesDifferingInAsciiCaseFindTheFileAsListed) {
  struct Case {
    const char* asked;
    const char* found;  // empty: no file
  } cases[] = {
      {"Pics/Beach.JPG", "Pics/Beach.JPG"},
      {"Pics/beach.jpg", "Pics/Beach.JPG"},
      {"PICS/BEACH.JPG", "Pics/Beach.JPG"},
      {"pics/SEA.PNG", "Pics/sea.png"},
      {"pics/sub folder/Ünter.JPG", "Pics/Sub Folder/Ünter.jpg"},
      {"pics/sub folder/üNTER.jpg", ""},  // case of non-ASCII letters counts
      {"Pics/album.jpg", ""},             // a folder is no file
      {"Pics/ALBUM.JPG", ""},
      {"Pics/beach.jp", ""},
      {"Pics/beach.jpg/x", ""},
      {"Pics/Beach.JPG/x", ""},                // below a file that is there as written
      {"Pics/Beach.JPG/", "Pics/Beach.JPG"},   // a closing slash
      {"Pics//sub folder/ünter.jpg", ""},      // the folder found, the name not
      {"Nope/beach.jpg", ""},
  };
  // The first round lists the folders, the second answers from what was listed, the third after
  // the folders have settled (their listings kept).
  for (int round = 0; round < 3; ++round) {
    if (round == 2) AgeAll();
    for (const Case& c : cases)
      EXPECT_EQ(Find(c.asked), *c.found ? Real(c.found) : std::string()) << c.asked << " round " << round;
  }
}

TEST_F(CaseInsensitiveLookup, ChangesAfterAFirstLookUpAreSeen) {
  // Each step changes the folder after a look-up of a settled folder, then asks again.
  struct Step {
    const char* what;
    std::function<void(const fs::path& pics)> change;
    const char* asked;
    const char* found;
  };
  const Step steps[] = {
      {"made", [](const fs::path& d) { Touch(d / "New.JPG"); }, "Pics/new.jpg", "Pics/New.JPG"},
      {"renamed", [](const fs::path& d) { fs::rename(d / "sea.png", d / "Ocean.PNG"); }, "Pics/ocean.png",
       "Pics/Ocean.PNG"},
      {"renamed away", [](const fs::path&) {}, "Pics/SEA.png", ""},
      {"removed", [](const fs::path& d) { fs::remove(d / "Beach.JPG"); }, "Pics/beach.jpg", ""},
      {"made again in other case", [](const fs::path& d) { Touch(d / "BEACH.jpg"); }, "Pics/beach.jpg",
       "Pics/BEACH.jpg"},
      {"folder renamed", [](const fs::path& d) { fs::rename(d / "Sub Folder", d / "Other"); },
       "pics/OTHER/Ünter.jpg", "Pics/Other/Ünter.jpg"},
  };
  const fs::path pics = FDir.Path() / "Pics";
  for (const Step& s : steps) {
    AgeAll();
    if (fs::exists(pics / "Other")) AgeFolder(pics / "Other");
    (void)Find("pics/beach.jpg");  // listed and kept before the change
    (void)Find("pics/nothing.jpg");
    s.change(pics);
    EXPECT_EQ(Find(s.asked), *s.found ? Real(s.found) : std::string()) << s.what;
  }
}

TEST_F(CaseInsensitiveLookup, FreshFoldersAndFoldersThatGoAwayOrComeBackAreListedAgain) {
  // A folder changed just now: a name made right after its listing is found.
  EXPECT_EQ(Find("pics/fresh.jpg"), "");
  Touch(FDir.Path() / "Pics" / "Fresh.JPG");
  EXPECT_EQ(Find("pics/fresh.jpg"), Real("Pics/Fresh.JPG"));
  AgeAll();
  EXPECT_EQ(Find("PICS/SUB FOLDER/Ünter.jpg"), Real("Pics/Sub Folder/Ünter.jpg"));
  fs::remove_all(FDir.Path() / "Pics");
  EXPECT_EQ(Find("pics/sea.png"), "");
  EXPECT_EQ(Find("PICS/SUB FOLDER/Ünter.jpg"), "");
  Touch(FDir.Path() / "pics" / "SEA.png");
  AgeFolder(FDir.Path() / "pics");
  AgeFolder(FDir.Path());
  EXPECT_EQ(Find("Pics/sea.png"), Real("pics/SEA.png"));
  EXPECT_EQ(Find("Pics/beach.jpg"), "");
  // The folder replaced by a file of its name: nothing below it.
  fs::remove_all(FDir.Path() / "pics");
  Touch(FDir.Path() / "PICS");
  EXPECT_EQ(Find("pics/sea.png"), "");
  EXPECT_EQ(Find("pics"), Real("PICS"));
}

}  // namespace test_case_insensitive_lookup
