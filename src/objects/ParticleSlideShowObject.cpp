/*
 * Draws a slide show object made of many small pictures drifting across a rectangle. Preparation
 * loads every listed file scaled to particle size, packs the pictures into one atlas texture when
 * a card pool is present, and spawns particles that point into the bitmap list; that list must
 * therefore outlive them. Each Play call turns the time since the last frame into age, respawns
 * particles past their limit, moves the rest and paints them through ParticlePass, which Draw also
 * uses for the still preview. Positions are kept in a square from -1 to 1 on both axes and become
 * pixels only when drawn. The stored record is a fixed sequence of fields, so writer and readers
 * must change together.
 */
#include "objects/ParticleSlideShowObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "bitmap/Transformations.h"
#include "core/Plugins.h"
#include "core/Random.h"
#include "core/ScopeGuard.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "document/SlideShowProperties.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "playerapi/StopWatch.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/FileAccessGraphics.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Nearest integer, halves to even; NaN gives 0 and the range saturates (a document may carry
// any float, and a position of NaN must not reach an integer conversion).
int32_t Rnd(double V) {
  // NaN is tested first because it fails both range comparisons below and would reach the cast.
  // The low end stops at -2147483647, so the result can be negated without overflow.
  if (std::isnan(V)) return 0;
  if (V >= 2147483647.0) return 2147483647;
  if (V <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(std::nearbyint(V));
}

Ref<IStringList> NewList(const std::string& Text) {
  auto* list = New<TInterfacedStringList>();
  // The reference is taken before the text is set, so the list is released even if SetText throws.
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->SetText(Text);
  return result;
}

// A bitmap's draw settings, restored when the scope ends; the stretch filter only with
// KeepFilter (reading and setting it compares class names, too dear for every particle of every
// frame when the filter stays as it is).
class TBitmapSettingsKeeper {
 public:
  // Several particles can share one bitmap, so a master alpha or combine mode set for one draw
  // must not stay behind. The bitmap is not owned and has to outlive the keeper.
  TBitmapSettingsKeeper(TBitmap32* B, bool KeepFilter)
      : FB(B), FCombine(B->GetCombineMode()), FAlpha(B->GetMasterAlpha()), FKeepFilter(KeepFilter),
        FFilter(KeepFilter ? GetStretchFilter(B) : sfNearest) {}
  ~TBitmapSettingsKeeper() {
    FB->SetCombineMode(FCombine);
    FB->SetMasterAlpha(FAlpha);
    if (FKeepFilter) SetStretchFilter(FB, FFilter);
  }
  TBitmapSettingsKeeper(const TBitmapSettingsKeeper&) = delete;
  TBitmapSettingsKeeper& operator=(const TBitmapSettingsKeeper&) = delete;

 private:
  TBitmap32* FB;
  TCombineMode FCombine;
  uint32_t FAlpha;
  bool FKeepFilter;
  // Without KeepFilter this is just a filler value and is not written back.
  TStretchFilter FFilter;
};

// A target's clip rectangle, restored when the scope ends (also when an exception passes).
class TClipKeeper {
 public:
  // A null bitmap is accepted and makes the keeper do nothing.
  explicit TClipKeeper(TBitmap32* B) : FB(B), FClip(B ? B->GetClipRect() : TRect{}) {}
  ~TClipKeeper() {
    if (FB) FB->SetClipRect(FClip);
  }
  TClipKeeper(const TClipKeeper&) = delete;
  TClipKeeper& operator=(const TClipKeeper&) = delete;

 private:
  TBitmap32* FB;
  TRect FClip;
};

// The object's matrix: turned by -A degrees about R's centre, then moved to R's top-left.
TFloatMatrix ObjectMatrix(const TRect& R, float A) {
  // The turn happens in the object's own coordinates, where the centre is (Width / 2, Height / 2);
  // moving to the top-left first would make the object swing round the wrong point.
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixRotate(m, -A, static_cast<float>(R.Width()) / 2, static_cast<float>(R.Height()) / 2);
  MatrixTranslate(m, static_cast<float>(R.Left), static_cast<float>(R.Top));
  return m;
}

// Blends B (draw mode blend) at (X, Y) onto Target inside its clip rectangle with the row
// routines the bitmap core's block transfer picks for B's combine mode and master alpha, so the
// bytes are the same, but on the calling thread: a particle of a few hundred pixels costs far
// less than handing its rows to the worker pool.
void BlendAt(TBitmap32* B, TBitmap32* Target, int32_t X, int32_t Y) {
  // Master alpha 0 would leave the target as it is, so the call ends early. Nothing is scaled
  // here: the caller must make sure the drawn size equals the bitmap's size.
  const uint32_t ma = B->GetMasterAlpha() & 0xFF;
  if (ma == 0 || B->Empty() || Target->Empty() || Target->MeasuringMode()) return;
  TRect clip, dst{X, Y, X + B->GetWidth(), Y + B->GetHeight()};
  // The clip rectangle is cut with the target's bounds as well, so the raw pixel pointers below
  // stay inside the target. Source offsets follow from the cut: with X = -3 and a width of 10,
  // dst.Left is 0 and reading starts at source column 3.
  if (!IntersectRect(clip, Target->GetClipRect(), Target->BoundsRect()) || !IntersectRect(dst, dst, clip)) return;
  const bool sse2 = UseSSE2.load(std::memory_order_relaxed);
  const TCombineMode cm = B->GetCombineMode();
  // The tables may lack an SSE2 routine for a mode; the plain routine for the same mode is the
  // fallback.
  const TBlendLine line = sse2 && SSE2RowOpByMode[cm] ? SSE2RowOpByMode[cm] : RowOpByMode[cm];
  const TBlendLineEx lineEx = sse2 && SSE2RowWeightedOpByMode[cm] ? SSE2RowWeightedOpByMode[cm] : RowWeightedOpByMode[cm];
  const int32_t w = dst.Width();
  if (sse2 && cm == cmBlend) {
    // All rows in one call: no dispatch and set-up per row of a small picture.
    blend::SSE2BlendBlock(B->GetPixelPtr(dst.Left - X, dst.Top - Y), B->GetWidth(),
                          Target->GetPixelPtr(dst.Left, dst.Top), Target->GetWidth(), w, dst.Height(), ma);
    Target->Changed(dst);
    return;
  }
  for (int32_t y = dst.Top; y < dst.Bottom; ++y) {
    const TColor32* s = B->GetPixelPtr(dst.Left - X, y - Y);
    TColor32* d = Target->GetPixelPtr(dst.Left, y);
    // At full master alpha the unweighted routine is enough; other values need the one that takes
    // a weight.
    if (ma == 255)
      line(s, d, w);
    else
      lineEx(s, d, w, ma);
  }
  // Row routines may use MMX registers, which share state with the x87 floating-point unit; this
  // clears that state before other code does floating-point work.
  EMMS();
  Target->Changed(dst);
}

// Narrows the existing clip and never widens it. When R lies wholly outside, an empty rectangle is
// set, since keeping the old clip would let drawing through.
void ClipTo(TBitmap32* Target, const TRect& R) {
  TRect clip;
  if (!IntersectRect(clip, R, Target->GetClipRect())) clip = TRect{};
  Target->SetClipRect(clip);
}

}  // namespace

