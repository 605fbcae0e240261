#include <gtest/gtest.h>

#include <random>
#include <span>

#include "StreamTestUtil.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"
#include "streams/services/FileFailureReason.h"

// Generated from tests/data by qb_add_resources.
void qb_resources_qb_streams_tests_RCDATA();

namespace test_streams {

using namespace qb;
using namespace qb::test;

namespace {

Bytes Digits() { return B().Chars("0123456789"); }

// A window in object mode, owned by the test.
Owned<TPartialStream> Window(TStream* viewed, int64_t from, int64_t length, bool force) {
  TPartialStream* w = New<TPartialStream>(viewed, from, length, force);
  w->ActAsObject();
  return Owned<TPartialStream>(w);
}

std::string Read(TStream& s, int32_t n) {
  std::string r(static_cast<std::size_t>(n), '\0');
  r.resize(static_cast<std::size_t>(s.Read(r.data(), n)));
  return r;
}

}  // namespace

// ---- partial streams

TEST(PartialStream, WindowIsCutToTheViewedStream) {
  struct Case {
    int64_t from, length;
    bool force;
    int64_t start, size;
  };
  const Case cases[] = {
      {2, 5, false, 2, 5},  {8, 5, false, 8, 2},   {12, 5, false, 12, 0},
      {12, 5, true, 10, 0}, {3, -4, false, 3, 0},  {0, 10, true, 0, 10},
  };
  TMemoryStream viewed;
  Fill(viewed, Digits());
  for (const Case& c : cases) {
    auto w = Window(&viewed, c.from, c.length, c.force);
    EXPECT_EQ(w->StartPosition(), c.start) << c.from << "," << c.length;
    EXPECT_EQ(w->GetSize(), c.size) << c.from << "," << c.length;
    w->SetStreamLength(100);
    EXPECT_EQ(w->GetSize(), std::max<int64_t>(10 - c.start, 0));
  }
}

TEST(PartialStream, ReadsStayInsideTheWindowAndLeaveTheViewedPosition) {
  TMemoryStream viewed;
  Fill(viewed, Digits());
  viewed.SetPosition(7);
  auto w = Window(&viewed, 2, 5, false);
  EXPECT_EQ(Read(*w, 3), "234");
  EXPECT_EQ(Read(*w, 9), "56");
  EXPECT_EQ(Read(*w, 1), "");  // at the end
  w->Seek(3, soEnd);
  EXPECT_EQ(Read(*w, 1), "");  // beyond the end
  w->Seek(-1, soBeginning);
  EXPECT_EQ(Read(*w, 4), "");  // before the window: nothing of the bytes before it
  EXPECT_EQ(w->Seek(-2, soEnd), 3);
  EXPECT_EQ(Read(*w, 4), "56");
  EXPECT_EQ(viewed.GetPosition(), 7);

  // Two windows and the viewed stream keep their own positions.
  auto v = Window(&viewed, 5, 5, false);
  w->SetPosition(0);
  EXPECT_EQ(Read(*w, 1), "2");
  EXPECT_EQ(Read(*v, 1), "5");
  EXPECT_EQ(Read(viewed, 1), "7");
  EXPECT_EQ(Read(*w, 1), "3");
  EXPECT_EQ(Read(*v, 1), "6");
}

TEST(PartialStream, GrowingWindowAppendsFixedWindowRefusesBeyondItsEnd) {
  TMemoryStream viewed;
  Fill(viewed, Digits());
  auto fixed = Window(&viewed, 6, 3, false);
  fixed->Seek(1, soBeginning);
  EXPECT_EQ(fixed->Write("abcd", 4), 2);
  EXPECT_EQ(fixed->Write("x", 1), 0);
  fixed->Seek(-1, soBeginning);
  EXPECT_EQ(fixed->Write("x", 1), 0);
  EXPECT_EQ(Contents(viewed), Bytes(B().Chars("012345" "6ab" "9")));

  auto grow = Window(&viewed, 8, 2, false);
  grow->SetAllowGrow(true);
  grow->Seek(0, soEnd);
  EXPECT_EQ(grow->Write("XYZ", 3), 3);
  EXPECT_EQ(grow->GetSize(), 5);
  EXPECT_EQ(Contents(viewed), Bytes(B().Chars("0123456ab9XYZ")));
  EXPECT_EQ(viewed.GetPosition(), 0);
}

TEST(PartialStream, ShortReadsOfTheViewedStreamAdvanceOnlyByWhatWasRead) {
  TShortReadStream viewed(Digits());
  auto w = Window(&viewed, 1, 8, false);
  std::string got(8, '\0');
  w->ReadBuffer(got.data(), 8);
  EXPECT_EQ(got, "12345678");
  EXPECT_EQ(w->GetPosition(), 8);
}

// ---- counted streams

TEST(StreamImp, FreeingAnObjectStillReferencedIsRefused) {
  TMemoryStream viewed;
  TPartialStream* w = New<TPartialStream>(&viewed, 0, 0, false);
  EXPECT_EQ(w->RefCount(), 0);  // interface mode after construction
  w->ActAsObject();
  Ref<IStream> held(static_cast<IStream*>(w));
  try {
    w->Free();
    FAIL() << "freed while referenced";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Interface wird noch referenziert! 2 TPartialStream");
  }
  held = nullptr;
  w->Free();

  // Back to interface mode: the last release frees.
  TPartialStream* v = New<TPartialStream>(&viewed, 0, 0, false);
  v->ActAsObject();
  Ref<IStream> last = v->ActAsInterface();
  EXPECT_EQ(v->RefCount(), 1);
  EXPECT_EQ(Query<ITStreamAccess>(last)->GetTStream(), v);
}

TEST(StreamImp, CopyFromCountZeroCopiesTheWholeSourceFromItsBeginning) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Ref<IMemoryStream> src = CreateInterfaceOf<IMemoryStream>();
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  src->WriteBuffer(big.data(), static_cast<int32_t>(big.size()));  // position at the end
  Ref<IMemoryStream> dst = CreateInterfaceOf<IMemoryStream>();
  EXPECT_EQ(dst->CopyFrom(src.get(), 0), 100000);
  ASSERT_EQ(dst->GetSize(), 100000);
  EXPECT_EQ(std::string(static_cast<const char*>(dst->GetMemory()), 100000), big);

