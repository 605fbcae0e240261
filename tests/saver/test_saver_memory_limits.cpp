// The saver under memory limits: every allocation of loading a package saver (its index, its
// settings, its slideshow) and of loading a picture from it fails in turn, as an address-space
// limit would strike it; each load answers failure (or success with everything read), none
// throws or aborts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../saverbuild/MediaObject.h"
#include "common/FailingAllocations.h"
#include "common/TempFolders.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "media/formats/PictureDecoders.h"
#include "saver/SaverProgram.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saversettings/ScreenSaverSettings.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/FileAccessGraphics.h"
#include "streams/pictures/Graphics.h"

QB_DEFINE_FAILING_GLOBAL_NEW

namespace test_saver_memory_limits {

using namespace qb;
using namespace qb::saver;
using namespace qb::test;

std::string StreamText(TMemoryStream& M) {
  std::string b(static_cast<std::size_t>(M.GetSize()), '\0');
  M.SetPosition(0);
  M.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

// A 4 x 4 picture as a 24-bit Windows bitmap.
std::string SmallBitmap() {
  std::string b = "BM";
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) {
    b += static_cast<char>(v);
    b += static_cast<char>(v >> 8);
  };
  put32(54 + 48);
  put32(0);
  put32(54);
  put32(40);
  put32(4);
  put32(4);
  put16(1);
  put16(24);
  put32(0);
  put32(48);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int i = 0; i < 48; ++i) b += static_cast<char>(i * 5);
  return b;
}

class SaverMemoryLimits : public ::testing::Test {
 protected:
  SaverMemoryLimits() { ClassRegistry::RegisterClass(TMediaObject::StaticClass()); }
  ~SaverMemoryLimits() override { ClassRegistry::UnRegisterClass(TMediaObject::StaticClass()); }
  // A saver file whose package holds the settings, a show of three objects and a picture.
  std::string MakeSaver() {
    TScreenSaverProperties settings;
    Owned<TMemoryStream> s(New<TMemoryStream>());
    EXPECT_TRUE(settings.SaveToStream(*s, 0, 0));
    Owned<TSlideShow> show(New<TSlideShow>());
    for (int i = 0; i < 3; ++i) {
      auto* o = New<TMediaObject>();
      o->Names = {"Bild.bmp"};
      show->Objects()->Add(o);
    }
    Owned<TMemoryStream> d(New<TMemoryStream>());
    EXPECT_TRUE(show->SaveToStream(*d));
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"settings.dat", StreamText(*s)}, {"Fennick/Fennick.kfd", StreamText(*d)}, {"Fennick/Bild.bmp", SmallBitmap()}};
    const std::string exe = (dir.Path() / "Show.scr").string();
    std::ofstream(exe, std::ios::binary) << "#!/bin/sh\n";
    Owned<TPackager> p(New<TPackager>());
    EXPECT_TRUE(p->CreateExePackage(exe));
    for (const auto& [name, bytes] : entries) {
      Owned<TMemoryStream> m(New<TMemoryStream>());
      m->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      EXPECT_TRUE(p->AddStream(m.get(), Owned<TPackageFileListItem>(New<TPackageFileListItem>(name))));
    }
    EXPECT_TRUE(p->ClosePackage());
    return exe;
  }

  TempDir dir;
  EnvScope registry{"QB_REGISTRY_HKCU", (dir.Path() / "registry").string()};
  EnvScope tmp{"TMPDIR", [this] {
                 std::filesystem::create_directories(dir.Path() / "tmp");
                 return (dir.Path() / "tmp").string();
               }()};
  // Loads the saver Exe once counting its allocations, then once for each allocation k with the
  // k-th one failing: every load answers, either complete (its 3 objects) or with the memory
  // error (and FailureCode, where given); at least one fails.
  void ExpectEveryFailingAllocationIsAnAnswer(const std::string& Exe, std::optional<int> FailureCode) {
    int64_t allocations = 0;
    {
      TSaverDocument doc;
      std::string error;
      TFailingAllocations count(SIZE_MAX);
      ASSERT_EQ(LoadSaverDocument(Exe, doc, error), kExitOk) << error;
      allocations = count.Count();
    }
    ASSERT_GT(allocations, 20);
    int failed = 0;
    for (int64_t k = 0; k < allocations; ++k) {
      TSaverDocument doc;
      std::string error;
      int code = -1;
      {
        TFailingAllocations limit(SIZE_MAX, k);
        EXPECT_NO_THROW(code = LoadSaverDocument(Exe, doc, error)) << "allocation " << k;
      }
      if (code == kExitOk) {
        ASSERT_TRUE(doc.Show) << "allocation " << k;
        EXPECT_EQ(doc.Show->Objects()->Count(), 3)
            << "allocation " << k << " failed, and the load said it was complete";
      } else {
        if (FailureCode) {
          EXPECT_EQ(code, *FailureCode) << "allocation " << k;
        }
        // Every failure here is the memory's: the saver's files are sound, and the error says so.
        EXPECT_EQ(error, "there is not enough memory to load the slideshow") << "allocation " << k;
        ++failed;
      }
    }
    EXPECT_GT(failed, 0);
  }

  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit,        &DocumentUnit,       &FileAccessUnit,
                  &PackagerUnit,         &FileFormatListUnit, &PictureDecodersUnit};
};

