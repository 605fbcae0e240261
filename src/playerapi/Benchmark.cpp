/*
 * Reduces a piece of work to one integer size and predicts its duration from earlier measurements.
 * A measurement enters through AddBenchmarkValue and lands in the list of its name, where AddValue
 * keeps the sizes strictly ascending. GetDuration takes the opposite path, through
 * GetBenchmarkValue and Estimate to Calculate, and answers the caller's default when the list
 * gives no estimate. The named lists are shared between threads, so the TBenchmark methods lock
 * before they touch them.
 */
#include "playerapi/Benchmark.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/StringLists.h"
#include "platform/FilePaths.h"
#include "streams/files/FileSystemTools.h"
#include "streams/pictures/Bitmap32Helpers.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

namespace {

int32_t ThreeWay(int64_t A, int64_t B) noexcept { return A < B ? -1 : (A > B ? 1 : 0); }

// The effects of a tree: every node of the top-level list and of the children lists.
int64_t CountTreeItems(ITreeItemList* List) {
  // A node with children counts itself as well, so an item holding two leaves gives 3. Null lists
  // and null items add nothing.
  if (!List) return 0;
  int64_t n = 0;
  for (int32_t i = 0; i < List->Count(); ++i) {
    Ref<ITreeItem> Item = List->GetItem(i);
    if (!Item) continue;
    ++n;
    if (Item->HasChildren()) n += CountTreeItems(Item->GetItems().get());
  }
  return n;
}

int64_t CountTree(ITree* Tree) { return Tree ? CountTreeItems(Tree->GetItems().get()) : 0; }

}  // namespace

// ---- TBenchmarkValue ----

int32_t TBenchmarkValue::Compare(const TBenchmarkValue& A, const TBenchmarkValue& B) const {
  // The receiver only selects the override; its own size takes no part, so callers pass it again
  // as A or B when they mean it.
  return ThreeWay(A.CreateSingleValue(), B.CreateSingleValue());
}

void TBenchmarkValue::Assign(const TBenchmarkValue& Src) { FDuration = Src.FDuration; }

Owned<TBenchmarkValue> TBenchmarkValue::Clone() const {
  // Creating through the runtime class keeps the derived kind, and the virtual Assign then copies
  // the size along with the duration.
  Owned<TBenchmarkValue> Result(static_cast<TBenchmarkValue*>(ClassType().Create()));
  Result->Assign(*this);
  return Result;
}

Owned<TBenchmarkValue> TBenchmarkValue::Calculate(const TBenchmarkValue& A, const TBenchmarkValue& B) const {
  Owned<TBenchmarkValue> Result = Clone();
  // For measurements (100, 10 ms) and (200, 20 ms), size 150 gives (150 - 200) * 10 / 100 + 20 =
  // 15 ms, and size 300 gives 30 ms.
  const double x = static_cast<double>(CreateSingleValue());
  const double a = static_cast<double>(A.CreateSingleValue());
  const double b = static_cast<double>(B.CreateSingleValue());
  const double da = static_cast<double>(A.Duration());
  const double db = static_cast<double>(B.Duration());
  // Two values of one list never compare equal; should they anyway, B's duration is the answer.
  const double d = (b == a) ? db : (x - b) * (db - da) / (b - a) + db;
  int64_t Duration = 0;
  // Extrapolation can fall below zero: (100, 10) and (200, 40) give -5 at size 50, stored as 0.
  // The upper limit is tested before rounding because a double of 2^63 or more does not fit in
  // int64_t.
  if (std::isfinite(d) && d > 0) {
    Duration = d >= static_cast<double>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : RoundHalfEven(d);
  }
  Result->SetDuration(Duration);
  return Result;
}

// ---- value kinds ----

int32_t TIntegerBenchmarkValue::Compare(const TBenchmarkValue& A, const TBenchmarkValue& B) const {
  return ThreeWay(A.CreateSingleValue(), B.CreateSingleValue());
}

void TIntegerBenchmarkValue::Assign(const TBenchmarkValue& Src) {
  TBenchmarkValue::Assign(Src);
  // A source without an integer size passes on only its duration; Value stays as it was.
  if (auto* Int = dynamic_cast<const TIntegerBenchmarkValue*>(&Src)) Value = Int->Value;
}