// ---- TParticle ----

TParticle::TParticle(TParticleSlideShowObject* AOwner) : Owner(AOwner) { TParticle::Reset(); }

// Maps -1..1 onto R, so -1 is the left or top edge and 1 the right or bottom one. In an R 800 wide
// starting at 0, X = 0 gives 400 and X = 0.5 gives 600. Values beyond 1 are normal and lie outside
// R.
TPoint TParticle::ParticlePos(const TRect& R) {
  return TPoint{R.Left + Rnd((static_cast<double>(X) + 1) * R.Width() * 0.5),
                R.Top + Rnd((static_cast<double>(Y) + 1) * R.Height() * 0.5)};
}

// The position is the particle's centre. Halving truncates, so an odd width puts the extra pixel
// on the right: width 5 at 100 covers 98 up to 103, the right end excluded.
TRect TParticle::ParticleRect(const TRect& R) {
  const TPoint p = ParticlePos(R);
  const int32_t w = GetWidth(R), h = GetHeight(R);
  const int32_t left = p.X - w / 2, top = p.Y - h / 2;
  return TRect{left, top, left + w, top + h};
}

// Clears motion and offsets and draws a new seed, which MoveParticle uses to keep particles out of
// step with each other. SpawnParticle calls this first, so it must set position, size and age
// afterwards.
void TParticle::Reset() {
  X = Y = StartX = StartY = Age = OffsetX = OffsetY = OffsetDX = OffsetDY = 0;
  RandomSeed = static_cast<float>(Random());
  Size = 1;
}

// ---- TBitmapParticle ----

int32_t TBitmapParticle::GetWidth(const TRect&) { return Bitmap ? Bitmap->GetWidth() : 1; }
// Without a bitmap both dimensions are 1, so the rectangle code still gets a valid size.
int32_t TBitmapParticle::GetHeight(const TRect&) { return Bitmap ? Bitmap->GetHeight() : 1; }

