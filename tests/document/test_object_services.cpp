// What an object takes from the program around it: its glyph from the program's image list,
// the components of composites when collecting, class keys, search paths and the document's
// resource list.
#include "DocumentTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "platform/FilePaths.h"
#include "streams/services/ProgramFolders.h"
#include "streams/pictures/ImageList.h"

namespace qb {
namespace {

using namespace qb::test;

// A composite whose components live in its own owning list, not in a child list.
class TTestComposite : public Implements<TTestObject, IComposite> {
  QB_CLASS(TTestComposite, TTestObject)
 public:
  TTestComposite() {
    for (int i = 0; i < 2; ++i) FComponents->Add(New<TTestObject>());
  }
  ~TTestComposite() override { FComponents->Free(); }
  TSlideShowObjectList* GetComponents() override { return FComponents; }
  TSlideShowObject* GetCurrentComponent() override { return FComponents->GetSlideShowObject(0); }
  TSlideShowObjectList* FComponents = New<TSlideShowObjectList>(nullptr, true);
};

// An object that refers to files: renaming changes every exactly equal name.
class TFilesObject : public Implements<TTestObject, IFilename> {
  QB_CLASS(TFilesObject, TTestObject)
 public:
  std::string GetFilename() override { return Names.empty() ? std::string() : Names[0]; }
  void SetFilename(const std::string& Value) override { Names = {Value}; }
  Ref<IStringList> GetAllFilenames() override {
    Ref<IStringList> l(New<TInterfacedStringList>());
    for (const std::string& n : Names) l->Add(n);
    return l;
  }
  void ChangeFilename(const std::string& Old, const std::string& New) override {
    ++Changes;
    for (std::string& n : Names)
      if (n == Old) n = New;
  }
  Ref<IStringList> GetAllRawFilenames() override { return GetAllFilenames(); }
  std::string GetRawFilename() override { return GetFilename(); }
  void AddFilename(const std::string& Name) override { Names.push_back(Name); }
  int32_t AcceptedFileCount() override { return 8; }
  std::vector<std::string> Names;
  int Changes = 0;
};

std::vector<std::string> Strings(IStringList* L) {
  std::vector<std::string> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i));
  return r;
}

class ObjectServicesTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &BitmapUnit};
  DocumentClasses classes;
};

TEST_F(ObjectServicesTest, GlyphIsACopyOfTheClassPictureInTheProgramImageList) {
  Owned<TTestObject> o(New<TTestObject>());
  EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // no image list registered
  {
    UnitScope list{&ImageListUnit};
    Ref<IBaseImageList> images = CreateInterfaceOf<IBaseImageList>();
    ASSERT_TRUE(images);
    EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // list without the picture
    Ref<IBitmap32> other = CreateInterfaceOf<IBitmap32>();
    other->SetSize(1, 1);
    images->AddImage(other, "TTestCollectionGlyph");
    EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // another class's picture is not ours

    Ref<IBitmap32> pic = CreateInterfaceOf<IBitmap32>();
    ASSERT_TRUE(pic->SetSize(2, 1));
    pic->SetPixel(0, 0, 0xFF112233);
    pic->SetPixel(1, 0, 0x80445566);
    images->AddImage(pic, "ttestobjectglyph");  // names compare without regard to case
    Ref<IBitmap32> g = o->ObjectGlyph32();
    ASSERT_TRUE(g);
    EXPECT_NE(g.get(), pic.get());
    EXPECT_EQ(g->GetWidth(), 2);
    EXPECT_EQ(g->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(g->GetPixel(1, 0), 0x80445566u);
    g->SetPixel(0, 0, 0);  // changing the copy leaves the shared picture alone
    EXPECT_EQ(pic->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(o->ObjectGlyphSmall32()->GetPixel(0, 0), 0xFF112233u);
  }
}

TEST_F(ObjectServicesTest, CollectingTakesTheComponentsOfCompositesAfterTheChildren) {
  Owned<TTestCollection> root(New<TTestCollection>());
  auto* composite = New<TTestComposite>();
  auto* child = New<TTestObject>();
  root->CreateCollection()->Add(composite);
  root->CreateCollection()->Add(child);
  TSlideShowObject* c0 = composite->FComponents->GetSlideShowObject(0);
  TSlideShowObject* c1 = composite->FComponents->GetSlideShowObject(1);

  Ref<IGUIDList> guids;
  root->CollectAllObjectGUIDs(guids);
  ASSERT_EQ(guids->GetCount(), 5);
  const std::vector<Guid> order = {root->GetGUID(), composite->GetGUID(), c0->GetGUID(), c1->GetGUID(),
                                   child->GetGUID()};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guids->IndexOf(order[i]), i);
  EXPECT_TRUE(child->HasObjectWithGUIDInOwner(c1->GetGUID()));
  EXPECT_TRUE(root->HasObjectWithGUID(c0->GetGUID()));

  Ref<IInterfaceList<>> all;
  root->CollectAllObjects(all);
  ASSERT_EQ(all->GetCount(), 4);
  const std::vector<TSlideShowObject*> objects = {composite, c0, c1, child};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all->Get(i).get(), objects[i]->AsIInterface()) << i;
}

