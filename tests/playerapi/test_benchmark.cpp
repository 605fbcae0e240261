/*
 * Checks how measured durations become estimates for sizes not measured, and how the sizes
 * themselves are worked out. Most tests give a TBenchmark sizes with durations under a name and
 * then ask about another size. Each name has its own list sorted by size, and the answer lies on a
 * straight line through the list's values. Other tests build value objects directly, since files,
 * pictures and trees are each reduced to one 64-bit number.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/TempFolders.h"
#include "core/CountedObjects.h"
#include "playerapi/Benchmark.h"
#include "streams/tree/Tree.h"

using namespace qb;

namespace {

// The duration may stay 0 when the value only asks a question, because lookups go by size alone.
Owned<TBenchmarkValue> Val(int64_t Size, int64_t Duration = 0) {
  Owned<TBenchmarkValue> v(New<TIntegerBenchmarkValue>(Size));
  v->SetDuration(Duration);
  return v;
}

// The default -99 cannot be mistaken for an estimate, because a line that falls below zero answers
// 0.
int64_t Estimate(TBenchmark& b, const std::string& Name, int64_t Size) {
  return b.GetDuration(Name, Val(Size), -99);
}

}  // namespace

TEST(BenchmarkTest, InterpolatesAndExtrapolatesAlongTheLine) {
  TBenchmark b;
  // The larger size goes in first, so the result must not depend on call order. The line rises 1
  // ms per 100: 5000 gives 10 + 4000 / 100 = 50, and 500 gives 10 - 500 / 100 = 5.
  b.AddBenchmarkValue("CPU", Val(3000, 30));
  b.AddBenchmarkValue("CPU", Val(1000, 10));
  struct Case {
    int64_t size, expected;
  } cases[] = {{2000, 20}, {5000, 50}, {500, 5}, {3000, 30}, {1000, 10}, {1500, 15}};
  for (const Case& c : cases) EXPECT_EQ(Estimate(b, "CPU", c.size), c.expected) << c.size;
}

TEST(BenchmarkTest, LineBelowZeroGivesZeroAndOneValueAnswersOnlyItsSize) {
  TBenchmark b;
  b.AddBenchmarkValue("load", Val(1000, 100));
  EXPECT_EQ(Estimate(b, "load", 1000), 100);
  // One point has no slope, so even the next size down gets the default.
  EXPECT_EQ(Estimate(b, "load", 999), -99);
  EXPECT_EQ(Estimate(b, "load", 2000), -99);
  b.AddBenchmarkValue("load", Val(2000, 1100));  // 1 ms per byte above 1000 ... falls to 0 below 900
  EXPECT_EQ(Estimate(b, "load", 950), 50);
  // The line itself would give 100 - 900 = -800 here.
  EXPECT_EQ(Estimate(b, "load", 100), 0);
  EXPECT_EQ(Estimate(b, "load", -5000000), 0);
}

TEST(BenchmarkTest, NamesIgnoreCaseAndUnknownNamesAnswerTheDefault) {
  TBenchmark b;
  b.AddBenchmarkValue("CPU", Val(1000, 10));
  b.AddBenchmarkValue("cpu", Val(3000, 30));
  ASSERT_NE(b.FindBenchmark("Cpu"), nullptr);
  EXPECT_EQ(b.FindBenchmark("cpu")->Count(), 2);
  EXPECT_EQ(b.FindBenchmark("cpu")->Name(), "CPU");
  EXPECT_EQ(Estimate(b, "cpu", 2000), 20);
  EXPECT_EQ(Estimate(b, "GPU", 2000), -99);
  EXPECT_EQ(b.GetDuration("CPU", Owned<TBenchmarkValue>(), 7), 7);
}

TEST(BenchmarkTest, AnEqualValueReplacesTheDuration) {
  TBenchmark b;
  b.AddBenchmarkValue("X", Val(1000, 10));
  b.AddBenchmarkValue("X", Val(1000, 25));
  TBenchmarkValueList* l = b.FindBenchmark("X");
  ASSERT_EQ(l->Count(), 1);
  EXPECT_EQ(l->GetItem(0)->Duration(), 25);
  EXPECT_TRUE(l->ValueExists(*Val(1000)));
  EXPECT_FALSE(l->ValueExists(*Val(1001)));
  // Values stay sorted whatever the order they come in.
  for (int64_t s : {5000, 200, 3000, 100}) b.AddBenchmarkValue("X", Val(s, s / 10));
  ASSERT_EQ(l->Count(), 5);
  for (int32_t i = 1; i < l->Count(); ++i)
    EXPECT_LT(l->GetItem(i - 1)->CreateSingleValue(), l->GetItem(i)->CreateSingleValue());
  b.ClearBenchmarkValues();
  // Clearing removes the names too, so the lookup gives null and not an empty list.
  EXPECT_EQ(b.FindBenchmark("X"), nullptr);
}

TEST(BenchmarkTest, SizesAndDurationsAre64Bit) {
  TBenchmark b;
  b.AddBenchmarkValue("File", Val(1000000, 10));
  b.AddBenchmarkValue("File", Val(2000000, 1010));
  // The slope is 1 ms per 1000 bytes: 10 + 99000000 / 1000 = 99010. Multiplying by the 1000 ms
  // difference first would already exceed 32 bits.
  EXPECT_EQ(Estimate(b, "File", 100000000), 99010);
  // A 3 GB file stays a positive value and sorts above a 2 GB one.
  TFileSizeBenchmarkValue big(int64_t{3} * 1024 * 1024 * 1024);
  EXPECT_GT(big.CreateSingleValue(), 0);
  EXPECT_GT(big.Compare(big, TFileSizeBenchmarkValue(int64_t{2} * 1024 * 1024 * 1024)), 0);
  EXPECT_EQ(TPicSizeBenchmarkValue(100000, 100000).CreateSingleValue(), int64_t{10000000000});
}

TEST(BenchmarkTest, EstimateKeepsTheValueClass) {
  TBenchmark b;
  Owned<TBenchmarkValue> a(New<TPicSizeBenchmarkValue>(10, 10));
  a->SetDuration(1);
  b.AddBenchmarkValue("Pic", std::move(a));
  Owned<TBenchmarkValue> c(New<TPicSizeBenchmarkValue>(20, 20));
  c->SetDuration(4);
  b.AddBenchmarkValue("Pic", std::move(c));
  // Areas 100 and 400 took 1 and 4 ms, so 30 x 10 = 300 falls on 3 ms.
  Owned<TBenchmarkValue> e = b.GetBenchmarkValue("Pic", TPicSizeBenchmarkValue(30, 10));
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->ClassName().c_str(), "TPicSizeBenchmarkValue");
  EXPECT_EQ(e->CreateSingleValue(), 300);
  EXPECT_EQ(e->Duration(), 3);
}

TEST(BenchmarkTest, FileSizeValues) {
  const qb::test::TempDir temp;
  const std::string dir = temp.Path().string();
  const std::string f1 = dir + "/qb_bench_a.bin", f2 = dir + "/qb_bench_b.bin";
  // The temporary stream closes at the end of its statement, so the bytes are written before a
  // size is read.
  std::ofstream(f1, std::ios::binary) << std::string(1234, 'x');
  std::ofstream(f2, std::ios::binary) << std::string(66, 'y');
  EXPECT_EQ(TFileSizeBenchmarkValue(f1).CreateSingleValue(), 1234);
  EXPECT_EQ(TFileSizeBenchmarkValue(dir + "/qb_bench_missing.bin").CreateSingleValue(), -1);
  // A missing file is not skipped but adds its -1, which makes 1299.
  EXPECT_EQ(TFilesSizeBenchmarkValue(std::vector<std::string>{f1, dir + "/qb_bench_missing.bin", f2}).CreateSingleValue(),
            1234 - 1 + 66);
}

TEST(BenchmarkTest, BitmapFXApplyValue) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  for (int i = 0; i < 3; ++i) tree->GetItems()->Add(New<TCustomTreeItem>());
  ITree* trees[] = {tree.get()};
  // s = round(sqrt(160000) / 20 + 1) = 21; 21 x 3 / 2 = 31.5, rounded to even: 32.
  EXPECT_EQ(TBitmapFXApplyBenchmarkValue(400, 400, trees).CreateSingleValue(), 32);
  Ref<IInterfaceList<>> list = NewPlainInterfaceList();
  list->Add(tree.get());
  list->Add(tree.get());
  // The same tree counts once per entry: 21 x 6 / 2 = 63.
  EXPECT_EQ(TBitmapFXApplyBenchmarkValue(400, 400, list.get()).CreateSingleValue(), 63);
  EXPECT_EQ(TBitmapFXApplyBenchmarkValue(400, 400, std::span<ITree* const>()).CreateSingleValue(), 0);
  // A size whose root cannot be taken counts s = 1.
  EXPECT_EQ(TBitmapFXApplyBenchmarkValue(-400, 400, trees).CreateSingleValue(), 2);
}

TEST(BenchmarkTest, SaveToFileWritesNamesAndValues) {
  TBenchmark b;
  b.AddBenchmarkValue("cpu", Val(1000000, 1));
  b.AddBenchmarkValue("Load", Val(7, 2));
  b.AddBenchmarkValue("Load", Val(5, 3));
  const qb::test::TempDir temp;
  const std::string f = temp / "qb_bench_save.txt";
  ASSERT_TRUE(b.SaveToFile(f));
  std::stringstream ss;
  ss << std::ifstream(f).rdbuf();
  // Names come out in upper case and values by size, so 5 precedes 7 although it was added later.
  EXPECT_EQ(ss.str(), "--> CPU\n1000000: 1 ms\n--> LOAD\n5: 3 ms\n7: 2 ms\n");
  EXPECT_FALSE(b.SaveToFile(temp / "qb_no_such_dir/x.txt"));
}
