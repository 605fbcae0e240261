// The toolbox presets that insert objects: the class preset's instances and thumbnail, the preset
// file's layout and round trip, old and foreign files, damaged files, and a preset moved with its
// media.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/TempFolders.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorServiceTestUnits.h"
#include "editor/SlideShowObjectsToolboxPresets.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/Filenames.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

// Builds small groups of slideshow objects, writes them to preset files in a temporary folder,
// loads them into fresh presets and compares what comes back. A preset carries the texts and file
// names, while its instance carries the objects and the slots, which are index paths to objects
// that take a file name. Saving and loading therefore need both, and CreateInstance supplies a
// filled instance by itself. Files that saving cannot produce, such as old versions or damaged
// ones, are written chunk by chunk or patched as bytes.
TSlideShowObject* Make(const char* ClassName) {
  return dynamic_cast<TSlideShowObject*>(FindObjectClass(ClassName)->Create());
}
// Wraps a new object for use in an interface list. The reference is taken before the object is
// switched to act as an interface, so a holder already exists when the switch happens.
Ref<ISlideShowObject> Free(TSlideShowObject* O) {
  Ref<ISlideShowObject> r(static_cast<ISlideShowObject*>(O));
  O->SetActAsInterface(true);
  return r;
}
// Returns "-" for an object without a file name interface, which keeps it distinct from a picture
// whose name is empty.
std::string RawName(ISlideShowObject* O) {
  Ref<IFilename> f = Query<IFilename>(O);
  return f ? f->GetRawFilename() : "-";
}
// Copies the paths into plain vectors that can be compared and printed. A null list gives an empty
// result, like a list without paths.
std::vector<std::vector<int32_t>> PathsOf(IPathList* L) {
  std::vector<std::vector<int32_t>> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) {
    r.emplace_back();
    for (int32_t k = 0; k < L->Get(i)->Count(); ++k) r.back().push_back(L->Get(i)->GetItem(k));
  }
  return r;
}

// The service units are declared before the folder and are therefore set up first in every test.
class ObjectPresetTest : public test::EditorProgramTest {
 protected:
  test::EditorServiceTestUnits ServiceUnits;
  // A group: a chapter with a picture named File and a second picture, then a picture; slots
  // at the chapter's first child and the last picture.
  Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> Group(const std::string& File, bool Slots = true) {
    // Each slot path holds one index per level. {0, 0} leads to the first top-level object and
    // there to its first child, the picture named File; {1} leads to the second top-level object.
    // Changing the order of the additions would make the paths point elsewhere.
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    auto* chapter = New<TParallelSlideShowObject>();
    // Holds the chapter while its children are added and until the list has taken it.
    Ref<ISlideShowObject> hold = Free(chapter);
    TSlideShowObject* inner = Make("TPictureSlideShowObject");
    Query<IFilename>(inner->AsIInterface())->SetFilename(File);
    // CreateCollection makes the chapter's child list; the next line can then reach it through
    // Collection().
    chapter->CreateCollection()->Add(inner);
    chapter->Collection()->Add(Make("TPictureSlideShowObject"));
    inst->GetSlideShowObjectsList()->Add(hold);
    inst->GetSlideShowObjectsList()->Add(Free(Make("TPictureSlideShowObject")));
    // Without slots the path list stays empty, and the saved file gets no slot chunk.
    if (Slots) {
      inst->GetPathToFileNameObjects()->Add(NewPath({0, 0}));
      inst->GetPathToFileNameObjects()->Add(NewPath({1}));
    }
    return inst;
  }
  Ref<TFileBasedSlideShowObjectsToolboxPreset> Preset() {
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    // The description holds a line break on purpose: it must survive the file unchanged but become
    // a single space in the translation lines.
    p->SetTitle("Zwei Bilder");
    p->SetDescription("Ein Kapitel\r\nund ein Bild");
    p->SetAuthor("Kelvaron");
    return p;
  }
  // The kinds of the file's top-level chunks, with its format and version in front.
  static std::vector<uint32_t> Layout(const std::string& File) {
    // In the returned vector the format has index 0 and the version index 1, so the first chunk is
    // at index 2 and the second at index 3.
    Owned<TKVFFileWinTypes> kvf(New<TKVFFileWinTypes>(File, ssStreamOpenRead));
    std::vector<uint32_t> r{static_cast<uint32_t>(kvf->GetFormat()),
                            static_cast<uint32_t>(kvf->GetFileFormatVersion())};
    const int32_t n = kvf->NumChunks();
    kvf->GotoFirstChunk();
    for (int32_t i = 0; i < n; ++i) {
      // The position is taken before the header is read, because Length counts from the start of
      // the header; start + Length is then the start of the next chunk.
      const int64_t start = kvf->GetStreamPosition();
      TKVFChunkHeader h{};
      kvf->ReadChunkHeader(h);
      r.push_back(h.Type_);
      kvf->Seek(start + h.Length);
    }
    return r;
  }
  // A preset file of any format and version: the header chunk and the objects' list.
  static void WriteFile(const std::string& File, int32_t Format, int32_t Version, TSlideShowObjectList* Objects) {
    // Writes the chunks directly because SaveToFile offers no choice of format or version. The
    // ASSERT inside requires a void function and, when it fails, leaves only this helper and not
    // the calling test.
    Owned<TKVFFileWinTypes> kvf(New<TKVFFileWinTypes>(File, ssStreamCreate));
    kvf->SetFormat(Format);
    kvf->SetFileFormatVersion(Version);
    kvf->BeginChunk(kPresetChunkHeader);
    kvf->BeginSubChunk(0);
    // Five strings in the order in which the loader reads them; the first is the file's old name
    // and the second its title.
    for (const char* s : {"/alt/name.preset", "Alt", "", "", ""}) kvf->WriteString(s);
    kvf->EndSubChunk();
    kvf->EndChunk();
    // Null leaves a file with the header chunk alone.
    if (Objects) {
      ASSERT_TRUE(Objects->SaveToStream(*kvf));
    }
    kvf->Close();
  }

