#pragma once
// The particle object: snow flakes, rain drops or bubbles that fill the object's rectangle. The
// user gives one or more picture files; every particle shows one of them, chosen at random, and
// travels in a straight line across the rectangle in the object's direction at the object's
// speed, with a sideways motion (sine, circle or random drift) laid over the line. A particle
// that has left the rectangle starts again at a new random place. The object is drawn anew every
// frame: in software with the bitmap core (nearest-pixel sampling under rotation), on the card
// as one batch of textured squares from one atlas texture of all particle pictures.
//
// Particle space: a position is a point of the square [-1, 1] x [-1, 1] laid over the object's
// rectangle R (-1 is R's left or top edge, +1 its right or bottom edge). A particle travelling in
// direction a moves by (cos a, sin a) per unit of age: 0 moves right, pi/2 down, 3 pi/2 up.
//
// Random numbers come from the program-wide generator (core/Random.h) in a fixed order, so a
// seeded run repeats itself exactly.
//
// Record, after the extended picture base's: one sub-chunk (version 0) holding the file names
// (a string, each name followed by CR LF), the count (Int32), direction, speed, maximum age,
// size (Single each), the sideways motion (a byte), its strength and frequency (Single each) and
// the clipping flag (a byte). The older form holds the same fields up to the frequency without a
// sub-chunk, and from file format 0x306 on a sub-chunk with the clipping byte. Documents load
// with clipping off, whatever they stored.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/Rasterizers.h"
#include "core/EventLists.h"
#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "pictureobjects/PicturePreviewEditors.h"
#include "streams/files/Filenames.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

namespace d3d {
class TWTexture;
}

QB_RESOURCESTRING(SParticleCaption, "Partikel")
QB_RESOURCESTRING(SParticleDescription, "Partikelsystem zum Darstellen von Schnee, Regen, Blasen etc.")

// The sideways motion of the particles. Scoped because pmNone is taken by the packager's modes;
// the other names are also offered unqualified.
enum class TParticleMove : uint8_t { pmNone, pmSinus, pmCircle, pmRandomX, pmRandomXY, pmGravity };
inline constexpr TParticleMove pmSinus = TParticleMove::pmSinus;
inline constexpr TParticleMove pmCircle = TParticleMove::pmCircle;
inline constexpr TParticleMove pmRandomX = TParticleMove::pmRandomX;
inline constexpr TParticleMove pmRandomXY = TParticleMove::pmRandomXY;
inline constexpr TParticleMove pmGravity = TParticleMove::pmGravity;

// The editor task of the particle settings and the task the object offers first.
inline constexpr Guid ParticleTask = "{84A4A9AA-6D79-4332-BE9C-B9101C3103BA}"_guid;
inline constexpr Guid ParticleDefaultTask = "{ABB7FB7C-76BF-48CA-AA7D-D58D48F953D5}"_guid;

// The settings of a particle object. The setters store the value and announce nothing; speed,
// size, motion, strength, frequency and clipping take effect at the next frame, the direction
// and the count at the next preparation.
struct IParticleSlideShowObjectProperties : IInterface {
  QB_INTERFACE(IParticleSlideShowObjectProperties, IInterface, "{049C5E49-1599-4B77-B9B3-10BF842E948A}")
  virtual float GetMaxAge() = 0;
  virtual float GetParticleSpeed() = 0;
  virtual float GetDirection() = 0;
  virtual int32_t GetParticleCount() = 0;
  virtual float GetParticleSize() = 0;
  virtual TParticleMove GetParticleMove() = 0;
  virtual float GetParticleMoveStrength() = 0;
  virtual float GetMoveSinusFrequence() = 0;
  virtual bool GetClipping() = 0;
  virtual void SetDirection(float Value) = 0;
  virtual void SetParticleSpeed(float Value) = 0;
  virtual void SetMaxAge(float Value) = 0;
  virtual void SetParticleCount(int32_t Value) = 0;
  virtual void SetParticleSize(float Value) = 0;
  virtual void SetParticleMove(TParticleMove Value) = 0;
  virtual void SetParticleMoveStrength(float Value) = 0;
  virtual void SetMoveSinusFrequence(float Value) = 0;
  virtual void SetClipping(bool Value) = 0;
  // Takes the resolved names, deletes the first one equal to Filename (ignoring case) and keeps
  // the remaining resolved names (an empty line for a file found nowhere).
  virtual void RemoveFileName(const std::string& Filename) = 0;
};

