#include "vectortext/VectorTextEffects.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "animation/MathTools.h"
#include "core/AfterInitialization.h"
#include "core/Exceptions.h"
#include "core/Plugins.h"
#include "direct3d/WPool.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

QB_RESOURCESTRING(STextEffectZoom, "Zoomer")
QB_RESOURCESTRING(STextEffectRandom, "Zufällig")

// Effect base ----------------------------------------------------------------------------------------

TVectorTextEffect::~TVectorTextEffect() {
  try {
    DeInit();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

void TVectorTextEffect::Initialize(const TRect& ARect, TVectorTextExt* VectorText) {
  FStartTime = -1;
  FVectorText = VectorText;
  FRect = ARect;
}

Owned<TRectList> TVectorTextEffect::Play(TBitmap32*, float, float, int32_t ATime, bool) {
  if (FStartTime == -1) FStartTime = ATime;
  return NewOwned<TRectList>();
}

bool TVectorTextEffect::SaveToStream(TKVFStreamWinTypes& Stream) {
  try {
    Stream.WriteInteger(FDuration);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TVectorTextEffect::LoadFromStream(TKVFStreamWinTypes& Stream) {
  try {
    FDuration = Stream.ReadInteger();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TVectorTextEffect::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf = NewOwned<TKVFStreamWinTypes>(&Stream, ssSimpleStream);
    return SaveToStream(*kvf);
  } catch (const Exception&) {
    return false;
  }
}

bool TVectorTextEffect::LoadFromStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf = NewOwned<TKVFStreamWinTypes>(&Stream, ssSimpleStream);
    kvf->SetFormat(KVF_FORMAT_TEXT_EFFECT);
    kvf->SetFileFormatVersion(KVF_VERSION_TEXT_EFFECT);
    return LoadFromStream(*kvf);
  } catch (const Exception&) {
    return false;
  }
}

// Effect set -----------------------------------------------------------------------------------------

namespace {

void WriteEffect(TKVFStreamWinTypes& Stream, TVectorTextEffect* Effect) {
  Stream.BeginSubChunk(0);
  if (Effect) {
    Stream.WriteClass(&Effect->ClassType());
    Effect->SaveToStream(Stream);
  }
  Stream.EndSubChunk();
}

// The effect of a sub-chunk: nil when empty or of a class that is not registered.
Owned<TVectorTextEffect> ReadEffect(TKVFStreamWinTypes& Stream) {
  Owned<TVectorTextEffect> effect;
  if (Stream.BeginReadSubChunk() > 0) {
    const MetaClass* meta = Stream.ReadClass();
    if (meta && meta->InheritsFrom(TVectorTextEffect::StaticClass()) && !meta->IsAbstract()) {
      effect = Owned<TVectorTextEffect>(static_cast<TVectorTextEffect*>(meta->Create()));
      if (!effect->LoadFromStream(Stream)) effect.Free();
    }
  }
  Stream.SkipSubChunk();
  return effect;
}

}  // namespace

void TComplexVectorTextEffect::Assign(TComplexVectorTextEffect* Source) {
  if (!Source || Source == this) return;
  TMemoryStream ms;
  Source->SaveToStream(ms);
  ms.SetPosition(0);
  LoadFromStream(ms);
}

Owned<TComplexVectorTextEffect> TComplexVectorTextEffect::Clone() {
  Owned<TComplexVectorTextEffect> copy(static_cast<TComplexVectorTextEffect*>(ClassType().Create()));
  copy->Assign(this);
  return copy;
}

bool TComplexVectorTextEffect::Equals(TComplexVectorTextEffect* Other) const {
  return Other && Other->FCaption == FCaption;
}

bool TComplexVectorTextEffect::SaveToStream(TKVFStreamWinTypes& Stream) {
  try {
    Stream.WriteString(FCaption);
    WriteEffect(Stream, FBlendInTextEffect.get());
    WriteEffect(Stream, FBlendOutTextEffect.get());
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TComplexVectorTextEffect::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf = NewOwned<TKVFStreamWinTypes>(&Stream, ssSimpleStream);
    return SaveToStream(*kvf);
  } catch (const Exception&) {
    return false;
  }
}

bool TComplexVectorTextEffect::LoadFromStream(TKVFStreamWinTypes& Stream) {
  FBlendInTextEffect.Free();
  FBlendOutTextEffect.Free();
  try {
    FCaption = Stream.ReadString();
    FBlendInTextEffect = ReadEffect(Stream);
    FBlendOutTextEffect = ReadEffect(Stream);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TComplexVectorTextEffect::LoadFromStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf = NewOwned<TKVFStreamWinTypes>(&Stream, ssSimpleStream);
    kvf->SetFormat(KVF_FORMAT_TEXT_EFFECT);
    kvf->SetFileFormatVersion(KVF_VERSION_TEXT_EFFECT);
    return LoadFromStream(*kvf);
  } catch (const Exception&) {
    return false;
  }
}

bool TComplexVectorTextEffect::SaveToFile(const std::string& Filename) {
  // Written beside the file and moved over it only when complete.
  const std::string temp = Filename + ".tmp";
  try {
    {
      Owned<TKVFFileWinTypes> kvf = NewOwned<TKVFFileWinTypes>(temp, ssStreamCreate);
      kvf->SetFormat(KVF_FORMAT_TEXT_EFFECT);
      kvf->SetFileFormatVersion(KVF_VERSION_TEXT_EFFECT);
      kvf->BeginChunk(KVF_CHUNK_TEXT_EFFECT);
      const bool ok = SaveToStream(*kvf);
      kvf->EndChunk();
      kvf->Close();
      if (!ok) throw EWriteError("text effect");
    }
    std::error_code ec;
    std::filesystem::rename(temp, Filename, ec);
    if (ec) throw EWriteError(ec.message());
    return true;
  } catch (const Exception&) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  }
}

bool TComplexVectorTextEffect::LoadFromFile(const std::string& Filename, const std::string& ACaption) {
  try {
    Owned<TKVFFileWinTypes> kvf = NewOwned<TKVFFileWinTypes>(Filename, ssStreamOpenRead);
    if (kvf->GetFormat() != KVF_FORMAT_TEXT_EFFECT || kvf->GetFileFormatVersion() != KVF_VERSION_TEXT_EFFECT)
      return true;
    while (!kvf->Eof()) {
      TKVFChunkHeader header;
      kvf->BeginReadChunk(header);
      if (header.Type_ == KVF_CHUNK_TEXT_EFFECT) LoadFromStream(*kvf);
      kvf->SkipChunk();
    }
    if (!ACaption.empty())
      FCaption = ACaption;
    else
      FCaption = std::filesystem::path(Filename).stem().string();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Zoom effect ----------------------------------------------------------------------------------------

void TTextEffectRandom::Randomize() noexcept {
  Seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                               std::chrono::system_clock::now().time_since_epoch().count());
}

std::vector<int32_t> TextEffectOrder(int32_t N, int32_t Seed) {
  TTextEffectRandom random;
  random.Seed = static_cast<uint32_t>(Seed);
  std::vector<int32_t> left;
  for (int32_t i = 0; i < N; ++i) left.push_back(i);
  std::vector<int32_t> order;
  while (!left.empty()) {
    const int32_t k = random.Random(static_cast<int32_t>(left.size()));
    order.push_back(left[static_cast<size_t>(k)]);
    left.erase(left.begin() + k);
  }
  return order;
}

TSimpleZoomVectorTextEffect::TSimpleZoomVectorTextEffect() : FTimeToVector2DValue(NewOwned<TVector2DTrack>()) {
  FDuration = 2000;
  FRandom.Randomize();
  FOrderRandSeed = FRandom.Random(10);
  FPathRandSeed = FRandom.Random(10);
}

std::string TSimpleZoomVectorTextEffect::Caption() { return LoadResString(STextEffectZoom); }

void TSimpleZoomVectorTextEffect::SetPointCount(int32_t Value) {
  FPointCount = Value;
  FPathRandSeed = FRandom.Random(10);
}

const std::vector<int32_t>& TSimpleZoomVectorTextEffect::StartOrder(int32_t N) {
  if (N != FStartOrderCount || FOrderRandSeed != FStartOrderSeed) {
    FStartOrder = TextEffectOrder(N, FOrderRandSeed);
    FStartOrderCount = N;
    FStartOrderSeed = FOrderRandSeed;
  }
  return FStartOrder;
}

void TSimpleZoomVectorTextEffect::CharProgress(int32_t ATime, int32_t K, bool& Visible, float& Amount) const {
  const int32_t n = FVectorText ? FVectorText->CharCount() : 0;
  const int32_t v = std::max(0, FVisibleChars);  // a negative count from a stream reads as 0
  const float s = n + v > 0 ? static_cast<float>(FDuration) / static_cast<float>(n + v) : static_cast<float>(FDuration);
  const float tau = static_cast<float>(ATime - FStartTime);
  if (v >= 9999) K = 0;
  if (tau < K * s) {
    Visible = !FBlendIn;
    Amount = 0;
    return;
  }
  if (tau >= (v + K) * s) {
    Amount = 0;
    Visible = true;
    if (!FBlendIn) {
      Visible = false;
      Amount = 1;
    }
    return;
  }
  const float l = std::max(0.0f, tau - static_cast<float>(std::nearbyint(K * s)));
  float f = std::min(l / (static_cast<float>(v) * s), 1.0f);
  if (FBlendIn) f = std::max(1 - f, 0.0f);
  Amount = f;
  Visible = true;
}

void TSimpleZoomVectorTextEffect::BuildRandomPath(float X, float Y, int32_t W, int32_t H) {
  FTimeToVector2DValue = NewOwned<TVector2DTrack>();
  TTextEffectRandom random;
  random.Seed = static_cast<uint32_t>(FPathRandSeed);
  const float lh = FVectorText ? static_cast<float>(FVectorText->LineHeight()) : 0.0f;
  const double h = std::nearbyint(lh / 2);
  auto point = [&] {
    const double px = -X + random.Random(W);
    const double py = -Y - h + random.Random(H);
    return std::pair{px, py};
  };
  auto [x0, y0] = point();
  switch (random.Random(4)) {
    case 0: x0 = -X; break;
    case 1: x0 = W - X; break;
    case 2: y0 = -Y - h; break;
    default: y0 = -Y - h + H; break;
  }
  auto add = [&](double t, double x, double y, TTimeValueType type) {
    TTimeVector2Df* k = FTimeToVector2DValue->Add();
    k->SetTime(t);
    k->SetX(x);
    k->SetY(y);
    k->SetValueType(type);
  };
  add(0, x0, y0, tvtHermite);
  for (int32_t j = 1; j <= FPointCount - 2; ++j) {
    const auto [x, y] = point();
    add(std::nearbyint(static_cast<double>(j) / FPointCount * 1000), x, y,
        FStartPosition == spRandomEdge ? tvtEdge : tvtHermite);
  }
  add(1000, 0, 0, tvtHermite);
}

TSimpleZoomVectorTextEffect::TCharState TSimpleZoomVectorTextEffect::CharState(float F, float CX, float CY, float X,
                                                                                float Y, int32_t W, int32_t H,
                                                                                int32_t Index, int32_t N) {
  TCharState st;
  auto zoom = [F](float Z) { return Z >= 1 ? std::max(1.0f, F * Z) : std::min(1.0f, Z + (1 - Z) * (1 - F)); };
  st.ScaleX = zoom(FZoomFactorWidth);
  st.ScaleY = zoom(FZoomFactorHeight);
  st.Rotation = FRotationCount != 0 ? static_cast<float>(FRotationCount) * F * 360 : 0;
  double vx = 0, vy = 0;
  if (FUseMovement) {
    const float lh = FVectorText ? static_cast<float>(FVectorText->LineHeight()) : 0.0f;
    float sx = -X, sy = -Y - lh / 2;
    if (FStartFromSameSource) {
      sx -= CX;
      sy -= CY;
    }
    auto toPoint = [&](double px, double py) {
      st.TransX = static_cast<float>(F * (sx + px));
      st.TransY = static_cast<float>(F * (sy + py));
      vx = -(sx + px);
      vy = -(sy + py);
    };
    switch (FStartPosition) {
      case spCustom: toPoint(W * FCustomStartPositionX / 100.0, H * FCustomStartPositionY / 100.0); break;
      case spDistributed: {
        // The point stays local: the stored start position is a setting, not playback state.
        const int64_t d = N > 0 ? (static_cast<int64_t>(W + H) * 2) / N * Index : 0;
        if (d < W)
          toPoint(static_cast<double>(d), 0);
        else if (d < W + H)
          toPoint(W, static_cast<double>(d - W));
        else if (d < 2 * W + H)
          toPoint(static_cast<double>(2 * W + H - d), H);
        else
          toPoint(0, static_cast<double>(2 * W + 2 * H - d));
        break;
      }
      case spRandomEdge:
      case spRandomCurve:
      case spSpecifiedPath: {
        TVector2DTrack& path = *FTimeToVector2DValue;
        if (path.Count() == 0) break;
        Owned<TTimeVector2Df> p = path.Interpolate(std::nearbyint((1 - F) * 1000));
        vx = p->DX();
        vy = p->DY();
        double e = 0;
        if (FIgnoreXAlignmentUntilEnd) {
          const double last2 = path.Count() >= 2 ? path.GetItem(path.Count() - 2)->Time() / 1000 : 0;
          e = (1 - F) < last2 ? 1 : 1 - ((1 - F) - last2) / (1 - last2);
        }
        st.TransX = static_cast<float>(p->X() - e * CX);
        st.TransY = static_cast<float>(p->Y() - e * CY);
        break;
      }
      default: {
        const float textHeight = FVectorText ? FVectorText->Height() : 0.0f;
        const float width2 = FVectorText ? FVectorText->Width2() : 0.0f;
        switch (FStartPosition) {  // vertical
          case spTop: case spTopLeft: case spTopRight:
            if (FStartFromSameSource) {
              st.TransY = F * (sy - textHeight);
              vy = -(sy - textHeight);
            } else {
              st.TransY = F * sy;
              vy = -sy;
            }
            break;
          case spBottom: case spBottomLeft: case spBottomRight:
            st.TransY = F * (sy + H);
            vy = -(sy + H);
            break;
          default:  // left and right: only with the same source, to the middle
            if (FStartFromSameSource) {
              st.TransY = F * (sy + H / 2.0f);
              vy = -(sy + H / 2.0f);
            }
            break;
        }
        switch (FStartPosition) {  // horizontal
          case spTop: case spBottom:
            if (FStartFromSameSource) {
              st.TransX = F * (sx + W / 2.0f);
              vx = -(sx + W / 2.0f);
            }
            break;
          case spLeft: case spTopLeft: case spBottomLeft:
            if (FStartFromSameSource) {
              st.TransX = F * sx;
              vx = -sx;
            } else {
              st.TransX = F * (sx - width2);
              vx = -(sx - width2);
            }
            break;
          default:  // the right side
            st.TransX = F * (sx + W);
            vx = -(sx + W);
            break;
        }
        break;
      }
    }
  }
  const float g = std::min(std::max(F / 0.2f, 0.0f), 1.0f);
  auto modulation = [&](const TModulationInfo& M, double* Velocity) -> float {
    if (M.Effect != meSinus) return 0;
    const double angle = 2 * std::numbers::pi * M.Frequency * F - M.PhaseShift / (2 * std::numbers::pi);
    if (Velocity) *Velocity += M.Frequency * std::cos(angle) * M.Amplitude * g * 2 * std::numbers::pi;
    return static_cast<float>(std::sin(angle) * M.Amplitude * g);
  };
  st.ScaleX += modulation(FWidthModulation, nullptr);
  st.ScaleY += modulation(FHeightModulation, nullptr);
  st.TransX += modulation(FXModulation, &vx);
  st.TransY += modulation(FYModulation, &vy);
  if (FMoveTangential && (vx != 0 || vy != 0)) {
    const float a = ArcTan2Ex(true, static_cast<float>(vx), static_cast<float>(vy)) * 180 /
                    static_cast<float>(std::numbers::pi);
    const float k = std::min(F / 0.2f, 1.0f);
    if (st.Rotation >= 180)
      st.Rotation = st.Rotation + 360 - k * a;
    else
      st.Rotation -= k * a;
  }
  return st;
}

Owned<TRectList> TSimpleZoomVectorTextEffect::Play(TBitmap32* Dst, float X, float Y, int32_t ATime, bool Measure) {
  WPool = FVectorText ? FVectorText->WPool : nullptr;
  Owned<TRectList> list = TVectorTextEffect::Play(Dst, X, Y, ATime, Measure);
  if (!FVectorText || !Dst) return list;
  TVectorTextExt& vt = *FVectorText;
  const int32_t n = vt.CharCount();
  const std::vector<int32_t>* order = FRandomOrder ? &StartOrder(n) : nullptr;
  const int32_t W = Dst->GetWidth(), H = Dst->GetHeight();
  if (FStartPosition == spRandomEdge || FStartPosition == spRandomCurve) {
    FIgnoreXAlignmentUntilEnd = true;
    BuildRandomPath(X, Y, W, H);
  } else if (FStartPosition == spSpecifiedPath) {
    FIgnoreXAlignmentUntilEnd = true;
    FTimeToVector2DValue = FPathClass ? GeneratePath(*FPathClass, W, H, static_cast<int32_t>(std::nearbyint(X)),
                                                     static_cast<int32_t>(std::nearbyint(Y)))
                                      : NewOwned<TVector2DTrack>();
    if (!FTimeToVector2DValue) FTimeToVector2DValue = NewOwned<TVector2DTrack>();
    FTimeToVector2DValue->SetClipping(false);
  }
  const bool pathMode = vt.TPR() == tprChar || vt.TPR() == tprCharTangential;
  if (WPool && WPool->DX()) {
    WPool->DX()->SetAlphaBlend(true);
    WPool->DX()->PrepareSquareDraw();
  }
  if (pathMode) vt.CalculateCharOffsets(ATime);
  for (int32_t i = 0; i < n; ++i) {
    TCharVector* c = vt.CharVector(i);
    if (!c->Draw) continue;
    const int32_t k = order && static_cast<size_t>(i) < order->size() ? (*order)[static_cast<size_t>(i)] : i;
    bool visible = false;
    float f = 0;
    CharProgress(ATime, k, visible, f);
    if (!visible) continue;
    const float cx = c->X, cy = c->Y;
    float x = X, y = Y, pathScale = 1, pathAngle = 0;
    if (pathMode) {
      float tx = 0, ty = 0;
      vt.GetCharPathTransformationParameters(i, c, Dst, pathScale, tx, ty, pathAngle);
      x = tx;
      y = ty;
      c->X = 0;
      c->Y = 0;
    }
    TCharState st = CharState(f, cx, cy, x, y, W, H, i, n);
    st.ScaleX *= pathScale;
    st.ScaleY *= pathScale;
    st.Rotation += pathAngle;
    const double o = (FAlphaActive ? 1 - f : 1.0f) * vt.Alpha / 255.0;
    const uint8_t alpha = static_cast<uint8_t>(std::clamp(std::floor(o * 255), 0.0, 255.0));
    const bool rest = f == 0 || (st.ScaleX == 1 && st.ScaleY == 1 && st.TransX == 0 && st.TransY == 0 && st.Rotation == 0);
    if (rest) {
      x = std::nearbyint(x);
      y = std::nearbyint(y);
    }
    const TFloatMatrix m = vt.CharTransformation(c, x, y, st.TransX, st.TransY, st.ScaleX, st.ScaleY, st.Rotation,
                                                 FRotationCenter, i);
    if (Measure) {
      list->Add(TransformRectOutside(TFloatRect{c->Left, c->Top, c->Right, c->Bottom}, m));
    } else {
      vt.RoundPosition = rest;
      const TRect r = vt.DrawChar(Dst, c, m, alpha, false);
      if (r.Right > r.Left && r.Bottom > r.Top) list->Add(r);
    }
    c->X = cx;
    c->Y = cy;
  }
  if (WPool && WPool->DX() && vt.AllCharTexture()) WPool->DX()->FlushSquareBuffer(vt.AllCharTexture(), nullptr);
  return list;
}

namespace {

void WriteModulation(TKVFStreamWinTypes& S, const TModulationInfo& M) {
  S.WriteInteger(M.Effect);
  S.WriteSingle(M.Frequency);
  S.WriteSingle(M.Amplitude);
  S.WriteSingle(M.PhaseShift);
}

TModulationInfo ReadModulation(TKVFStreamWinTypes& S) {
  TModulationInfo m;
  m.Effect = (S.ReadInteger() & 0xFF) == meSinus ? meSinus : meNone;
  m.Frequency = S.ReadSingle();
  m.Amplitude = S.ReadSingle();
  m.PhaseShift = S.ReadSingle();
  return m;
}

template <class E>
E ReadEnum(TKVFStreamWinTypes& S, E Last) {
  const uint8_t v = S.ReadByte();
  if (v > Last) throw EReadError("enumeration value out of range");
  return static_cast<E>(v);
}

}  // namespace

bool TSimpleZoomVectorTextEffect::SaveToStream(TKVFStreamWinTypes& Stream) {
  if (!TVectorTextEffect::SaveToStream(Stream)) return false;
  bool open = false;
  try {
    Stream.WriteInteger(-2);
    Stream.BeginSubChunk(0);
    open = true;
    Stream.WriteInteger(FVisibleChars);
    Stream.WriteSingle(FZoomFactorWidth);
    Stream.WriteSingle(FZoomFactorHeight);
    Stream.WriteBool(FUseMovement);
    Stream.WriteSingle(FCustomStartPositionX);
    Stream.WriteSingle(FCustomStartPositionY);
    Stream.WriteByte(FStartPosition);
    Stream.WriteBool(FStartFromSameSource);
    Stream.WriteBool(FRandomOrder);
    Stream.WriteInteger(FPointCount);
    Stream.WriteInteger(FRotationCount);
    Stream.WriteClass(FPathClass);
    Stream.WriteByte(FRotationCenter);
    Stream.WriteBool(FAlphaActive);
    WriteModulation(Stream, FWidthModulation);
    WriteModulation(Stream, FHeightModulation);
    WriteModulation(Stream, FXModulation);
    WriteModulation(Stream, FYModulation);
    Stream.WriteBool(FMoveTangential);
    open = false;
    Stream.EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream.EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

bool TSimpleZoomVectorTextEffect::LoadFromStream(TKVFStreamWinTypes& Stream) {
  if (!TVectorTextEffect::LoadFromStream(Stream)) return false;
  bool open = false;
  try {
    const int32_t first = Stream.ReadInteger();
    if (first >= 0) {  // the oldest layout: the count and two 16.16 zoom factors
      FVisibleChars = first;
      FZoomFactorWidth = static_cast<float>(Stream.ReadInteger() / 65536.0);
      FZoomFactorHeight = static_cast<float>(Stream.ReadInteger() / 65536.0);
      return true;
    }
    if (first == -2) {
      Stream.BeginReadSubChunk();
      open = true;
    }
    // A negative count would give negative or endless character slices: it reads as 0.
    FVisibleChars = std::max(0, Stream.ReadInteger());
    FZoomFactorWidth = Stream.ReadSingle();
    FZoomFactorHeight = Stream.ReadSingle();
    FUseMovement = Stream.ReadBool();
    FCustomStartPositionX = Stream.ReadSingle();
    FCustomStartPositionY = Stream.ReadSingle();
    FStartPosition = ReadEnum(Stream, spSpecifiedPath);
    FStartFromSameSource = Stream.ReadBool();
    FRandomOrder = Stream.ReadBool();
    FPointCount = Stream.ReadInteger();
    FRotationCount = Stream.ReadInteger();
    const MetaClass* path = Stream.ReadClass();
    FPathClass = path && path->InheritsFrom(TPathTextEffectPlugin::StaticClass()) ? path : nullptr;
    FRotationCenter = ReadEnum(Stream, rcTextCenter);
    FAlphaActive = Stream.ReadBool();
    if (open && !Stream.SubChunkEnd()) {
      FWidthModulation = ReadModulation(Stream);
      FHeightModulation = ReadModulation(Stream);
      FXModulation = ReadModulation(Stream);
      FYModulation = ReadModulation(Stream);
      FMoveTangential = Stream.ReadBool();
    }
    if (open) {
      open = false;
      Stream.SkipSubChunk();
    }
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream.SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

void TSimpleZoomVectorTextEffect::RandomizeProperties() {
  FRandom.Randomize();
  TTextEffectRandom& r = FRandom;
  const int32_t S = FDuration / 1000;
  FVisibleChars = r.Random(4) == 0 ? r.Random(1000) + 20 : r.Random(20);
  if (r.Random(3) != 0) {
    FZoomFactorWidth = FZoomFactorHeight = static_cast<float>(r.Random(10) + 1);
  } else {
    FZoomFactorWidth = static_cast<float>(r.Random(10) + 1);
    FZoomFactorHeight = static_cast<float>(r.Random(10) + 1);
  }
  const int32_t larger = static_cast<int32_t>(std::nearbyint(std::max(FZoomFactorWidth, FZoomFactorHeight)));
  const int32_t q = larger != 0 ? S / larger : 0;
  FRandomOrder = r.Random(2) == 0;
  FUseMovement = r.Random(5) != 0;
  if (FUseMovement) {
    FStartFromSameSource = r.Random(2) == 0;
    FStartPosition = static_cast<TStartPosition>(S > 9 ? r.Random(13) : r.Random(12));
    if (FStartPosition == spCustom) {
      FCustomStartPositionX = static_cast<float>(r.Random(101));
      FCustomStartPositionY = static_cast<float>(r.Random(101));
    } else if (FStartPosition == spRandomEdge || FStartPosition == spRandomCurve) {
      SetPointCount(std::max(r.Random(S), 2));
    } else if (FStartPosition == spSpecifiedPath) {
      Owned<TPlugins> generators =
          Plugins() ? Plugins()->GetPlugins(TPathTextEffectPlugin::StaticClass()) : Owned<TPlugins>();
      const int32_t count = generators ? generators->GetCount() : 0;
      const int32_t pick = r.Random(count);
      if (count > 0) FPathClass = generators->GetItem(pick)->PluginClass();
    }
  }
  if (r.Random(3) == 0) {
    FRotationCount = 0;
  } else {
    FRotationCenter = static_cast<TRotationCenter>(r.Random(9));
    int32_t range = S;
    if (FRotationCenter != rcMiddle) range = std::max(1, range - q);
    FRotationCount = r.Random(range);
    if (r.Random(2) == 0) FRotationCount = -FRotationCount;
  }
}

// Random effect --------------------------------------------------------------------------------------

TRandomVectorTextEffect::TRandomVectorTextEffect() : FSimpleZoomVectorTextEffect(NewOwned<TSimpleZoomVectorTextEffect>()) {
  FDuration = FSimpleZoomVectorTextEffect->Duration();
}

std::string TRandomVectorTextEffect::Caption() { return LoadResString(STextEffectRandom); }

void TRandomVectorTextEffect::SetDuration(int32_t Value) {
  TVectorTextEffect::SetDuration(Value);
  FSimpleZoomVectorTextEffect->SetDuration(Value);
}

void TRandomVectorTextEffect::Initialize(const TRect& ARect, TVectorTextExt* VectorText) {
  TVectorTextEffect::Initialize(ARect, VectorText);
  FSimpleZoomVectorTextEffect->Initialize(ARect, VectorText);
  FSimpleZoomVectorTextEffect->RandomizeProperties();
}

Owned<TRectList> TRandomVectorTextEffect::Play(TBitmap32* Dst, float X, float Y, int32_t ATime, bool Measure) {
  TVectorTextEffect::Play(Dst, X, Y, ATime, Measure);
  return FSimpleZoomVectorTextEffect->Play(Dst, X, Y, ATime, Measure);
}

bool TRandomVectorTextEffect::SaveToStream(TKVFStreamWinTypes& Stream) {
  return TVectorTextEffect::SaveToStream(Stream) && FSimpleZoomVectorTextEffect->SaveToStream(Stream);
}

bool TRandomVectorTextEffect::LoadFromStream(TKVFStreamWinTypes& Stream) {
  return TVectorTextEffect::LoadFromStream(Stream) && FSimpleZoomVectorTextEffect->LoadFromStream(Stream);
}

// Registration ---------------------------------------------------------------------------------------

namespace {

// The settings list exists once the program's units have started.
void AddVectorTextEffectProperties() { AddGeneralProgramSettings(TVectorTextEffectProperties::StaticClass()); }

void InitVectorTextEffects() {
  Plugins()->RegisterPluginAndClass(TSimpleZoomVectorTextEffect::StaticClass());
  Plugins()->RegisterPluginAndClass(TRandomVectorTextEffect::StaticClass());
  GetAfterInitialization()->AddProcedure(&AddVectorTextEffectProperties);
}

void FinalVectorTextEffects() {
  Plugins()->UnregisterPlugin(TSimpleZoomVectorTextEffect::StaticClass());
  Plugins()->UnregisterPlugin(TRandomVectorTextEffect::StaticClass());
}

}  // namespace

Unit VectorTextEffectsUnit{"VectorTextEffects", &InitVectorTextEffects, &FinalVectorTextEffects};

}  // namespace qb
