/*
 * Collects rectangles in a list made on first use, and copies, saves and loads one flag on top of
 * what the base class handles. Saving and loading both run the base part first and then the
 * sub-chunk with the flag, so the two sides must keep the same order. A base failure or an
 * Exception thrown in this part is answered as false.
 */
#include "document/VisibleSlideShowObject.h"

#include <algorithm>

#include "core/ScopeGuard.h"

namespace qb {

TVisibleSlideShowObject::~TVisibleSlideShowObject() {
  if (FRectAffected) FRectAffected->Free();
  FRectAffected = nullptr;
}

TRectList* TVisibleSlideShowObject::Rects() {
  if (!FRectAffected) FRectAffected = New<TRectList>();
  return FRectAffected;
}

void TVisibleSlideShowObject::ClearRectAffected() {
  // Empties the list but keeps it for reuse, and makes none if there was none.
  if (FRectAffected) FRectAffected->Clear();
}

void TVisibleSlideShowObject::UnionRectAffected(const TRect& Rect) {
  TRectList* l = Rects();
  if (l->Count() == 0) {
    l->Add(Rect);
    return;
  }
  // {0,0,10,10} joined with {5,5,20,8} gives {0,0,20,10}; rectangles after the first are left
  // alone.
  const TRect r = l->GetRect(0);
  l->SetRect(0, TRect{std::min(r.Left, Rect.Left), std::min(r.Top, Rect.Top), std::max(r.Right, Rect.Right),
                      std::max(r.Bottom, Rect.Bottom)});
}

int32_t TVisibleSlideShowObject::AddRectAffected(const TRect& Rect) { return Rects()->Add(Rect); }

void TVisibleSlideShowObject::AddRectsAffected(TRectList* Rects_, bool FreeRects) { Rects()->Add(Rects_, FreeRects); }

void TVisibleSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPlayableSlideShowObject::DoAssign(Source);
  // A source of another class leaves the flag as it was.
  if (auto* v = dynamic_cast<TVisibleSlideShowObject*>(Source)) FDrawPersistent = v->FDrawPersistent;
}

TSlideShowObjectProperties TVisibleSlideShowObject::GetProperties() {
  return TPlayableSlideShowObject::GetProperties() | (1u << sopDrawPersistent);
}

bool TVisibleSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPlayableSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  try {
    KVF.BeginSubChunk(0);
    {
      // Closes the sub-chunk even when the write throws.
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      KVF.WriteBool(FDrawPersistent);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TVisibleSlideShowObject::ReadVisiblePart(TKVFStreamWinTypes& KVF) {
  KVF.BeginReadSubChunk();
  // Skips whatever follows the one byte read, so the stream continues after the sub-chunk.
  auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
  FDrawPersistent = KVF.ReadByte() != 0;
}

bool TVisibleSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPlayableSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  try {
    ReadVisiblePart(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TVisibleSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TPlayableSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  try {
    // Up to version 0x305 nothing is read here and the flag keeps its value, true on a new object.
    if (KVF.GetFileFormatVersion() > 0x305) ReadVisiblePart(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
