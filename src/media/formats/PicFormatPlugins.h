#pragma once
// Picture save plug-ins: one plug-in class per output format (JPEG with EXIF and IPTC, Windows
// bitmap, Targa). Each describes its format, turns any graphic into a 32-bit bitmap, encodes it,
// keeps its own options and stores them as a raw record. Saving never changes the caller's
// bitmap or graphic, and never raises: a failure answers false.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/Plugin.h"
#include "core/Units.h"
#include "media/formats/Exif.h"
#include "streams/chunked/KVFStream.h"
#include "streams/pictures/Graphics.h"

namespace qb {

class TFileFormatPlugin : public TPlugin {
  QB_CLASS(TFileFormatPlugin, TPlugin)
 public:
  virtual std::string GetDescription() { return {}; }
  // Description + " (" + lower-cased FileExtString + ")|" + lower-cased FileExtString.
  virtual std::string FileFilter();
  // The extensions without dot.
  virtual std::vector<std::string> FileExt() { return {}; }
  // "*.a;*.b".
  virtual std::string FileExtString();
  // Ext with or without dot, any letter case.
  virtual bool ContainsExt(const std::string& Ext);
  virtual std::string DefaultExt();
};

class TPicFormatPlugin : public TFileFormatPlugin {
  QB_CLASS(TPicFormatPlugin, TFileFormatPlugin)
 public:
  TNotifyEvent OnProgress;

 protected:
  void Progress() {
    if (OnProgress) OnProgress(this);
  }
};

class TPicFormatSavePlugin;

// The options dialog of the save plug-ins, offered by the user interface (a new dialog per
// request): a dialog captioned Caption around a frame of the class named FrameClassName that
// edits Plugin's options.
struct IPicFormatOptionsDialog : IInterface {
  QB_INTERFACE(IPicFormatOptionsDialog, IInterface, "{9C4E2A71-3B5D-4F08-A6E1-7D2C8B90F34A}")
  // True when the dialog was closed with OK; false also when no frame of that name exists.
  virtual bool Execute(const std::string& FrameClassName, TPicFormatSavePlugin* Plugin, TGraphic* Graphic,
                       const std::string& Caption) = 0;
};

class TPicFormatSavePlugin : public TPicFormatPlugin {
  QB_CLASS(TPicFormatSavePlugin, TPicFormatPlugin)
 public:
  TPicFormatSavePlugin() = default;
  // Source must be a save plug-in; its options are copied through their stored record.
  void Assign(TPersistent* Source) override;
  virtual std::string GetCaption() { return SaveExt(); }

  bool SavePicture(const std::string& Filename, TPicture* Picture);
  bool SavePictureToStream(TStream& Stream, TPicture* Picture);
  virtual bool SaveGraphic(const std::string& Filename, TGraphic* Graphic);
  virtual bool SaveGraphicToStream(TStream& Stream, TGraphic* Graphic);
  virtual bool SaveBitmap(const std::string& Filename, TBitmap32* Bitmap);
  // False here; each format encodes the bitmap (the bitmap itself stays as it is).
  virtual bool SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap);
  // The options record: raw bytes, no sub-chunk.
  virtual bool SaveOptions(IKVFStream* KVF);
  virtual bool LoadOptions(IKVFStream* KVF, int32_t Size);
  virtual void SetDefaultOptions() {}
  // A new plug-in of the same class with the same options.
  virtual Owned<TPicFormatSavePlugin> Clone();
  virtual TGraphicClass GraphicClass() { return nullptr; }
  virtual bool HasOptions() { return false; }
  bool HasOptionsFrame() { return !OptionsFrameClassName().empty(); }
  // Asks for the options in the user interface's dialog. Without an options frame the answer
  // is true at once. The dialog edits a copy, which is taken over only with OK: "Abbrechen"
  // leaves the options as they were. Without a dialog service nothing is shown and the answer
  // is false.
  bool ShowOptionsDialog(TGraphic* AGraphic);
  // The options frame, found by class name in the user interface (empty: none).
  virtual std::string OptionsFrameClassName() { return {}; }
  virtual std::string SaveExt();
  // Filename with its extension replaced by "." + SaveExt.
  std::string CorrectFileExt(const std::string& Filename);