  src->SetPosition(99990);
  EXPECT_THROW(dst->CopyFrom(src.get(), 11), EReadError);  // a short source fails

  // The same through the object wrapper around a plain stream.
  TMemoryStream plain;
  Ref<IStream> wrapper(New<TTStreamWrapper>(&plain, false));
  src->SetPosition(5);
  EXPECT_EQ(wrapper->CopyFrom(src.get(), 3), 3);
  EXPECT_EQ(Contents(plain), Bytes(B().Raw({35, 42, 49})));
}

TEST(StreamImp, WrappersForwardBothWays) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  TIStreamWrapper asObject{Ref<IStream>(mem)};
  asObject.WriteBuffer("abcdef", 6);
  EXPECT_EQ(asObject.Seek(-2, soCurrent), 4);
  asObject.SetSize(5);
  EXPECT_EQ(mem->GetSize(), 5);
  EXPECT_EQ(mem->GetPosition(), 4);

  auto* owned = New<TMemoryStream>();
  {
    Ref<IStream> asInterface(New<TTStreamWrapper>(owned, true));
    asInterface->WriteBuffer("xy", 2);
    asInterface->SetPosition(0);
    char c[2];
    asInterface->ReadBuffer(c, 2);
    EXPECT_EQ(std::string(c, 2), "xy");
  }  // frees the owned stream (the leak checker watches)

  auto* viewed = New<TMemoryStream>();
  Fill(*viewed, Digits());
  TOwningPartialStream* owning = New<TOwningPartialStream>(viewed, 4, 2, false);
  Ref<IStream> window(static_cast<IStream*>(owning));
  char c[2];
  window->ReadBuffer(c, 2);
  EXPECT_EQ(std::string(c, 2), "45");
}  // the last release frees the window and the stream it views

// ---- resources

TEST(ResourceStream, EmbeddedFileIsFoundByUpperCasedNameAndIsReadOnly) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  qb_resources_qb_streams_tests_RCDATA();
  Ref<IResourceStream> res = CreateInterfaceOf<IResourceStream>();
  EXPECT_FALSE(res->OpenResource(HInstance(), "no_such_resource", "RCDATA"));
  ASSERT_TRUE(res->OpenResource(HInstance(), "Tiny_Resource", "rcdata"));
  ASSERT_EQ(res->GetSize(), 13);
  std::string got(13, '\0');
  res->ReadBuffer(got.data(), 13);
  EXPECT_EQ(got, std::string("Quillborne\0\xff\n", 13));
  try {
    res->WriteBuffer("x", 1);
    FAIL() << "wrote into a resource";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Can't write to a read-only resource stream");
  }
  EXPECT_THROW(res->SetSize(0), EStreamError);
  EXPECT_TRUE(res->OpenResource(0, "TINY_RESOURCE", platform::RT_RCDATA));  // 0: any module
  EXPECT_FALSE(res->OpenResource(0x10000000, "TINY_RESOURCE", "RCDATA"));

  // A numeric identifier names the resource by its decimal text.
  static const unsigned char twelve[] = {1, 2};
  platform::ResourceStore::Instance().Add(HInstance(), "RCDATA", "12", twelve, 2);
  EXPECT_TRUE(res->OpenResource(HInstance(), 12, "RCDATA"));
  EXPECT_EQ(res->GetSize(), 2);
  platform::ResourceStore::Instance().Clear(0);
}