  test::TempDir Dir{"presets"};
};

TEST_F(ObjectPresetTest, AClassPresetMakesOneObjectWithASlotWhenItTakesAFile) {
  // A picture takes a file, so its path {0} points to the single object itself. A chapter takes
  // none and has no slot, and a preset without a class gives an instance with no objects.
  const struct {
    const char* Class;
    int32_t Objects;
    std::vector<std::vector<int32_t>> Paths;
  } cases[] = {{"TPictureSlideShowObject", 1, {{0}}}, {"TParallelSlideShowObject", 1, {}}, {nullptr, 0, {}}};
  for (const auto& c : cases) {
    // The null class is passed on directly, so FindObjectClass is never asked for a null name.
    Ref<TSlideShowObjectsToolboxPreset> p(
        New<TSlideShowObjectsToolboxPreset>(c.Class ? FindObjectClass(c.Class) : nullptr));
    Ref<ISlideShowObjectsToolboxPresetInstance> inst = p->CreateInstance();
    EXPECT_EQ(inst->GetSlideShowObjectsList()->GetCount(), c.Objects);
    EXPECT_EQ(PathsOf(inst->GetPathToFileNameObjects().get()), c.Paths);
    EXPECT_EQ(p->GetPluginClassName(), c.Class ? c.Class : "");
  }
}

TEST_F(ObjectPresetTest, TheClassThumbnailIsCachedPerSize) {
  Ref<TSlideShowObjectsToolboxPreset> p(
      New<TSlideShowObjectsToolboxPreset>(FindObjectClass("TPictureSlideShowObject")));
  Ref<IBitmap32> first = p->GetSimpleThumbnail(64, 48);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetWidth(), 64);
  EXPECT_EQ(first->GetHeight(), 48);
  // The same size must give the very same bitmap and not merely an equal one. As first holds its
  // reference, the other size cannot reuse its address in the comparison below.
  EXPECT_EQ(p->GetSimpleThumbnail(64, 48).get(), first.get());
  Ref<IBitmap32> other = p->GetSimpleThumbnail(32, 32);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(other->GetWidth(), 32);
  // Without a class: two black diagonals on transparent.
  Ref<TSlideShowObjectsToolboxPreset> none(New<TSlideShowObjectsToolboxPreset>());
  Ref<IBitmap32> cross = none->GetSimpleThumbnail(16, 16);
  // Pixels are ARGB, so 0xFF000000 is opaque black and 0 is fully transparent. The two corners lie
  // on the diagonals; in row 2 the diagonals pass through columns 2 and 13, so (8, 2) is empty.
  EXPECT_EQ(cross->GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(cross->GetPixel(15, 0), 0xFF000000u);
  EXPECT_EQ(cross->GetPixel(8, 2), 0u);
}

