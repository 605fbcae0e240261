#pragma once
// Four geometric transitions that need no preparation beyond a direction: the cross-fade
// ("Alphablending"), the slide-in ("Hereinschieben"), the venetian blind ("Jalousie") and the
// interleaved stripes ("Streifen"). Progress p = Time / Duration limited to [0, 1].
#include <cstdint>
#include <vector>

#include "transitions/TransitionPlugin.h"

namespace qb {

enum TMovePictureTransitionStyle : uint8_t { mptsLeft = 0, mptsTop = 1, mptsRight = 2, mptsBottom = 3, mptsRandom = 4 };
enum TBlindTransitionStyle : uint8_t { btsLeft = 0, btsTop = 1, btsRight = 2, btsBottom = 3, btsRandom = 4 };
enum TStripeTransitionStyle : uint8_t {
  stsLeft = 0,
  stsTop = 1,
  stsRight = 2,
  stsBottom = 3,
  stsHorz = 4,
  stsVert = 5,
  stsRandom = 6
};

// The source rectangle a family draws from: SourceRect, or the whole picture when it is empty.
TRect EffectiveSourceRect(const TRect& SourceRect, const TBitmap32* Target) noexcept;

QB_RESOURCESTRING(SAlphablendingTransitionCaption, "Alphablending")
class TAlphablendingTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TAlphablendingTransitionPlugin, TTransitionPlugin)
 public:
  static std::string Caption() { return LoadResString(SAlphablendingTransitionCaption); }
  // Sets the target's master alpha to FadeAlpha(Time).
  void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) override;
  // The picture's alpha at Time: Trunc(p x 255).
  uint32_t FadeAlpha(int32_t Time) const noexcept;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
};

QB_RESOURCESTRING(SMovePictureTransitionCaption, "Hereinschieben")
class TMovePictureTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TMovePictureTransitionPlugin, TTransitionPlugin)
 public:
  TMovePictureTransitionPlugin() { FDuration = 750; }
  static std::string Caption() { return LoadResString(SMovePictureTransitionCaption); }
  static std::string PropertyEditorClassName() { return "TMovePictureTransitionProperyFrame"; }
  void Assign(TPersistent* Source) override;
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  TMovePictureTransitionStyle myStyle = mptsLeft;  // the direction chosen by Init
  TMovePictureTransitionStyle Style = mptsRandom;
  bool Blend = false;
  bool Zoom = false;
};

QB_RESOURCESTRING(SBlindTransitionCaption, "Jalousie")
class TBlindTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TBlindTransitionPlugin, TTransitionPlugin)
 public:
  TBlindTransitionPlugin() { FDuration = 1000; }
  static std::string Caption() { return LoadResString(SBlindTransitionCaption); }
  static std::string PropertyEditorClassName() { return "TBlindTransitionProperyFrame"; }
  void Assign(TPersistent* Source) override;
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  // The destination and source rectangle of every blind at progress P (floats; ends beyond the
  // picture cut), in drawing order.
  struct TBlindPart {
    TFloatRect Dst, Src;
  };
  std::vector<TBlindPart> BlindParts(double P) const;

  TBlindTransitionStyle myStyle = btsLeft;
  TBlindTransitionStyle Style = btsRandom;
  bool Blend = false;
  bool Zoom = false;
  // Stored as read; a count below 1 counts as 1 when drawing.
  int32_t Blinds = 10;
};

QB_RESOURCESTRING(SStripeTransitionCaption, "Streifen")
class TStripeTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TStripeTransitionPlugin, TTransitionPlugin)
 public:
  TStripeTransitionPlugin() { FDuration = 1000; }
  static std::string Caption() { return LoadResString(SStripeTransitionCaption); }
  static std::string PropertyEditorClassName() { return "TStripeTransitionProperyFrame"; }
  void Assign(TPersistent* Source) override;
  bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  // The geometry of the current direction: destination and source stripe sizes and the count.
  struct TStripeGrid {
    int32_t ds = 1, ss = 1, n = 0;
  };
  TStripeGrid Grid() const;
  // The stripes drawn at progress P, in drawing order (stripe indices).
  std::vector<int32_t> DueStripes(double P) const;

  TStripeTransitionStyle myStyle = stsLeft;
  TStripeTransitionStyle Style = stsRandom;
  bool Blend = false;
  // Stored as read; a count below 1 counts as 1 when drawing.
  int32_t Stripes = 80;

 private:
  std::vector<int32_t> FDue;  // reused by DrawTransition: no allocation per frame
};

}  // namespace qb
