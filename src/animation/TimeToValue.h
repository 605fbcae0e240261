#pragma once
// The key-frame track: an ordered list of key frames of one kind, evaluated at any time into a
// key frame of the same kind whose components, first and second derivatives are interpolated
// component by component (one TInterpolation per component).
//
// Preparation is lazy: an edit only marks the track changed; the next evaluation sorts the key
// frames, copies them into the interpolators and solves those once; later evaluations only look
// values up, without allocating. A track with no key frames evaluates to zeros.
//
// Tracks live in object mode (their owner frees them) and take no lock: every use of one track,
// evaluations included, is serialised by its owner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "animation/Interpolation.h"
#include "animation/MathTools.h"
#include "animation/TimeValues.h"
#include "core/InterfaceLists.h"

namespace qb {

using TArrayOfInterpolation = std::vector<Owned<TInterpolation>>;

// The key frames of a track. The list owns them: a key frame deleted from the list is freed, one
// extracted is not. Adding a key frame makes the list's owner its parent; extracting clears it.
// An index outside 0 .. Count-1 raises EArgumentOutOfRangeException.
template <class T>
class TTimeValueList {
 public:
  explicit TTimeValueList(TObject* AOwner) : FOwner(AOwner) {}
  TTimeValueList(const TTimeValueList&) = delete;
  TTimeValueList& operator=(const TTimeValueList&) = delete;
  ~TTimeValueList() { Clear(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  T* GetItem(int32_t Index) const {
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)];
  }
  T* operator[](int32_t Index) const { return GetItem(Index); }
  int32_t Add(T* Value) {
    FList.push_back(Value);
    if (Value) Value->SetParent(FOwner);
    return Count() - 1;
  }
  void Insert(int32_t Index, T* Value) {
    if (Index < 0 || Index > Count()) RaiseArgumentOutOfRange();
    FList.insert(FList.begin() + Index, Value);
    if (Value) Value->SetParent(FOwner);
  }
  void Delete(int32_t Index) {
    CheckIndex(Index);
    T* old = FList[static_cast<std::size_t>(Index)];
    FList.erase(FList.begin() + Index);
    Free(old);
  }
  // Takes the key frame out without freeing it; null when it is not in the list.
  T* Extract(T* Value) {
    const int32_t i = IndexOf(Value);
    if (i < 0) return nullptr;
    FList.erase(FList.begin() + i);
    Value->SetParent(nullptr);
    return Value;
  }
  // Deletes every key frame, from the last to the first.
  void Clear() {
    while (!FList.empty()) {
      T* old = FList.back();
      FList.pop_back();
      Free(old);
    }
  }
  int32_t IndexOf(const T* Value) const noexcept {
    for (std::size_t i = 0; i < FList.size(); ++i)
      if (FList[i] == Value) return static_cast<int32_t>(i);
    return -1;
  }
  // Orders by time; a NaN time sorts last (the order stays a strict weak order). Equal times may
  // change places.
  void SortByTime() {
    auto before = [](const T* a, const T* b) {
      const double ta = a->Time(), tb = b->Time();
      return !std::isnan(ta) && (std::isnan(tb) || ta < tb);
    };
    if (!std::is_sorted(FList.begin(), FList.end(), before)) std::sort(FList.begin(), FList.end(), before);
  }

  auto begin() const noexcept { return FList.begin(); }
  auto end() const noexcept { return FList.end(); }

 private:
  void CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count()) RaiseArgumentOutOfRange();
  }
  static void Free(T* Value) noexcept {
    if (!Value) return;
    try {
      Value->Free();
    } catch (...) {
      // A key frame that is still referenced stays alive.
    }
  }

  TObject* FOwner;
  std::vector<T*> FList;
};

