// The program's clipboard and drag formats: the object-list payload byte by byte, the reference
// formats over the in-process table, the drag cache's adapters and the file-drop block.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <cstring>

#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/EditorProgramFixture.h"
#include "editor/SlideShowDocumentImp.h"
#include "streams/plugins/EditorServices.h"

namespace qb {
namespace {

// Checks that what is put into a clipboard or drag format comes out again, and what happens with
// damaged bytes, data from another program and references whose holder is gone. An object list
// travels as a complete payload and is read back as new objects the caller owns, whereas the
// reference formats carry ids that stand for live objects as long as something holds their entries
// in ClipboardReferences. The fixture registers the formats and starts a new document before each
// of its tests, and Dummy fills that document's lists. The file-drop tests work on plain byte
// blocks and need no document.
class TFakePreset : public Implements<TInterfacedObject, IToolboxPreset> {
 public:
  Ref<IInterface> GetOwner() override { return nullptr; }
  void SetOwner(IInterface*) override {}
  Ref<ITreeItemList> GetItems() override { return nullptr; }
  Ref<ITreeItemList> CreateItems() override { return nullptr; }
  void FreeItems() override {}
  bool HasChildren() override { return false; }
  TObject* Self() override { return this; }
};

class ClipboardFormatsTest : public test::EditorProgramTest {
 protected:
  ClipboardFormatsTest() {
    RegisterSlideShowClipboardFormats();
    Doc->DocumentNew();
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // The object goes into the given list, or into the top level of the slideshow when List is null.
  // The returned pointer is a plain borrowed one, so it is good only while a list or a reference
  // keeps the object alive.
  TDummySlideShowObject* Dummy(const std::string& Text, int32_t Duration, TSlideShowObjectList* List = nullptr) {
    auto* o = New<TDummySlideShowObject>();
    o->SetText(Text);
    o->SetDuration(Duration);
    (List ? List : Show()->Objects())->Add(o);
    return o;
  }
  static QByteArray Bytes(TCustomStreamClipboardFormat& F) { return F.Bytes(); }

  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
};

uint32_t U32At(const QByteArray& B, int Pos) {
  uint32_t v = 0;
  std::memcpy(&v, B.constData() + Pos, 4);
  return v;
}

TEST_F(ClipboardFormatsTest, ObjectListPayloadHasTheDocumentHeaderAndTheListChunkAndIsTheSameForCopyAndDrag) {
  auto* chapter = New<TParallelSlideShowObject>();
  Show()->Objects()->Add(chapter);
  Dummy("eins", 1500, chapter->CreateCollection());
  Dummy("zwei", 2500);
  // Built with false, the list does not own what is added. That matters because the chapter and
  // "zwei" are still in the slideshow's own list, and a second owner would free them twice.
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, false));
  list->Add(chapter);
  list->Add(Show()->Objects()->GetSlideShowObject(1));

  Owned<TSlideShowObjectClipboardFormat> copy(New<TSlideShowObjectClipboardFormat>());
  Owned<TSlideShowObjectDataFormat> drag(New<TSlideShowObjectDataFormat>());
  ASSERT_TRUE(copy->SetObjects(list.get()));
  ASSERT_TRUE(drag->SetObjects(list.get()));
  const QByteArray b = Bytes(*copy);
  EXPECT_EQ(b, Bytes(*drag));
  ASSERT_GT(b.size(), 48);
  EXPECT_EQ(b.left(4), QByteArray("KVRF"));
  EXPECT_EQ(U32At(b, 12), 0x501u);
  EXPECT_EQ(U32At(b, 20), 0x502u);
  EXPECT_EQ(b.mid(32, 4), QByteArray("CHNK"));
  EXPECT_EQ(U32At(b, 36), KFD_CHUNK_LIST);

  list->Clear();
  Owned<TSlideShowObjectList> back(drag->GetObjects());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->OwnsObjects());
  ASSERT_EQ(back->Count(), 2);
  auto* c = dynamic_cast<TParallelSlideShowObject*>(back->GetSlideShowObject(0));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Collection());
  ASSERT_EQ(c->Collection()->Count(), 1);
  auto* child = dynamic_cast<TDummySlideShowObject*>(c->Collection()->GetSlideShowObject(0));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetText(), "eins");
  EXPECT_EQ(child->GetDuration(), 1500);
  EXPECT_EQ(back->GetSlideShowObject(1)->GetDuration(), 2500);
}

