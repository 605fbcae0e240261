#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../fuzz/TreeReaderHarness.h"
#include "StreamTestUtil.h"
#include "TreeTestUtil.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/Units.h"
#include "streams/tree/TreeStream.h"

namespace test_tree_stream {

using namespace qb;
using namespace qb::test;

namespace {

constexpr Guid kNodeIdent = "{6C1F0A52-8E0B-4B59-9D0E-2F7C3A41B6D8}"_guid;
constexpr Guid kOrphanIdent = "{C2D7E3F1-5A64-4B8C-A0E9-7D31F6B28A45}"_guid;
constexpr Guid kPlainIdent = "{1E9B4C07-3F28-4D6A-8B15-C6A0D7E2F934}"_guid;

// A node that keeps its name in the stream; its identity is a constructor argument so that the
// tests can write nodes whose identity nobody can make again.
class TStreamNode : public Implements<TNamedNode, IKVFStreamable, IInterfaceIdent> {
  QB_CLASS(TStreamNode, TNamedNode)
 public:
  TStreamNode() = default;
  TStreamNode(std::string AName, const Guid& AIdent) : Implements(std::move(AName)), FIdent(AIdent) {}
  Guid InterfaceIdent() override { return FIdent; }
  bool SaveToStream(IKVFStream* Stream) override {
    if (Name == "throws") throw EWriteError("no room");
    Stream->WriteAnsiString(Name);
    return Name != "refuses";
  }
  bool LoadFromStream(IKVFStream* Stream) override {
    Name = Stream->ReadAnsiString();
    return true;
  }

 private:
  Guid FIdent = kNodeIdent;
};

// Not a tree node, but streamable under an identity of its own.
class TPlainObject : public Implements<TInterfacedObject, IKVFStreamable> {
  QB_CLASS(TPlainObject, TInterfacedObject)
 public:
  bool SaveToStream(IKVFStream*) override { return true; }
  bool LoadFromStream(IKVFStream*) override { return true; }
};

class TCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
  QB_CLASS(TCreator, TInterfacedObject)
 public:
  TCreator(const Guid& AIdent, std::function<Ref<IInterface>()> AMake) : FIdent(AIdent), FMake(std::move(AMake)) {}
  Guid InterfaceIdent() override { return FIdent; }
  Ref<IInterface> CreateInterface() override { return FMake(); }

 private:
  Guid FIdent;
  std::function<Ref<IInterface>()> FMake;
};

Ref<ITreeItem> SNode(const std::string& Name, const Guid& Ident = kNodeIdent) {
  return Ref<ITreeItem>(static_cast<ITreeItem*>(New<TStreamNode>(Name, Ident)));
}

// Builds "A(A1),X(X1)" from stream nodes; names starting with X get the identity nobody makes.
void BuildStreamTree(ITreeItemList* List, const std::string& Text, std::size_t& Pos) {
  while (Pos < Text.size() && Text[Pos] != ')') {
    std::string name;
    while (Pos < Text.size() && Text[Pos] != ',' && Text[Pos] != '(' && Text[Pos] != ')') name += Text[Pos++];
    Ref<ITreeItem> n = SNode(name, name[0] == 'X' ? kOrphanIdent : name[0] == 'P' ? kPlainIdent : kNodeIdent);
    List->Add(n.get());
    if (Pos < Text.size() && Text[Pos] == '(') {
      ++Pos;
      BuildStreamTree(n->CreateItems().get(), Text, Pos);
      ++Pos;
    }
    if (Pos < Text.size() && Text[Pos] == ',') ++Pos;
  }
}

Bytes Guid16(const Guid& G) {
  uint8_t b[16];
  G.ToBytes(b);
  return Bytes(b, b + 16);
}

// An unversioned sub-chunk around Payload.
Bytes SC(const Bytes& Payload) {
  Bytes r = B().I32(static_cast<int64_t>(Payload.size()) + 4);
  r.insert(r.end(), Payload.begin(), Payload.end());
  return r;
}
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes r;
  for (const Bytes& p : Parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
// A node entry of a stream node called Name, with Extra appended inside the node's record.
Bytes Entry(const std::string& Name, const Guid& Ident = kNodeIdent, const Bytes& Extra = {}) {
  return SC(SC(Cat({Guid16(Ident), B().I32(static_cast<int64_t>(Name.size())).Chars(Name), Extra})));
}
Bytes Bool(bool V) { return B().U8(V ? 1 : 0); }

enum class Source { Memory, ShortReads };

class TreeStream : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    Ref<IPluginInterfaceFactory> f = GetPluginInterfaceFactory();
    f->RegisterSingleton(IInterfaceIdent::IID, New<TCreator>(kNodeIdent, [] {
                           return Ref<IInterface>(static_cast<ITreeItem*>(New<TStreamNode>()));
                         })->AsIInterface(), HInstance());
    f->RegisterSingleton(IInterfaceIdent::IID, New<TCreator>(kPlainIdent, [] {
                           return Ref<IInterface>(New<TPlainObject>()->AsIInterface());
                         })->AsIInterface(), HInstance());
  }