class TParticleSlideShowObject;

// One particle.
class TParticle : public TObject {
  QB_CLASS(TParticle, TObject)
 public:
  // Reset runs (and draws the particle's seed).
  explicit TParticle(TParticleSlideShowObject* AOwner);

  // The particle's size in pixels for the object rectangle R.
  virtual int32_t GetWidth(const TRect& R) = 0;
  virtual int32_t GetHeight(const TRect& R) = 0;
  // Draws the particle into Target for the object rectangle R, the object's matrix M and its
  // rotation A (degrees); answers the rectangle drawn.
  virtual TRect Draw(TBitmap32* Target, const TRect& R, const TFloatMatrix& M, float A, int32_t MasterAlpha,
                     bool Preview, bool ExactAlpha) = 0;
  // The position's pixel in R (rounded to nearest).
  virtual TPoint ParticlePos(const TRect& R);
  // The particle's rectangle of GetWidth x GetHeight centred on ParticlePos.
  virtual TRect ParticleRect(const TRect& R);
  // Everything 0, a new seed, size 1.
  virtual void Reset();

  TParticleSlideShowObject* Owner;  // not owned
  float OffsetDX = 0, OffsetDY = 0;
  float OffsetX = 0, OffsetY = 0;
  float X = 0, Y = 0;
  float StartX = 0, StartY = 0;
  float Age = 0;
  float RandomSeed = 0;
  float Size = 1;
};

// A particle showing one of the object's bitmaps.
class TBitmapParticle : public TParticle {
  QB_CLASS(TBitmapParticle, TParticle)
 public:
  explicit TBitmapParticle(TParticleSlideShowObject* AOwner) : TParticle(AOwner) {}
  // The bitmap's size; 1 without a bitmap.
  int32_t GetWidth(const TRect& R) override;
  int32_t GetHeight(const TRect& R) override;
  // Without a bitmap nothing (the empty rectangle). Unturned: the bitmap (on the card its atlas
  // cell) at ParticleRect, at its own size or, for the preview, at Size of R's shorter side.
  // Turned: through the object's matrix with nearest-pixel sampling; answers the transformed
  // bounds rounded outwards.
  TRect Draw(TBitmap32* Target, const TRect& R, const TFloatMatrix& M, float A, int32_t MasterAlpha, bool Preview,
             bool ExactAlpha) override;

  TBitmap32* Bitmap = nullptr;   // one of the object's bitmaps, not owned
  int32_t IndexInObjectList = 0;  // of Bitmap in the object's bitmaps and of its atlas cell
};

class TParticleList : public TObjectList<TParticle> {
  QB_CLASS(TParticleList, TObjectList<TParticle>)
 public:
  TParticleList() : TObjectList<TParticle>(true) {}
};

class TBitmapList : public TObjectList<TBitmap32> {
  QB_CLASS(TBitmapList, TObjectList<TBitmap32>)
 public:
  TBitmapList() : TObjectList<TBitmap32>(true) {}
};

// The object's settings as one editable property of the editor.
class TParticleSlideShowObjectProperty : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TParticleSlideShowObjectProperty, TContainedProperty)
 public:
  static constexpr Guid PropertyGUID = "{4387DBEC-6C73-45F3-8B9C-72A4AE43D239}"_guid;
  TParticleSlideShowObjectProperty(IInterface* AController, IInterface* AImplementor)
      : Implements(AController, AImplementor) {}
  Guid GetGUID() override { return PropertyGUID; }
  void SetGUID(const Guid&) override {}
  // True when Other has the same settings (count, direction, speed, maximum age, size, motion,
  // strength, frequency, clipping; the floats compared exactly).
  bool Equals(IInterface* Other) override;
};

// The preview editor: the object's rectangle can be moved, sized and turned; there is no pan.
class TParticleObjectPreviewEditor : public TBaseExtBitmapPreviewEditor {
  QB_CLASS(TParticleObjectPreviewEditor, TBaseExtBitmapPreviewEditor)
 public:
  bool PanningEditorDisabled() override { return true; }
};