TEST_F(ClipboardFormatsTest, APayloadOfAnotherKindReadsAsNoListAndDamagedOnesFailCleanly) {
  Dummy("a", 1000);
  Dummy("b", 2000);
  Owned<TSlideShowObjectClipboardFormat> f(New<TSlideShowObjectClipboardFormat>());
  ASSERT_TRUE(f->SetObjects(Show()->Objects()));
  const QByteArray good = Bytes(*f);

  QByteArray otherFormat = good;
  // The four bytes from 12 hold 0x501 with the low byte first, so writing 0x02 over the first of
  // them gives 0x502. The reader then answers null instead of throwing, as it also does below for
  // a first chunk of another number.
  otherFormat[12] = 0x02;  // format 0x502
  EXPECT_EQ(ReadSlideShowObjectListPayload(otherFormat.constData(), otherFormat.size()), nullptr);
  QByteArray otherChunk = good;
  otherChunk[36] = 0x01;  // chunk 1025 first
  EXPECT_EQ(ReadSlideShowObjectListPayload(otherChunk.constData(), otherChunk.size()), nullptr);

  // Every cut-off length and a huge object count either reads some objects or fails; none
  // crashes or reads past the bytes.
  QByteArray hugeCount = good;
  const int32_t huge = 0x7FFFFFFF;
  // The count of 2 at offset 44 becomes 2147483647 while the bytes of two objects follow. A reader
  // that relied on it would ask for far more than is there, so the accepted results are an
  // exception, null or a list of at most two.
  std::memcpy(hugeCount.data() + 44, &huge, 4);
  std::vector<QByteArray> damaged{hugeCount};
  for (int n = 0; n < good.size(); n += 7) damaged.push_back(good.left(n));
  for (const QByteArray& d : damaged) {
    try {
      Owned<TSlideShowObjectList> l(ReadSlideShowObjectListPayload(d.constData(), d.size()));
      if (l) {
        EXPECT_LE(l->Count(), 2);
      }
    } catch (const Exception&) {
    }
  }
}

TEST_F(ClipboardFormatsTest, ObjectReferencesComeBackInOrderNotOwnedAndSkipWhatLeftTheSlideShow) {
  TSlideShowObject* a = Dummy("a", 1000);
  TSlideShowObject* b = Dummy("b", 1000);
  TSlideShowObject* c = Dummy("c", 1000);
  const size_t entriesBefore = ClipboardReferences::Count();
  Owned<TSlideShowObjectRefDataFormat> f(New<TSlideShowObjectRefDataFormat>());
  f->SetObjects(Show()->Objects());
  EXPECT_EQ(ClipboardReferences::Count(), entriesBefore + 3);
  {
    Owned<TSlideShowObjectList> back(f->GetObjects());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->OwnsObjects());
    ASSERT_EQ(back->Count(), 3);
    EXPECT_EQ(back->GetSlideShowObject(0), a);
    EXPECT_EQ(back->GetSlideShowObject(1), b);
    EXPECT_EQ(back->GetSlideShowObject(2), c);
    back->Clear();
  }
  // b leaves its slideshow; the table keeps it alive, the reader skips it.
  Show()->Objects()->Remove(b);
  {
    Owned<TSlideShowObjectList> back(f->GetObjects());
    ASSERT_EQ(back->Count(), 2);
    EXPECT_EQ(back->GetSlideShowObject(1), c);
    back->Clear();
  }
  // Clear gives up all three entries, b's included. Nothing else here keeps b after its removal
  // from the slideshow, so the pointer must not be used from this point on.
  f->Clear();
  EXPECT_EQ(ClipboardReferences::Count(), entriesBefore);

  Owned<TSlideShowObjectList> empty(New<TSlideShowObjectList>(nullptr, false));
  f->SetObjects(empty.get());
  Owned<TSlideShowObjectList> back(f->GetObjects());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Count(), 0);
  EXPECT_FALSE(back->OwnsObjects());
}