 protected:
  // Writes through a temporary file that replaces Filename only when the save succeeded.
  template <class F>
  bool SaveToFile(const std::string& Filename, F&& Save);
};

class TEXIFPicFormatSavePlugin : public TPicFormatSavePlugin {
  QB_CLASS(TEXIFPicFormatSavePlugin, TPicFormatSavePlugin)
 public:
  bool SaveEXIFGraphic(const std::string& Filename, TGraphic* Graphic, TExif* EXIF);
  virtual bool SaveEXIFGraphicToStream(TStream& Stream, TGraphic* Graphic, TExif* EXIF);
  virtual bool WriteEXIFDataToStream(TStream& Stream, TExif* EXIF);
};

enum TIOJPEGColorspace : uint8_t { ioJPEG_RGB = 0, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW = 0, ioJPEG_IFAST, ioJPEG_FLOAT };
enum TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC = 0, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };

class TPicFormatSaveJPEGPlugin : public TEXIFPicFormatSavePlugin {
  QB_CLASS(TPicFormatSaveJPEGPlugin, TEXIFPicFormatSavePlugin)
 public:
  TPicFormatSaveJPEGPlugin() { SetDefaultOptions(); }
  std::string GetDescription() override { return "JPEG (" + FileExtString() + ")"; }
  std::vector<std::string> FileExt() override { return {"jpg", "jpeg"}; }
  bool SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) override;
  bool SaveOptions(IKVFStream* KVF) override;
  bool LoadOptions(IKVFStream* KVF, int32_t Size) override;
  void SetDefaultOptions() override;
  TGraphicClass GraphicClass() override;
  bool HasOptions() override { return true; }
  std::string OptionsFrameClassName() override { return "TJPEGOptionsFrame"; }
  bool SaveEXIFGraphicToStream(TStream& Stream, TGraphic* Graphic, TExif* EXIF) override;

  TIOJPEGColorspace JPEG_ColorSpace = ioJPEG_YCbCr;
  int32_t JPEG_Quality = 50;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_FLOAT;
  bool JPEG_OptimalHuffman = true;
  int32_t JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
};

// Windows bitmaps through the bitmap core's writer (32 bits, bottom-up).
class TPicFormatSaveBMPPlugin : public TPicFormatSavePlugin {
  QB_CLASS(TPicFormatSaveBMPPlugin, TPicFormatSavePlugin)
 public:
  std::string GetDescription() override { return "Windows Bitmaps (" + FileExtString() + ")"; }
  std::vector<std::string> FileExt() override { return {"bmp"}; }
  bool SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) override;
  TGraphicClass GraphicClass() override;
};

// Truevision Targa: 18-byte header, type 10 (run-length) or 2, 32 bits, rows top-down.
class TPicFormatSaveTGAPlugin : public TPicFormatSavePlugin {
  QB_CLASS(TPicFormatSaveTGAPlugin, TPicFormatSavePlugin)
 public:
  TPicFormatSaveTGAPlugin() { SetDefaultOptions(); }
  std::string GetDescription() override { return "TrueVision Targa (" + FileExtString() + ")"; }
  std::vector<std::string> FileExt() override { return {"tga"}; }
  bool SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) override;
  bool SaveOptions(IKVFStream* KVF) override;
  bool LoadOptions(IKVFStream* KVF, int32_t Size) override;
  void SetDefaultOptions() override { RLECompression = true; }
  TGraphicClass GraphicClass() override;
  bool HasOptions() override { return true; }
  std::string OptionsFrameClassName() override { return "TTGAOptionsFrame"; }

  bool RLECompression = true;
};

// Registers the BMP, TGA and JPEG save plug-ins as object plug-ins (after the object plug-in
// service).
extern Unit PicFormatSavePluginsUnit;

}  // namespace qb