template <class T>
class TTimeToValue : public Implements<TSwitchableReference, ITimeValueParent> {
 public:
  using inherited = TSwitchableReference;
  static const MetaClass& StaticClass() {
    static const std::string name = "TTimeToValue<" + T::StaticClass().ClassName() + ">";
    static const TypedMeta<TTimeToValue> meta(name, &TSwitchableReference::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TTimeToValue() : FValues(this) {}
  // The key frames go first (the list frees them), then the interpolators.
  ~TTimeToValue() override { FValues.Clear(); }

  // ---- the key frames
  int32_t Count() const noexcept { return FValues.Count(); }
  T* GetItem(int32_t Index) const { return FValues.GetItem(Index); }
  // The list itself: key frames added here get the track as parent but do not mark it changed.
  TTimeValueList<T>& Values() noexcept { return FValues; }
  // Appends a fresh key frame (time 0, components 0) and returns it.
  T* Add() { return Add(New<T>()); }
  // Appends Value, which the track now owns (null adds nothing).
  T* Add(T* Value) {
    if (!Value) return nullptr;
    FValues.Add(Value);
    FChanged = true;
    return Value;
  }
  void Delete(int32_t Index) {
    FValues.Delete(Index);
    FChanged = true;
  }
  void Clear() {
    FValues.Clear();
    FChanged = true;
  }
  // Sorts, then the position of this very key frame, or -1.
  int32_t IndexOf(const T* V) {
    Sort();
    return FValues.IndexOf(V);
  }
  // Times of the first and last key frame in list order; 0 for an empty track.
  double FirstTime() const { return Count() > 0 ? FValues.GetItem(0)->Time() : 0.0; }
  double LastTime() const { return Count() > 0 ? FValues.GetItem(Count() - 1)->Time() : 0.0; }
  // Orders the key frames by time (does not mark the track changed).
  virtual void Sort() { FValues.SortByTime(); }

  // ---- settings
  bool GetChanged() const noexcept { return FChanged; }
  bool Clipping() const noexcept { return FClipping; }
  void SetClipping(bool Value) {
    if (FClipping == Value) return;
    FClipping = Value;
    FChanged = true;
  }
  // Reaches only interpolators made after the change: set it right after creating the track.
  bool Extrapolation() const noexcept { return FExtrapolation; }
  void SetExtrapolation(bool Value) {
    if (FExtrapolation == Value) return;
    FExtrapolation = Value;
    FChanged = true;
  }
  // Clip limits per component; a limit never set is -infinity (MinClip) or +infinity (MaxClip).
  double MinClip(int32_t Index) const noexcept { return Limit(FMinClip, Index, -kInf); }
  double MaxClip(int32_t Index) const noexcept { return Limit(FMaxClip, Index, kInf); }
  void SetMinClip(int32_t Index, double Value) { SetLimit(FMinClip, Index, Value, -kInf); }
  void SetMaxClip(int32_t Index, double Value) { SetLimit(FMaxClip, Index, Value, kInf); }
  // The interpolators, one per component, made by the first preparation.
  TArrayOfInterpolation& IP() noexcept { return FIP; }

  // ---- queries
  // Index of the key frame at or before Time; -1 outside the range of key-frame times.
  int32_t GetIndex(double Time, TTimeIndexInfo& TimeIndexInfo) {
    if (FChanged) Update();
    if (FirstTime() > Time) {
      TimeIndexInfo = tiiBeforeFirstValue;
      return -1;
    }
    if (LastTime() < Time) {
      TimeIndexInfo = tiiAfterLastValue;
      return -1;
    }
    TimeIndexInfo = tiiOk;
    const int32_t n = Count();
    if (n <= 1) return 0;
    int32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
      if (FValues.GetItem(mid)->Time() < Time) lo = mid;
      else hi = mid;
    }
    return FValues.GetItem(hi)->Time() == Time ? hi : lo;
  }
  int32_t GetIndex(double Time) {
    TTimeIndexInfo info;
    return GetIndex(Time, info);
  }
  // Largest / smallest value of component Dim over the track and when it is taken (extrema
  // inside intervals included); 0 at time 0 for an empty track.
  double GetMaximum(int32_t Dim, double& Time) {
    Update();
    float t = 0.0f, v = 0.0f;
    if (Dim >= 0 && static_cast<std::size_t>(Dim) < FIP.size()) v = FIP[static_cast<std::size_t>(Dim)]->GlobalMaximum(t);
    Time = t;
    return v;
  }
  double GetMaximum(int32_t Dim) {
    double t;
    return GetMaximum(Dim, t);
  }
  double GetMinimum(int32_t Dim, double& Time) {
    Update();
    float t = 0.0f, v = 0.0f;
    if (Dim >= 0 && static_cast<std::size_t>(Dim) < FIP.size()) v = FIP[static_cast<std::size_t>(Dim)]->GlobalMinimum(t);
    Time = t;
    return v;
  }
  double GetMinimum(int32_t Dim) {
    double t;
    return GetMinimum(Dim, t);
  }
  // Direction of the first step of component 0, in list order (neither sorted nor prepared).
  TInitialDirection InitialDirection() const {
    if (Count() < 2) return tidNone;
    return FValues.GetItem(0)->GetValues(0) > FValues.GetItem(1)->GetValues(0) ? tidLeft : tidRight;
  }
  // Gap from Time to the nearest neighbour of the key frame at or before Time; -1 when none.
  virtual double Distance(double Time) {
    const int32_t i = GetIndex(Time);
    if (i == -1) return -1;
    double before = -1, after = -1;
    if (i > 0) before = Time - FValues.GetItem(i - 1)->Time();
    if (i < Count() - 1) after = FValues.GetItem(i + 1)->Time() - Time;
    if (before == -1) return after;
    if (after == -1) return before;
    return before < after ? before : after;
  }
  // When the value next changes: 0 while it is changing, -1 when it never will.
  double NextChange(double Now) {
    if (Count() == 0) return -1;
    TTimeIndexInfo info;
    const int32_t i = GetIndex(Now, info);
    if (info == tiiBeforeFirstValue) return FValues.GetItem(0)->Time();
    if (info == tiiAfterLastValue) return -1;
    if (i < Count() - 1) {
      const T* a = FValues.GetItem(i);
      const T* b = FValues.GetItem(i + 1);
      bool same = true;
      for (int32_t c = 0; c < a->GetValueCount() && same; ++c) same = a->GetValues(c) == b->GetValues(c);
      if (same) return b->Time();
    }
    return 0;
  }

  // ---- edits of all key frames
  virtual void Scale(float ScaleFactor) {
    for (T* v : FValues) v->SetTime(v->Time() * ScaleFactor);
    FChanged = true;
  }
  // Scales so that the last key frame lands on vDuration (nothing when either is 0).
  void ScaleToDuration(float vDuration) {
    const double last = LastTime();
    if (last != 0 && vDuration != 0) Scale(vDuration / static_cast<float>(last));
  }

  // ---- evaluation
  // A new key frame with the evaluation at ATime, clipped when clipping is on; null for an empty
  // track. Beyond time, components and derivatives it keeps the defaults of a fresh key frame.
  Owned<T> Interpolate(double ATime) {
    if (Count() == 0) return Owned<T>();
    Owned<T> result(New<T>());
    Interpolate(ATime, *result);
    if (FClipping) Clip(*result);
    return result;
  }
  // Writes the evaluation at ATime into ResultValue (never clipped; no change is reported).
  // Descendants that override it bring the function form back with a using-declaration.
  // Outside the key-frame times the value is held (or continued along the end slopes with
  // extrapolation); with no key frames every component and derivative is 0.
  virtual void Interpolate(double ATime, T& ResultValue) {
    const TLocated where = Locate(ATime, ResultValue);
    const std::size_t n = ResultValue.FValues.size();
    for (std::size_t i = 0; i < n; ++i) EvaluateComponent(i, where, ResultValue);
  }
  // TTimeToValue's own Interpolate(ATime, ResultValue) (without a descendant's additions) for
  // the components whose bits are set in Components only: they get exactly the value and
  // derivatives Interpolate gives them; the others keep what they held. For callers that need a
  // few components of a wide key frame many times. The track remembers the evaluation as
  // Interpolate does (LastInterval, LastCubicTime).
  void InterpolateComponents(double ATime, T& ResultValue, uint32_t Components) {
    const TLocated where = Locate(ATime, ResultValue);
    const std::size_t n = std::min<std::size_t>(ResultValue.FValues.size(), 32);
    for (std::size_t i = 0; i < n; ++i)
      if ((Components >> i) & 1u) EvaluateComponent(i, where, ResultValue);
  }
  // Forces each component of Value into its clip limits.
  void Clip(T& Value) {
    for (int32_t i = 0; i < Value.GetValueCount(); ++i) {
      const double v = Value.GetValues(i);
      const double lo = MinClip(i), hi = MaxClip(i);
      const double a = v > lo ? v : lo;
      Value.SetValues(i, a < hi ? a : hi);
    }
  }

  // ---- copies and the stream
  // Replaces the key frames by copies of Source's (clip settings and extrapolation stay).
  virtual void Assign(TTimeToValue* Source) {
    if (!Source || Source == this) return;
    FValues.Clear();
    for (T* s : Source->FValues) {
      T* copy = New<T>();
      copy->DoAssign(s);
      FValues.Add(copy);
    }
    FChanged = true;
  }
  // A new track of the same class with cloned key frames and the clip settings (not the
  // extrapolation mode); the caller owns it.
  virtual TTimeToValue* Clone() {
    TObject* obj = ClassType().Create();
    auto* copy = dynamic_cast<TTimeToValue*>(obj);
    if (!copy) {
      obj->Free();
      return nullptr;
    }
    for (T* v : FValues) copy->FValues.Add(static_cast<T*>(v->CloneAsObject()));
    copy->SetClipping(FClipping);
    for (std::size_t i = 0; i < FMinClip.size(); ++i) copy->SetMinClip(static_cast<int32_t>(i), FMinClip[i]);
    for (std::size_t i = 0; i < FMaxClip.size(); ++i) copy->SetMaxClip(static_cast<int32_t>(i), FMaxClip[i]);
    copy->FChanged = copy->Count() > 0;
    return copy;
  }
  // The track record: Int32 count, then (when there are key frames) an empty marker string and
  // the key-frame records. False when anything could not be written, including a key frame.
  virtual bool SaveToStream(IKVFStream* KVF) {
    try {
      const int32_t n = Count();
      KVF->WriteInteger(n);
      if (n <= 0) return true;
      KVF->WriteString("");
      bool result = true;
      for (T* v : FValues) result = v->SaveToStream(KVF) && result;
      return result;
    } catch (const Exception&) {
      return false;
    }
  }
  // Replaces the key frames by those of a track record; a non-empty marker means the older
  // key-frame layout. A key frame that fails does not stop the others, but reading stops when a
  // failing key frame consumed nothing (the data has ended), so a damaged count cannot make the
  // track grow without bound. False when anything failed; what was read stays.
  virtual bool LoadFromStream(IKVFStream* KVF) {
    FValues.Clear();
    bool result = true;
    try {
      const int32_t n = KVF->ReadInteger();
      if (n > 0) {
        const std::string marker = KVF->ReadString();
        const bool old = !marker.empty();
        for (int32_t k = 0; k < n; ++k) {
          const int64_t before = KVF->GetStreamPosition();
          T* v = Add();
          const bool ok = old ? v->LoadOldFormat(KVF) : v->LoadFromStream(KVF);
          result = result && ok;
          if (!ok && KVF->GetStreamPosition() == before) break;
        }
      }
    } catch (const Exception&) {
      result = false;
    }
    FChanged = true;
    return result;
  }

  // ITimeValueParent: a key frame changed.
  void Changed() override { FChanged = true; }

 protected:
  // The interval of the last evaluation (-1: none), a guess for evaluations close to it.
  int32_t LastInterval() const noexcept { return FLastInterval; }
  // The time at which the last evaluation's cubics were evaluated (the time asked, clamped to
  // the key frames); meaningful while LastInterval() is not -1.
  double LastCubicTime() const noexcept { return FLastAt; }
  // Sorts and copies the key frames into the interpolators (made on first need).
  virtual void Prepare() {
    Sort();
    const int32_t n = Count();
    if (FIP.empty()) {
      if (n == 0) return;  // nothing to interpolate yet: evaluations give zeros
      const int32_t components = FValues.GetItem(0)->GetValueCount();
      for (int32_t i = 0; i < components; ++i) {
        Owned<TInterpolation> ip(New<TInterpolation>());
        ip->Clipping = FExtrapolation ? ipLinearExtrapolation : ipClamp;
        FIP.push_back(std::move(ip));
      }
    }
    const std::size_t count = static_cast<std::size_t>(n);
    for (auto& ip : FIP) ip->Data.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      const T* v = FValues.GetItem(static_cast<int32_t>(k));
      const bool hard = v->ValueType() == tvtEdge;
      const std::size_t components = std::min(FIP.size(), v->FValues.size());
      for (std::size_t i = 0; i < components; ++i)
        FIP[i]->Data[k] = TBasicValue{v->FTime, static_cast<float>(v->FValues[i]), 0.0f, 0.0f, 0.0f, hard};
    }
  }
  // When changed: Prepare, solve every interpolator, clear the flag.
  void Update() {
    if (!FChanged) return;
    FLastInterval = -1;
    Prepare();
    for (auto& ip : FIP) ip->SolveHermite();
    FChanged = false;
  }