TEST_F(ObjectPresetTest, TheFileHoldsHeaderSlotsAndObjectsAndReadsBackEqual) {
  const std::string file = Dir / "zwei.preset";
  Ref<TFileBasedSlideShowObjectsToolboxPreset> p = Preset();
  ASSERT_TRUE(p->SaveToFile(file, Group("/m/a.jpg").get()));
  const std::vector<uint32_t> layout = Layout(file);
  // Guards the iterator range below, which reads five elements.
  ASSERT_GE(layout.size(), 5u);
  // Format 1281 and version 1282 come first, then the header chunk 1281, the slot chunk 1280 and
  // the objects' chunk 1026.
  EXPECT_EQ(std::vector<uint32_t>(layout.begin(), layout.begin() + 5),
            (std::vector<uint32_t>{1281, 1282, 1281, 1280, 1026}));

  // A new preset and a new instance, so every value checked below must come from the file.
  Ref<TFileBasedSlideShowObjectsToolboxPreset> q(New<TFileBasedSlideShowObjectsToolboxPreset>());
  Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
  ASSERT_TRUE(q->LoadFromFile(file, inst.get(), false));
  EXPECT_EQ(q->GetTitle(), "Zwei Bilder");
  EXPECT_EQ(q->GetDescription(), "Ein Kapitel\r\nund ein Bild");
  EXPECT_EQ(q->GetAuthor(), "Kelvaron");
  // The old name is the one stored inside the file and the other is where it was loaded from; they
  // agree here because the file has not been moved.
  EXPECT_EQ(q->OldFileName(), file);
  EXPECT_EQ(q->GetFilename(), file);
  EXPECT_EQ(inst->GetOldFilename(), file);
  EXPECT_EQ(PathsOf(inst->GetPathToFileNameObjects().get()), (std::vector<std::vector<int32_t>>{{0, 0}, {1}}));
  Ref<ISimpleSlideShowObjectList> objects = inst->GetSlideShowObjectsList();
  ASSERT_EQ(objects->GetCount(), 2);
  TSlideShowObjectList* children = objects->Get(0)->SlideShowObject()->GetChildren();
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->Count(), 2);
  EXPECT_EQ(RawName(static_cast<ISlideShowObject*>(children->GetSlideShowObject(0))), "/m/a.jpg");
  EXPECT_EQ(q->GetText(), "Zwei Bilder");

  // Without slots there is no slot chunk; the text falls back to the file's name.
  const std::string plain = Dir / "ohne.preset";
  Ref<TFileBasedSlideShowObjectsToolboxPreset> r(New<TFileBasedSlideShowObjectsToolboxPreset>());
  ASSERT_TRUE(r->SaveToFile(plain, Group("/m/a.jpg", false).get()));
  // Index 3 is the second chunk. The objects' list now follows the header directly, at the place
  // where the slots were before.
  EXPECT_EQ(Layout(plain)[3], 1026u);
  // This preset has no title, so its text is the file name without folder and extension.
  r->SetFilename(plain);
  EXPECT_EQ(r->GetText(), "ohne");

  // Translation template lines.
  Ref<IStringList> lines(static_cast<IStringList*>(New<TInterfacedStringList>()));
  // The lines form a section named after the file, with an empty line in front to set it apart
  // from the section before.
  q->GenerateTranslationStrings(lines.get());
  std::vector<std::string> got;
  for (int32_t i = 0; i < lines->GetCount(); ++i) got.push_back(lines->Get(i));
  EXPECT_EQ(got, (std::vector<std::string>{"", "[zwei.preset]", "title=Zwei Bilder",
                                           "description=Ein Kapitel und ein Bild", "author=Kelvaron"}));
}