  Bytes Save(ITreeItemList* List, bool* Result = nullptr) {
    TMemoryStream ms;
    {
      Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
      const bool r = SaveTreeItemList(List, kvf.get());
      if (Result) *Result = r;
    }
    return Contents(ms);
  }
  Bytes Save(const std::string& Shape, bool* Result = nullptr) {
    std::size_t pos = 0;
    BuildStreamTree(FTree->GetItems().get(), Shape, pos);
    Bytes b = Save(FTree->GetItems().get(), Result);
    FTree->GetItems()->Clear();
    return b;
  }

  // Loads Data into the test's tree (which holds "Z" beforehand); answers the stream position
  // afterwards.
  int64_t Load(const Bytes& Data) {
    TStream* s;
    if (GetParam() == Source::Memory) {
      auto* m = New<TMemoryStream>();
      Fill(*m, Data);
      s = m;
    } else {
      s = New<TShortReadStream>(Data);
    }
    Owned<TStream> owner(s);
    Owned<TKVFStream> kvf(New<TKVFStream>(s, ssSimpleStreamReadOnly));
    try {
      EXPECT_TRUE(LoadTreeItemList(FTree->GetItems().get(), kvf.get()));
    } catch (...) {
      FPositionAfterFailure = kvf->GetStreamPosition();
      throw;
    }
    return kvf->GetStreamPosition();
  }
  std::string Loaded() { return Shape(FTree->GetItems().get()); }

  UnitScope units{&InterfaceFactoryUnit};
  Ref<ITree> FTree{static_cast<ITree*>(New<TInterfacedTree>())};
  int64_t FPositionAfterFailure = -1;
};

INSTANTIATE_TEST_SUITE_P(Streams, TreeStream, ::testing::Values(Source::Memory, Source::ShortReads),
                         [](const auto& info) { return info.param == Source::Memory ? "Memory" : "ShortReads"; });

}  // namespace

TEST_P(TreeStream, EmptyListIsTwoSubChunksAroundACountOfZero) {
  const Bytes empty = Save("");
  EXPECT_EQ(empty, Bytes(B().Raw({0x0C, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0})));
  FTree->GetItems()->Add(Node("Z").get());
  EXPECT_EQ(Load(empty), 12);
  EXPECT_EQ(Loaded(), "Z");
}