// ---- file stream

TEST(FileStream, BehavesAsAMemoryStreamUnderAnyMixOfOperations) {
  const qb::test::TempDir temp;
  // The buffered file stream must give exactly what a memory stream gives for the same
  // sequence of writes, seeks (also back into written data and past the end), reads and size
  // changes, including blocks larger than its buffer.
  const std::string path = temp / "filestream_mix.bin";
  std::mt19937 rng(20261212);
  TMemoryStream mem;
  {
    TFileStream file(path, fmCreate);
    std::vector<uint8_t> buf(200000), a(200000), b(200000);
    for (int step = 0; step < 3000; ++step) {
      const int op = static_cast<int>(rng() % 10);
      const int32_t n = (rng() % 8 == 0) ? static_cast<int32_t>(rng() % 150000) : static_cast<int32_t>(rng() % 40);
      if (op < 4) {
        for (int32_t i = 0; i < n; ++i) buf[static_cast<std::size_t>(i)] = static_cast<uint8_t>(rng());
        ASSERT_EQ(file.Write(buf.data(), n), mem.Write(buf.data(), n));
      } else if (op < 7) {
        const int32_t ra = file.Read(a.data(), n);
        const int32_t rb = mem.Read(b.data(), n);
        ASSERT_EQ(ra, rb) << "step " << step;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "step " << step;
      } else if (op < 9) {
        const int64_t size = mem.GetSize();
        const int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 100));
        ASSERT_EQ(file.Seek(to, soBeginning), mem.Seek(to, soBeginning));
      } else if (rng() % 4 == 0) {
        const int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(mem.GetSize() + 1));
        file.SetSize(to);
        mem.SetSize(to);
        file.SetPosition(mem.GetPosition());
      }
      ASSERT_EQ(file.GetSize(), mem.GetSize()) << "step " << step;
      ASSERT_EQ(file.GetPosition(), mem.GetPosition()) << "step " << step;
    }
    file.Flush();
  }
  TFileStream back(path, fmOpenRead);
  TMemoryStream onDisk;
  onDisk.LoadFromStream(&back);
  EXPECT_EQ(Contents(onDisk), Contents(mem));
}

namespace {
// A memory stream of a derived class: it shows no buffer window, so every access goes through
// Read, Write and Seek. The reference for the streams that do.
class TUnwindowedMemoryStream : public TMemoryStream {
  QB_CLASS(TUnwindowedMemoryStream, TMemoryStream)
};
}  // namespace

TEST(FileStream, TheBufferWindowGivesWhatTheCallsGiveUnderAnyMixOfOperations) {
  // ReadBuffer, WriteBuffer, PatchBuffer and the position copy inside a stream's buffer
  // without a call; memory and file streams must still give exactly what a stream without
  // that window gives, for the same sequence of operations through the buffered helpers.
  const std::string path = ::testing::TempDir() + "filestream_window.bin";
  std::mt19937 rng(1212);
  TUnwindowedMemoryStream ref;
  TMemoryStream mem;
  {
    TFileStream file(path, fmCreate);
    TStream* streams[] = {&ref, &mem, &file};
    std::vector<uint8_t> in(150000), out[3];
    for (auto& o : out) o.resize(150000);
    for (int step = 0; step < 4000; ++step) {
      const int op = static_cast<int>(rng() % 12);
      const int32_t n = (rng() % 10 == 0) ? static_cast<int32_t>(rng() % 100000) : static_cast<int32_t>(1 + rng() % 24);
      bool failed[3] = {false, false, false};
      if (op < 5) {
        for (int32_t i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = static_cast<uint8_t>(rng());
        for (int k = 0; k < 3; ++k) streams[k]->WriteBuffer(in.data(), n);
      } else if (op < 8) {
        for (int k = 0; k < 3; ++k) {
          try {
            streams[k]->ReadBuffer(out[k].data(), n);
          } catch (const EReadError&) {
            failed[k] = true;
          }
        }
        ASSERT_EQ(failed[1], failed[0]) << "step " << step;
        ASSERT_EQ(failed[2], failed[0]) << "step " << step;
        if (!failed[0]) {
          ASSERT_TRUE(std::equal(out[1].begin(), out[1].begin() + n, out[0].begin())) << "step " << step;
          ASSERT_TRUE(std::equal(out[2].begin(), out[2].begin() + n, out[0].begin())) << "step " << step;
        }
      } else if (op < 10) {
        const int64_t size = ref.GetSize();
        const int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 50));
        for (TStream* s : streams) s->SetPosition(to);
      } else if (op < 11) {
        // A patch of a few bytes at or before the position, as a header's length is patched.
        const int64_t pos = ref.GetPosition();
        const int32_t k = static_cast<int32_t>(1 + rng() % 12);
        if (pos >= k) {
          const int64_t at = static_cast<int64_t>(rng() % static_cast<uint32_t>(pos - k + 1));
          for (int32_t i = 0; i < k; ++i) in[static_cast<std::size_t>(i)] = static_cast<uint8_t>(rng());
          for (TStream* s : streams) s->PatchBuffer(at, in.data(), k);
        }
      } else if (rng() % 3 == 0) {
        const int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(ref.GetSize() + 1));
        for (TStream* s : streams) s->SetSize(to);
        file.SetPosition(ref.GetPosition());  // a file keeps its position past a cut, memory does not
      } else {
        file.Flush();
      }
      for (TStream* s : {static_cast<TStream*>(&mem), static_cast<TStream*>(&file)}) {
        ASSERT_EQ(s->GetSize(), ref.GetSize()) << "step " << step << " op " << op << " " << s->ClassName();
        ASSERT_EQ(s->GetPosition(), ref.GetPosition()) << "step " << step << " op " << op << " " << s->ClassName();
      }
    }
    EXPECT_EQ(Contents(mem), Contents(ref));
  }
  TFileStream back(path, fmOpenRead);
  TMemoryStream onDisk;
  onDisk.LoadFromStream(&back);
  EXPECT_EQ(Contents(onDisk), Contents(ref));
}