TEST_F(ClipboardFormatsTest, NodeInfoAndSlideShowPointerRoundTripAndUnknownIdsAreSkipped) {
  TSlideShowObject* a = Dummy("a", 1000);
  TSlideShowObject* b = Dummy("b", 1000);
  Owned<TSlideShowTreeControlNodeInfoList> nodes(New<TSlideShowTreeControlNodeInfoList>());
  for (auto [o, expanded] : {std::pair{a, true}, std::pair{b, false}}) {
    auto* info = New<TSlideShowTreeControlNodeInfo>();
    info->Expanded = expanded;
    info->SlideShowObject = Ref<IInterface>(o->AsIInterface());
    nodes->Add(info);
  }
  Owned<TSlideShowTreeControlNodeInfoDataFormat> f(New<TSlideShowTreeControlNodeInfoDataFormat>());
  f->SetNodeInfo(nodes.get());
  QByteArray bytes = Bytes(*f);
  ASSERT_EQ(bytes.size(), 32 + 4 + 2 * 9);
  {
    Owned<TSlideShowTreeControlNodeInfoList> back(f->GetNodeInfo());
    ASSERT_EQ(back->Count(), 2);
    EXPECT_TRUE(back->Item(0)->Expanded);
    EXPECT_FALSE(back->Item(1)->Expanded);
    EXPECT_EQ(SlideShowObjectOf(back->Item(0)->SlideShowObject.get()), a);
    EXPECT_EQ(SlideShowObjectOf(back->Item(1)->SlideShowObject.get()), b);
  }
  // The same bytes after the format let go of its ids: nothing is found any more.
  QMimeData data;
  data.setData(QString::fromStdString(CF_TREECONTROLNODEINFO()), bytes);
  // Clear releases the ids held for the two nodes, while the mime data keeps its own copy of the
  // old bytes. Loading those again succeeds, yet no id resolves and the result is an empty list.
  f->Clear();
  ASSERT_TRUE(f->GetData(&data));
  Owned<TSlideShowTreeControlNodeInfoList> stale(f->GetNodeInfo());
  EXPECT_EQ(stale->Count(), 0);

  Owned<TSlideShowPointerDataFormat> p(New<TSlideShowPointerDataFormat>());
  p->SetSlideShow(Show());
  EXPECT_EQ(p->GetSlideShow(), Show());
}

TEST_F(ClipboardFormatsTest, ClearingAPresetFormatReleasesExactlyTheReferenceSetPresetAdded) {
  Ref<TFakePreset> preset(New<TFakePreset>());
  // The count is taken as found and followed from there: SetPreset makes it one higher, the Ref
  // returned by GetPreset two higher until the inner block ends, and Clear brings it back to the
  // start. A format that released twice or not at all would miss the last value.
  const int32_t before = preset->RefCount();
  Owned<TToolBoxPresetDataFormat> f(New<TToolBoxPresetDataFormat>());
  f->SetPreset(preset.get());
  EXPECT_EQ(preset->RefCount(), before + 1);
  {
    Ref<IToolboxPreset> got = f->GetPreset();
    EXPECT_EQ(got.get(), static_cast<IToolboxPreset*>(preset.get()));
    EXPECT_EQ(preset->RefCount(), before + 2);
  }
  f->Clear();
  EXPECT_EQ(preset->RefCount(), before);
  EXPECT_EQ(f->GetPreset(), nullptr);
}

TEST_F(ClipboardFormatsTest, TheClipboardDataHoldsTheReferencesUntilItIsDestroyed) {
  TSlideShowObject* a = Dummy("a", 1000);
  const size_t before = ClipboardReferences::Count();
  auto data = std::make_unique<TSlideShowMimeData>();
  {
    // The format lives only in this block. After it is destroyed the entry for a is still counted,
    // so the mime data must hold the reference itself; otherwise a paste after the copying format
    // is gone would find no object.
    Owned<TSlideShowObjectRefClipboardFormat> f(New<TSlideShowObjectRefClipboardFormat>());
    Owned<TSlideShowObjectList> one(New<TSlideShowObjectList>(nullptr, false));
    one->Add(a);
    f->SetObjects(one.get());
    one->Clear();
    ASSERT_TRUE(f->SetData(data.get()));
  }
  EXPECT_EQ(ClipboardReferences::Count(), before + 1);
  Owned<TSlideShowObjectRefDataFormat> reader(New<TSlideShowObjectRefDataFormat>());
  ASSERT_TRUE(reader->GetData(data.get()));
  Owned<TSlideShowObjectList> back(reader->GetObjects());
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(back->GetSlideShowObject(0), a);
  back->Clear();
  // The reader is still alive here, yet the count falls to its old value, so loading data into a
  // format does not keep the references alive.
  data.reset();
  EXPECT_EQ(ClipboardReferences::Count(), before);
}