TEST_F(SaverMemoryLimits, EveryFailingAllocationOfAPackageLoadIsAnAnswer) {
  const std::string exe = MakeSaver();
  ExpectEveryFailingAllocationIsAnAnswer(exe, kExitDamaged);
}

// A local saver reads its settings from the registry and its show from disk: a failing
// allocation gives the same answers.
TEST_F(SaverMemoryLimits, EveryFailingAllocationOfALocalSaverLoadIsAnAnswer) {
  Owned<TSlideShow> show(New<TSlideShow>());
  for (int i = 0; i < 3; ++i) {
    auto* o = New<TMediaObject>();
    o->Names = {"Bild.bmp"};
    show->Objects()->Add(o);
  }
  const std::string file = (dir.Path() / "Lokal.kfd").string();
  {
    Owned<TMemoryStream> d(New<TMemoryStream>());
    ASSERT_TRUE(show->SaveToStream(*d));
    std::ofstream(file, std::ios::binary) << StreamText(*d);
  }
  TScreenSaverProperties settings;
  settings.FennickFile = file;
  ASSERT_TRUE(WriteScreenSaverSettings("Lokal", settings));
  const std::string exe = (dir.Path() / "Lokal.scr").string();
  std::ofstream(exe, std::ios::binary) << "#!/bin/sh\n";
  ExpectEveryFailingAllocationIsAnAnswer(exe, std::nullopt);
}

TEST_F(SaverMemoryLimits, EveryFailingAllocationOfAPictureLoadIsAnAnswer) {
  const std::string exe = MakeSaver();
  TSaverDocument doc;
  std::string error;
  ASSERT_EQ(LoadSaverDocument(exe, doc, error), kExitOk) << error;
  const std::string picture = exe + "|Fennick/Bild.bmp";
  int64_t allocations = 0;
  {
    Owned<TPicture> whole;
    TFailingAllocations count(SIZE_MAX);
    ASSERT_TRUE(LoadPictureViaFileAccess(nullptr, picture, nullptr, whole));
    allocations = count.Count();
    EXPECT_EQ(whole->GetWidth(), 4);
  }
  ASSERT_GT(allocations, 3);
  int failed = 0;
  for (int64_t k = 0; k < allocations; ++k) {
    Owned<TPicture> p;
    bool loaded = false;
    {
      TFailingAllocations limit(SIZE_MAX, k);
      EXPECT_NO_THROW(loaded = LoadPictureViaFileAccess(nullptr, picture, nullptr, p)) << "allocation " << k;
    }
    if (loaded) {
      EXPECT_EQ(p->GetWidth(), 4) << "allocation " << k;
      EXPECT_EQ(p->GetHeight(), 4) << "allocation " << k;
    } else {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
}

}  // namespace test_saver_memory_limits
