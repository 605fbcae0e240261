/*
 * Stores, loads and compares the placement settings and the entry transition of a picture object.
 * Each call queries the implementor for its interface and works on the live settings, so nothing
 * is cached between calls. The extended record runs the basic one first and then handles a second
 * sub-chunk for the transition. Saving and loading must keep the same field order, because the
 * values carry no tags. Stream exceptions end here and become a false result.
 */
#include "pictureobjects/PlacementProperties.h"

#include "core/ScopeGuard.h"
#include "transitions/TransitionPlugin.h"

namespace qb {

namespace {

// Runs Body inside an opened write sub-chunk of version 0, closing it also when Body raises.
template <class F>
void WriteSubChunk(IKVFStream* Stream, F&& Body) {
  Stream->BeginSubChunk(0);
  auto endChunk = Finally([&] { Stream->EndSubChunk(); });
  Body();
}

// Runs Body inside an opened read sub-chunk and skips to its end, also when Body raises.
template <class F>
auto ReadSubChunk(IKVFStream* Stream, F&& Body) {
  Stream->BeginReadSubChunk();
  // Skipping to the end lets a body return early or leave data unread, and the stream still stands
  // at whatever follows the sub-chunk.
  auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
  return Body();
}

}  // namespace

// Empty when the implementor does not offer the placement settings; the callers then return false.
Ref<IBaseBitmapSlideShowObjectProperties> TBaseBitmapSlideShowObjectBasicProperties::Settings() const {
  return Query<IBaseBitmapSlideShowObjectProperties>(FImplementor);
}

bool TBaseBitmapSlideShowObjectBasicProperties::SaveToStream(IKVFStream* Stream, TPropertyHeader&) {
  Ref<IBaseBitmapSlideShowObjectProperties> s = Settings();
  if (!s) return false;
  try {
    WriteSubChunk(Stream, [&] {
      Stream->WriteByte(static_cast<uint8_t>(s->GetBlendMode()));
      Stream->WriteCardinal(s->GetFillColor());
      Stream->WriteByte(static_cast<uint8_t>(s->GetPlacementMode()));
      Stream->WriteByte(static_cast<uint8_t>(s->GetKeepProportions()));
    });
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseBitmapSlideShowObjectBasicProperties::LoadFromStream(IKVFStream* Stream, TPropertyHeader&) {
  Ref<IBaseBitmapSlideShowObjectProperties> s = Settings();
  if (!s) return false;
  try {
    return ReadSubChunk(Stream, [&] {
      // Values outside an enumeration (a damaged or newer record) keep the current setting.
      const uint8_t blend = Stream->ReadByte();
      // The byte is consumed even when it is rejected, so the following fields stay aligned. The
      // highest blend mode is 6, so a 7 is read but not applied.
      if (blend <= bmMax) s->SetBlendMode(static_cast<TBlendMode>(blend));
      s->SetFillColor(Stream->ReadCardinal());
      const uint8_t placement = Stream->ReadByte();
      if (placement <= pmCenterRight) s->SetPlacementMode(static_cast<TPlacementMode>(placement));
      const uint8_t proportions = Stream->ReadByte();
      if (proportions <= static_cast<uint8_t>(TBitmapStretchMode::smStretch)) s->SetKeepProportions(static_cast<TBitmapStretchMode>(proportions));
      return true;
    });
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseBitmapSlideShowObjectBasicProperties::Equals(IInterface* Other) {
  Ref<IBaseBitmapSlideShowObjectProperties> b = Query<IBaseBitmapSlideShowObjectProperties>(Other);
  Ref<IBaseBitmapSlideShowObjectProperties> a = Settings();
  if (!a || !b) return false;
  return a->GetBlendMode() == b->GetBlendMode() && a->GetFillColor() == b->GetFillColor() &&
         a->GetFillBackgroundMode() == b->GetFillBackgroundMode() && a->GetPlacementMode() == b->GetPlacementMode() &&
         a->GetKeepProportions() == b->GetKeepProportions();
}

bool TBaseBitmapExtSlideShowObjectProperties::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBaseBitmapSlideShowObjectBasicProperties::SaveToStream(Stream, Header)) return false;
  Ref<IHasTransition> t = Query<IHasTransition>(Implementor());
  try {
    bool ok = true;
    WriteSubChunk(Stream, [&] {
      TTransitionPlugin* transition = t ? t->GetTransition() : nullptr;
      // Returning here still leaves an empty sub-chunk in the stream, which the loader expects
      // after the basic one.
      if (!transition) return;
      // The class goes first because the loader must create the transition before that object can
      // read its own data.
      WriteTransitionClass(Stream, &transition->ClassType());
      ok = transition->SaveToStream(Stream);
    });
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseBitmapExtSlideShowObjectProperties::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  const bool basic = TBaseBitmapSlideShowObjectBasicProperties::LoadFromStream(Stream, Header);
  Ref<IHasTransition> t = Query<IHasTransition>(Implementor());
  try {
    return ReadSubChunk(Stream, [&] {
      // An empty sub-chunk means the record was saved without a transition; the implementor's own
      // is then left untouched.
      if (Stream->SubChunkEnd()) return basic;
      const MetaClass* cls = ReadTransitionClass(Stream);
      // Owned holds the new transition until it is handed over, so it is freed on every other way
      // out, including an exception.
      Owned<TTransitionPlugin> transition(cls ? CreateTransition(*cls) : nullptr);
      if (!transition) return basic;
      // With nobody to take the transition, it is still read, so that the result tells whether its
      // data could be loaded, and then freed.
      if (!t) return transition->LoadFromStream(Stream);
      // The object takes the transition (freeing the one it replaces), then it reads itself.
      t->SetTransition(transition.Release());
      // Release has emptied the local pointer, so the transition is reached through its new owner.
      return t->GetTransition()->LoadFromStream(Stream);
    });
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseBitmapExtSlideShowObjectProperties::Equals(IInterface* Other) {
  if (!TBaseBitmapSlideShowObjectBasicProperties::Equals(Other)) return false;
  Ref<IHasTransition> a = Query<IHasTransition>(Implementor());
  Ref<IHasTransition> b = Query<IHasTransition>(Other);
  if (!a || !b) return false;
  TTransitionPlugin* ta = a->GetTransition();
  TTransitionPlugin* tb = b->GetTransition();
  // Only the classes are compared: two transitions of one class with different settings count as
  // equal.
  return ta && tb && ta->ClassName() == tb->ClassName();
}

}  // namespace qb