// Returns the rectangle reported as painted, which ParticlePass uses for its affected areas; an
// empty one means nothing was drawn. An angle of exactly 0 takes the cheap unrotated route and
// does not use M; other angles go through an affine transformation.
TRect TBitmapParticle::Draw(TBitmap32* Target, const TRect& R, const TFloatMatrix& M, float A, int32_t MasterAlpha,
                            bool Preview, bool ExactAlpha) {
  if (!Bitmap || !Target || Bitmap->Empty()) return TRect{};
  TRect result = ParticleRect(R);
  TBitmapSettingsKeeper keep(Bitmap, Preview);
  Bitmap->SetMasterAlpha(static_cast<uint32_t>(std::clamp(MasterAlpha, 0, 255)));
  // The choice is made per call, and the keeper above puts the earlier mode back for the next user
  // of the bitmap.
  Bitmap->SetCombineMode(ExactAlpha ? cmMerge : cmBlend);
  const int32_t bw = Bitmap->GetWidth(), bh = Bitmap->GetHeight();
  int32_t w = bw, h = bh;
  // The prepared bitmap has a fixed pixel size, so the preview works out its size again from R.
  // The longer side gets the full size and the other keeps the proportion: R of 400 x 300 with
  // Size 0.1 gives 30, and a 60 x 40 bitmap becomes 30 x 20.
  if (Preview) {
    const double s = static_cast<double>(std::min(R.Width(), R.Height())) * Size;
    if (bh >= bw) {
      h = Rnd(s);
      w = Rnd(static_cast<double>(bw) / bh * h);
    } else {
      w = Rnd(s);
      h = Rnd(static_cast<double>(bh) / bw * w);
    }
    SetStretchFilter(Bitmap, sfNearest);
  }
  // The texture is set only while ParticlePass has the card as its target. In that state a
  // particle without a valid atlas cell is left out, because the software branches below all
  // require a null texture.
  d3d::TWTexture* texture = Owner && Owner->DrawingOnCard() ? Owner->JoinedTexture() : nullptr;
  const std::vector<TRect>* cells = Owner ? &Owner->SrcRects : nullptr;
  const bool cell = texture && cells && IndexInObjectList >= 0 &&
                    static_cast<size_t>(IndexInObjectList) < cells->size();
  if (A == 0) {
    const TRect dst{result.Left, result.Top, result.Left + w, result.Top + h};
    if (cell)
      d3d::DrawTextureRect(texture, (*cells)[static_cast<size_t>(IndexInObjectList)], dst,
                           static_cast<int32_t>(Bitmap->GetMasterAlpha()), nullptr, nullptr, 0xFFFFFFFFu);
    else if (!texture && w == bw && h == bh && Bitmap->GetDrawMode() == dmBlend)
      BlendAt(Bitmap, Target, dst.Left, dst.Top);
    else if (!texture)
      Bitmap->DrawTo(Target, dst);
    return result;
  }
  TAffineTransformation t;
  t.Scale(static_cast<float>(w) / static_cast<float>(bw), static_cast<float>(h) / static_cast<float>(bh));
  // This offset is relative to R's corner, not the target's, because M adds R's top-left later.
  t.Translate(static_cast<float>((static_cast<double>(X) + 1) * (R.Width() - bw) * 0.5),
              static_cast<float>((static_cast<double>(Y) + 1) * (R.Height() - bh) * 0.5));
  // The particle's own scale and offset apply first and the object's matrix after them, so the
  // whole swarm turns about R's centre instead of each picture turning about its own.
  t.Matrix = Mult(M, t.Matrix);
  t.SrcRect = TFloatRect{0, 0, static_cast<float>(bw), static_cast<float>(bh)};
  if (cell) {
    // The square covers the bitmap's own bounds from (0, 0), sampling the atlas cell. The bitmap
    // core samples at the inverse of a pixel's index, the card at its centre: half a pixel
    // before and after makes both pick alike.
    const TFloatMatrix& m = t.Matrix;
    // The correction maps a point p to M(p - 0.5) + 0.5. With no turn or scale the halves cancel
    // and the offset is unchanged; with m[0][0] = 0 and m[1][0] = -1 the horizontal offset grows
    // by 0.5 + 0.5 = 1.
    const float a[16] = {m[0][0], m[0][1], 0, 0, m[1][0], m[1][1], 0, 0,
                         m[2][0] - 0.5f * (m[0][0] + m[1][0]) + 0.5f, m[2][1] - 0.5f * (m[0][1] + m[1][1]) + 0.5f, 1, 0,
                         0, 0, 0, 1};
    d3d::DrawTextureRect(texture, (*cells)[static_cast<size_t>(IndexInObjectList)], TRect{0, 0, bw, bh},
                         static_cast<int32_t>(Bitmap->GetMasterAlpha()), a, nullptr, 0xFFFFFFFFu);
  } else if (!texture) {
    if (auto* kernel = dynamic_cast<TKernelResampler*>(Bitmap->Resampler())) kernel->SetKernelMode(kmTableNearest);
    // Only the particle's own area is rasterized, not the whole target, on the calling thread
    // (a particle is too small to share over the worker pool) and four samples at a time.
    const TRect bounds = MakeRect(TransformFloatRect(t.SrcRect, t.Matrix), 1);
    // One more pixel on each side leaves room for samples at the turned edges.
    const TRect area{bounds.Left - 1, bounds.Top - 1, bounds.Right + 1, bounds.Bottom + 1};
    // Without an object the particle's own rasterizer is held until the drawing is done.
    Ref<IRasterizer> own = Owner ? Ref<IRasterizer>() : NewDefaultRasterizer();
    TRasterizer& r = Owner ? Owner->ParticleRasterizer() : own->GetRasterizer();
    Owned<TTransformer> sampler = NewOwned<TTransformer>(Bitmap, &t);
    r.Sampler = sampler.get();
    // The owner's rasterizer lives on after this call, while the sampler and the transformation it
    // points to are locals. Being declared after the sampler, this guard runs before the sampler
    // is destroyed, also when Rasterize throws.
    auto dropSampler = Finally([&] { r.Sampler = nullptr; });
    r.Rasterize(Target, area, Bitmap);
    return bounds;
  }
  return MakeRect(TransformFloatRect(t.SrcRect, t.Matrix), 1);
}

// ---- TParticleSlideShowObjectProperty ----

bool TParticleSlideShowObjectProperty::Equals(IInterface* Other) {
  // Two property sets are equal when all motion, size and clipping values match exactly. File
  // names are not part of the comparison, and an object that lacks the interface counts as
  // different.
  Ref<IParticleSlideShowObjectProperties> a = Query<IParticleSlideShowObjectProperties>(Controller());
  Ref<IParticleSlideShowObjectProperties> b = Query<IParticleSlideShowObjectProperties>(Other);
  if (!a || !b) return false;
  return a->GetDirection() == b->GetDirection() && a->GetParticleSpeed() == b->GetParticleSpeed() &&
         a->GetMaxAge() == b->GetMaxAge() && a->GetParticleCount() == b->GetParticleCount() &&
         a->GetParticleSize() == b->GetParticleSize() && a->GetParticleMove() == b->GetParticleMove() &&
         a->GetParticleMoveStrength() == b->GetParticleMoveStrength() &&
         a->GetMoveSinusFrequence() == b->GetMoveSinusFrequence() && a->GetClipping() == b->GetClipping();
}

// ---- TParticleSlideShowObject ----

TParticleSlideShowObject::TParticleSlideShowObject() {
  // Particle objects play without bitmap effects and without a filled background; both loaders set
  // these two again because the base part may change them.
  FBitmapFXData->SetEnabled(false);
  FParticleProperties = Ref<IProperty>(New<TParticleSlideShowObjectProperty>(AsIInterface(), AsIInterface()));
  FFillBackgroundMode = fbOff;
}

TParticleSlideShowObject::~TParticleSlideShowObject() {
  // Particles go first, since they point at bitmaps held by the list released next.
  Particles.Reset();
  Bitmaps.Reset();
  Joined.Reset();
}

void TParticleSlideShowObject::BeforeDestruction() {
  TBaseExtBitmapSlideShowObject::BeforeDestruction();
  // The property was built with this object's own interface, so it is let go here, before the
  // destructor runs.
  FParticleProperties = nullptr;
}

std::vector<std::string> TParticleSlideShowObject::SupportedFileFormats() { return PictureFileFormats(); }

TSlideShowObjectProperties TParticleSlideShowObject::GetProperties() {
  // The set starts from TVisibleSlideShowObject, so anything TBaseExtBitmapSlideShowObject adds is
  // not included. The sop values are bit numbers, hence the shifts.
  return TVisibleSlideShowObject::GetProperties() | (1u << sopTransparency) | (1u << sopParticle);
}

Ref<IGUIDList> TParticleSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TBaseExtBitmapSlideShowObject::QueryTasks();
  list->Add(ParticleTask);
  for (const Guid& task : {PlacementTask, "{2CF628AA-1144-4E3B-86B0-A97C66758E85}"_guid,
                           "{11D6E03D-53D5-4E83-9AD6-4F637FB5965B}"_guid}) {
    // The inherited list need not contain each of these tasks, so the index is checked before
    // deleting.
    const int32_t i = list->IndexOf(task);
    if (i >= 0) list->Delete(i);
  }
  return list;
}

