#pragma once
// Duration benchmarks: per stage name a sorted table of measured (size, duration) values, from
// which the duration of the stage for a new size is estimated along the straight line through
// the two nearest measurements. Sizes and durations are 64-bit.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/EventLists.h"
#include "core/InterfaceLists.h"
#include "core/ObjectModel.h"

namespace qb {

class TStringList;
struct IStringList;
struct ITree;

// One measurement: a size (its single value) and the measured duration in ms.
class TBenchmarkValue : public TObject {
  QB_CLASS(TBenchmarkValue, TObject)
 public:
  TBenchmarkValue() = default;

  // Three-way comparison of the sizes of A and B: <0, 0 or >0.
  virtual int32_t Compare(const TBenchmarkValue& A, const TBenchmarkValue& B) const;
  // Takes Src's duration (and its size where both are of a sized kind).
  virtual void Assign(const TBenchmarkValue& Src);
  // The size as one integer; 0 in the base.
  virtual int64_t CreateSingleValue() const { return 0; }
  // A new value of this value's class and size whose duration lies on the straight line through
  // A and B at this size, rounded, and at least 0.
  virtual Owned<TBenchmarkValue> Calculate(const TBenchmarkValue& A, const TBenchmarkValue& B) const;
  // A new value of this value's class, assigned from it.
  Owned<TBenchmarkValue> Clone() const;

  int64_t Duration() const noexcept { return FDuration; }
  void SetDuration(int64_t ADuration) noexcept { FDuration = ADuration; }

 protected:
  int64_t FDuration = 0;
};

// A value whose size is an integer.
class TIntegerBenchmarkValue : public TBenchmarkValue {
  QB_CLASS(TIntegerBenchmarkValue, TBenchmarkValue)
 public:
  TIntegerBenchmarkValue() = default;
  explicit TIntegerBenchmarkValue(int64_t AValue) : Value(AValue) {}

  int32_t Compare(const TBenchmarkValue& A, const TBenchmarkValue& B) const override;
  void Assign(const TBenchmarkValue& Src) override;
  int64_t CreateSingleValue() const override { return Value; }

  int64_t Value = 0;
};

// The size of a file: -1 when the file is not found, 0 when the look-up fails.
class TFileSizeBenchmarkValue : public TIntegerBenchmarkValue {
  QB_CLASS(TFileSizeBenchmarkValue, TIntegerBenchmarkValue)
 public:
  TFileSizeBenchmarkValue() = default;
  explicit TFileSizeBenchmarkValue(const std::string& Filename);
  explicit TFileSizeBenchmarkValue(int64_t AFileSize) : TIntegerBenchmarkValue(AFileSize) {}
};

// The sum of the sizes of files in list order (a missing file counts -1); a look-up that fails
// ends the sum with what was added so far.
class TFilesSizeBenchmarkValue : public TIntegerBenchmarkValue {
  QB_CLASS(TFilesSizeBenchmarkValue, TIntegerBenchmarkValue)
 public:
  TFilesSizeBenchmarkValue() = default;
  explicit TFilesSizeBenchmarkValue(const std::vector<std::string>& Files);
  explicit TFilesSizeBenchmarkValue(TStringList& Files);
  explicit TFilesSizeBenchmarkValue(IStringList* Files);
};

// Width x height of a picture.
class TPicSizeBenchmarkValue : public TIntegerBenchmarkValue {
  QB_CLASS(TPicSizeBenchmarkValue, TIntegerBenchmarkValue)
 public:
  TPicSizeBenchmarkValue() = default;
  TPicSizeBenchmarkValue(int32_t Width, int32_t Height)
      : TIntegerBenchmarkValue(static_cast<int64_t>(Width) * Height) {}
};

// The work of applying effect trees to a bitmap: s = round(sqrt(W x H) / 20 + 1) (1 when that
// cannot be computed), n = the number of effects in all trees together, value = round(s x n / 2).
class TBitmapFXApplyBenchmarkValue : public TIntegerBenchmarkValue {
  QB_CLASS(TBitmapFXApplyBenchmarkValue, TIntegerBenchmarkValue)
 public:
  TBitmapFXApplyBenchmarkValue() = default;
  // AIBitmapFXTreeList: a list of effect trees (ITree entries; others count nothing).
  TBitmapFXApplyBenchmarkValue(int32_t BitmapWidth, int32_t BitmapHeight, IInterfaceList<>* AIBitmapFXTreeList);
  TBitmapFXApplyBenchmarkValue(int32_t BitmapWidth, int32_t BitmapHeight, std::span<ITree* const> Trees);

 private:
  void Compute(int32_t BitmapWidth, int32_t BitmapHeight, int64_t EffectCount);
};

// The values of one benchmark name, sorted by Compare, no two comparing equal. Owns its values.
class TBenchmarkValueList : public TObjectList<TBenchmarkValue> {
  QB_CLASS(TBenchmarkValueList, TObjectList<TBenchmarkValue>)
 public:
  explicit TBenchmarkValueList(const std::string& AName = std::string());

  // Whether a value compares equal to Value.
  virtual bool ValueExists(const TBenchmarkValue& Value) const;
  // An equal value takes Value's duration (Value is freed, false); otherwise Value is added in
  // its sorted place (true).
  virtual bool AddValue(Owned<TBenchmarkValue> Value);
  // The estimate for Value (see TBenchmark::GetBenchmarkValue), or nil.
  Owned<TBenchmarkValue> Estimate(const TBenchmarkValue& Value) const;

  // The name in upper case.
  const std::string& Name() const noexcept { return FName; }

 private:
  std::string FName;
};

// Named benchmarks (names compared without regard to case). Safe for concurrent use: objects
// record and read measurements from the workers as well as from the main thread.
class TBenchmark : public TObject {
  QB_CLASS(TBenchmark, TObject)
 public:
  TBenchmark() = default;

  // The list of that name takes Value (the list is created when missing).
  virtual void AddBenchmarkValue(const std::string& Name, Owned<TBenchmarkValue> Value);
  // The list of that name, or nil. Not for use while other threads add values.
  virtual TBenchmarkValueList* FindBenchmark(const std::string& Name);
  // The estimate for Value in the list of that name: a copy of an equal value, or the
  // interpolation or extrapolation from the two nearest values; nil without an estimate.
  virtual Owned<TBenchmarkValue> GetBenchmarkValue(const std::string& Name, const TBenchmarkValue& Value);
  // The estimated duration, or DefaultDuration; takes ownership of Value.
  virtual int64_t GetDuration(const std::string& Name, Owned<TBenchmarkValue> Value, int64_t DefaultDuration);
  virtual void ClearBenchmarkValues();
  // Writes "--> NAME" and then "<size>: <duration> ms" per value, for every benchmark; false
  // when writing fails (an existing file is then left as it was).
  bool SaveToFile(const std::string& Filename);

 private:
  TBenchmarkValueList* FindLocked(const std::string& Name);
  std::recursive_mutex FLock;
  TObjectList<TBenchmarkValueList> FBenchmarks{true};
};

}  // namespace qb
