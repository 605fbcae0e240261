/*
 * Scales pictures to thumbnails and holds the encoded result, with its check sum and age, in one
 * memory stream that may be absent. A bitmap passes through ScaleThumbnailBitmap to the save
 * plug-in, whose bytes become the stream; GetBitmap decodes them again as JPEG, and the record
 * methods carry them to and from a document. Methods that replace the thumbnail empty the holder
 * first and move a new stream in only once it is complete. After storing a bitmap the caller still
 * has to set the check sum, or IsUpToDate keeps answering false.
 */
#include "media/formats/PictureThumbnail.h"

#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap32Tools.h"
#include "bitmap/ExtJPEGImage.h"
#include "bitmap/PaintBufferSize.h"
#include "bitmap/Resamplers.h"
#include "core/Exceptions.h"
#include "media/formats/PicFormatPlugins.h"
#include "streams/pictures/RectTools.h"

namespace qb {

// ---- scaling ---------------------------------------------------------------------------------

TThumbnailScaling ThumbnailScalingFor(int32_t PictureWidth, int32_t PictureHeight, int32_t ThumbnailWidth,
                                      int32_t ThumbnailHeight) {
  TThumbnailScaling s;
  const TRect fitted = FitRectProportional(TRect{0, 0, PictureWidth, PictureHeight},
                                           TRect{0, 0, ThumbnailWidth, ThumbnailHeight}, false);
  s.Width = std::max(1, fitted.Right - fitted.Left);
  s.Height = std::max(1, fitted.Bottom - fitted.Top);
  // A fitted width of 150 becomes 148, while 3 stays 3 instead of dropping to 0. The height is not
  // adjusted to match.
  if (s.Width >= 4) s.Width -= s.Width % 4;
  // Widened: twice a huge box must not wrap.
  const int64_t w2 = int64_t{s.Width} * 2, h2 = int64_t{s.Height} * 2;
  // One pass is enough only when twice the thumbnail covers the picture in both directions. A 4000
  // x 3000 picture fitted to 256 x 192 reaches only 512 x 384 and takes two passes; a 500 x 375
  // one takes a single pass.
  s.TwoPass = !(w2 >= PictureWidth && h2 >= PictureHeight);
  if (s.TwoPass) {
    // The first pass must not enlarge: a 1 x 5000 picture in a 256 x 256 box gets a thumbnail 1
    // wide, and its pass stays 1 wide instead of 2.
    s.PassWidth = static_cast<int32_t>(std::min<int64_t>(PictureWidth, w2));
    s.PassHeight = static_cast<int32_t>(std::min<int64_t>(PictureHeight, h2));
  }
  return s;
}

Owned<TBitmap32> ScaleThumbnailBitmap(TBitmap32* Bitmap, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  if (!Bitmap || Bitmap->Empty()) throw EConvertError("empty picture");
  const TThumbnailScaling s = ThumbnailScalingFor(Bitmap->GetWidth(), Bitmap->GetHeight(), ThumbnailWidth, ThumbnailHeight);
  // A working copy: the caller's bitmap keeps its pixels and settings.
  // Each new block below is written all over at once (a copy, a checkerboard): none is cleared.
  Owned<TBitmap32> a(New<TBitmap32>());
  {
    TSizeForOverwrite copied;
    a->SetSize(Bitmap->GetWidth(), Bitmap->GetHeight());
  }
  // Both bitmaps have the same size, so one block copy takes all rows. The cast comes first so
  // that the byte count is worked out in size_t, not in int32_t.
  std::memcpy(a->Bits(), Bitmap->Bits(), static_cast<std::size_t>(a->GetWidth()) * a->GetHeight() * sizeof(TColor32));
  Owned<TBitmap32> b(New<TBitmap32>());
  if (!s.TwoPass) {
    {
      TSizeForOverwrite checkered;
      b->SetSize(s.Width, s.Height);
    }
    SetStretchFilter(a.get(), sfLanczos);
    SetStretchFilter(b.get(), sfLanczos);
    // The checkerboard has to be in place before the blending draw, which mixes the picture's
    // transparent parts with what lies below.
    FillCheckerboardObj(b.get(), 0, 0, 8, kThumbnailCheckerDark, kThumbnailCheckerLight);
    a->SetDrawMode(dmBlend);
    b->Draw(b->BoundsRect(), a->BoundsRect(), a.get());
    return b;
  }
  b->SetSize(s.PassWidth, s.PassHeight);
  SetStretchFilter(a.get(), sfNearest);
  SetStretchFilter(b.get(), sfNearest);
  // The cheap pass only reduces the number of pixels. Blending waits for the second pass, where
  // the checkerboard is.
  b->Draw(b->BoundsRect(), a->BoundsRect(), a.get());
  {
    TSizeForOverwrite checkered;
    // The picture now lives on in b, so a can give up its pixels and become the target of the
    // second pass.
    a->SetSize(s.Width, s.Height);
  }
  SetStretchFilter(a.get(), sfLanczos);
  SetStretchFilter(b.get(), sfLanczos);
  FillCheckerboardObj(a.get(), 0, 0, 8, kThumbnailCheckerDark, kThumbnailCheckerLight);
  b->SetDrawMode(dmBlend);
  a->Draw(a->BoundsRect(), b->BoundsRect(), b.get());
  return a;
}

// ---- TPictureThumbnailHelper ------------------------------------------------------------------

TPictureThumbnailHelper::~TPictureThumbnailHelper() { FThumbnailStream.Reset(); }

// The age goes back to 0 here, so methods that fill the holder afterwards call StampAge as their
// last step.
void TPictureThumbnailHelper::Empty() {
  FThumbnailStream.Reset();
  FCheckSum = 0;
  FThumbnailAge = 0;
}

TBitmap32* TPictureThumbnailHelper::GetBitmap() {
  if (!FThumbnailStream) return nullptr;
  try {
    // The stream is shared with the callers of GetThumbnailStream and may stand anywhere, so it is
    // rewound before decoding, and again afterwards on success and failure alike.
    FThumbnailStream->SetPosition(0);
    Owned<TExtJPEGImage> jpeg(New<TExtJPEGImage>());
    jpeg->LoadFromStream(*FThumbnailStream);
    FThumbnailStream->SetPosition(0);
    Owned<TBitmap32> bmp(New<TBitmap32>());
    bmp->Assign(static_cast<TObject*>(jpeg.get()));
    return bmp.Release();
  } catch (const Exception&) {
    FThumbnailStream->SetPosition(0);
    return nullptr;
  }
}

void TPictureThumbnailHelper::Assign(TThumbnailHelper* Source) {
  Empty();
  inherited::Assign(Source);
  auto* src = dynamic_cast<TPictureThumbnailHelper*>(Source);
  // A Source of another helper class has no encoded stream to copy and leaves this holder without
  // a thumbnail.
  if (src && src != this && src->FThumbnailStream) {
    try {
      Owned<TMemoryStream> copy(New<TMemoryStream>());
      TMemoryStream& from = *src->FThumbnailStream;
      copy->SetSize(from.GetSize());
      if (from.GetSize() > 0) std::memcpy(copy->Memory(), from.Memory(), static_cast<std::size_t>(from.GetSize()));
      copy->SetPosition(0);
      // Copying goes through Memory and does not move the source's position; the source is
      // nevertheless left rewound.
      from.SetPosition(0);
      FThumbnailStream = std::move(copy);
    } catch (const Exception&) {
      FThumbnailStream.Reset();
    }
  }
  StampAge();
}

bool TPictureThumbnailHelper::LoadFromStream(IKVFStream* KVF) {
  Empty();
  try {
    FCheckSum = KVF->ReadInteger();
    const uint32_t length = KVF->ReadCardinal();
    if (length != 0) {
      // The length must fit what is left: a damaged record never makes a huge buffer.
      if (int64_t{length} > KVF->GetSize() - KVF->GetStreamPosition() || length > INT32_MAX)
        throw EReadError("thumbnail length outside the record");
      Owned<TMemoryStream> data(New<TMemoryStream>());
      data->SetSize(length);
      KVF->ReadData(data->Memory(), static_cast<int32_t>(length));
      data->SetPosition(0);
      FThumbnailStream = std::move(data);
    }
    StampAge();
    return true;
  } catch (const Exception&) {
    // The check sum may already have been read, but without a stream IsUpToDate still answers
    // false.
    FThumbnailStream.Reset();
    return false;
  }
}

bool TPictureThumbnailHelper::SaveToStream(IKVFStream* KVF) {
  try {
    KVF->WriteInteger(FCheckSum);
    // A missing stream and an empty one are both written as length 0, so an empty one comes back
    // from LoadFromStream as no thumbnail.
    if (FThumbnailStream && FThumbnailStream->GetSize() > 0) {
      const int64_t size = FThumbnailStream->GetSize();
      KVF->WriteCardinal(static_cast<uint32_t>(size));
      KVF->WriteData(FThumbnailStream->Memory(), static_cast<int32_t>(size));
    } else {
      KVF->WriteCardinal(0);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPictureThumbnailHelper::IsUpToDate(const std::string& FileName, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  // Check sum 0 means not set yet, as SetBitmap leaves it. This test comes first, so it also holds
  // for names starting with a question mark.
  if (!FThumbnailStream || FCheckSum == 0) return false;
  if (FileCheckSum(FileName, ThumbnailWidth, ThumbnailHeight) == FCheckSum) return true;
  return !FileName.empty() && FileName[0] == '?';
}

bool TPictureThumbnailHelper::ThumbnailDamaged() const {
  if (!FThumbnailStream || FThumbnailStream->GetSize() <= 0) return false;
  return !JPEGDecodesWithoutDamage(static_cast<const uint8_t*>(FThumbnailStream->Memory()),
                                   static_cast<std::size_t>(FThumbnailStream->GetSize()));
}

void TPictureThumbnailHelper::FreeThumbnail() {
  inherited::FreeThumbnail();
  Empty();
}

bool TPictureThumbnailHelper::SetBitmap(TBitmap32* Bitmap, TPicFormatSavePlugin* ThumbnailSaver) {
  Empty();
  bool ok = false;
  try {
    if (Bitmap && ThumbnailSaver) {
      Owned<TMemoryStream> data(New<TMemoryStream>());
      // The saver writes into a local stream, so output it broke off never reaches the holder.
      ok = ThumbnailSaver->SaveBitmapToStream(*data, Bitmap);
      if (ok) {
        data->SetPosition(0);
        FThumbnailStream = std::move(data);
      }
    }
  } catch (const Exception&) {
    ok = false;
  }
  if (!ok) Empty();
  StampAge();
  return ok;
}

bool TPictureThumbnailHelper::SetBitmap(TBitmap32* Bitmap, TPicFormatSavePlugin* ThumbnailSaver, int32_t ThumbnailWidth,
                                        int32_t ThumbnailHeight) {
  // Scaling comes before the holder is emptied: when it throws, the old thumbnail is still there.
  Owned<TBitmap32> scaled = ScaleThumbnailBitmap(Bitmap, ThumbnailWidth, ThumbnailHeight);
  const bool ok = SetBitmap(scaled.get(), ThumbnailSaver);
  StampAge();
  return ok;
}

TMemoryStream* TPictureThumbnailHelper::GetThumbnailStream() {
  // From here on ThumbnailAvailable answers true, even while the new stream has no bytes.
  if (!FThumbnailStream) FThumbnailStream = Owned<TMemoryStream>(New<TMemoryStream>());
  return FThumbnailStream.get();
}

}  // namespace qb
