// The document reader under memory limits: a damaged list length or count reserves no more than
// the bytes left can hold, and an allocation that fails anywhere in a load makes the load fail
// and say so; nothing leaves the loader.
#include <gtest/gtest.h>

#include <cstring>

#include "DocumentTestUtil.h"
#include "common/FailingAllocations.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "streams/chunked/Streams.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/LoadReport.h"

QB_DEFINE_FAILING_GLOBAL_NEW

namespace qb::test_document_memory_limits {
namespace {

using namespace qb::test;

class DocumentMemoryLimits : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  DocumentClasses classes;

  static std::vector<uint8_t> Save(TSlideShow& Show) {
    TMemoryStream mem;
    EXPECT_TRUE(Show.SaveToStream(mem));
    std::vector<uint8_t> b(static_cast<std::size_t>(mem.GetSize()));
    mem.SetPosition(0);
    mem.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
    return b;
  }
  // Loads from memory (the saver's package path), with an error counter listening.
  static TSlideShowLoadResult Load(TSlideShow& Show, const std::vector<uint8_t>& Bytes, IErrorCounter* Errors) {
    TMemoryStream mem;
    mem.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    mem.SetPosition(0);
    TLoadReportScope report(Errors);
    return Show.LoadFromStream(mem);
  }
  // Where the first top-level chunk of Type starts (-1: none).
  static int64_t TopChunk(const std::vector<uint8_t>& B, uint32_t Type) {
    for (std::size_t pos = 32; pos + 12 <= B.size();) {
      uint32_t type;
      int32_t length;
      std::memcpy(&type, &B[pos + 4], 4);
      std::memcpy(&length, &B[pos + 8], 4);
      if (type == Type) return static_cast<int64_t>(pos);
      if (length < 12) break;
      pos += static_cast<std::size_t>(length);
    }
    return -1;
  }
};

// A show of one object whose top-level list chunk says it is 0xB000000C bytes long (negative)
// or whose list announces 2^31 - 1 objects: the load fails or reads what is there, and no
// allocation of the load is larger than 64 KB (the length reached the reader before its test and
// let it reserve room for 111,848,114 objects, 895 MB, which the memory limit of a saver turned
// into std::bad_alloc and an abort).
TEST_F(DocumentMemoryLimits, DamagedListLengthsAndCountsReserveOnlyWhatTheBytesHold) {
  TSlideShow show;
  show.Objects()->Add(Make<TTestObject>(1000));
  const std::vector<uint8_t> good = Save(show);
  const int64_t list = TopChunk(good, KFD_CHUNK_LIST);
  ASSERT_GE(list, 0);
  struct Case {
    const char* Name;
    std::size_t At;
    uint32_t Value;
    bool Loads;
  };
  const Case cases[] = {
      {"negative list length", static_cast<std::size_t>(list) + 8, 0xB000000Cu, false},
      {"list length below its count", static_cast<std::size_t>(list) + 8, 14u, false},
      {"list length beyond the stream", static_cast<std::size_t>(list) + 8, 0x7FFFFFF0u, false},
      {"count of 2^31 - 1", static_cast<std::size_t>(list) + 12, 0x7FFFFFFFu, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[c.At], &c.Value, 4);
    Ref<IErrorCounter> errors(New<TErrorCounterImp>());
    TSlideShow back;
    TSlideShowLoadResult result = 0;
    int64_t failures = 0;
    std::size_t largest = 0;
    {
      TFailingAllocations limit(64 * 1024);
      result = Load(back, bytes, errors.get());
      failures = limit.Failures();
      largest = limit.Largest();
    }
    EXPECT_EQ((result & LoadResult(sslrOk)) != 0, c.Loads) << c.Name;
    EXPECT_EQ(back.Objects()->Count(), c.Loads ? 1 : 0) << c.Name;
    EXPECT_EQ(failures, 0) << c.Name << ": largest allocation " << largest;
  }
}

// Every allocation of a load of a small tree fails in turn (as a memory limit would strike it):
// each load answers, none throws; a load that answers success read the whole tree, and the
// loads whose failure the reader met themselves name the missing memory as a critical error.
TEST_F(DocumentMemoryLimits, AnAllocationFailingAnywhereFailsTheLoad) {
  TSlideShow show;
  auto* chapter = New<TTestChapter>();
  chapter->FName = "Kapitel";
  show.Objects()->Add(chapter);
  for (int i = 0; i < 3; ++i) chapter->CreateCollection()->Add(Make<TTestObject>(500 + i));
  show.Objects()->Add(Make<TTestObject>(700));
  const std::vector<uint8_t> bytes = Save(show);
  int64_t allocations = 0;
  {
    TSlideShow whole;
    TFailingAllocations count(SIZE_MAX);
    ASSERT_EQ(Load(whole, bytes, nullptr), LoadResult(sslrOk));
    allocations = count.Count();
  }
  ASSERT_GT(allocations, 10);
  int64_t reported = 0;
  for (int64_t k = 0; k < allocations; ++k) {
    Ref<IErrorCounter> errors(New<TErrorCounterImp>());
    TSlideShow back;
    TSlideShowLoadResult result = 0;
    {
      TFailingAllocations limit(SIZE_MAX, k);
      EXPECT_NO_THROW(result = Load(back, bytes, errors.get())) << "allocation " << k;
    }
    if (result & LoadResult(sslrOk)) {
      EXPECT_EQ(back.GetObjectCount(), 5) << "allocation " << k << " failed, and the load said it was complete";
    }
    for (int32_t i = 0; i < errors->ErrorCount(etCriticalError); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      if (errors->GetError(i, etCriticalError, text, code, data) && code == LoadErrAborted) ++reported;
    }
  }
  EXPECT_GT(reported, 0);
}

}  // namespace
}  // namespace qb::test_document_memory_limits
