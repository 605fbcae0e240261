#pragma once
// Loads untrusted bytes as key-frame track records of the three key-frame kinds, evaluates the
// tracks that result and saves them again. Loading may answer false but must never crash, hang,
// raise or allocate without bound; the loaded tracks must evaluate to finite or exactly stored
// values only from what was read.
#include <cstddef>
#include <cstdint>

#include "animation/TimeToValue.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

template <class T>
void LoadAndUseTrack(TMemoryStream& ms) {
  ms.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  Owned<TTimeToValue<T>> track(New<TTimeToValue<T>>());
  (void)track->LoadFromStream(kvf.get());
  Owned<T> r_owned = NewOwned<T>();
  T& r = *r_owned;
  const double first = track->FirstTime(), last = track->LastTime();
  for (double t : {first - 1, first, (first + last) / 2, last, last + 1}) track->Interpolate(t, r);
  double at;
  (void)track->GetMaximum(0, at);
  (void)track->NextChange(first);
  (void)track->Distance(last);
  TMemoryStream out;
  Owned<TKVFStream> writer(New<TKVFStream>(&out, ssSimpleStream));
  (void)track->SaveToStream(writer.get());
}

inline void RunTrackRecord(const uint8_t* data, std::size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  LoadAndUseTrack<TTimeInteger>(ms);
  LoadAndUseTrack<TTimeVector2Df>(ms);
  LoadAndUseTrack<TTimeRect>(ms);
}

}  // namespace qb::fuzz