TEST_F(ObjectServicesTest, ClassKeyComesFromTheEditorHookAndSearchPathsFromTheDocument) {
  Owned<TTestObject> loose(New<TTestObject>());
  Ref<IClassKey> key = Query<IClassKey>(loose->AsIInterface());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ClassKey(), "");  // no editor: no key
  SetObjectClassKeyHook([](TSlideShowObject* O) { return "1\\SlideShow\\" + O->ClassName(); });
  EXPECT_EQ(key->ClassKey(), "1\\SlideShow\\TTestObject");
  SetObjectClassKeyHook(nullptr);
  EXPECT_EQ(key->ClassKey(), "");

  // Outside a document: the program's folder alone.
  EXPECT_EQ(Strings(loose->GetSearchPaths().get()), std::vector<std::string>{ProgramDir()});

  // In a document, also nested: the document's folder first, then the program's folder.
  TSlideShow show;
  show.SetFilename("/shows/summer/trip.kfd");
  auto* coll = New<TTestCollection>();
  show.Objects()->Add(coll);
  auto* inner = New<TTestObject>();
  coll->CreateCollection()->Add(inner);
  const std::vector<std::string> expected = {platform::ExtractFilePath("/shows/summer/trip.kfd"), ProgramDir()};
  EXPECT_EQ(Strings(show.GetSearchPaths().get()), expected);
  Ref<ISearchPathProvider> p = Query<ISearchPathProvider>(inner->AsIInterface());
  ASSERT_TRUE(p);
  EXPECT_EQ(Strings(p->GetSearchPaths().get()), expected);
  EXPECT_NE(expected[0], ProgramDir());
}

TEST_F(ObjectServicesTest, DocumentResourcesListEveryFileOnceAndRelocateExactNames) {
  TSlideShow show;
  Ref<IResourceReferences> res = Query<IResourceReferences>(show.AsIInterface());
  ASSERT_TRUE(res);
  // The document's own name comes first, also when it is empty.
  EXPECT_EQ(Strings(res->GetResources().get()), std::vector<std::string>{""});

  show.SetFilename("/shows/trip.kfd");
  auto* a = New<TFilesObject>();
  a->Names = {"/m/a.jpg", "", "/m/song.mp3"};
  auto* coll = New<TTestCollection>();
  auto* b = New<TFilesObject>();
  b->Names = {"/m/A.JPG", "/m/a.jpg", "/m/b.jpg"};  // a different spelling is another file
  auto* plain = New<TTestObject>();
  show.Objects()->Add(a);
  show.Objects()->Add(coll);
  coll->CreateCollection()->Add(b);
  show.Objects()->Add(plain);
  EXPECT_EQ(Strings(res->GetResources().get()),
            (std::vector<std::string>{"/shows/trip.kfd", "/m/a.jpg", "/m/song.mp3", "/m/A.JPG", "/m/b.jpg"}));

  res->RelocateResource("/m/a.jpg", "pkg/a.jpg");
  EXPECT_EQ(a->Names, (std::vector<std::string>{"pkg/a.jpg", "", "/m/song.mp3"}));
  EXPECT_EQ(b->Names, (std::vector<std::string>{"/m/A.JPG", "pkg/a.jpg", "/m/b.jpg"}));
  EXPECT_EQ(show.GetFilename(), "/shows/trip.kfd");
  // An object that does not list the name is not asked to change it.
  res->RelocateResource("/m/b.jpg", "pkg/b.jpg");
  EXPECT_EQ(a->Changes, 1);
  EXPECT_EQ(b->Changes, 2);
  EXPECT_EQ(b->Names[2], "pkg/b.jpg");
  res->RelocateResource("/shows/trip.kfd", "x.kfd");
  EXPECT_EQ(show.GetFilename(), "/shows/trip.kfd");
}

}  // namespace
}  // namespace qb
