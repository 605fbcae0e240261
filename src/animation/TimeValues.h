#pragma once
// Key frames: one point of an animated value with a time, a value type (smooth or corner) and a
// fixed number of double components, each with a first and second derivative that an evaluation
// of a track fills. TTimeInteger (one component), TTimeVector2Df (X, Y) and TTimeRect (centre X,
// centre Y, angle in degrees, width, height) are the kinds the tracks hold. Key frames save
// themselves as records of the chunked stream and tell their owning track when they change.
#include <cstdint>
#include <vector>

#include "animation/VectorGeometry.h"
#include "core/SmallBlockPool.h"
#include "streams/chunked/DoubleRect.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

// Only tvtEdge changes a curve (a corner node); the other kinds are stored and copied.
enum TTimeValueType : uint8_t { tvtSmooth = 0, tvtEdge = 1, tvtHermite = 2, tvtSpline = 3 };
// How a picture is laid into the rectangle of a TTimeRect by the objects that draw it.
enum TStretchMode : uint8_t { smStretch = 0, smStretchRatio = 1, smStretchRatioCut = 2 };
// Where a time lies relative to the key-frame times of a track.
enum TTimeIndexInfo : uint8_t { tiiOk, tiiBeforeFirstValue, tiiAfterLastValue };
// Direction of the first step of a track.
enum TInitialDirection : uint8_t { tidLeft, tidRight, tidNone, tidUndefined };

using TArrayOfDouble = std::vector<double>;

// How a key frame tells its owning track that it changed.
struct ITimeValueParent : IInterface {
  QB_INTERFACE(ITimeValueParent, IInterface, "{BFF0F3FE-7AAF-406B-8D98-DC24E82D5CFD}")
  virtual void Changed() = 0;
};

// Answered by every key frame; its operation does nothing.
struct ITimeValue : IInterface {
  QB_INTERFACE(ITimeValue, IInterface, "{969555C0-9303-472F-B5C0-C19ED17F2F1C}")
  virtual void TimeValueMarker() = 0;
};

template <class T>
class TTimeToValue;

// The abstract key frame. Lives in object mode: its track (or whoever made it) frees it.
class TTimeValue : public Implements<TObjectProperty, ITimeValue> {
  QB_CLASS(TTimeValue, TObjectProperty)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  using TObjectProperty::Assign;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  virtual int32_t GetValueCount() const = 0;

  TObject* Parent() const noexcept { return FParent; }
  void SetParent(TObject* Value) noexcept { FParent = Value; }
  double Time() const noexcept { return FTime; }
  void SetTime(double Value);
  TTimeValueType ValueType() const noexcept { return FValueType; }
  void SetValueType(TTimeValueType Value);
  // Component Index (not checked: Index < GetValueCount()).
  double GetValues(int32_t Index) const noexcept { return FValues[static_cast<std::size_t>(Index)]; }
  // Stores and reports a change when the component differs.
  void SetValues(int32_t Index, double Value);
  // The components in place.
  double* GetValuesPtr() noexcept { return FValues.data(); }
  // Derivatives of the components, written by evaluations of a track (in place, unreported).
  const TArrayOfDouble& FirstDerivates() const noexcept { return FFirstDerivates; }
  const TArrayOfDouble& SecondDerivates() const noexcept { return FSecondDerivates; }
  TArrayOfDouble& FirstDerivates() noexcept { return FFirstDerivates; }
  TArrayOfDouble& SecondDerivates() noexcept { return FSecondDerivates; }

  // Tells the parent track, when it has one; nothing else is notified.
  void Changed() override;
  Guid GetGUID() override;
  void TimeValueMarker() override {}

  // Copies time, value type and GetValueCount() components of Source (not the derivatives).
  virtual void DoAssign(TTimeValue* Source);
  // DoAssign, then Changed.
  void Assign(TTimeValue* Source);
  // A new key frame of the same class, assigned from this one, without a parent; the caller
  // owns it.
  TTimeValue* CloneAsObject() override;

  // The current record layout: head and components sub-chunks after the property header. A
  // record that cannot be read whole leaves the key frame as it was and answers false.
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  // The older layout: integer time, type byte, integer components (positions in millionths).
  // The components are set through the setters, all at once after the record has been read.
  virtual bool LoadOldFormat(IKVFStream* Stream);

 protected:
  explicit TTimeValue(int32_t ValueCount);