bool TParticleSlideShowObject::QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  // The caller states its buffer size in Size; a buffer too small for a Guid answer is refused
  // before anything is written to it.
  if (!Info || InfoID != tiDefaultTask || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
  static_cast<TTaskInfoGuid*>(Info)->Value = ParticleDefaultTask;
  return true;
}

// ---- file names ----

std::string TParticleSlideShowObject::ResolveName(const std::string& Name) {
  // An empty name stays empty instead of being resolved to a folder. Inside a slide show the name
  // is resolved by that show, otherwise by the general media lookup.
  if (Name.empty()) return {};
  if (TSlideShow* show = FindOwnerSlideShow()) return show->RelFilename(Name);
  return ResolveMediaFilename(Name, std::string());
}

// Filenames holds one name per line. Each call parses it into a new list, so edits to the list
// take effect only when its text is written back to Filenames.
Ref<IStringList> TParticleSlideShowObject::GetRawFilenameList() { return NewList(Filenames); }

Ref<IStringList> TParticleSlideShowObject::GetAllFilenames() {
  Ref<IStringList> list = GetRawFilenameList();
  for (int32_t i = 0; i < list->GetCount(); ++i) list->Put(i, ResolveName(list->Get(i)));
  return list;
}

std::string TParticleSlideShowObject::GetRawFilename() {
  Ref<IStringList> list = GetRawFilenameList();
  return list->GetCount() > 0 ? list->Get(0) : std::string();
}

std::string TParticleSlideShowObject::GetFilename() { return ResolveName(GetRawFilename()); }

void TParticleSlideShowObject::SetFilename(const std::string& Value) {
  // Replaces the whole list with one name, or with none for an empty value. The line break at the
  // end lets AddFilename append directly.
  Filenames = Value.empty() ? std::string() : Value + "\r\n";
  Change(UpdateItemMoreSet(uimContentChanged), nullptr);
}

// Relies on the stored text being empty or ending in a line break; otherwise the new name would
// run into the last one.
void TParticleSlideShowObject::AddFilename(const std::string& Filename) { Filenames += Filename + "\r\n"; }

void TParticleSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  Ref<IStringList> list = GetRawFilenameList();
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (list->Get(i) == OldFilename) list->Put(i, NewFilename);
  Filenames = list->GetText();
}

void TParticleSlideShowObject::RemoveFileName(const std::string& Filename) {
  Ref<IStringList> list = GetAllFilenames();
  // Unlike ChangeFilename, this looks for the resolved name. If the name occurs more than once,
  // only the first entry goes.
  const int32_t i = list->IndexOf(Filename);
  if (i >= 0) list->Delete(i);
  Filenames = list->GetText();
}

void TParticleSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseExtBitmapSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TParticleSlideShowObject*>(Source);
  // A source of another class has already given its common part through the base call. Bitmaps,
  // particles and the atlas are not copied; PrepareParticles builds them for each object.
  if (!s || s == this) return;
  Filenames = s->Filenames;
  Direction = s->Direction;
  ParticleSpeed = s->ParticleSpeed;
  MaxAge = s->MaxAge;
  ParticleCount = s->ParticleCount;
  ParticleSize = s->ParticleSize;
  ParticleMove = s->ParticleMove;
  ParticleMoveStrength = s->ParticleMoveStrength;
  MoveSinusFrequence = s->MoveSinusFrequence;
  Clipping = s->Clipping;
}

// ---- record ----