TEST_P(TreeStream, GoldenBytesOfATreeAndTheirLoad) {
  bool ok = false;
  const Bytes got = Save("A(A1,A2(A2a)),B", &ok);
  EXPECT_TRUE(ok);
  const Bytes a2Level = SC(Cat({B().I32(1), Entry("A2a"), Bool(false)}));
  const Bytes aLevel = SC(Cat({B().I32(2), Entry("A1"), Bool(false), Entry("A2"), Bool(true), a2Level}));
  const Bytes want = SC(SC(Cat({B().I32(2), Entry("A"), Bool(true), aLevel, Entry("B"), Bool(false)})));
  EXPECT_EQ(got, want);

  FTree->GetItems()->Add(Node("Z").get());
  EXPECT_EQ(Load(want), static_cast<int64_t>(want.size()));
  EXPECT_EQ(Loaded(), "Z,A(A1,A2(A2a)),B") << "loaded nodes are appended";
}

TEST_P(TreeStream, ANewerWritersExtraDataIsPassedOver) {
  const Bytes extra = B().I32(0x5EED).Chars("more");
  auto withExtra = [&](Bytes sc) {  // appends extra inside a sub-chunk and fixes its length
    sc.insert(sc.end(), extra.begin(), extra.end());
    const int64_t len = static_cast<int64_t>(sc.size());
    for (int i = 0; i < 4; ++i) sc[static_cast<std::size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
    return sc;
  };
  const Bytes entry = withExtra(SC(withExtra(SC(Cat({Guid16(kNodeIdent), B().I32(2).Chars("A1")})))));
  const Bytes aLevel = withExtra(SC(Cat({B().I32(1), entry, Bool(false)})));
  const Bytes data =
      withExtra(SC(withExtra(SC(Cat({B().I32(2), Entry("A", kNodeIdent, extra), Bool(true), aLevel, Entry("B"),
                                     Bool(false)})))));
  EXPECT_EQ(Load(data), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Loaded(), "A(A1),B");
}

TEST_P(TreeStream, NodesNobodyCanMakeAgainAreDroppedWithTheirSubtrees) {
  const Bytes data = Save("A(A1),X(X1(X1a),C9),P(P1),C(C1)");
  FTree->GetItems()->Add(Node("Z").get());
  EXPECT_EQ(Load(data), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Loaded(), "Z,A(A1),C(C1)") << "an unknown identity and an object that is no node both go";
}

TEST_P(TreeStream, ANodeThatFailsToSaveMakesTheAnswerFalseButKeepsTheStreamInStep) {
  bool ok = true;
  const Bytes data = Save("A(refuses,A2),B", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Load(data), static_cast<int64_t>(data.size()));
  EXPECT_EQ(Loaded(), "A(refuses,A2),B");

  // A node that raises: the open sub-chunks are ended, so the lengths written so far agree.
  std::size_t pos = 0;
  BuildStreamTree(FTree->GetItems().get(), "A(B,throws)", pos);
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    EXPECT_THROW(SaveTreeItemList(FTree->GetItems().get(), kvf.get()), EWriteError);
    kvf->WriteInteger(0x7E57);
  }
  const Bytes b = Contents(ms);
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(static_cast<std::size_t>(b[0] | b[1] << 8), b.size() - 4) << "the record ends before what follows";
}