TEST_F(ClipboardFormatsTest, OnlyTheReferenceFormatsAreNamedPerProgramAndTheHandleHoldsTheToken) {
  const std::string token = std::to_string(ApplicationInstanceToken());
  EXPECT_EQ(CF_SLIDESHOWOBJECTLIST(), "application/x-quillborne.KFDSlideShowObjectList");
  EXPECT_EQ(CF_SLIDESHOWOBJECTREFLIST(), "application/x-quillborne.KFDSlideShowObjectRefList." + token);
  EXPECT_EQ(CF_SLIDESHOWPOINTER(), "application/x-quillborne.SlideShowPointer." + token);
  EXPECT_EQ(CF_TREECONTROLNODEINFO(), "application/x-quillborne.KFDTreeControlNodeInfo");
  EXPECT_EQ(CF_APPLICATIONHANDLE(), "application/x-quillborne.Application.Handle");
  Owned<TApplicationHandleClipboardFormat> handle(New<TApplicationHandleClipboardFormat>());
  EXPECT_EQ(handle->GetApplicationHandle(), 0u);
  handle->SetApplicationHandle(ApplicationInstanceToken());
  EXPECT_EQ(Bytes(*handle).size(), 8);
  EXPECT_EQ(handle->GetApplicationHandle(), ApplicationInstanceToken());
}

// ---- drag cache

QByteArray Handle(uint64_t Token) { return QByteArray(reinterpret_cast<const char*>(&Token), 8); }

TEST_F(ClipboardFormatsTest, TheDragCacheAcceptsReferenceFormatsOnlyFromThisProgram) {
  const QString list = QString::fromStdString(CF_SLIDESHOWOBJECTLIST());
  const QString handle = QString::fromStdString(CF_APPLICATIONHANDLE());
  const QString preset = QString::fromStdString(CF_TOOLBOXPRESET());
  const QString refs = QString::fromStdString(CF_SLIDESHOWOBJECTREFLIST());
  const QString pointer = QString::fromStdString(CF_SLIDESHOWPOINTER());
  const uint64_t mine = ApplicationInstanceToken();
  struct TCase {
    const char* Name;
    std::vector<std::pair<QString, QByteArray>> Offered;  // in the data object's order
    bool SameApp;
    std::vector<std::string> Adapters;
  };
  // The handle decides what else is taken. With mine + 1 the preset is dropped and the object list
  // stays; with no handle the references are dropped too, although their names carry this
  // program's token. In the second case the preset comes before the handle in the data yet is
  // accepted, so the handle has to be read before the other formats are judged. Adapters therefore
  // start with the handle and then keep the offered order, and text/plain gets none.
  const std::vector<TCase> cases{
      {"another program", {{list, "x"}, {handle, Handle(mine + 1)}, {preset, "p"}}, false,
       {CF_APPLICATIONHANDLE(), CF_SLIDESHOWOBJECTLIST()}},
      {"this program, preset before handle", {{preset, "p"}, {handle, Handle(mine)}, {list, "x"}}, true,
       {CF_APPLICATIONHANDLE(), CF_TOOLBOXPRESET(), CF_SLIDESHOWOBJECTLIST()}},
      {"no handle", {{preset, "p"}, {refs, "r"}, {pointer, "s"}, {list, "x"}}, false, {CF_SLIDESHOWOBJECTLIST()}},
      {"this program, references", {{handle, Handle(mine)}, {refs, "r"}, {pointer, "s"}, {"text/plain", "t"}}, true,
       {CF_APPLICATIONHANDLE(), CF_SLIDESHOWOBJECTREFLIST(), CF_SLIDESHOWPOINTER()}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QMimeData data;
    for (const auto& [format, bytes] : c.Offered) data.setData(format, bytes);
    Owned<TSlideShowDragDropInfoCache> cache(New<TSlideShowDragDropInfoCache>());
    cache->SetDataObject(&data);
    EXPECT_EQ(cache->IsSameApp(), c.SameApp);
    EXPECT_EQ(cache->AdapterFormats(), c.Adapters);
  }
}

TEST_F(ClipboardFormatsTest, SettingTheHeldDataObjectKeepsTheAdaptersAndNewDataReplacesThem) {
  QMimeData first, second;
  first.setData(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()), "x");
  second.setUrls({QUrl::fromLocalFile("/tmp/a b.jpg")});
  Owned<TSlideShowDragDropInfoCache> cache(New<TSlideShowDragDropInfoCache>());
  EXPECT_EQ(cache->Mode(), -1);
  EXPECT_EQ(cache->MousePos(), (std::pair<int32_t, int32_t>{-1, -1}));
  cache->SetDataObject(&first);
  TDragDropFormat* adapter = cache->FindAdapter(CF_SLIDESHOWOBJECTLIST());
  ASSERT_TRUE(adapter);
  // Setting the same object again must not rebuild the adapters, since callers may still hold the
  // pointer from FindAdapter. Another object does replace them, after which adapter must no longer
  // be used.
  cache->SetDataObject(&first);
  EXPECT_EQ(cache->FindAdapter(CF_SLIDESHOWOBJECTLIST()), adapter);
  cache->SetDataObject(&second);
  EXPECT_EQ(cache->FindAdapter(CF_SLIDESHOWOBJECTLIST()), nullptr);
  auto* files = dynamic_cast<TFileDataFormat*>(cache->FindAdapter(CF_FILELIST));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Files, std::vector<std::string>{"/tmp/a b.jpg"});
  cache->SetDataObject(nullptr);
  EXPECT_EQ(cache->AdapterCount(), 0);
}