bool TParticleSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseExtBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  try {
    KVF.BeginSubChunk(0);
    {
      // The inner scope ends the sub-chunk before the function returns, and also when a write
      // throws, so the chunk nesting stays balanced.
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      // From here to the frequency the order and types must mirror ReadParticleFields; the
      // clipping byte follows separately because the two loaders treat it differently.
      KVF.WriteString(Filenames);
      KVF.WriteInteger(ParticleCount);
      KVF.WriteSingle(Direction);
      KVF.WriteSingle(ParticleSpeed);
      KVF.WriteSingle(MaxAge);
      KVF.WriteSingle(ParticleSize);
      KVF.WriteByte(static_cast<uint8_t>(ParticleMove));
      KVF.WriteSingle(ParticleMoveStrength);
      KVF.WriteSingle(MoveSinusFrequence);
      KVF.WriteByte(Clipping ? 1 : 0);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

namespace {

// The fields both record forms share, up to the frequency.
void ReadParticleFields(TKVFStreamWinTypes& KVF, TParticleSlideShowObject& O) {
  O.Filenames = KVF.ReadString();
  O.ParticleCount = KVF.ReadInteger();
  O.Direction = KVF.ReadSingle();
  O.ParticleSpeed = KVF.ReadSingle();
  O.MaxAge = KVF.ReadSingle();
  O.ParticleSize = KVF.ReadSingle();
  // Any byte is accepted here. MoveParticle's default branch copes with values outside the
  // enumeration by leaving the offsets alone.
  O.ParticleMove = static_cast<TParticleMove>(KVF.ReadByte());
  O.ParticleMoveStrength = KVF.ReadSingle();
  O.MoveSinusFrequence = KVF.ReadSingle();
}

}  // namespace

bool TParticleSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  const bool base = TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header);
  FFillBackgroundMode = fbOff;
  // The effects part is switched off also when the base part fails (which leaves a fresh one,
  // switched on): a particle object never has effects, and its saved record must read back as
  // the object it was.
  FBitmapFXData->SetEnabled(false);
  if (!base) return false;
  try {
    KVF.BeginReadSubChunk();
    {
      // The stored clipping flag is read and dropped: documents play without clipping.
      auto endChunk = Finally([&] {
        Clipping = false;
        // Skipping to the end steps over whatever the record holds beyond the fields read here,
        // and keeps the stream in place after a read error.
        KVF.SkipSubChunk();
      });
      ReadParticleFields(KVF, *this);
      // The flag is optional: a record that ends after the frequency is still valid.
      if (!KVF.SubChunkEnd()) (void)KVF.ReadByte();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// In this form the fields lie directly in the stream instead of in a sub-chunk. Clipping is reset
// before the base result is checked, so it is off after a failed load too.
bool TParticleSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  const bool base = TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV5(KVF);
  FFillBackgroundMode = fbOff;
  Clipping = false;
  FBitmapFXData->SetEnabled(false);  // as in DoLoadFromKVFStreamV6
  if (!base) return false;
  try {
    ReadParticleFields(KVF, *this);
    // Only formats above 0x305 carry a further sub-chunk; trying to open one in an older record
    // would read data that belongs to whatever comes next.
    if (KVF.GetFileFormatVersion() > 0x305) {
      KVF.BeginReadSubChunk();
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      (void)KVF.ReadByte();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- preparation ----

void TParticleSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TBaseExtBitmapSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  // Level -3 adds the stage only while the list's own level is below 1.
  if (!list || !(Level == 1 || (Level == -3 && list->Level() < 1))) return;
  Ref<IStringList> files = GetAllFilenames();
  // The key and the file-size measure match what Initialize records, so earlier timings can serve
  // the estimate. The last argument is 250 per file, so 1000 for four files.
  const int32_t expected = ExpectedDuration(Player, "LoadFiles", NewOwned<TFilesSizeBenchmarkValue>(files.get()),
                                            250 * files->GetCount());
  list->Add(New<TSlideShowObjectInitialization>(1, expected, 1));
}

bool TParticleSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  WPool = Player ? Player->GetWPool() : nullptr;
  const bool inherited = TBaseExtBitmapSlideShowObject::Initialize(Dst, Player, ID);
  // The base looks for the pool through the GPU player's interface; the player's own answer holds.
  WPool = Player ? Player->GetWPool() : nullptr;
  // Stage 1 is the one added by AddInitializationStages; other stages belong to the base. For
  // stage 1 the result of PrepareParticles decides, not the inherited one.
  if (ID != 1) return inherited;
  TSlideShowProperties* settings = SlideShowSettings();
  const TSlideShowQualityMode quality = settings->GetQualityMode();
  const bool middle = quality == ssqmBest || quality == ssqmBetter || quality == ssqmGood;
  // At the three listed quality levels an object that rotates gets the nearest-pixel filter; in
  // all other cases the configured filter applies.
  const TStretchFilter filter = middle && FMoveBounds->RotationUsed() ? sfNearest : settings->GetStretchFilter();
  Owned<TStopWatch> watch = NewOwned<TStopWatch>();
  const bool ok = PrepareParticles(Dst, filter);
  // Failed preparations are not timed, as their short times would spoil later estimates.
  if (ok) {
    Ref<IStringList> files = GetAllFilenames();
    RecordDuration(Player, "LoadFiles", NewOwned<TFilesSizeBenchmarkValue>(files.get()), watch->Time());
  }
  return ok;
}

void TParticleSlideShowObject::DeInit() {
  TBaseExtBitmapSlideShowObject::DeInit();
  // Particles go before the bitmaps they point at. LastTime -1 tells Play that no frame has been
  // shown yet.
  FreeParticles();
  FreeBitmaps();
  LastTime = -1;
}

bool TParticleSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  const bool inherited = TBaseExtBitmapSlideShowObject::InitializePreview(PreviewBitmap);
  PrepareParticles(PreviewBitmap, sfDraft);
  // The outcome of PrepareParticles is not used here; InitError decides whether the preview counts
  // as failed.
  return InitError == 0 ? inherited : false;
}

TVisualDesignHelperBase* TParticleSlideShowObject::CreatePreviewEditor() { return New<TParticleObjectPreviewEditor>(); }

void TParticleSlideShowObject::CreateParticleList() {
  if (!Particles) Particles = NewOwned<TParticleList>();
}

void TParticleSlideShowObject::FreeParticles() { Particles.Reset(); }

void TParticleSlideShowObject::CreateBitmapList() {
  if (!Bitmaps) Bitmaps = NewOwned<TBitmapList>();
}

void TParticleSlideShowObject::FreeBitmaps() {
  Bitmaps.Reset();
  // The atlas's binding removes its texture from the pool's collection.
  Joined.Reset();
  FJoinedTexture = nullptr;
  SrcRects.clear();
}

int32_t TParticleSlideShowObject::GetParticlePixelSize(const TRect& R) {
  // ParticleSize is a fraction of R's shorter side: 0.1 in an 800 x 600 rectangle gives 60 pixels.
  return Rnd(std::min(static_cast<double>(ParticleSize) * R.Height(), static_cast<double>(ParticleSize) * R.Width()));
}

// Adds one scaled picture to Bitmaps and reports failure by returning false. Exceptions end here,
// so one unreadable file does not stop PrepareParticles from trying the rest.
bool TParticleSlideShowObject::LoadParticleBitmap(const std::string& Filename, int32_t Size, TStretchFilter Filter) {
  try {
    Ref<IBitmap32> loaded;
    Ref<IFileAccess> access = GetFileAccess();
    if (!LoadBitmap32ViaFileAccess(access.get(), Filename, loaded, this)) return false;
    TBitmap32* source = loaded ? AsTBitmap32(loaded.get()) : nullptr;
    if (!source || source->GetWidth() < 1 || source->GetHeight() < 1) return false;
    const int32_t sw = source->GetWidth(), sh = source->GetHeight();
    // A particle is at least one pixel, whatever size the placement leaves.
    const int32_t size = std::max(1, Size);
    int32_t w = size, h = size;
    // The longer side gets the full size: a 400 x 100 source at size 60 becomes 60 x 15. The lower
    // bound of 1 keeps very flat pictures from rounding to zero.
    if (sw > sh)
      h = std::max(1, Rnd(static_cast<double>(size) * sh / sw));
    else
      w = std::max(1, Rnd(static_cast<double>(size) * sw / sh));
    Owned<TBitmap32Imp> scaled = NewOwned<TBitmap32Imp>();
    scaled->SetSize(w, h);
    scaled->Clear(0);
    SetStretchFilter(source, Filter);
    // Opaque mode copies the pixels with their alpha instead of blending them onto the cleared
    // bitmap. The copy is then set to blend, which is how particles are drawn.
    source->SetDrawMode(dmOpaque);
    source->DrawTo(scaled.get(), scaled->BoundsRect());
    scaled->SetDrawMode(dmBlend);
    SetStretchFilter(scaled.get(), Filter);
    CreateBitmapList();
    // Ownership passes to the list; from here on particles only borrow the bitmap.
    Bitmaps->Add(scaled.Release());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Rebuilds everything from scratch, so it can be called repeatedly. An empty file list counts as
// success, and the particles then have no bitmap and draw nothing.
bool TParticleSlideShowObject::PrepareParticles(TBitmap32* Target, TStretchFilter Filter) {
  FreeBitmaps();
  FreeParticles();
  bool result = true;
  const TRect R = Target ? RelativeToRect(GetPlayPlacement(), Target->BoundsRect()) : TRect{};
  Ref<IStringList> files = GetAllRawFilenames();
  if (files->GetCount() > 0) {
    result = false;
    const int32_t size = GetParticlePixelSize(R);
    // Every file is tried: the preparation succeeds when at least one loads.
    for (int32_t i = 0; i < files->GetCount(); ++i)
      if (LoadParticleBitmap(files->Get(i), size, Filter)) result = true;
  }
  if (WPool && WPool->DX() && Bitmaps && Bitmaps->Count() > 0) {
    std::vector<TBitmap32*> bitmaps;
    for (int32_t i = 0; i < Bitmaps->Count(); ++i) bitmaps.push_back(Bitmaps->GetItem(i));
    // The card reports an unsigned limit, which is capped so the conversion cannot turn negative.
    const int32_t maxWidth = static_cast<int32_t>(std::min<uint32_t>(WPool->DX()->MaxTextureWidth(), INT32_MAX));
    // SrcRects has to follow the order of Bitmaps, because a particle uses one index for both.
    Joined = PackBitmap32Atlas(bitmaps, SrcRects, maxWidth);
    if (Joined) {
      FJoinedTexture = WPool->WTextures().Add(Joined->Bits(), Joined->GetWidth(), Joined->GetHeight(),
                                              ClassName() + " Joined", false, gpu::D3DFMT_A8R8G8B8, 0, true, false);
      if (FJoinedTexture)
        d3d::TBitmapBinding::Of(*Joined).SetTexture(FJoinedTexture);
      else
        FreeBitmaps();
    }
  }
  // Software playback needs no atlas; with a pool, particles make sense only once the atlas
  // exists.
  if (!WPool || Joined) {
    SinDir = static_cast<float>(std::sin(static_cast<double>(Direction)));
    CosDir = static_cast<float>(std::cos(static_cast<double>(Direction)));
    // Unit vector at a right angle to the direction, used by MoveParticle for sideways swings.
    SinVerticalDir = static_cast<float>(std::sin(static_cast<double>(Direction) + kPi / 2));
    CosVerticalDir = static_cast<float>(std::cos(static_cast<double>(Direction) + kPi / 2));
    // The diagonal of the square from -1 to 1, about 2.83: the longest way a particle can have
    // inside it.
    MaxWay = static_cast<float>(std::sqrt(8.0));
    LastTime = -1;
    // The count comes from the document, so it is capped; zero or a negative number creates none.
    const int32_t count = std::min(ParticleCount, kMaxParticles);
    for (int32_t i = 0; i < count; ++i) AddParticle(R);
  }
  return result;
}

void TParticleSlideShowObject::AddParticle(const TRect& R) {
  CreateParticleList();
  auto* p = New<TBitmapParticle>(this);
  p->Size = ParticleSize;
  // Until the list takes the particle over, this guard frees it if spawning throws. It is
  // dismissed right before Add, so two owners never free it.
  auto freeParticle = OnFailure([&] { p->Free(); });
  SpawnParticle(p, R, false);
  freeParticle.Dismiss();
  Particles->Add(p);
}

void TParticleSlideShowObject::SpawnParticle(TParticle* Particle, const TRect&, bool Respawn) {
  TParticle& p = *Particle;
  p.Reset();
  p.Size = ParticleSize;
  p.X = static_cast<float>(1 - 2 * Random());
  p.Y = static_cast<float>(1 - 2 * Random());
  const float back = MaxWay - BorderDistance(p.X, p.Y, Direction);
  p.X = p.X - CosDir * back;
  p.Y = p.Y - SinDir * back;
  p.Age = 0;
  if (!Respawn) {
    // A first spawn draws a random age up to MaxWay, so the particles do not all reach Play's age
    // limit together.
    const float a = static_cast<float>(Random() * MaxWay);
    p.Age = a;
    p.X = p.X + CosDir * a;
    p.Y = p.Y + SinDir * a;
  }
  p.StartX = p.X;
  p.StartY = p.Y;
  if (auto* b = dynamic_cast<TBitmapParticle*>(Particle); b && Bitmaps && Bitmaps->Count() > 0) {
    // Index and bitmap must be set together: the software path uses the bitmap, the card path the
    // atlas cell with the same index. A respawn may change the picture.
    b->IndexInObjectList = Random(Bitmaps->Count());
    b->Bitmap = Bitmaps->GetItem(b->IndexInObjectList);
  }
}

// Distance from (X, Y) to the edge of the -1..1 square when travelling along Angle, with y growing
// downwards. It first finds the edge that is hit and then divides the gap to it by the sine or
// cosine.
float TParticleSlideShowObject::BorderDistance(float X, float Y, float Angle) {
  double a = Angle;
  // A huge angle would never leave the loops below (subtracting 2 pi no longer changes it).
  if (std::isfinite(a) && std::fabs(a) > 1e6) a = std::fmod(a, kTwoPi);
  // NaN and infinity skip the loops and fail every comparison below, so they end in the bottom
  // case and come out as 0.
  if (std::isfinite(a)) {
    while (a > kTwoPi) a -= kTwoPi;
    while (a < 0) a += kTwoPi;
  }
  enum { eBottom, eLeft, eTop, eRight } edge = eBottom;
  const double x = X, y = Y, t = std::tan(a);
  // Each quadrant can hit just two edges; the test takes the height at which the path meets the
  // vertical one. From (0, 0.5) at 45 degrees that height is 0.5 + 1 = 1.5, outside the square, so
  // the bottom is hit first, at 0.5 / sin 45 = 0.71.
  if (a >= 0 && a < kPi / 2)
    edge = y + std::fabs((1 - x) * t) < 1 ? eRight : eBottom;
  else if (a >= kPi / 2 && a < kPi)
    edge = y + std::fabs((x + 1) * t) < 1 ? eLeft : eBottom;
  else if (a >= kPi && a < 3 * kPi / 2)
    edge = y - std::fabs((x + 1) * t) > -1 ? eLeft : eTop;
  else if (a >= 3 * kPi / 2 && a < kTwoPi)
    edge = y - std::fabs((1 - x) * t) > -1 ? eRight : eTop;
  double d = 0;
  switch (edge) {
    case eBottom: d = std::fabs((1 - y) / std::sin(a)); break;
    case eLeft: d = std::fabs((x + 1) / std::cos(a)); break;
    case eTop: d = std::fabs((y + 1) / std::sin(a)); break;
    case eRight: d = std::fabs((1 - x) / std::cos(a)); break;
  }
  // A start on the edge it leaves by gives 0 / 0; no non-finite distance may reach a position.
  const float result = static_cast<float>(d);
  return std::isfinite(result) ? result : 0.0f;
}

// ---- drawing ----

TRasterizer& TParticleSlideShowObject::ParticleRasterizer() {
  // Created on first use and kept, so that not every turned particle of every frame needs a new
  // one. All particles share it, which works because they are drawn one after another.
  if (!FRasterizer) {
    auto* r = New<TMultiThreadedRegularRasterizer>();
    r->SingleThreaded = true;
    FRasterizer = Ref<IRasterizer>(static_cast<IRasterizer*>(r));
  }
  return FRasterizer->GetRasterizer();
}

bool TParticleSlideShowObject::InCollage() {
  TSlideShowObjectList* list = GetOwnerList();
  TSlideShowObject* owner = list ? list->OwnerObject() : nullptr;
  return owner && Query<ICollage>(owner->AsIInterface());
}

// Sets the sideways offsets for the chosen movement, then computes the position afresh from start
// point, age and offsets. T is in milliseconds from the object's start.
void TParticleSlideShowObject::MoveParticle(TParticle* P, double T) {
  const float s = ParticleMoveStrength;
  const auto phase = [&] {
    // The seed shifts each particle within the cycle: at frequency 0.5 and T = 1000 the time part
    // is pi, and a seed of 0.25 adds pi / 2. Seeds above 0.5 are mirrored, so those particles run
    // the cycle the other way round.
    double p = T / 1000 * MoveSinusFrequence * kTwoPi + static_cast<double>(P->RandomSeed) * kTwoPi;
    if (P->RandomSeed > 0.5f) p = kTwoPi - p;
    return p;
  };
  switch (ParticleMove) {
    case TParticleMove::pmNone:
      P->OffsetX = 0;
      P->OffsetY = 0;
      break;
    case TParticleMove::pmSinus:
      P->OffsetX = static_cast<float>(std::sin(phase()) * s);
      P->OffsetY = 0;
      break;
    case TParticleMove::pmCircle: {
      const double p = phase();
      P->OffsetX = static_cast<float>(std::sin(p) * s);
      P->OffsetY = static_cast<float>(std::cos(p) * s);
      break;
    }
    case TParticleMove::pmRandomX:
      // On average every tenth call changes the drift speed, by at most half the strength either
      // way. The offset then grows by a sixtieth of that speed per call, so this movement depends
      // on the number of frames, not on time.
      if (Random(10) == 1) P->OffsetDX = P->OffsetDX + static_cast<float>((0.5 - Random()) * s);
      P->OffsetX = P->OffsetX + P->OffsetDX / 60;
      P->OffsetY = 0;
      break;
    case TParticleMove::pmRandomXY:
      if (Random(10) == 1) {
        P->OffsetDX = P->OffsetDX + static_cast<float>((0.5 - Random()) * s);
        P->OffsetDY = P->OffsetDY + static_cast<float>((0.5 - Random()) * s);
      }
      P->OffsetX = P->OffsetX + P->OffsetDX / 60;
      P->OffsetY = P->OffsetY + P->OffsetDY / 60;
      break;
    default:  // pmGravity and unknown values: the offsets stay
      break;
  }
  // With direction 0 the side vector is (0, 1), so X = Age + StartX + OffsetY and Y = StartY +
  // OffsetX. StartX and StartY must stay unchanged during a particle's life, or the travel would
  // add up twice.
  P->X = CosDir * P->Age + P->StartX + CosVerticalDir * P->OffsetX + SinVerticalDir * P->OffsetY;
  P->Y = SinDir * P->Age + P->StartY + SinVerticalDir * P->OffsetX + CosVerticalDir * P->OffsetY;
}

// Paints all particles once, either as squares on the card or in memory, depending on whether the
// target has a usable binding. A null target or a missing particle list is simply ignored.
void TParticleSlideShowObject::ParticlePass(TBitmap32* Target, const TRect& R, const TFloatMatrix& M, float A,
                                            int32_t MasterAlpha, bool Preview, bool ExactAlpha, bool SkipYoung,
                                            bool AddAffected) {
  if (!Target || !Particles) return;
  d3d::TBitmapBinding* binding = nullptr;
  // Inside a collage the particles are merged into the collage's picture in memory.
  if (WPool && WPool->DX() && FJoinedTexture && Target->GetHasDXData() && !InCollage())
    binding = d3d::TBitmapBinding::Find(*Target);
  // Particles consult this state while drawing, so it must be on only while the render target is
  // set.
  FOnCard = binding != nullptr;
  if (binding) {
    binding->SetAsRenderTarget();
    WPool->DX()->SetAlphaBlend(true);
    WPool->DX()->PrepareSquareDraw();
  }
  // On success the squares are flushed before the render target comes back; a failed pass only
  // gives the target back.
  auto leaveCard = OnFailure([&] {
    FOnCard = false;
    if (binding) binding->RestoreRenderTarget();
  });
  const TRect bounds = Target->BoundsRect();
  for (int32_t i = 0; i < Particles->Count(); ++i) {
    TParticle* p = Particles->GetItem(i);
    // A negative age can come from a negative speed; such a particle is hidden in playback, while
    // the preview shows all.
    if (SkipYoung && p->Age < 0) continue;
    TRect r = p->Draw(Target, R, M, A, MasterAlpha, Preview, ExactAlpha);
    if (!IntersectRect(r, r, bounds)) continue;
    // Affected areas are collected only for playback without a pool, already cut to the target;
    // particles wholly outside add nothing.
    if (AddAffected && !WPool) AddRectAffected(r);
  }
  leaveCard.Dismiss();
  FOnCard = false;
  if (binding) {
    // All squares use the one atlas texture, so a single flush draws the whole swarm. It must come
    // before the target is restored, or the squares would land elsewhere.
    WPool->DX()->FlushSquareBuffer(FJoinedTexture, nullptr);
    binding->RestoreRenderTarget();
  }
}

// Advances and paints one frame; every path returns -1. The order is fixed: age and respawn, then
// move, then paint, and only then store the time for the next frame.
int32_t TParticleSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  TPreviewEditorSlideShowObject::Play(Player, Last);
  ClearRectAffected();
  TBitmap32* dst = Player ? Player->GetPaintBuffer() : nullptr;
  if (!dst) return -1;
  const int32_t now = Player->GetSlideShowTime();
  const double t = static_cast<double>(now) - GetStartTime();
  // On the first frame the time since the object's start counts as elapsed, so joining late ages
  // the particles accordingly.
  double elapsed = LastTime == -1 ? t : static_cast<double>(now) - LastTime;
  // After a backward jump the elapsed time is negative: the particles wait rather than grow
  // younger (a negative age would hide them until it had grown back).
  if (elapsed < 0) elapsed = 0;
  if (WPool && !Joined) return -1;
  const TRect bounds = dst->BoundsRect();
  TRect R = RelativeToRect(GetPlayPlacement(), bounds);
  float A = 0;
  if (FMoveBounds->Count() > 0) {
    Owned<TTimeRect> k = FMoveBounds->Interpolate(t);
    A = static_cast<float>(k->RotationAngle());
    const TDoubleRect b = k->GetBounds();
    const double w = bounds.Width(), h = bounds.Height();
    // Keyframe bounds are fractions of the target and replace the placement: a left edge of 0.25
    // on an 800 pixel target becomes 200.
    R = RoundDoubleRect(TDoubleRect{b.Left * w, b.Top * h, b.Right * w, b.Bottom * h});
  }
  int32_t alpha = 255;
  if (FTransparency && FTransparency->Count() > 0) alpha = std::clamp(FTransparency->GetValueInteger(t), 0, 255);
  if (Particles) {
    // Speed is given in full ways per second: 0.2 over a 40 ms frame adds 0.04 * 0.2 * 2.83 =
    // 0.023 to the age.
    const float grow = static_cast<float>(elapsed / 1000 * ParticleSpeed * MaxWay);
    // A particle reaches the border at age MaxWay; the extra share lets it drift out of sight
    // first. For size 0.1 the limit is about 3.11.
    const float limit = (1 + ParticleSize) * MaxWay;
    for (int32_t i = Particles->Count() - 1; i >= 0; --i) {
      TParticle* p = Particles->GetItem(i);
      p->Age = p->Age + grow;
      if (p->Age > limit) SpawnParticle(p, R, true);
    }
    // The random movements advance with every call, so repainting a paused frame must not move
    // anything.
    if (!Player->GetPaused())
      for (int32_t i = 0; i < Particles->Count(); ++i) {
        TParticle* p = Particles->GetItem(i);
        if (p->Age >= 0) MoveParticle(p, t);
      }
  }
  {
    TClipKeeper clip(dst);
    if (Clipping) ClipTo(dst, R);
    const TFloatMatrix M = ObjectMatrix(R, A);
    ParticlePass(dst, R, M, A, alpha, false, false, true, true);
    if (Last && FDrawPersistent)
      if (TBitmap32* persistence = Player->GetPersistenceBuffer())
        ParticlePass(persistence, R, M, A, alpha, false, false, true, false);
  }
  LastTime = now;
  return -1;
}

bool TParticleSlideShowObject::Draw(TBitmap32* Dst, bool, bool ExactAlpha) {
  if (!Dst) return false;
  // Without pictures or particles the error picture is drawn, and that still counts as a
  // successful draw.
  if (!Bitmaps || !Particles || InitError != 0) {
    DrawErrorPicture(Dst);
    return true;
  }
  const TRect R = RelativeToRect(GetPlayPlacement(), Dst->BoundsRect());
  TClipKeeper clip(Dst);
  if (Clipping) ClipTo(Dst, R);
  // A still picture has no time, so the angle of the first keyframe is used, or none without
  // keyframes.
  const float A = FMoveBounds->Count() > 0 ? static_cast<float>(FMoveBounds->GetItem(0)->RotationAngle()) : 0.0f;
  // The preview always paints at full alpha, resizes the pictures to this rectangle and leaves out
  // no particle.
  ParticlePass(Dst, R, ObjectMatrix(R, A), A, 255, true, ExactAlpha, false, false);
  return true;
}

// ---- registration ----

namespace {

void InitParticleSlideShowObject() {
  // The plugin manager is preferred when there is one; otherwise the class goes straight into the
  // registry. The function below makes the same choice to undo it.
  if (Plugins())
    Plugins()->RegisterPluginAndClass(TParticleSlideShowObject::StaticClass());
  else
    ClassRegistry::RegisterClass(TParticleSlideShowObject::StaticClass());
}

void FinalParticleSlideShowObject() {
  if (Plugins())
    Plugins()->UnregisterPlugin(TParticleSlideShowObject::StaticClass());
  else
    ClassRegistry::UnRegisterClass(TParticleSlideShowObject::StaticClass());
}

}  // namespace

Unit ParticleSlideShowObjectUnit{"ParticleSlideShowObject", &InitParticleSlideShowObject,
                                 &FinalParticleSlideShowObject};

}  // namespace qb