TEST(FileStream, OpenFailuresNameTheFileAndReadOnlyFilesRefuseWrites) {
  const qb::test::TempDir temp;
  const std::string missing = temp / "no/such/dir/file.bin";
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + missing + "\""), std::string::npos);
  }
  EXPECT_THROW(TFileStream(missing, fmCreate), EFCreateError);

  const std::string path = temp / "filestream_ro.bin";
  { TFileStream f(path, fmCreate); f.WriteBuffer("abc", 3); }
  TFileStream ro(path, fmOpenRead);
  EXPECT_EQ(ro.GetSize(), 3);
  EXPECT_THROW(ro.WriteBuffer("x", 1), EWriteError);
}

// A file stream opens only a regular file: a FIFO (whose open waits for a writer), a device
// (/dev/zero never ends), a socket or a folder is refused at once, for reading and for writing,
// with the reason a user reads; a FIFO in the way of a new file stays a FIFO.
TEST(FileStream, OnlyARegularFileOpensAndNothingElseBlocks) {
  qb::test::TBlockingWatchdog watchdog;
  const qb::test::TempDir temp;
  const qb::test::TSpecialFilesFolder special(temp.Path());
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  const struct {
    const char* Name;
    std::string Why;  // WhyNotARegularFile, and the end of the open's message
  } cases[] = {
      {"pipe.jpg", notRegular},
      {"zero.jpg", notRegular},
      {"sock.jpg", notRegular},
      {"dir.jpg", "Das ist ein Ordner."},
      {"loop.jpg", "Das ist ein Ordner."},
      {"broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist."},
      {"missing.jpg", "Die Datei oder ihr Ordner ist nicht vorhanden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = temp / c.Name;
    EXPECT_EQ(WhyNotARegularFile(name), c.Why);
    for (const uint16_t mode : {uint16_t(fmOpenRead | fmShareDenyWrite), uint16_t(fmOpenReadWrite)}) {
      try {
        TFileStream f(name, mode);
        ADD_FAILURE() << "opened with mode " << mode;
      } catch (const EFOpenError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(name), std::string::npos) << text;
        if (c.Why == notRegular) {
          EXPECT_NE(text.find(notRegular), std::string::npos) << text;
        }
      }
    }
  }
  for (const char* name : {"pipe.jpg", "zero.jpg", "sock.jpg", "dir.jpg"})
    EXPECT_THROW(TFileStream(temp / name, fmCreate), EFCreateError) << name;
  EXPECT_EQ(WhyNotARegularFile(temp / "pipe.jpg"), notRegular);
  // A regular file beside them opens as before.
  qb::test::WriteJpegHead(temp / "a.jpg");
  EXPECT_EQ(WhyNotARegularFile(temp / "a.jpg"), "");
  TFileStream a(temp / "a.jpg", fmOpenRead);
  EXPECT_EQ(a.GetSize(), 14);
}

}  // namespace test_streams
