/*
 * Keeps key frames, each a time, a type and a row of double components, and moves them to and from
 * sub-chunks of a stream. The setters here store and then call Changed, which passes the news to
 * the parent, while DoAssign and LoadFromStream write the fields without reporting. The older
 * layout is read in two steps: ReadOldComponents fills a temporary array and ApplyOldComponents
 * moves it into the object, so a read that fails halfway changes nothing. TTimeRect extends these
 * steps by running the inherited one and then handling its size and stretch mode.
 */
#include "animation/TimeValues.h"

#include "animation/MathTools.h"
#include "core/ScopeGuard.h"

namespace qb {

namespace {
QB_RESOURCESTRING(SInvalidCast, "Invalid class typecast")

// Millionths as stored by the older record layout.
double FromMillionths(int32_t Value) { return static_cast<double>(Value) / 1000000.0; }

// Closes a write sub-chunk that a failure left open; the failure itself is what gets reported.
void CloseAfterFailure(IKVFStream* Stream, bool Writing) noexcept {
  // This runs while another failure is being handled and is noexcept, so an exception that got out
  // of here would end the program.
  try {
    if (Writing) Stream->EndSubChunk();
    else Stream->SkipSubChunk();
  } catch (...) {
    // The failure on its way is the one to report; this one would only hide it.
  }
}
// Opens a sub-chunk for reading that must hold at least Need bytes; a shorter one is damage
// (reading on would take bytes of whatever follows). The sub-chunk is open either way.
int32_t BeginReadAtLeast(IKVFStream* Stream, int32_t Need, bool& Open) {
  const int32_t payload = Stream->BeginReadSubChunk();
  // Set before the length test, so that the caller's handler closes the sub-chunk when the test
  // throws. If opening itself throws, Open keeps its old value and nothing is closed.
  Open = true;
  if (payload < Need) throw EReadError(LoadResString(SKVFReadError));
  return payload;
}
}  // namespace

// ---- TTimeValue -----------------------------------------------------------------------------

TTimeValue::TTimeValue(int32_t ValueCount)
    : FValues(static_cast<std::size_t>(ValueCount), 0.0),
      FFirstDerivates(static_cast<std::size_t>(ValueCount), 0.0),
      FSecondDerivates(static_cast<std::size_t>(ValueCount), 0.0) {}

void TTimeValue::SetTime(double Value) {
  if (FTime == Value) return;
  FTime = Value;
  Changed();
}

void TTimeValue::SetValueType(TTimeValueType Value) {
  if (FValueType == Value) return;
  FValueType = Value;
  Changed();
}

void TTimeValue::SetValues(int32_t Index, double Value) {
  double& slot = FValues[static_cast<std::size_t>(Index)];
  if (slot == Value) return;
  slot = Value;
  Changed();
}

void TTimeValue::Changed() {
  if (!FParent) return;
  // The parent is held as a plain TObject, so the interface is asked for at each change; a parent
  // that does not answer it is passed over.
  if (Ref<ITimeValueParent> parent = Query<ITimeValueParent>(FParent->ObjectIdentity())) parent->Changed();
}

Guid TTimeValue::GetGUID() { return "{67ADAFF3-7EDB-473D-936D-66BA459FB3C6}"_guid; }

void TTimeValue::DoAssign(TTimeValue* Source) {
  if (!Source || Source == this) return;
  FTime = Source->FTime;
  FValueType = Source->FValueType;
  // The classes differ in their number of components, so only the shared leading ones are copied:
  // a TTimeRect assigned to a TTimeVector2Df gives X and Y and drops the other three.
  const std::size_t n = std::min(FValues.size(), Source->FValues.size());
  std::copy_n(Source->FValues.begin(), n, FValues.begin());
}

void TTimeValue::Assign(TTimeValue* Source) {
  DoAssign(Source);
  Changed();
}

TTimeValue* TTimeValue::CloneAsObject() {
  // Creating through the class reference gives an object of the actual derived class, which the
  // static_casts in the derived CloneAsObject overrides rely on.
  TObject* obj = ClassType().Create();
  auto* copy = dynamic_cast<TTimeValue*>(obj);
  if (!copy) {
    obj->Free();
    return nullptr;
  }
  // The virtual DoAssign also brings over what a derived class adds, such as the stretch mode. It
  // leaves FParent null, so filling the copy notifies nobody.
  copy->DoAssign(this);
  return copy;
}

bool TTimeValue::SaveToStream(IKVFStream* Stream, TPropertyHeader& /*Header*/) {
  bool open = false;
  try {
    Stream->BeginSubChunk(0);
    open = true;
    Stream->WriteDouble(FTime);
    const uint8_t type = FValueType;
    Stream->WriteData(&type, 1);
    // Cleared before the call, so that a throw from EndSubChunk itself does not make the handler
    // close the same sub-chunk twice. The other save and load methods follow the same order.
    open = false;
    Stream->EndSubChunk();

    Stream->BeginSubChunk(0);
    open = true;
    Stream->WriteData(FValues.data(), static_cast<int32_t>(FValues.size() * sizeof(double)));
    open = false;
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) CloseAfterFailure(Stream, true);
    return false;
  }
}