TEST_P(TreeStream, DamagedRecordsFailWithoutLeavingHalfAList) {
  const Bytes level = Cat({B().I32(2), Entry("A"), Bool(true), SC(Cat({B().I32(1), Entry("A1"), Bool(false)})),
                           Entry("B"), Bool(false)});
  const Bytes good = SC(SC(level));
  auto patched = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::size_t i = at;
    for (uint8_t x : bytes) b[i++] = x;
    return b;
  };
  const std::size_t entryA = 12;                   // record header, level header, count
  const std::size_t entryB = good.size() - 1 - Entry("B").size();
  struct Case {
    const char* what;
    Bytes data;
    bool recordReadable;  // the record's own header was sound, so the stream goes on after it
  };
  const Case cases[] = {
      {"truncated inside the last entry", Bytes(good.begin(), good.end() - 3), false},
      {"level longer than its record", patched(4, {0xFF, 0x00, 0x00, 0x00}), true},
      {"level shorter than its entries", patched(4, {0x10, 0x00, 0x00, 0x00}), true},
      {"count beyond the entries", patched(8, {0x05, 0x00, 0x00, 0x00}), true},
      {"huge count", patched(8, {0xFF, 0xFF, 0xFF, 0x7F}), true},
      {"entry length below its header", patched(entryB, {0x02, 0x00, 0x00, 0x00}), true},
      {"entry length past the level", patched(entryA, {0xFF, 0xFF, 0xFF, 0x7F}), true},
      {"children flag without children", Cat({SC(SC(Cat({B().I32(1), Entry("A"), Bool(true)})))}), true},
      {"record length zero", patched(0, {0x00, 0x00, 0x00, 0x00}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FTree->GetItems()->Clear();
    FTree->GetItems()->Add(Node("Z").get());
    FPositionAfterFailure = -1;
    EXPECT_ANY_THROW(Load(c.data));
    EXPECT_EQ(Loaded(), "Z");
    if (c.recordReadable) {
      EXPECT_EQ(FPositionAfterFailure, static_cast<int64_t>(c.data[0] | c.data[1] << 8));
    }
  }
}

// Replays the tree reader's fuzz seeds and a fixed set of damaged variants of a saved tree, so
// every test run checks that damaged records load cleanly or not at all.
TEST(TreeStreamFuzzInputs, DamagedVariantsOfASavedTreeLoadCleanlyOrNotAtAll) {
  UnitScope units{&InterfaceFactoryUnit};
  fuzz::RegisterTreeReaderNodes();
  const auto inputs = test::FuzzInputs("tree_reader");
  ASSERT_FALSE(inputs.empty());
  test::ReplayDamaged(inputs, {.Seed = 11, .Rounds = 400, .MaxEdits = 3}, fuzz::RunTreeReader);
}

namespace {

// A record of Depth nested levels of one node each (the innermost without children), written
// through the chunked stream so the lengths come out right; Cut bytes are dropped at the end.
Bytes DeepRecord(int Depth, std::size_t Cut = 0) {
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    const Bytes entry = Entry("n");
    kvf->BeginSubChunk(0);
    for (int i = 0; i < Depth; ++i) {
      kvf->BeginSubChunk(0);
      kvf->WriteInteger(1);
      kvf->WriteData(entry.data(), static_cast<int32_t>(entry.size()));
      kvf->WriteBool(i + 1 < Depth);
    }
    for (int i = 0; i <= Depth; ++i) kvf->EndSubChunk();
  }
  Bytes b = Contents(ms);
  b.resize(b.size() - Cut);
  return b;
}

}  // namespace

// Nesting is read without recursion: a hundred thousand levels load completely, and the same
// record cut short fails with the read error, leaving the list as it was.
TEST_P(TreeStream, AHundredThousandNestedLevelsLoadCompletelyOrNotAtAll) {
  constexpr int kDepth = 100'000;
  const Bytes data = DeepRecord(kDepth);
  FTree->GetItems()->Add(Node("Z").get());
  EXPECT_EQ(Load(data), static_cast<int64_t>(data.size()));
  int depth = 0;
  Ref<ITreeItemList> list = FTree->GetItems();
  ASSERT_EQ(list->Count(), 2);
  Ref<ITreeItem> node = list->GetItem(1);
  while (node) {
    ++depth;
    list = node->GetItems();
    node = list && list->Count() == 1 ? list->GetItem(0) : nullptr;
  }
  EXPECT_EQ(depth, kDepth);
  list = nullptr;

  FTree->GetItems()->Clear();
  FTree->GetItems()->Add(Node("Z").get());
  EXPECT_ANY_THROW(Load(DeepRecord(kDepth, 3)));
  EXPECT_EQ(Loaded(), "Z");

  // Saving walks the levels without recursion too, and gives the same bytes back.
  FTree->GetItems()->Delete(0);
  Load(data);
  EXPECT_EQ(Save(FTree->GetItems().get()), data);
}

}  // namespace test_tree_stream