  // Reads the older layout's components (after time and type) into Values: GetValueCount()
  // components, then whatever else a class stores there.
  virtual void ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values);
  // Applies what ReadOldComponents read (the components through the setters).
  virtual void ApplyOldComponents(const TArrayOfDouble& Values);

 protected:
  template <class T>
  friend class TTimeToValue;

  TObject* FParent = nullptr;  // the track, not owned
  TArrayOfDouble FValues;
  double FTime = 0.0;
  TTimeValueType FValueType = tvtSmooth;
  TArrayOfDouble FFirstDerivates;
  TArrayOfDouble FSecondDerivates;
};

class TTimeInteger : public TTimeValue {
  QB_CLASS(TTimeInteger, TTimeValue)
 public:
  TTimeInteger() : TTimeValue(1) {}
  int32_t GetValueCount() const override { return 1; }
  Guid GetGUID() override;
  // Component 0 rounded to the nearest integer, halves to even.
  int32_t GetValue() const noexcept;
  // Stores the value and reports a change every time.
  void SetValue(int32_t Value);
  TTimeInteger* CloneAsObject() override { return static_cast<TTimeInteger*>(TTimeValue::CloneAsObject()); }
};

class TTimeVector2Df : public TTimeValue {
  QB_CLASS(TTimeVector2Df, TTimeValue)
 public:
  TTimeVector2Df() : TTimeValue(2) {}
  int32_t GetValueCount() const override { return 2; }
  Guid GetGUID() override;

  double X() const noexcept { return GetValues(0); }
  double Y() const noexcept { return GetValues(1); }
  void SetX(double Value) { SetValues(0, Value); }
  void SetY(double Value) { SetValues(1, Value); }
  TVector2Df GetValue() const noexcept { return {X(), Y()}; }
  // Stores both components and reports a change every time.
  void SetValue(const TVector2Df& Value);
  double DX() const noexcept { return FirstDerivates()[0]; }
  double DY() const noexcept { return FirstDerivates()[1]; }
  double DDX() const noexcept { return SecondDerivates()[0]; }
  double DDY() const noexcept { return SecondDerivates()[1]; }
  // Direction of motion in radians, in [0, 2*pi).
  double Phase() const noexcept;
  TTimeVector2Df* CloneAsObject() override { return static_cast<TTimeVector2Df*>(TTimeValue::CloneAsObject()); }

 protected:
  explicit TTimeVector2Df(int32_t ValueCount) : TTimeValue(ValueCount) {}
  void ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values) override;
};

// A moving, turning, resizing rectangle. A width of -1 means "the previous key frame's size",
// -2 "the first key frame's size"; the key frame stores such values as they are.
class TTimeRect : public TTimeVector2Df {
  QB_CLASS(TTimeRect, TTimeVector2Df)
 public:
  TTimeRect() : TTimeVector2Df(5) {}
  int32_t GetValueCount() const override { return 5; }
  Guid GetGUID() override;

  double RotationAngle() const noexcept { return GetValues(2); }
  void SetRotationAngle(double Value) { SetValues(2, Value); }
  double Width() const noexcept { return GetValues(3); }
  void SetWidth(double Value) { SetValues(3, Value); }
  double Height() const noexcept { return GetValues(4); }
  void SetHeight(double Value) { SetValues(4, Value); }
  TStretchMode Stretchmode() const noexcept { return FStretchMode; }
  void SetStretchmode(TStretchMode Value) noexcept { FStretchMode = Value; }

  double Left() const noexcept { return X() - Width() * 0.5; }
  double Top() const noexcept { return Y() - Height() * 0.5; }
  double Right() const noexcept { return Left() + Width(); }
  double Bottom() const noexcept { return Top() + Height(); }
  // Moving one edge to A. With a real size the opposite edge stays; with the size -1 (not set)
  // the centre moves by the edge's own movement and the size stays -1.
  void SetLeft(double A);
  void SetTop(double A);
  void SetRight(double A);
  void SetBottom(double A);

  // (Left, Top, Right, Bottom); a negative width gives Right = Left and Bottom = Top.
  TDoubleRect GetBounds() const noexcept;
  TDoubleRect GetScaledBounds(double ScaleWidth, double ScaleHeight) const noexcept;
  // Centre and size from R, written directly, then one change report.
  void SetBounds(const TDoubleRect& R);

  // Inherited, then the stretch mode; Source must be a TTimeRect (EInvalidCast otherwise).
  void DoAssign(TTimeValue* Source) override;
  TTimeRect* CloneAsObject() override { return static_cast<TTimeRect*>(TTimeValue::CloneAsObject()); }

  // The record has a fourth sub-chunk with the stretch mode.
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TTimeValue::LoadFromStream;
  using TTimeValue::SaveToStream;

 protected:
  void ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values) override;
  void ApplyOldComponents(const TArrayOfDouble& Values) override;

 private:
  TStretchMode FStretchMode = smStretchRatio;
};

}  // namespace qb
