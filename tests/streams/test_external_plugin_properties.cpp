/*
 * Checks that the plugin exclude list survives a trip through a chunked stream and can be
 * refreshed from a plugin manager. The helpers build the expected bytes by hand, innermost part
 * first, so the written blob is compared with a separate description of the layout and not just
 * with what its own reader accepts. The same builders produce damaged and extended blobs for the
 * load path. The last test leaves streams aside and copies the list from a manager that holds one
 * existing and one missing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StreamTestUtil.h"
#include "common/TempFolders.h"
#include "streams/chunked/Streams.h"
#include "streams/plugins/ExternalPluginProperties.h"

namespace test_external_plugin_properties {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return Contents(ms);
}
bool LoadBlob(TProperties& p, const Bytes& b) {
  TMemoryStream ms;
  Fill(ms, b);
  return p.LoadFromStream(ms, 0, 0);
}
// A chunked-stream string: length with the byte-order mark, the mark, the UTF-8 bytes.
Bytes KVFString(std::string_view s) { return B().I32(static_cast<int64_t>(s.size()) + 3).Raw({0xEF, 0xBB, 0xBF}).Chars(s); }
// The one sub-chunk of the class: its length (itself included), then the fields.
Bytes SubChunk(const Bytes& fields) {
  // The length counts its own four bytes, so an empty field list gives 4 and not 0.
  Bytes b = B().I32(4 + static_cast<int64_t>(fields.size()));
  b.insert(b.end(), fields.begin(), fields.end());
  return b;
}

}  // namespace

TEST(ExternalPluginProperties, ExcludeListIsOneStringInOneSubChunk) {
  Owned<TExternalPluginProperties> p(New<TExternalPluginProperties>());
  p->FExcludeList->Add("/p/a.plg\t1382295748\t5");
  p->FExcludeList->Add("/p/b.plg\t-1\t0");
  const std::string text = "/p/a.plg\t1382295748\t5\r\n/p/b.plg\t-1\t0\r\n";
  EXPECT_EQ(Blob(*p), SubChunk(KVFString(text)));

  Owned<TExternalPluginProperties> q(New<TExternalPluginProperties>());
  ASSERT_TRUE(LoadBlob(*q, Blob(*p)));
  EXPECT_EQ(q->FExcludeList->GetText(), text);

  // A newer writer's extra field after the string is skipped.
  Bytes newer = KVFString("/p/c.plg\t7\t8\r\n");
  const Bytes extra = B().I32(12345);
  newer.insert(newer.end(), extra.begin(), extra.end());
  // q still holds the two entries of the first load, so the single line expected below also proves
  // that loading replaces the list.
  ASSERT_TRUE(LoadBlob(*q, SubChunk(newer)));
  EXPECT_EQ(q->FExcludeList->GetText(), "/p/c.plg\t7\t8\r\n");

  EXPECT_EQ(p->PropertyEditorClassName(), "TExternalPluginPropertiesEditorFrame");
  EXPECT_EQ(p->PropertyEditorClass().Count(), 0);  // no frame of that name exists
}

TEST(ExternalPluginProperties, DamagedBlobsFailAndChangeNothing) {
  Owned<TExternalPluginProperties> p(New<TExternalPluginProperties>());
  p->FExcludeList->Add("kept\t1\t2");
  const Bytes good = SubChunk(KVFString("new\t3\t4\r\n"));
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 3),                      // short sub-chunk length
      Bytes(good.begin(), good.end() - 2),                        // string cut
      SubChunk(B().I32(1000).Raw({0xEF, 0xBB, 0xBF}).Chars("x")),   // string longer than its sub-chunk
      SubChunk({}),                                               // no string at all
  };
  // One object takes all the damaged blobs in turn, so a list changed by one of them would show at
  // once.
  for (const Bytes& b : cases) {
    EXPECT_FALSE(LoadBlob(*p, b));
    EXPECT_EQ(p->FExcludeList->GetText(), "kept\t1\t2\r\n");
  }
}

TEST(ExternalPluginProperties, UpdateTakesTheCleanedListOfTheManager) {
  UnitScope units{&InterfaceFactoryUnit};
  const TempDir temp("plgprops");
  const std::string tmpl = temp.Path().string();
  const std::string kept = tmpl + "/kept.plg";
  // The temporary stream is closed at the end of this statement, so the file has its final size
  // when the manager records it.
  std::ofstream(kept) << "x";
  TExternalPluginManager manager(nullptr);
  manager.ExcludePackage(kept);
  manager.ExcludePackage(tmpl + "/gone.plg");
  Owned<TExternalPluginProperties> p(New<TExternalPluginProperties>());
  p->UpdateFromPluginManager(manager);
  // The update cleans the manager's own list as well as handing over the result: gone.plg was
  // never created and drops out.
  EXPECT_EQ(manager.ExcludeList().Count(), 1);
  EXPECT_EQ(p->FExcludeList->GetText(), manager.CreateExcludeListItem(kept) + "\r\n");
}

}  // namespace test_external_plugin_properties