bool TTimeValue::LoadFromStream(IKVFStream* Stream, TPropertyHeader& /*Header*/) {
  bool open = false;
  try {
    double time = 0;
    uint8_t type = 0;
    // The head is 9 bytes: 8 for the time and 1 for the type.
    BeginReadAtLeast(Stream, 9, open);
    Stream->ReadDouble(time);
    Stream->ReadData(&type, 1);
    open = false;
    // Skipping also passes over bytes that a longer head may hold after these two fields.
    Stream->SkipSubChunk();

    TArrayOfDouble values(FValues.size());
    BeginReadAtLeast(Stream, static_cast<int32_t>(values.size() * sizeof(double)), open);
    Stream->ReadData(values.data(), static_cast<int32_t>(values.size() * sizeof(double)));
    open = false;
    Stream->SkipSubChunk();

    // Both sub-chunks have been read by now, so the fields change together or not at all. Changed
    // is not called; whoever loads has to tell the track if it must know.
    FTime = time;
    FValueType = static_cast<TTimeValueType>(type);
    FValues = std::move(values);
    return true;
  } catch (const Exception&) {
    if (open) CloseAfterFailure(Stream, false);
    return false;
  }
}

void TTimeValue::ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values) {
  Values.assign(FValues.size(), 0.0);
  // Here the integers are taken as whole values; the classes that store millionths override this
  // method.
  for (double& v : Values) v = Stream->ReadInteger();
}

void TTimeValue::ApplyOldComponents(const TArrayOfDouble& Values) {
  const std::size_t n = std::min(FValues.size(), Values.size());
  for (std::size_t i = 0; i < n; ++i) SetValues(static_cast<int32_t>(i), Values[i]);
}

bool TTimeValue::LoadOldFormat(IKVFStream* Stream) {
  try {
    const int32_t time = Stream->ReadInteger();
    uint8_t type = 0;
    Stream->ReadData(&type, 1);
    TArrayOfDouble values;
    ReadOldComponents(Stream, values);
    // Everything has been read before the first setter runs. Each setter that finds a difference
    // reports separately, so the parent can be told several times for one record.
    SetTime(time);
    SetValueType(static_cast<TTimeValueType>(type));
    ApplyOldComponents(values);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TTimeInteger ---------------------------------------------------------------------------

Guid TTimeInteger::GetGUID() { return "{A5238AAA-90C5-4983-BD68-5E5F11C05ACC}"_guid; }

int32_t TTimeInteger::GetValue() const noexcept { return RoundSaturated(GetValues(0)); }

void TTimeInteger::SetValue(int32_t Value) {
  FValues[0] = Value;
  Changed();
}

// ---- TTimeVector2Df -------------------------------------------------------------------------

Guid TTimeVector2Df::GetGUID() { return "{6DC7E269-B9BE-44E7-9BBC-A04692AD49C5}"_guid; }

void TTimeVector2Df::SetValue(const TVector2Df& Value) {
  // Written past SetValues, so that the parent gets one report with both components in place.
  FValues[0] = Value.X;
  FValues[1] = Value.Y;
  Changed();
}

double TTimeVector2Df::Phase() const noexcept {
  // Works from the first derivatives, which start at 0 and mean something only after a track
  // evaluation has filled them.
  return ArcTan2Ex(true, static_cast<float>(DX()), static_cast<float>(DY()));
}

void TTimeVector2Df::ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values) {
  Values.assign(FValues.size(), 0.0);
  // Components after Y start from their current values, so one that the record lacks, such as the
  // angle of a rectangle, is later applied without a change.
  for (std::size_t i = 2; i < Values.size(); ++i) Values[i] = FValues[i];
  Values[0] = FromMillionths(Stream->ReadInteger());
  Values[1] = FromMillionths(Stream->ReadInteger());
}

// ---- TTimeRect ------------------------------------------------------------------------------

Guid TTimeRect::GetGUID() { return "{C0F5E8C0-3AAA-4F8D-B8EE-0F2AE12758EC}"_guid; }

void TTimeRect::SetLeft(double A) {
  if (Width() != -1) {
    // Taken before the setters run, because Left() depends on both X and the width. With X 50 and
    // width 20 the left edge is 40; moving it to 30 gives b = 10, X 45 and width 30, and the right
    // edge stays at 60.
    const double b = Left() - A;
    SetX(X() - b / 2);
    SetWidth(Width() + b);
  } else {
    SetX(X() + (A - Left()));
  }
}

void TTimeRect::SetRight(double A) {
  if (Width() != -1) {
    // Growth counts to the right here: with X 50 and width 20, moving the right edge from 60 to 70
    // gives X 55 and width 30, so the left edge stays at 40.
    const double b = A - Right();
    SetX(X() + b / 2);
    SetWidth(Width() + b);
  } else {
    SetX(X() + (A - Right()));
  }
}

void TTimeRect::SetTop(double A) {
  if (Height() != -1) {
    // Same scheme as SetLeft, on Y and the height: half of the growth goes to the centre, which
    // keeps the bottom edge in place.
    const double b = Top() - A;
    SetY(Y() - b / 2);
    SetHeight(Height() + b);
  } else {
    SetY(Y() + (A - Top()));
  }
}

void TTimeRect::SetBottom(double A) {
  if (Height() != -1) {
    // Mirrors SetRight on the vertical axis, keeping the top edge in place.
    const double b = A - Bottom();
    SetY(Y() + b / 2);
    SetHeight(Height() + b);
  } else {
    SetY(Y() + (A - Bottom()));
  }
}

TDoubleRect TTimeRect::GetBounds() const noexcept {
  TDoubleRect r{Left(), Top(), Right(), Bottom()};
  // A negative width is a marker, not a size, so the result shrinks to a point. With X 50 and
  // width -1 that point lies at 50.5, since Left() still subtracts half the marker.
  if (Width() < 0) {
    r.Right = r.Left;
    r.Bottom = r.Top;
  }
  return r;
}

TDoubleRect TTimeRect::GetScaledBounds(double ScaleWidth, double ScaleHeight) const noexcept {
  TDoubleRect r = GetBounds();
  r.Left *= ScaleWidth;
  r.Right *= ScaleWidth;
  r.Top *= ScaleHeight;
  r.Bottom *= ScaleHeight;
  return r;
}

void TTimeRect::SetBounds(const TDoubleRect& R) {
  // Left 10 and Right 30 give centre 20 and width 20. Component 2, the angle, is left alone.
  FValues[0] = (R.Left + R.Right) / 2;
  FValues[1] = (R.Top + R.Bottom) / 2;
  FValues[3] = R.Right - R.Left;
  FValues[4] = R.Bottom - R.Top;
  Changed();
}

void TTimeRect::DoAssign(TTimeValue* Source) {
  // A null Source gives a null cast as well, so it throws here, whereas the inherited method
  // ignores it.
  auto* rect = dynamic_cast<TTimeRect*>(Source);
  // Checked first, so that a wrong source changes nothing.
  if (!rect) throw EInvalidCast(LoadResString(SInvalidCast));
  TTimeVector2Df::DoAssign(Source);
  FStretchMode = rect->FStretchMode;
}

bool TTimeRect::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TTimeVector2Df::SaveToStream(Stream, Header)) return false;
  bool open = false;
  try {
    Stream->BeginSubChunk(0);
    open = true;
    const uint8_t mode = FStretchMode;
    Stream->WriteData(&mode, 1);
    open = false;
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) CloseAfterFailure(Stream, true);
    return false;
  }
}

