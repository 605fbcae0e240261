/*
 * Exercises the image list through its interfaces: pictures go in and out by name or index through
 * one, while another answers the count and the stored names. Test bitmaps and counted items adjust
 * global counters as they are built and destroyed, which lets the tests see when the list lets go
 * of something. A recording descendant logs the protected hooks in call order. The last test
 * reaches the list through the interface factory instead of building it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "SizeOnlyBitmap.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/ImageList.h"

namespace test_image_list {

using namespace qb;

namespace {

int gItemsAlive = 0;

using TFakeBitmap = test::TSizeOnlyBitmap;
std::atomic<int>& gBitmapsAlive = test::gSizeOnlyBitmapsAlive;

Ref<IBitmap32> Pic(int32_t w = 1, int32_t h = 1) { return Ref<IBitmap32>(New<TFakeBitmap>(w, h)); }

class TCountedItem : public TImageItem {
  QB_CLASS(TCountedItem, TImageItem)
 public:
  TCountedItem() { ++gItemsAlive; }
  ~TCountedItem() override { --gItemsAlive; }
};

// Records the hooks as "Added 0", "Deleting 1", "Accessed 0".
class TRecordingImageList : public TImageListImp {
  QB_CLASS(TRecordingImageList, TImageListImp)
 public:
  // The log belongs to the caller and must outlive the list, because entries are still written
  // while the list is destroyed.
  explicit TRecordingImageList(std::vector<std::string>* log) : FLog(log) {}

 protected:
  void DoImageAdded(int32_t i) override { FLog->push_back("Added " + std::to_string(i)); }
  void DoImageDeleting(int32_t i) override { FLog->push_back("Deleting " + std::to_string(i)); }
  void DoImageAccessed(int32_t i) override { FLog->push_back("Accessed " + std::to_string(i)); }
  TImageItem* CreateImageItem() override { return New<TCountedItem>(); }

 private:
  std::vector<std::string>* FLog;
};

std::vector<std::string> Names(IImageListInfo* info) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < info->ImageCount(); ++i) names.push_back(info->GetImageName(i));
  return names;
}

class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override { gBitmapsAlive = gItemsAlive = 0; }
  // Both references hold the same list, so both must be dropped before the counter can show
  // whether the pictures were released.
  void TearDown() override {
    List = nullptr;
    Info = nullptr;
    EXPECT_EQ(gBitmapsAlive, 0);
  }
  Ref<IBaseImageList> List{Ref<IBaseImageList>(New<TImageListImp>())};
  Ref<IImageListInfo> Info{Query<IImageListInfo>(List)};
};

}  // namespace

TEST_F(ImageListTest, NamesIgnoreCaseAndTheNewestComesFirst) {
  Ref<IBitmap32> first = Pic(), second = Pic(), other = Pic();
  EXPECT_EQ(List->AddImage(first, "Play"), 0);
  EXPECT_EQ(List->AddImage(other, "Stop"), 0);
  EXPECT_EQ(List->AddImage(second, "pLAY"), 0);  // replaces "Play"
  // New entries go in at index 0: Stop pushes Play to 1, then the replacement takes Play out and
  // enters at 0 again, leaving Stop at 1. Names are reported in upper case.
  EXPECT_EQ(Names(Info.get()), (std::vector<std::string>{"PLAY", "STOP"}));
  EXPECT_EQ(List->GetImage("play").get(), second.get());  // the picture itself, not a copy
  EXPECT_EQ(List->IndexOf("stop"), 1);
  EXPECT_EQ(List->IndexOf("Pause"), -1);
  EXPECT_EQ(List->GetImage(1).get(), other.get());
  first = nullptr;
  EXPECT_EQ(gBitmapsAlive, 2);  // the replaced picture was released by the list
}

TEST_F(ImageListTest, GeneratedNamesCountUpEvenForNilPictures) {
  EXPECT_EQ(List->AddImage(Pic()), "0");
  EXPECT_EQ(List->AddImage(Pic()), "1");
  EXPECT_EQ(Names(Info.get()), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(List->AddImage(Ref<IBitmap32>()), "2");  // nothing stored, name used up
  EXPECT_EQ(Info->ImageCount(), 2);
  EXPECT_EQ(List->AddImage(Pic()), "3");
}

TEST_F(ImageListTest, NilPictureChangesNothingNotEvenAnExistingName) {
  Ref<IBitmap32> kept = Pic();
  List->AddImage(kept, "Logo");
  EXPECT_EQ(List->AddImage(nullptr, "logo"), -1);
  EXPECT_EQ(List->GetImage("Logo").get(), kept.get());
}

TEST_F(ImageListTest, OutOfRangeAndUnknownNamesDoNothing) {
  List->AddImage(Pic(), "A");
  List->AddImage(Pic(), "B");
  // With two entries, -1 and 2 lie just outside the valid range 0 to 1; the extremes would expose
  // index arithmetic that overflows.
  for (int32_t index : {-1, 2, INT32_MIN, INT32_MAX}) {
    List->Delete(index);
    EXPECT_FALSE(List->GetImage(index)) << index;
  }
  EXPECT_EQ(Info->ImageCount(), 2);
  EXPECT_FALSE(List->Remove("C"));
  EXPECT_FALSE(List->GetImage("C"));
  EXPECT_FALSE(List->GetImage("C", Color32(0, 0, 0)));
  EXPECT_FALSE(List->GetImage("C", 16, 16, true, true, Color32(0, 0, 0)));
  EXPECT_THROW(Info->GetImageName(2), EListError);
  EXPECT_TRUE(List->Remove("a"));
  EXPECT_EQ(Names(Info.get()), (std::vector<std::string>{"B"}));
  List->Clear();
  EXPECT_EQ(Info->ImageCount(), 0);
  EXPECT_EQ(gBitmapsAlive, 0);
}

TEST_F(ImageListTest, DescendantsSeeAdditionsReadsAndDeletionsUpToDestruction) {
  std::vector<std::string> log;
  {
    Ref<IImageList> list(New<TRecordingImageList>(&log));
    list->AddImage(Pic(), "A");
    list->AddImage(Pic(), "B");
    list->AddImage(Pic(), "C");
    EXPECT_EQ(gItemsAlive, 3);
    list->GetImage("a");
    list->GetImage("Missing");
    list->Remove("B");
    list->AddImage(Pic(), "c");  // replacing deletes the old entry first
    EXPECT_EQ(gItemsAlive, 2);
  }
  // After three additions C, B and A sit at 0, 1 and 2, hence the read at 2; the missing name logs
  // nothing. Removing B leaves C at 0 and A at 1, and the replacement deletes and adds at 0.
  // Destruction then runs from the last index down.
  EXPECT_EQ(log, (std::vector<std::string>{"Added 0", "Added 0", "Added 0", "Accessed 2", "Deleting 1",
                                           "Deleting 0", "Added 0", "Deleting 1", "Deleting 0"}));
  EXPECT_EQ(gItemsAlive, 0);
}

TEST(ImageListUnitTest, RegistersOneSharedList) {
  UnitScope units{&InterfaceFactoryUnit, &ImageListUnit};
  Ref<IBaseImageList> a = CreateInterfaceOf<IBaseImageList>();
  a->AddImage(Pic(), "Shared");
  // The second creation must hand back the object made by the first, or the picture added through
  // a would not be found through b.
  Ref<IImageList> b = Query<IImageList>(CreateInterfaceOf<IBaseImageList>());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->IndexOf("SHARED"), 0);
  EXPECT_TRUE(SameInterfaceObject(a, b));
}

}  // namespace test_image_list
