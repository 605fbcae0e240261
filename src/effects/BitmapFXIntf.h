#pragma once
// The interfaces of the bitmap effects: one effect (IBitmapFX) and its settings, the effect
// chain (IBitmapFXTree) and its file and stream forms, and the effects part that picture objects
// carry (IBitmapFXData).
//
// The pending transformation of a chain is the raster layer's TFloatMatrix (3 x 3, addressed
// M[column][row]): a point (x, y) maps to (M[0][0] x + M[1][0] y + M[2][0],
// M[0][1] x + M[1][1] y + M[2][1]). "The matrix" below always means that pending transformation,
// the part not yet drawn into the bitmap's pixels.
#include <cstdint>
#include <string>

#include "bitmap/Transformations.h"
#include "core/InterfaceLists.h"
#include "core/StringLists.h"
#include "core/TextHelpers.h"
#include "streams/chunked/Streams.h"
#include "streams/services/ErrorCounter.h"
#include "streams/settings/PropertyObjects.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

// The unit in which an effect's lengths are given is the program's TUnitType (core/TextHelpers.h).

// The quality a caller asks of an effect.
enum TFXQuality : uint8_t { fxqPreview = 0, fxqNonRealtime = 1 };

// One effect of a chain. The GUID is also the plug-in group of every effect class.
struct IBitmapFX : IInterface {
  QB_INTERFACE(IBitmapFX, IInterface, "{DC0498FE-462B-4CED-844C-B21A877CBE81}")
  // Changes the picture: in place, or by replacing Bitmap; may change the pending Matrix.
  virtual void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) = 0;
  virtual float GetPixelsPerInch() = 0;
  virtual void SetPixelsPerInch(float Value) = 0;
  virtual TFXQuality GetQuality() = 0;
  virtual void SetQuality(TFXQuality Value) = 0;
};

// The settings object of an effect.
struct IBitmapFXProperties : IInterface {
  QB_INTERFACE(IBitmapFXProperties, IInterface, "{8F4BACD3-16F3-4F70-AC34-5CFF56F316AB}")
  virtual Ref<IProperty> GetProperties() = 0;
};

// An effect whose children each make a copy of the picture, composed into one bitmap.
struct IBitmapFXCollage : IInterface {
  QB_INTERFACE(IBitmapFXCollage, IInterface, "{8BD2F0BD-3980-4EF7-A4DA-F3C93F76E608}")
  // Whether an unchanged copy of the picture becomes the bottom layer.
  virtual bool KeepOriginal() = 0;
};

// An object kept in a stream of its own (a whole file), with errors collected by a counter.
struct IStreamStorable : IInterface {
  QB_INTERFACE(IStreamStorable, IInterface, "{18BF81D9-07C8-400B-9BBA-E115744239F8}")
  virtual bool LoadFromStream(IStream* Stream, IErrorCounter* ErrorCounter) = 0;
  virtual bool SaveToStream(IStream* Stream, IErrorCounter* ErrorCounter) = 0;
};

// An object that writes a copy of itself whose file references suit the target file.
struct IDeployable : IInterface {
  QB_INTERFACE(IDeployable, IInterface, "{E545FD37-43F3-400F-B84A-919182068C19}")
  virtual bool DeployToFile(const std::string& AFileName, IErrorCounter* ErrorCounter) = 0;
};

struct IFileStorable : IInterface {
  QB_INTERFACE(IFileStorable, IInterface, "{21B7C454-7C60-451B-A003-53CF006678F6}")
  virtual bool LoadFromFile(const std::string& Filename, IErrorCounter* ErrorCounter) = 0;
  virtual bool SaveToFile(const std::string& Filename, IErrorCounter* ErrorCounter) = 0;
};

struct IFileFormatDescription : IInterface {
  QB_INTERFACE(IFileFormatDescription, IInterface, "{A62B0123-63D6-483F-BB4C-E9B70D7D556F}")
  virtual std::string FileFormatCaption() = 0;
  virtual Ref<IStringList> FileExts() = 0;
  virtual std::string DefaultExt() = 0;
};

// The effect chain. (The copy is CloneTree: ICloneable's Clone answers a plain interface.)
struct IBitmapFXTree : IInterface {
  QB_INTERFACE(IBitmapFXTree, IInterface, "{9F114229-B0C2-4BB9-AD7E-5EBB9B56ADBB}")
  virtual void SetCaption(const std::string& Value) = 0;
  virtual std::string GetCaption() = 0;
  virtual void Clear() = 0;
  virtual Ref<IBitmapFXTree> CloneTree() = 0;
};

// Reads and writes the uncounted link from a property to the object part that owns it.
struct IObjectOwnerAccess : IInterface {
  QB_INTERFACE(IObjectOwnerAccess, IInterface, "{C5A12EE2-B66E-4AB4-9015-EF7410A6AA57}")
  virtual TObject* GetObjectOwner() = 0;
  virtual void SetObjectOwner(TObject* Value) = 0;
};

// The settings of an object's effects: the simple chain and the full chain.
struct IBitmapFXBaseEditorProperty : IProperty {
  QB_INTERFACE(IBitmapFXBaseEditorProperty, IProperty, "{1449A4F8-A75D-40BB-957F-2A7DF7AFA9B6}")
  // A new list holding the simple chain, then the full chain.
  virtual Ref<IInterfaceList<>> GetBitmapFXTrees() = 0;
  virtual Ref<IBitmapFXTree> GetBitmapFXSimple() = 0;
  virtual Ref<IBitmapFXTree> GetBitmapFXTree() = 0;
};

// The effects part of a picture-bearing object.
struct IBitmapFXData : IInterface {
  QB_INTERFACE(IBitmapFXData, IInterface, "{50C09460-A39E-4814-8C38-D91753CCE2BA}")
  virtual Ref<IProperty> GetData() = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool Value) = 0;
};

class TSimpleTranslation;

// An object with texts a translation template can name and a loaded dictionary can replace.
struct ITranslatableStrings : IInterface {
  QB_INTERFACE(ITranslatableStrings, IInterface, "{03265B44-B7B0-4C7B-BFF0-8D8D38C1476D}")
  // Adds the lines of a translation template.
  virtual void GenerateTranslationStrings(IStringList* Strings) = 0;
  // Applies a loaded dictionary.
  virtual void TranslateStrings(TSimpleTranslation* Dictionary) = 0;
};

}  // namespace qb
