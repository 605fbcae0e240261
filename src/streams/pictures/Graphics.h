#pragma once
// Decoded pictures of the picture-format layer as the lower layers see them: a graphic (one
// decoded picture of some file format, made from its class by the class reference the
// picture-format registry hands out), a picture that holds one graphic, the registry of graphic
// classes by file extension and the JPEG picture that decodes thumbnails at a reduced scale.
// The decoders themselves and the registry come with the picture-format layer, which registers
// its services in the interface factory.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

// A picture that cannot be read: unknown format, damaged or truncated data.
QB_EXCEPTION(EInvalidGraphic, Exception)

QB_RESOURCESTRING(SPictureOutOfMemory, "Zum Laden des Bildes reicht der Arbeitsspeicher nicht")
// A picture that could not be loaded because the memory ran out, not because it is damaged: an
// EInvalidGraphic (every reader's contract holds), whose message says so.
QB_EXCEPTION(EPictureOutOfMemory, EInvalidGraphic)
// Raises EPictureOutOfMemory with SPictureOutOfMemory: a decoder calls it where an allocation
// failed (std::bad_alloc, a library's out-of-memory error).
[[noreturn]] void RaisePictureOutOfMemory();

// One decoded picture of a file format.
class TGraphic : public TObject {
  QB_CLASS(TGraphic, TObject)
 public:
  // Replaces the graphic with the one the stream holds from its position on; raises when the
  // data is not of this graphic's format.
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual bool Empty() { return GetWidth() <= 0 || GetHeight() <= 0; }
  // Dest takes the graphic's size and pixels.
  virtual void AssignTo(IBitmap32* Dest) = 0;
};

// A class reference to a graphic class (a descendant of TGraphic); its Create makes an empty
// graphic.
using TGraphicClass = const MetaClass*;

// A picture: the holder of at most one graphic.
class TPicture : public TObject {
  QB_CLASS(TPicture, TObject)
 public:
  TPicture() = default;

  // Nil for an empty picture.
  TGraphic* Graphic() const noexcept { return FGraphic.get(); }
  // Takes the graphic over; nil empties the picture.
  void SetGraphic(Owned<TGraphic> Value) { FGraphic = std::move(Value); }
  int32_t GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
  int32_t GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }
  // Dest takes the picture's size and pixels (an empty picture leaves Dest empty).
  void AssignTo(IBitmap32* Dest);

 private:
  Owned<TGraphic> FGraphic;
};

// What a registered graphic class reads: still pictures, or videos shown as pictures (those
// stay out of the picture filters and the picture extension list).
enum TFileFormatKind : int32_t { ffkPicture = 0, ffkVideo = 1 };

// One registration of the picture-format registry.
struct TFileFormatEntry {
  std::string Extension;  // upper case, without the dot
  std::string CommonDescription;
  std::string IndividualDescription;
  TGraphicClass GraphicClass = nullptr;
  TFileFormatKind Kind = ffkPicture;
  // The descriptions as resource strings (nil: the texts above): they are read in the language
  // of the moment, as the formats register before the user's language is chosen.
  const ResourceString* CommonText = nullptr;
  const ResourceString* IndividualText = nullptr;
  // The individual description, else the common one.
  std::string Description() const {
    if (IndividualText) return LoadResString(*IndividualText);
    if (!IndividualDescription.empty()) return IndividualDescription;
    if (CommonText) return LoadResString(*CommonText);
    return CommonDescription;
  }
};

// The program's registry of picture formats: graphic classes by file extension. Extensions are
// given with or without their dot; letter case is ignored.
struct IFileFormatList : IInterface {
  QB_INTERFACE(IFileFormatList, IInterface, "{A748E1C7-BA47-4274-8AC5-57585AB48425}")
  // The graphic class registered for the file extension, or nil when none is.
  virtual TGraphicClass GraphicFromExtension(const std::string& Extension) = 0;
  // Registers GraphicClass for the extension with a description shared by the extensions of one
  // format (may be empty) and one of the extension itself. A later registration of an extension
  // replaces the earlier one.
  virtual void RegisterFileFormat(const std::string& Extension, const std::string& CommonDescription,
                                  const std::string& IndividualDescription, TGraphicClass GraphicClass) = 0;
  // The same with the kind of what the class reads.
  virtual void RegisterFileFormatKind(const std::string& Extension, const std::string& CommonDescription,
                                      const std::string& IndividualDescription, TGraphicClass GraphicClass,
                                      TFileFormatKind Kind) = 0;
  // The same with descriptions that are resource strings (either may be nil), shown in the
  // language of the moment wherever the description is read.
  virtual void RegisterFileFormatText(const std::string& Extension, const ResourceString* CommonDescription,
                                      const ResourceString* IndividualDescription, TGraphicClass GraphicClass,
                                      TFileFormatKind Kind) = 0;
  // Every registration, in the order the extensions were first registered.
  virtual std::vector<TFileFormatEntry> GetFileFormats() = 0;
  // Removes the extension's entry when it names GraphicClass (nil: whatever class it names).
  virtual void UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass) = 0;
  // The description of the extension's entry (its own, else the common one); empty when none.
  virtual std::string GetDescription(const std::string& Extension) = 0;
};

