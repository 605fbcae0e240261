#pragma once
// Text effects: animations of the characters of a vector text while it comes in (blend-in) or
// goes out (blend-out). TVectorTextEffect is their base (a plug-in with a duration, a clock that
// starts at the first frame it draws, and the engine it drives); TComplexVectorTextEffect is an
// effect set (a caption, one blend-in and one blend-out effect), which text objects store and
// text-effect files hold. The concrete effects: TSimpleZoomVectorTextEffect ("Zoomer": every
// character has its own time window in which it is scaled, turned, moved in and faded) and
// TRandomVectorTextEffect ("Zufällig": a zoom effect with settings drawn at random each time it is
// initialised). VectorTextEffectsUnit registers both (plug-in registry and class registry) and puts
// the effects' settings object into the program's settings.
//
// Text-effect files: a chunked-stream file of format 1286, version 256, holding one chunk of type
// 256 with the set's stream form.
#include <cstdint>
#include <string>

#include "core/Plugin.h"
#include "core/Units.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextExt.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/settings/Properties.h"

namespace qb {

inline constexpr int32_t KVF_FORMAT_TEXT_EFFECT = 1286;
inline constexpr int32_t KVF_VERSION_TEXT_EFFECT = 256;
inline constexpr uint32_t KVF_CHUNK_TEXT_EFFECT = 256;

class TVectorTextEffect : public TInterfacedPlugin {
  QB_CLASS(TVectorTextEffect, TInterfacedPlugin)
 public:
  TVectorTextEffect() = default;
  ~TVectorTextEffect() override;

  int32_t Duration() const noexcept { return FDuration; }
  virtual void SetDuration(int32_t Value) { FDuration = Value; }
  // The name of the editor page class ("" here: the base page for the duration).
  virtual std::string GetPropertyFrameClassName() const { return {}; }

  // Resets the clock; the effect drives VectorText (not owned) inside ARect.
  virtual void Initialize(const TRect& ARect, TVectorTextExt* VectorText);
  virtual void DeInit() {}
  // The base answers a new empty list and starts the clock at the first call.
  virtual Owned<TRectList> Play(TBitmap32* Dst, float X, float Y, int32_t ATime, bool Measure);

  // The duration as i32; descendants append their fields. False when the stream fails.
  virtual bool SaveToStream(TKVFStreamWinTypes& Stream);
  virtual bool LoadFromStream(TKVFStreamWinTypes& Stream);
  // Over a plain stream (simple mode; loading tells inner readers format 1286, version 256).
  bool SaveToStream(TStream& Stream);
  bool LoadFromStream(TStream& Stream);

  int32_t StartTime() const noexcept { return FStartTime; }
  TVectorTextExt* VectorText() const noexcept { return FVectorText; }

 protected:
  int32_t FDuration = 1000;
  int32_t FStartTime = -1;
  TRect FRect;
  TVectorTextExt* FVectorText = nullptr;
};

// An effect set.
class TComplexVectorTextEffect : public TObject {
  QB_CLASS(TComplexVectorTextEffect, TObject)
 public:
  TComplexVectorTextEffect() = default;

  TVectorTextEffect* BlendInTextEffect() const noexcept { return FBlendInTextEffect.get(); }
  TVectorTextEffect* BlendOutTextEffect() const noexcept { return FBlendOutTextEffect.get(); }
  // Takes the effect over (nil clears).
  void SetBlendInTextEffect(Owned<TVectorTextEffect> Value) { FBlendInTextEffect = std::move(Value); }
  void SetBlendOutTextEffect(Owned<TVectorTextEffect> Value) { FBlendOutTextEffect = std::move(Value); }
  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }

  // Through the stream form: the copy holds new effects of the same (registered) classes.
  virtual void Assign(TComplexVectorTextEffect* Source);
  virtual Owned<TComplexVectorTextEffect> Clone();
  // The captions are equal.
  virtual bool Equals(TComplexVectorTextEffect* Other) const;

