#pragma once
// Loads untrusted bytes as the record of one transition class of each record form and drawing
// kind (picture, blind, stripe, box, fine box, mask, pixelwise, movement path, random), at the
// stream versions that change the record's form, and draws each loaded transition at its start, half-way
// and at its end in software. Loading may answer false but must never crash, hang, raise or
// allocate without bound; drawing settings read from the bytes must stay defined.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "bitmap/Bitmap32.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MaskTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/PictureTransitions.h"
#include "transitions/PixelwiseTransition.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/StreamBase.h"

// Registers the transitions library's embedded resources (the masks and movement-path presets).
void qb_resources_qb_transitions_RCDATA();

namespace qb::fuzz {

inline void LoadAndDrawTransition(const MetaClass& Class, TMemoryStream& ms, int32_t Version) {
  ms.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  kvf->SetFileFormatVersion(Version);
  Owned<TTransitionPlugin> t(CreateTransition(Class));
  (void)t->LoadFromStream(kvf.get());
  Owned<TBitmap32> pic(New<TBitmap32>()), box(New<TBitmap32>());
  pic->SetSize(24, 16);
  pic->Clear(0xFF336699);
  box->SetSize(24, 16);
  t->Init(box->BoundsRect(), pic.get(), tqRealtime);
  t->SetSourceRect(pic->BoundsRect());
  const int32_t d = t->GetDuration();
  const int32_t after = d == INT32_MAX ? d : d + 1;
  for (int32_t time : {0, d / 2, d, after, INT32_MIN, INT32_MAX}) {
    TRect r;
    t->InitDrawTransition(time, box.get(), r);
    t->DrawTransition(time, box.get());
    (void)t->Ready(time);
  }
  TMemoryStream out;
  Owned<TKVFStream> writer(New<TKVFStream>(&out, ssSimpleStream));
  writer->SetFileFormatVersion(Version);
  (void)t->SaveToStream(writer.get());
  t->DeInit();
}

inline const MetaClass* const kTransitionRecordClasses[] = {
    &TAlphablendingTransitionPlugin::StaticClass(), &TMovePictureTransitionPlugin::StaticClass(),
    &TBlindTransitionPlugin::StaticClass(), &TStripeTransitionPlugin::StaticClass(),
    &TBoxTopLeftToBottomRightTransitionPlugin::StaticClass(), &TBoxCircleShrinkTransitionPlugin::StaticClass(),
    &TBoxRadarTransitionPlugin::StaticClass(), &TBoxMODEffectTransitionPlugin::StaticClass(),
    &TRandomTransitionPlugin::StaticClass(), &TPixelwiseTransition::StaticClass(),
    &TBoxDropsTransitionPlugin::StaticClass(), &TMoveCircleTransitionPlugin::StaticClass()};
inline constexpr int32_t kTransitionRecordVersions[] = {773, 1279, 2000};
inline constexpr std::size_t kTransitionRecordForms = std::size(kTransitionRecordClasses) * std::size(kTransitionRecordVersions);

inline void RegisterTransitionResources() {
  // The mask and movement-path transitions draw from the embedded resources; registering them
  // again only replaces the same entries.
  static const bool kResources = [] {
    qb_resources_qb_transitions_RCDATA();
    return true;
  }();
  (void)kResources;
}

// The fuzz target's form: the first byte picks the class and the stream version (class = byte
// mod 12, version = byte / 12 mod 3), the rest is the record. One load and draw per input: every
// class at every version for each input (36 loads, 216 draws, and a mask picture decoded for
// each box transition's start) made about 7 inputs a second.
inline void RunTransitionRecord(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  RegisterTransitionResources();
  const std::size_t form = data[0] % kTransitionRecordForms;
  TMemoryStream ms;
  if (size > 1) ms.WriteBuffer(data + 1, static_cast<int32_t>(size - 1));
  LoadAndDrawTransition(*kTransitionRecordClasses[form % std::size(kTransitionRecordClasses)], ms,
                        kTransitionRecordVersions[form / std::size(kTransitionRecordClasses)]);
}

// The bytes as the record of every class at every version (the replay tests' form).
inline void RunTransitionRecordEveryClass(const uint8_t* data, std::size_t size) {
  RegisterTransitionResources();
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  for (const MetaClass* c : kTransitionRecordClasses)
    for (int32_t version : kTransitionRecordVersions) LoadAndDrawTransition(*c, ms, version);
}

}  // namespace qb::fuzz