// The one picture-format registry, offered as a singleton by FileFormatListUnit.
class TFileFormatList : public Implements<TInterfacedObject, IFileFormatList> {
  QB_CLASS(TFileFormatList, TInterfacedObject)
 public:
  TGraphicClass GraphicFromExtension(const std::string& Extension) override;
  void RegisterFileFormat(const std::string& Extension, const std::string& CommonDescription,
                          const std::string& IndividualDescription, TGraphicClass GraphicClass) override;
  void RegisterFileFormatKind(const std::string& Extension, const std::string& CommonDescription,
                              const std::string& IndividualDescription, TGraphicClass GraphicClass,
                              TFileFormatKind Kind) override;
  void RegisterFileFormatText(const std::string& Extension, const ResourceString* CommonDescription,
                              const ResourceString* IndividualDescription, TGraphicClass GraphicClass,
                              TFileFormatKind Kind) override;
  std::vector<TFileFormatEntry> GetFileFormats() override;
  void UnregisterFileFormat(const std::string& Extension, TGraphicClass GraphicClass) override;
  std::string GetDescription(const std::string& Extension) override;

 private:
  using TFormatEntry = TFileFormatEntry;
  static std::string Key(const std::string& Extension);
  const TFormatEntry* Find(const std::string& Key) const;
  void Store(TFormatEntry Entry);

  std::mutex FLock;
  std::vector<TFormatEntry> FFormats;
};

// Offers a TFileFormatList for IFileFormatList in the interface factory (after
// InterfaceFactoryUnit; before the units that register formats).
extern Unit FileFormatListUnit;

// The picture format whose signature the data start with, as the extension the format is
// registered under: "jpg" (FF D8 FF), "png", "gif" (GIF87a, GIF89a), "bmp" ("BM"), "tif" ("II*",
// "MM*"), "webp" (RIFF....WEBP) or "psd" ("8BPS"); empty when the bytes show none of them (Targa
// pictures have no signature). 16 bytes suffice.
std::string PictureExtensionOfContent(const uint8_t* Data, std::size_t Size);
// The graphic class that reads the stream's picture: a file's content decides, its extension is
// a hint. The class of the format the first bytes show wins over the class registered for the
// extension when that is one of the classes of the signature formats (a PNG named ".jpg");
// another class registered for the extension (a camera raw file that is a TIFF inside, a video)
// keeps it, as does a picture without a known signature. Nil when neither gives a class. The
// stream's position is kept.
TGraphicClass GraphicClassForContent(IFileFormatList* Formats, TStream& Stream, const std::string& Extension);

// The program's JPEG picture, able to decode at a reduced scale (a new object per request from
// the interface factory).
struct IExtJPEGImage : IInterface {
  QB_INTERFACE(IExtJPEGImage, IInterface, "{492BC4F4-2C37-4D1A-907A-FE1E7AEAC0E2}")
  // Decodes the JPEG that the stream holds from its position on at the smallest scale that is
  // still at least ThumbWidth x ThumbHeight, and reports the picture's full size. Raises when
  // the stream holds no JPEG.
  virtual void LoadThumbnailFromStream(TStream& Stream, int32_t ThumbWidth, int32_t ThumbHeight,
                                       int32_t& OriginalWidth, int32_t& OriginalHeight) = 0;
  // The size as decoded.
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  // Dest takes the decoded size and pixels.
  virtual void AssignTo(IBitmap32* Dest) = 0;
};

// A new picture from the interface factory holding the graphic's pixels; the graphic stays
// with the caller.
Ref<IBitmap32> GraphicToIBitmap32(TGraphic& Graphic);

}  // namespace qb