  virtual bool SaveToStream(TKVFStreamWinTypes& Stream);
  bool SaveToStream(TStream& Stream);
  // Writes a text-effect file; the previous file stays when writing fails.
  virtual bool SaveToFile(const std::string& Filename);
  virtual bool LoadFromStream(TKVFStreamWinTypes& Stream);
  bool LoadFromStream(TStream& Stream);
  // Loads the set from a text-effect file (other formats load nothing); the caption becomes
  // ACaption, else the file name without folder and extension. False only when reading fails.
  virtual bool LoadFromFile(const std::string& Filename, const std::string& ACaption = {});

 private:
  Owned<TVectorTextEffect> FBlendOutTextEffect;
  Owned<TVectorTextEffect> FBlendInTextEffect;
  std::string FCaption;
};

struct IBlendInTextEffect : IInterface {
  QB_INTERFACE(IBlendInTextEffect, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000201}")
  virtual void EnableBlendIn() = 0;
};

struct IBlendOutTextEffect : IInterface {
  QB_INTERFACE(IBlendOutTextEffect, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000202}")
  virtual void EnableBlendOut() = 0;
};

enum TStartPosition : uint8_t {
  spTop, spBottom, spLeft, spRight, spCustom, spDistributed, spTopLeft, spTopRight, spBottomLeft, spBottomRight,
  spRandomEdge, spRandomCurve, spSpecifiedPath
};
enum TModulationEffect : uint8_t { meNone, meSinus };

struct TModulationInfo {
  TModulationEffect Effect = meNone;
  float Frequency = 0;
  float Amplitude = 0;
  float PhaseShift = 0;
};

// The linear congruential generator of the effects' stored seeds: seed <- seed x 134775813 + 1
// (mod 2^32), Random(n) = the high 32 bits of seed x n. Each effect owns one, so that seeding it
// touches no other caller's sequence.
struct TTextEffectRandom {
  uint32_t Seed = 0;
  int32_t Random(int32_t N) noexcept {
    Seed = Seed * 134775813u + 1u;
    return N <= 0 ? 0 : static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(N)) >> 32);
  }
  // Seeds from the clock.
  void Randomize() noexcept;
};

// The order in which N characters start for a seed: entries taken out of 0..N-1 at Random(left).
std::vector<int32_t> TextEffectOrder(int32_t N, int32_t Seed);

class TSimpleZoomVectorTextEffect : public Implements<TVectorTextEffect, IBlendInTextEffect, IBlendOutTextEffect> {
  QB_CLASS(TSimpleZoomVectorTextEffect, TVectorTextEffect)
 public:
  TSimpleZoomVectorTextEffect();
  static std::string Caption();
  std::string GetPropertyFrameClassName() const override { return "TExtZoomVectorTextEffectPropertyFrame"; }

  Owned<TRectList> Play(TBitmap32* Dst, float X, float Y, int32_t ATime, bool Measure) override;
  bool SaveToStream(TKVFStreamWinTypes& Stream) override;
  bool LoadFromStream(TKVFStreamWinTypes& Stream) override;
  using TVectorTextEffect::LoadFromStream;
  using TVectorTextEffect::SaveToStream;

  // The character of order index K at ATime: whether it is drawn and its effect amount (1 fully
  // transformed, 0 at rest).
  virtual void CharProgress(int32_t ATime, int32_t K, bool& Visible, float& Amount) const;

  void EnableBlendIn() override { FBlendIn = true; }
  void EnableBlendOut() override { FBlendIn = false; }
  bool NeedRotation() const noexcept { return FRotationCount != 0; }
  static bool NeedScaling(float ScaleX, float ScaleY) noexcept { return ScaleX != 1 || ScaleY != 1; }
  // Draws new settings (the generator seeded from the clock).
  void RandomizeProperties();