TEST_F(ObjectPresetTest, FormatAndVersionDecideWhetherAFileIsRead) {
  Owned<TSlideShowObjectList> objects(New<TSlideShowObjectList>(nullptr, true));
  objects->Add(Make("TPictureSlideShowObject"));
  // The versions 768 and 767 stand on either side of the oldest one that is read. The last case
  // has a good version but a foreign format and is refused for that alone.
  const struct {
    int32_t Format, Version;
    bool Read;
  } cases[] = {{1281, 1282, true}, {1281, 768, true}, {1281, 767, false}, {1026, 1282, false}};
  for (const auto& c : cases) {
    const std::string file = Dir / "v.preset";
    WriteFile(file, c.Format, c.Version, objects.get());
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    EXPECT_EQ(p->LoadFromFile(file, inst.get(), false), c.Read) << c.Format << " " << c.Version;
    // A refused file must leave the instance without objects.
    EXPECT_EQ(inst->GetSlideShowObjectsList()->GetCount(), c.Read ? 1 : 0);
  }
}

TEST_F(ObjectPresetTest, OlderFilesGiveTheChildrenOfAChapterTracksOfTheirOwn) {
  Owned<TSlideShowObjectList> objects(New<TSlideShowObjectList>(nullptr, true));
  auto* chapter = New<TParallelSlideShowObject>();
  objects->Add(chapter);
  // CreateCollection is called for every child, but only the first call has a list to create; the
  // later ones return the same list, so all three children end up together.
  for (int i = 0; i < 3; ++i) chapter->CreateCollection()->Add(Make("TPictureSlideShowObject"));
  // The tracks are set once all children are in the list, so the file holds 0 for each of them,
  // whatever track they had after being added.
  for (int i = 0; i < 3; ++i) chapter->Collection()->GetSlideShowObject(i)->SetTrack(0);
  // Below version 1024 the children get their index as track, so 0, 0, 0 becomes 0, 1, 2. From
  // 1024 on the stored tracks are kept.
  const struct {
    int32_t Version;
    std::vector<int32_t> Tracks;
  } cases[] = {{1023, {0, 1, 2}}, {1024, {0, 0, 0}}};
  for (const auto& c : cases) {
    const std::string file = Dir / "alt.preset";
    WriteFile(file, 1281, c.Version, objects.get());
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    ASSERT_TRUE(p->LoadFromFile(file, inst.get(), false));
    TSlideShowObjectList* children = inst->GetSlideShowObjectsList()->Get(0)->SlideShowObject()->GetChildren();
    std::vector<int32_t> tracks;
    for (int32_t i = 0; i < children->Count(); ++i) tracks.push_back(children->GetSlideShowObject(i)->GetTrack());
    EXPECT_EQ(tracks, c.Tracks) << c.Version;
  }
  // A chapter converted from an older container keeps its children on track 0.
  Ref<ISimpleSlideShowObjectList> group = NewSimpleSlideShowObjectList();
  // The plain pointer stays usable because the group holds a reference to the chapter.
  auto* converted = New<TParallelSlideShowObject>();
  converted->SetIsConvertedContainerObject(true);
  group->Add(Free(converted));
  for (int i = 0; i < 3; ++i) converted->CreateCollection()->Add(Make("TPictureSlideShowObject"));
  // Tracks 4, 5 and 6 differ from both possible results, so a 0 afterwards can only come from
  // AssignPresetChildTracks.
  for (int i = 0; i < 3; ++i) converted->Collection()->GetSlideShowObject(i)->SetTrack(i + 4);
  AssignPresetChildTracks(group.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(converted->Collection()->GetSlideShowObject(i)->GetTrack(), 0);
}

TEST_F(ObjectPresetTest, DamagedFilesAnswerFalseAndKeepWhatWasRead) {
  const std::string good = Dir / "gut.preset";
  ASSERT_TRUE(Preset()->SaveToFile(good, Group("/m/a.jpg").get()));
  // Keeps the intact file in memory as the source of all damaged copies below.
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A slot count far beyond the chunk: the count follows the slot chunk's 12-byte header.
  const std::size_t slotChunk = [&] {
    Owned<TKVFFileWinTypes> kvf(New<TKVFFileWinTypes>(good, ssStreamOpenRead));
    kvf->GotoFirstChunk();
    // The first chunk's start plus its length gives the offset of the second one, which is the
    // slot chunk because this group has slots.
    const int64_t start = kvf->GetStreamPosition();
    TKVFChunkHeader h{};
    kvf->ReadChunkHeader(h);
    return static_cast<std::size_t>(start + h.Length);
  }();
  std::string huge = bytes;
  // A positive value only 15 below the largest int32_t, so it passes a check for negative counts
  // and would ask for about two billion slots if it were believed.
  const int32_t count = 0x7FFFFFF0;
  // memcpy writes the four bytes at an offset that need not be aligned for an int32_t.
  std::memcpy(&huge[slotChunk + 12], &count, 4);
  const std::string damaged = Dir / "kaputt.preset";
  std::ofstream(damaged, std::ios::binary) << huge;
  Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
  Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
  // The header chunk comes before the damage, so the title is already in the preset when loading
  // fails.
  EXPECT_FALSE(p->LoadFromFile(damaged, inst.get(), false));
  EXPECT_EQ(p->GetTitle(), "Zwei Bilder");  // the header before the damage stays

  // Every truncation ends without a crash; a file cut inside its first chunk reads as false.
  for (std::size_t n = 0; n < bytes.size(); n += 41) {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes.substr(0, n);
    // A new preset and instance for each length, so nothing read from a longer or shorter copy can
    // influence the next.
    Ref<TFileBasedSlideShowObjectsToolboxPreset> t(New<TFileBasedSlideShowObjectsToolboxPreset>());
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> i(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    const bool read = t->LoadFromFile(damaged, i.get(), false);
    // From slotChunk on the header chunk is complete and either answer is accepted; there the loop
    // only demands that loading returns.
    if (n < slotChunk) {
      EXPECT_FALSE(read) << n;
    }
  }
}

TEST_F(ObjectPresetTest, AMovedPresetFindsItsMediaByNamePart) {
  fs::create_directories(Dir / "alt");
  // The media file lies beside the preset, so both share the folder that is about to be renamed.
  std::ofstream(Dir / "alt/foto.jpg") << "x";
  const std::string oldFile = Dir / "alt/mit-bild.preset";
  ASSERT_TRUE(Preset()->SaveToFile(oldFile, Group(Dir / "alt/foto.jpg").get()));
  // After this the picture's stored name and the stored name of the preset both lead into a folder
  // that no longer exists.
  fs::rename(Dir / "alt", Dir / "neu");

  Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
  // Only the new place of the preset is set; CreateInstance loads the file from there and corrects
  // the names of its media.
  p->SetFilename(Dir / "neu/mit-bild.preset");
  Ref<ISlideShowObjectsToolboxPresetInstance> inst = p->CreateInstance();
  Ref<ISimpleSlideShowObjectList> objects = inst->GetSlideShowObjectsList();
  ASSERT_EQ(objects->GetCount(), 2);
  TSlideShowObject* inner = objects->Get(0)->SlideShowObject()->GetChildren()->GetSlideShowObject(0);
  // The picture was saved as alt/foto.jpg next to alt/mit-bild.preset. With the preset now in neu,
  // the same name part is found there and the object gets neu/foto.jpg.
  EXPECT_EQ(RawName(static_cast<ISlideShowObject*>(inner)), Dir / "neu/foto.jpg");
  // The instance still reports the name stored when saving, the one the old folder is known from.
  EXPECT_EQ(Query<IFileBasedSlideShowObjectsToolboxPresetInstance>(inst)->GetOldFilename(), oldFile);
}

}  // namespace
}  // namespace qb
