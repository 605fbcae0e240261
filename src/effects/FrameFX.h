#pragma once
// The frame effect ("Rahmen"): a decorative frame around the picture, described by a small INI
// file (section "Frame") that names up to sixteen edge and corner pictures and a background
// picture, found in the effect folders' "Frames/" or inside a package ("|" names). The picture
// grows by the frame's edges plus an optional distance; edges are tiled along the four sides,
// corners placed once; the pending matrix moves so that the picture keeps its place. Piece
// pictures come from the picture cache as copies of their own and are scaled to the effect's
// resolution (designed at 96 dpi). A frame whose description cannot be read leaves the picture
// as it is, and so does any failure while the frame is drawn.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/BitmapFX.h"
#include "effects/MemIniFile.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Filenames.h"

namespace qb {

QB_RESOURCESTRING(SFXFrame, "Rahmen")

// The INI section of a frame description and its piece keys in list order.
inline constexpr const char* FrameIniSection = "Frame";
inline constexpr const char* FramePieceKeys[16] = {"lt",  "t",   "rt",  "r",   "rb",  "b",   "lb",  "l",
                                                   "llt", "rrt", "rtt", "rbb", "rrb", "llb", "lbb", "ltt"};
inline constexpr const char* FrameContentKey = "content";

// A piece file that a protected package stores under another name.
class TEncryptedPiece {
 public:
  std::string OriginalFileName;  // the value as written in the description
  std::string EncryptedName;
};

class TFXFrameProperty : public TBitmapFXProperty {
  QB_CLASS(TFXFrameProperty, TBitmapFXProperty)
 public:
  TFXFrameProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  std::string FName;      // display name of the frame preset
  std::string FFileName;  // the description: a name in "Frames/", a path, or "|" and a package entry
  float FDistance = 0;    // gap between picture and frame in the unit (negative: over the picture)
  double FScaling = 100;  // piece size in percent
  std::vector<TEncryptedPiece> FEncryptedNameHash;
  bool FPaintCompletePieces = false;  // widen the top and left edges to whole pieces
  bool FFillBackground = false;       // fill the inner area with the "content" piece
};

class TFramePieces;

class TFXFrame : public Implements<TBitmapFX, IEncryptableFilename> {
  QB_CLASS(TFXFrame, TBitmapFX)
  QB_CLASS_GUID(TFXFrame, "{9AAAADED-A435-4CC6-A495-214D1F05DD5D}")
 public:
  static std::string Caption() { return LoadResString(SFXFrame); }
  const MetaClass& PropertyClass() const override { return TFXFrameProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;

  // The description's full name: a "|" name as it is, else resolved in the frame folders (empty
  // when not found).
  std::string ExpandedFileName();
  // The description read through the file-access layer (nil when it cannot be opened).
  std::unique_ptr<TMemIniFile> LoadIni();

  // IFilename / IEncryptableFilename: the pieces the description names, then the description.
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override { Settings().FFileName = Value; }
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return Settings().FFileName; }
  void AddFilename(const std::string& Filename) override { Settings().FFileName = Filename; }
  int32_t AcceptedFileCount() override { return 17; }
  Ref<IStringList> GetEncryptableFilenames() override { return GetAllFilenames(); }

  TFXFrameProperty& Settings() const noexcept { return Props<TFXFrameProperty>(); }

 private:
  friend class TFramePieces;
  bool IsPackageFrame() const { return !Settings().FFileName.empty() && Settings().FFileName[0] == '|'; }
  // The folder of the description's full name (with its separator), or empty.
  std::string IniFolder();
  // A piece's full name (no encryption applied): "|" + value for package frames, else the
  // description's folder + value.
  std::string PieceFullName(const std::string& Value);
  std::string EncryptedNameOf(const std::string& Value) const;
  // The options of every file request: the document's folder as search path.
  TFileAccessOptionsV1 AccessOptions();
};

// The pieces of one application, loaded on first use and scaled to the resolution.
class TFramePieces {
 public:
  TFramePieces(TFXFrame& Frame, const TMemIniFile& Ini) : FFrame(Frame), FIni(Ini) {}
  // Nil when the piece is missing or cannot be loaded (tried again on the next call).
  IBitmap32* Piece(const std::string& Key);
  int32_t W(const std::string& Key) { return Piece(Key) ? Piece(Key)->GetWidth() : 0; }
  int32_t H(const std::string& Key) { return Piece(Key) ? Piece(Key)->GetHeight() : 0; }

 private:
  TFXFrame& FFrame;
  const TMemIniFile& FIni;
  std::map<std::string, Ref<IBitmap32>> FPieces;
};

}  // namespace qb