bool TTimeRect::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  // The inherited load has already replaced these three by the time the stretch mode is read, so
  // they are kept for putting back.
  const double time = FTime;
  const TTimeValueType type = FValueType;
  const TArrayOfDouble values = FValues;
  if (!TTimeVector2Df::LoadFromStream(Stream, Header)) return false;
  bool open = false;
  try {
    uint8_t mode = 0;
    BeginReadAtLeast(Stream, 1, open);
    Stream->ReadData(&mode, 1);
    open = false;
    Stream->SkipSubChunk();
    FStretchMode = static_cast<TStretchMode>(mode);
    return true;
  } catch (const Exception&) {
    if (open) CloseAfterFailure(Stream, false);
    // The record was not read whole: the key frame stays as it was.
    FTime = time;
    FValueType = type;
    FValues = values;
    return false;
  }
}

void TTimeRect::ReadOldComponents(IKVFStream* Stream, TArrayOfDouble& Values) {
  TTimeVector2Df::ReadOldComponents(Stream, Values);
  // Sizes below 0 mark a size that is not set and are kept as they are.
  auto size = [](int32_t v) { return v < 0 ? static_cast<double>(v) : FromMillionths(v); };
  bool open = false;
  {
    auto closeOpen = OnFailure([&] {
      if (open) CloseAfterFailure(Stream, false);
    });
    // Two 4-byte integers and the mode byte make the 9 bytes that must be there; a 4-byte angle
    // brings it to 13, so a payload of 10 to 12 is refused.
    const int32_t payload = BeginReadAtLeast(Stream, 9, open);
    Values[3] = size(Stream->ReadInteger());
    Values[4] = size(Stream->ReadInteger());
    Values.push_back(Stream->ReadByte());  // the stretch mode, after the components
    // The angle was added later: a sub-chunk that goes on after the stretch mode holds it, and
    // one that holds only part of it is damaged like any other read past its end.
    if (payload > 9) {
      if (payload < 13) throw EReadError(LoadResString(SKVFReadError));
      Values[2] = Stream->ReadSingle();
    }
  }
  // Stands outside the guarded block, so that a throw from this call does not lead to a second
  // close.
  Stream->SkipSubChunk();
}

void TTimeRect::ApplyOldComponents(const TArrayOfDouble& Values) {
  // Applies just the five components; the sixth element, the stretch mode, lies beyond FValues and
  // is picked up below.
  TTimeVector2Df::ApplyOldComponents(Values);
  if (Values.size() > 5) FStretchMode = static_cast<TStretchMode>(static_cast<uint8_t>(Values[5]));
}

}  // namespace qb