TFileSizeBenchmarkValue::TFileSizeBenchmarkValue(const std::string& Filename) {
  try {
    Value = GetFileSizeByName(Filename);
  } catch (const Exception&) {
    Value = 0;
  }
}

TFilesSizeBenchmarkValue::TFilesSizeBenchmarkValue(const std::vector<std::string>& Files) {
  for (const std::string& File : Files) {
    try {
      // Sizes 100, missing and 50 sum to 149, since a missing file counts -1; if the second
      // look-up throws instead, the result is 100.
      Value += GetFileSizeByName(File);
    } catch (const Exception&) {
      return;
    }
  }
}

TFilesSizeBenchmarkValue::TFilesSizeBenchmarkValue(TStringList& Files) {
  for (int32_t i = 0; i < Files.Count(); ++i) {
    try {
      Value += GetFileSizeByName(Files.Get(i));
    } catch (const Exception&) {
      return;
    }
  }
}

TFilesSizeBenchmarkValue::TFilesSizeBenchmarkValue(IStringList* Files) {
  if (!Files) return;
  for (int32_t i = 0; i < Files->GetCount(); ++i) {
    try {
      Value += GetFileSizeByName(Files->Get(i));
    } catch (const Exception&) {
      return;
    }
  }
}

TBitmapFXApplyBenchmarkValue::TBitmapFXApplyBenchmarkValue(int32_t BitmapWidth, int32_t BitmapHeight,
                                                           IInterfaceList<>* AIBitmapFXTreeList) {
  int64_t n = 0;
  if (AIBitmapFXTreeList) {
    for (int32_t i = 0; i < AIBitmapFXTreeList->GetCount(); ++i)
      n += CountTree(Query<ITree>(AIBitmapFXTreeList->Get(i)).get());
  }
  Compute(BitmapWidth, BitmapHeight, n);
}

TBitmapFXApplyBenchmarkValue::TBitmapFXApplyBenchmarkValue(int32_t BitmapWidth, int32_t BitmapHeight,
                                                           std::span<ITree* const> Trees) {
  int64_t n = 0;
  for (ITree* Tree : Trees) n += CountTree(Tree);
  Compute(BitmapWidth, BitmapHeight, n);
}

void TBitmapFXApplyBenchmarkValue::Compute(int32_t BitmapWidth, int32_t BitmapHeight, int64_t EffectCount) {
  // The product is formed in double, so large dimensions cannot overflow 32 bits. 1920 x 1080
  // gives sqrt 1440, hence s = 73, and four effects make the value 73 * 4 / 2 = 146. A negative
  // area makes the root NaN, and s becomes 1.
  const double Area = static_cast<double>(BitmapWidth) * static_cast<double>(BitmapHeight);
  const double sd = std::sqrt(Area) / 20.0 + 1.0;
  const int64_t s = (std::isfinite(sd) && sd < 1e15) ? RoundHalfEven(sd) : 1;
  Value = RoundHalfEven(static_cast<double>(s) * static_cast<double>(EffectCount) / 2.0);
}

// ---- TBenchmarkValueList ----

TBenchmarkValueList::TBenchmarkValueList(const std::string& AName)
    : TObjectList<TBenchmarkValue>(true), FName(platform::UpperCaseAscii(AName)) {}

bool TBenchmarkValueList::ValueExists(const TBenchmarkValue& Value) const {
  for (const TBenchmarkValue* Item : FList)
    if (Value.Compare(*Item, Value) == 0) return true;
  return false;
}

bool TBenchmarkValueList::AddValue(Owned<TBenchmarkValue> Value) {
  if (!Value) return false;
  std::size_t Pos = 0;
  // Stops at the first larger size: adding 20 to 10, 30 ends at position 1. When no size is
  // larger, Pos equals the list length and the value goes last.
  for (; Pos < FList.size(); ++Pos) {
    const int32_t c = Value->Compare(*FList[Pos], *Value);
    if (c == 0) {
      FList[Pos]->SetDuration(Value->Duration());
      return false;  // Value is freed by its owner here
    }
    if (c > 0) break;
  }
  Insert(static_cast<int32_t>(Pos), Value.Release());
  return true;
}