  // The point count; setting it draws a new path seed.
  int32_t PointCount() const noexcept { return FPointCount; }
  void SetPointCount(int32_t Value);

  // The character state for amount F at character position (CX, CY), text origin (X, Y),
  // destination W x H, character index Index of N (exposed for tests).
  struct TCharState {
    float ScaleX = 1, ScaleY = 1, Rotation = 0, TransX = 0, TransY = 0;
  };
  TCharState CharState(float F, float CX, float CY, float X, float Y, int32_t W, int32_t H, int32_t Index, int32_t N);
  // Rebuilds the random travel path for the text origin (X, Y) and a destination W x H.
  void BuildRandomPath(float X, float Y, int32_t W, int32_t H);
  TVector2DTrack* TravelPath() const noexcept { return FTimeToVector2DValue.get(); }

  bool FAlphaActive = true;
  int32_t FRotationCount = 0;
  const MetaClass* FPathClass = &TXPathTextEffectPlugin::StaticClass();
  bool FIgnoreXAlignmentUntilEnd = false;
  TRotationCenter FRotationCenter = rcMiddle;
  int32_t FVisibleChars = 8;
  float FZoomFactorWidth = 5.0f, FZoomFactorHeight = 5.0f;
  bool FBlendIn = true;
  bool FUseMovement = false;
  float FCustomStartPositionY = 0, FCustomStartPositionX = 0;
  TStartPosition FStartPosition = spCustom;
  bool FStartFromSameSource = false;
  bool FRandomOrder = false;
  int32_t FOrderRandSeed = 0, FPathRandSeed = 0;
  TModulationInfo FHeightModulation, FWidthModulation, FXModulation, FYModulation;
  bool FMoveTangential = false;
  d3d::TWPool* WPool = nullptr;

 private:
  // TextEffectOrder(N, FOrderRandSeed), worked out again only when N or the seed changed.
  const std::vector<int32_t>& StartOrder(int32_t N);

  int32_t FPointCount = 5;
  Owned<TVector2DTrack> FTimeToVector2DValue;
  TTextEffectRandom FRandom;
  std::vector<int32_t> FStartOrder;
  int32_t FStartOrderCount = -1, FStartOrderSeed = 0;
};

class TRandomVectorTextEffect : public Implements<TVectorTextEffect, IBlendInTextEffect, IBlendOutTextEffect> {
  QB_CLASS(TRandomVectorTextEffect, TVectorTextEffect)
 public:
  TRandomVectorTextEffect();
  static std::string Caption();

  void SetDuration(int32_t Value) override;
  void Initialize(const TRect& ARect, TVectorTextExt* VectorText) override;
  Owned<TRectList> Play(TBitmap32* Dst, float X, float Y, int32_t ATime, bool Measure) override;
  bool SaveToStream(TKVFStreamWinTypes& Stream) override;
  bool LoadFromStream(TKVFStreamWinTypes& Stream) override;
  using TVectorTextEffect::LoadFromStream;
  using TVectorTextEffect::SaveToStream;
  void EnableBlendIn() override { FSimpleZoomVectorTextEffect->EnableBlendIn(); }
  void EnableBlendOut() override { FSimpleZoomVectorTextEffect->EnableBlendOut(); }

  TSimpleZoomVectorTextEffect* Inner() const noexcept { return FSimpleZoomVectorTextEffect.get(); }

 private:
  Owned<TSimpleZoomVectorTextEffect> FSimpleZoomVectorTextEffect;
};

// The settings object of the text effects, without settings of its own (and without editor pages
// of its own: its editor class names are the inherited ones).
class TVectorTextEffectProperties : public TProperties {
  QB_CLASS(TVectorTextEffectProperties, TProperties)
 public:
  TVectorTextEffectProperties() = default;
};

// Registers the two effects and adds one TVectorTextEffectProperties to the program's settings
// (from the after-initialization queue, with the category "Grundeinstellungen").
extern Unit VectorTextEffectsUnit;

}  // namespace qb
