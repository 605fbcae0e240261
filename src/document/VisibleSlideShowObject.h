#pragma once
// TVisibleSlideShowObject: the abstract base of every playable object that draws into a frame.
// It keeps the rectangles the object changed in the current frame, the draw-persistent
// setting, and complete defaults of drawing and the editor's preview hooks (the base draws
// nothing and reports nothing).
#include "document/PlayableSlideShowObject.h"
#include "streams/pictures/RectTools.h"

namespace qb {

class TVisibleSlideShowObject : public Implements<TPlayableSlideShowObject, IVisible> {
  QB_CLASS(TVisibleSlideShowObject, TPlayableSlideShowObject)
 public:
  TVisibleSlideShowObject() = default;
  ~TVisibleSlideShowObject() override;

  // ---- affected rectangles
  virtual void ClearRectAffected();
  // The first rectangle grows to the union with Rect (Rect alone when the list is empty).
  virtual void UnionRectAffected(const TRect& Rect);
  virtual int32_t AddRectAffected(const TRect& Rect);
  // Appends every rectangle of Rects; frees Rects when FreeRects.
  virtual void AddRectsAffected(TRectList* Rects, bool FreeRects);
  TRectList* RectAffected() override { return FRectAffected; }

  // ---- drawing and preview (complete defaults)
  bool Draw(TBitmap32*, bool, bool) override { return false; }
  bool InitializePreview(TBitmap32*) override { return true; }
  void DeInitPreview() override { DeInit(); }
  void PreviewZoomChanged(TBitmap32*) override {}
  void TextChanged(TBitmap32*) override {}
  bool PreviewInitialized() override { return true; }
  bool BackgroundVisible(int32_t, int32_t) override { return false; }

  void SetDrawPersistent(bool Value) override { FDrawPersistent = Value; }
  bool GetDrawPersistent() override { return FDrawPersistent; }

  void DoAssign(TSlideShowObject* Source) override;
  TSlideShowObjectProperties GetProperties() override;

  using TSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;

 protected:
  TRectList* FRectAffected = nullptr;  // owned, made on first use
  bool FDrawPersistent = true;

 private:
  TRectList* Rects();
  // The sub-chunk with the draw-persistent byte.
  void ReadVisiblePart(TKVFStreamWinTypes& KVF);
};

}  // namespace qb
