// An empty document with every settings sheet of the program, byte for byte against the
// committed file. On a mismatch the bytes written are left in the working folder as
// "empty_document.actual.kfd"; the golden changes only by copying that file over it by hand.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/sound/MusicPlayList.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"

namespace qb {
namespace {

using namespace qb::test;

TEST(DocumentGolden, EmptyDocumentWritesAllSixteenChunks) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit,        &FileAccessUnit,         &PluginsUnit,
                  &DocumentUnit,         &MusicPlayListUnit,  &ThumbnailPropertiesUnit};
  TSlideShow show;
  ASSERT_EQ(show.PluginProperties().GetCount(), 6);
  TMemoryStream mem;
  ASSERT_TRUE(show.SaveToStream(mem));
  const std::vector<uint8_t> bytes = Bytes(mem);

  // The top-level chunks in order.
  std::vector<uint32_t> types;
  std::vector<std::string> sheets;
  for (std::size_t pos = 32; pos + 12 <= bytes.size();) {
    uint32_t type;
    int32_t length;
    std::memcpy(&type, &bytes[pos + 4], 4);
    std::memcpy(&length, &bytes[pos + 8], 4);
    ASSERT_GT(length, 0);
    types.push_back(type);
    if (type == KFD_CHUNK_SETTINGS) {
      int32_t n;
      std::memcpy(&n, &bytes[pos + 12], 4);
      sheets.emplace_back(reinterpret_cast<const char*>(&bytes[pos + 16 + 3]), static_cast<std::size_t>(n - 3));
    }
    pos += static_cast<std::size_t>(length);
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{512, 513, 1040, 514, 1040, 1040, 1040, 1040, 1040, 515, 1026, 516, 517, 518,
                                          1280, 1537}));
  EXPECT_EQ(sheets, (std::vector<std::string>{"TSlideShowProperties", "TMusicProperties", "TSlideShowInfoProperties",
                                              "TThumbnailProperties", "TSlideShowLogoProperties",
                                              "TWatermarkProperties"}));
  int32_t numChunks;
  std::memcpy(&numChunks, &bytes[16], 4);  // the header: magic, size, flags, format, chunk count
  EXPECT_EQ(numChunks, 16);

  std::ifstream in(QB_TEST_DATA_DIR "/document/empty_document.kfd", std::ios::binary);
  const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (golden != bytes) {
    std::ofstream out("empty_document.actual.kfd", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(golden, bytes) << "bytes written to empty_document.actual.kfd";

  TSlideShow back;
  TMemoryStream again;
  again.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  again.SetPosition(0);
  EXPECT_EQ(back.LoadFromStream(again), LoadResult(sslrOk));
}

}  // namespace
}  // namespace qb