// ---- file lists

TEST(FileDropBlock, EmptyListIsTheHeaderAndOneWideNul) {
  std::vector<uint8_t> block;
  ASSERT_EQ(FileListToDropFiles({}, block), kS_OK);
  // 22 bytes in all. The first four give the offset of the names, 20, low byte first; the four
  // from 16 are the wide flag, here all ones; the final two are the NUL that ends an empty list of
  // 16-bit names. Reading the block back returns false because it holds no name.
  const std::vector<uint8_t> expected{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(block, expected);
  std::vector<std::string> names;
  EXPECT_FALSE(DropFilesToFileList(block.data(), block.size(), names));
}

TEST(FileDropBlock, BlocksAreReadInsideTheirBounds) {
  // Builds a 20-byte header with the names right behind it. The wide flag stays zero, so the names
  // are read as 8-bit. Callers pass the length of the string, since the NULs inside would end it
  // early.
  auto ansi = [](const std::string& Names) {
    std::vector<uint8_t> b(20, 0);
    b[0] = 20;
    b.insert(b.end(), Names.begin(), Names.end());
    return b;
  };
  std::vector<uint8_t> wide;
  FileListToDropFiles({"/home/u/Bild 1.jpg", "/home/u/Grüße.png"}, wide);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Block;
    std::vector<std::string> Names;
  };
  // A name counts if its own NUL lies inside the block, even when the NUL that ends the list is
  // missing. "a.jpg", NUL, "b.j" therefore gives one name. Cutting nine bytes from the wide block
  // takes both final NULs, "ng" and half of the "p", which leaves an odd number of bytes and an
  // unfinished second name. In the block with 0xFF, 0xFF the names would start at offset 65535,
  // far past its 20 bytes, so there are none to read.
  const std::vector<TCase> cases{
      {"8-bit, two names", ansi(std::string("C:\\a.jpg\0C:\\b c.jpg\0\0", 21)), {"C:\\a.jpg", "C:\\b c.jpg"}},
      {"8-bit, cut before the last NUL", ansi(std::string("a.jpg\0b.jpg\0", 12)), {"a.jpg", "b.jpg"}},
      {"8-bit, cut inside a name", ansi(std::string("a.jpg\0b.j", 9)), {"a.jpg"}},
      {"wide, round trip", wide, {"/home/u/Bild 1.jpg", "/home/u/Grüße.png"}},
      {"wide, cut before the last NUL", std::vector<uint8_t>(wide.begin(), wide.end() - 2),
       {"/home/u/Bild 1.jpg", "/home/u/Grüße.png"}},
      {"wide, cut inside a name", std::vector<uint8_t>(wide.begin(), wide.end() - 9), {"/home/u/Bild 1.jpg"}},
      {"names beyond the block", std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {}},
      {"shorter than a header", std::vector<uint8_t>{20, 0, 0}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The block sits in memory of exactly its size, so that a read past it is caught.
    auto exact = std::make_unique<uint8_t[]>(c.Block.size());
    std::memcpy(exact.get(), c.Block.data(), c.Block.size());
    std::vector<std::string> names;
    EXPECT_EQ(DropFilesToFileList(exact.get(), c.Block.size(), names), !c.Names.empty());
    EXPECT_EQ(names, c.Names);
  }
}

TEST(FileDropBlock, NamesWithBlanksAndUmlautsRoundTripThroughTheUriList) {
  const std::vector<std::string> files{"/home/u/Mein Urlaub/Bild 1.jpg", "/home/u/Grüße aus Köln.png"};
  QMimeData data;
  // The blanks and umlauts have to be percent-encoded for a URI list and decoded again on reading;
  // comparing with the original paths checks both directions.
  FileListToMimeData(files, &data);
  EXPECT_TRUE(data.hasFormat(CF_FILELIST));
  EXPECT_EQ(MimeDataToFileList(&data), files);
}

}  // namespace
}  // namespace qb