class TParticleSlideShowObject
    : public Implements<TBaseExtBitmapSlideShowObject, IParticleSlideShowObjectProperties, IEncryptableFilename> {
  QB_CLASS(TParticleSlideShowObject, TBaseExtBitmapSlideShowObject)
 public:
  // Effects off, background fill off, the default settings.
  TParticleSlideShowObject();
  // Particles and bitmaps go before the base.
  ~TParticleSlideShowObject() override;
  void BeforeDestruction() override;

  static std::string Caption() { return LoadResString(SParticleCaption); }
  static std::string Description() { return LoadResString(SParticleDescription); }
  static int32_t SortOrder() { return 4; }
  // The upper-case extensions of every registered picture format.
  static std::vector<std::string> SupportedFileFormats();
  static TFileFormatTypes SupportedFileFormatTypes() { return 1u << fftPicture; }
  static TFileFormatType PrimaryFileFormatType() { return static_cast<TFileFormatType>(0); }

  std::string ObjectCaption() override { return Caption(); }
  std::string ObjectDescription() override { return Description(); }
  std::string GetPropertyFrameClassName() override { return "TParticleSlideShowObjectPropertyEditorFrame"; }
  TSlideShowObjectMediaType GetMediaType() override { return somParticle; }
  // The visible object's properties, transparency and the particle settings.
  TSlideShowObjectProperties GetProperties() override;
  bool GetTransitionEnabled() override { return false; }
  bool BackgroundVisible(int32_t, int32_t) override { return true; }

  // ---- tasks: the base's, the particle settings appended, placement and two of the base's
  // editor tasks removed.
  Ref<IGUIDList> QueryTasks() override;
  // tiDefaultTask into a buffer of at least 20 bytes; nothing else.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  Ref<IProperty> ParticleProperties() const { return FParticleProperties; }

  // ---- IParticleSlideShowObjectProperties
  float GetMaxAge() override { return MaxAge; }
  float GetParticleSpeed() override { return ParticleSpeed; }
  float GetDirection() override { return Direction; }
  int32_t GetParticleCount() override { return ParticleCount; }
  float GetParticleSize() override { return ParticleSize; }
  TParticleMove GetParticleMove() override { return ParticleMove; }
  float GetParticleMoveStrength() override { return ParticleMoveStrength; }
  float GetMoveSinusFrequence() override { return MoveSinusFrequence; }
  bool GetClipping() override { return Clipping; }
  void SetDirection(float Value) override { Direction = Value; }
  void SetParticleSpeed(float Value) override { ParticleSpeed = Value; }
  void SetMaxAge(float Value) override { MaxAge = Value; }
  void SetParticleCount(int32_t Value) override { ParticleCount = Value; }
  void SetParticleSize(float Value) override { ParticleSize = Value; }
  void SetParticleMove(TParticleMove Value) override { ParticleMove = Value; }
  void SetParticleMoveStrength(float Value) override { ParticleMoveStrength = Value; }
  void SetMoveSinusFrequence(float Value) override { MoveSinusFrequence = Value; }
  void SetClipping(bool Value) override { Clipping = Value; }
  void RemoveFileName(const std::string& Filename) override;

  // ---- IFilename, IEncryptableFilename
  // A new list of the raw names.
  virtual Ref<IStringList> GetRawFilenameList();
  Ref<IStringList> GetAllRawFilenames() override { return GetRawFilenameList(); }
  // The raw names, each resolved (an empty entry for a file found nowhere).
  Ref<IStringList> GetAllFilenames() override;
  // The first raw name, resolved.
  std::string GetFilename() override;
  // The first raw name; empty without one.
  std::string GetRawFilename() override;
  // Replaces every name by Value (none for an empty name) and announces a content change.
  void SetFilename(const std::string& Value) override;
  // Appends Value; announces nothing.
  void AddFilename(const std::string& Filename) override;
  // Every raw name exactly equal to OldFilename becomes NewFilename; announces nothing.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  int32_t AcceptedFileCount() override { return -1; }
  // The raw names, unresolved.
  Ref<IStringList> GetEncryptableFilenames() override { return GetRawFilenameList(); }

  void DoAssign(TSlideShowObject* Source) override;

  // ---- record
  using TBaseExtBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // ---- preparation: stage 1 loads and scales the particle pictures and makes the particles.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 1; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  void DeInit() override;
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override { return Bitmaps && InitError == 0; }
  TVisualDesignHelperBase* CreatePreviewEditor() override;

  // Frees what an earlier preparation made, loads every file scaled to the particle size for
  // Target (with a pool also the atlas and its texture) and makes ParticleCount particles at
  // random places along their ways. True when there are no files or at least one loaded.
  virtual bool PrepareParticles(TBitmap32* Target, TStretchFilter Filter);
  // Loads a file, scales it so that its longer side is Size and appends it to Bitmaps; false
  // (nothing added) when the file cannot be loaded or is empty.
  virtual bool LoadParticleBitmap(const std::string& Filename, int32_t Size, TStretchFilter Filter);
  // round(min(size x height(R), size x width(R))).
  virtual int32_t GetParticlePixelSize(const TRect& R);
  virtual void AddParticle(const TRect& R);
  // Starts Particle at a random place: MaxWay before the point where its line leaves the square
  // with age 0; a first start (not Respawn) moves it on by a random part of MaxWay.
  virtual void SpawnParticle(TParticle* Particle, const TRect& R, bool Respawn);
  virtual void CreateParticleList();
  virtual void FreeParticles();
  virtual void CreateBitmapList();
  virtual void FreeBitmaps();

  // The distance from (X, Y) along Angle (radians) to the border of the square [-1, 1]^2. Any
  // result that is not a finite number (a start on the edge it leaves by gives 0 / 0) answers 0.
  static float BorderDistance(float X, float Y, float Angle);

  // ---- drawing
  // Ages, respawns, moves and draws every particle; answers -1 (the picture changes every
  // frame). A negative elapsed time (after a backward jump) counts as 0.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  // The editor's still picture: the particles where they are, at the first key frame's turn.
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;

  // The card's atlas texture while prepared for a GPU player; nil otherwise.
  d3d::TWTexture* JoinedTexture() const noexcept { return FJoinedTexture; }
  // True while the particle pass draws into a target on the card.
  bool DrawingOnCard() const noexcept { return FOnCard; }
  // True when the list holding this object belongs to a collage.
  bool InCollage();
  // The rasterizer the turned particles are drawn with in software (on the calling thread).
  TRasterizer& ParticleRasterizer();

  Owned<TBitmapList> Bitmaps;
  Owned<TBitmap32> Joined;
  std::vector<TRect> SrcRects;
  Owned<TParticleList> Particles;
  std::string Filenames;
  float Direction = 4.712389f;
  float ParticleSpeed = 0.1f;
  float MaxAge = 0;
  int32_t ParticleCount = 20;
  float ParticleSize = 0.1f;
  TParticleMove ParticleMove = pmSinus;
  float ParticleMoveStrength = 0.1f;
  float MoveSinusFrequence = 0.5f;
  bool Clipping = false;
  int32_t LastTime = -1;
  float MaxWay = 0;
  float SinDir = 0, CosDir = 0;
  float SinVerticalDir = 0, CosVerticalDir = 0;

  // At most this many particles are made, whatever count a document asks for.
  static constexpr int32_t kMaxParticles = 100000;

 protected:
  // The sideways offsets of one particle at object time T.
  void MoveParticle(TParticle* P, double T);
  // Draws every particle (with SkipYoung those whose age is negative are left out) into Target;
  // with a pool and a target on the card as one batch from the atlas texture.
  void ParticlePass(TBitmap32* Target, const TRect& R, const TFloatMatrix& M, float A, int32_t MasterAlpha,
                    bool Preview, bool ExactAlpha, bool SkipYoung, bool AddAffected);
  // The raw name resolved against the document's and the program's folder; empty when found
  // nowhere.
  std::string ResolveName(const std::string& Name);

  Ref<IProperty> FParticleProperties;
  d3d::TWTexture* FJoinedTexture = nullptr;  // bound to Joined, which frees it
  Ref<IRasterizer> FRasterizer;
  bool FOnCard = false;
};

// Registers the particle object as plug-in and class, so that the editor offers it and documents
// naming it load.
extern Unit ParticleSlideShowObjectUnit;

}  // namespace qb