Owned<TBenchmarkValue> TBenchmarkValueList::Estimate(const TBenchmarkValue& X) const {
  const std::size_t n = FList.size();
  if (n == 0) return {};
  // Beyond the largest size the line through the last two measurements is extended; a single
  // measurement has no slope and gives no estimate.
  if (X.Compare(X, *FList[n - 1]) > 0) {
    if (n >= 2) return X.Calculate(*FList[n - 2], *FList[n - 1]);
    return {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t c = X.Compare(*FList[i], X);
    if (c == 0) return FList[i]->Clone();
    if (c > 0) {
      // The first larger entry and its predecessor enclose X. Below the smallest size there is no
      // predecessor, so the first two entries are extended downwards.
      if (i > 0) return X.Calculate(*FList[i - 1], *FList[i]);
      if (n >= 2) return X.Calculate(*FList[0], *FList[1]);
      return {};
    }
  }
  return {};
}

// ---- TBenchmark ----

TBenchmarkValueList* TBenchmark::FindLocked(const std::string& Name) {
  // The caller must hold FLock.
  for (TBenchmarkValueList* List : FBenchmarks)
    if (SameText(List->Name(), Name)) return List;
  return nullptr;
}

void TBenchmark::AddBenchmarkValue(const std::string& Name, Owned<TBenchmarkValue> Value) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  TBenchmarkValueList* List = FindLocked(Name);
  if (!List) {
    List = New<TBenchmarkValueList>(Name);
    FBenchmarks.Add(List);
  }
  // A null Value is ignored here, but a list created for its name remains, empty.
  List->AddValue(std::move(Value));
}

TBenchmarkValueList* TBenchmark::FindBenchmark(const std::string& Name) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  return FindLocked(Name);
}

Owned<TBenchmarkValue> TBenchmark::GetBenchmarkValue(const std::string& Name, const TBenchmarkValue& Value) {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  TBenchmarkValueList* List = FindLocked(Name);
  if (!List) return {};
  // The estimate is a separate object made under the lock, so the caller can use it after the lock
  // is released.
  return List->Estimate(Value);
}

int64_t TBenchmark::GetDuration(const std::string& Name, Owned<TBenchmarkValue> Value, int64_t DefaultDuration) {
  if (!Value) return DefaultDuration;
  Owned<TBenchmarkValue> Estimate = GetBenchmarkValue(Name, *Value);
  // An estimate of 0 ms is returned as 0; the default replaces only an absent estimate.
  return Estimate ? Estimate->Duration() : DefaultDuration;
}

void TBenchmark::ClearBenchmarkValues() {
  std::lock_guard<std::recursive_mutex> Guard(FLock);
  FBenchmarks.Clear();
}

bool TBenchmark::SaveToFile(const std::string& Filename) {
  std::string Text;
  {
    // The lock covers only building the text, so threads recording measurements do not wait for
    // the disk.
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    for (const TBenchmarkValueList* List : FBenchmarks) {
      Text += "--> " + List->Name() + "\n";
      for (const TBenchmarkValue* Value : *List)
        Text += std::to_string(Value->CreateSingleValue()) + ": " + std::to_string(Value->Duration()) + " ms\n";
    }
  }
  try {
    const std::string Temp = platform::CreateFileBeside(Filename);
    FILE* f = std::fopen(Temp.c_str(), "wb");
    if (!f) {
      ::unlink(Temp.c_str());
      return false;
    }
    // Flushing before the replacement brings buffered write errors to light while the old file is
    // still in place.
    const bool Written = std::fwrite(Text.data(), 1, Text.size(), f) == Text.size() && std::fflush(f) == 0;
    if (!Written) {
      std::fclose(f);
      ::unlink(Temp.c_str());
      return false;
    }
    // The stream must still be open here, because its descriptor is passed along.
    const bool Ok = platform::ReplaceFileWith(Temp, ::fileno(f), Filename);
    std::fclose(f);
    return Ok;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