  bool FChanged = false;
  TTimeValueList<T> FValues;
  TArrayOfInterpolation FIP;
  bool FClipping = false;
  TArrayOfDouble FMinClip;
  TArrayOfDouble FMaxClip;
  bool FExtrapolation = false;

 private:
  int32_t FLastInterval = -1;  // interval of the previous evaluation, a guess for the next
  double FLastAt = 0;          // the time at which it evaluated the cubics

  // Where an evaluation at Time reads the cubics: the time as they see it and the interval,
  // found once on the first interpolator (every interpolator holds the same node times).
  struct TLocated {
    double Time = 0, At = 0;
    int32_t Interval = -1;
    bool Located = false, Empty = true;
  };
  [[gnu::always_inline]] TLocated Locate(double ATime, T& ResultValue) {
    Update();
    ResultValue.FTime = ATime;
    TLocated w;
    w.Time = w.At = ATime;
    w.Empty = Count() == 0;
    const TInterpolation* first = !FIP.empty() && !w.Empty ? FIP[0].get() : nullptr;
    w.Interval = FLastInterval;  // players ask at increasing times: mostly the same interval
    w.Located = first && first->LocateCubic(w.At, w.Interval);
    FLastInterval = w.Located ? w.Interval : -1;
    FLastAt = w.At;
    return w;
  }
  // Component I of the evaluation at W.
  [[gnu::always_inline]] void EvaluateComponent(std::size_t I, const TLocated& W, T& ResultValue) const {
    float v = 0.0f, d1 = 0.0f, d2 = 0.0f;
    if (I < FIP.size() && !W.Empty) {
      const TInterpolation& first = *FIP[0];
      const TInterpolation& ip = *FIP[I];
      if (W.Located && ip.Clipping == first.Clipping && ip.Data.size() == first.Data.size() &&
          ip.Coefficients.size() == first.Coefficients.size())
        ip.EvaluateCubic(W.At, W.Interval, v, d1, d2);
      else
        ip.EvaluateWithDerivates(W.Time, v, d1, d2);
    }
    ResultValue.FValues[I] = v;
    ResultValue.FFirstDerivates[I] = d1;
    ResultValue.FSecondDerivates[I] = d2;
  }

  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static double Limit(const TArrayOfDouble& A, int32_t Index, double Unset) noexcept {
    return Index >= 0 && static_cast<std::size_t>(Index) < A.size() ? A[static_cast<std::size_t>(Index)] : Unset;
  }
  void SetLimit(TArrayOfDouble& A, int32_t Index, double Value, double Unset) {
    if (Index < 0) RaiseArgumentOutOfRange();
    if (Limit(A, Index, Unset) == Value) return;
    if (static_cast<std::size_t>(Index) >= A.size()) A.resize(static_cast<std::size_t>(Index) + 1, Unset);
    A[static_cast<std::size_t>(Index)] = Value;
    FChanged = true;
  }
};

// A one-component track read as a rounded integer.
template <class T>
class TTimeToInteger : public TTimeToValue<T> {
 public:
  using inherited = TTimeToValue<T>;
  static const MetaClass& StaticClass() {
    static const std::string name = "TTimeToInteger<" + T::StaticClass().ClassName() + ">";
    static const TypedMeta<TTimeToInteger> meta(name, &TTimeToValue<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  // Component 0 at Time, rounded (halves to even); 0 for an empty track.
  int32_t GetValueInteger(double Time) {
    Owned<T> v = this->Interpolate(Time);
    return v ? RoundSaturated(v->GetValues(0)) : 0;
  }
  TTimeToInteger* Clone() override { return static_cast<TTimeToInteger*>(TTimeToValue<T>::Clone()); }
};

}  // namespace qb
