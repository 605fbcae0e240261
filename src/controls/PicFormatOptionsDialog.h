#pragma once
// The options dialog of the picture save plug-ins and its frames: a frame edits one plug-in's
// options in place (every change at once, then OnChange); the dialog hosts a frame, made by
// class name, under "OK" and "Abbrechen". The plug-in hands the dialog a copy of itself and
// takes the copy's options over only with OK (media/formats/PicFormatPlugins.h).
#include <functional>
#include <memory>
#include <string>

#include "core/Units.h"
#include "media/formats/PicFormatPlugins.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QSlider;
class QSpinBox;
class QWidget;

namespace qb::controls {

QB_RESOURCESTRING(SJPEGQuality, "Qualität:")
QB_RESOURCESTRING(SJPEGProgressive, "Progressiv       ")
QB_RESOURCESTRING(SJPEGSmoothing, "Glättung:")
QB_RESOURCESTRING(SJPEGOptimalHuffman, "Optimale Huffman-Kompression ")
QB_RESOURCESTRING(SJPEGColorSpace, "Farbraum:")
QB_RESOURCESTRING(SJPEGDCTMethod, "DCT Methode:")
QB_RESOURCESTRING(SJPEGColorRGB, "RGB")
QB_RESOURCESTRING(SJPEGColorGray, "Graustufen")
QB_RESOURCESTRING(SJPEGColorYCbCr, "YCbCr (empfohlen)")
QB_RESOURCESTRING(SJPEGColorCMYK, "CMYK")
QB_RESOURCESTRING(SJPEGColorYCbCrK, "YCbCrK")
QB_RESOURCESTRING(SJPEGDCTSlow, "Langsam")
QB_RESOURCESTRING(SJPEGDCTFast, "Schnell")
QB_RESOURCESTRING(SJPEGDCTFloat, "Gleitkomma (empfohlen)")
QB_RESOURCESTRING(STGAHint,
                  "Die RLE-Kompression funktioniert am besten bei Bildern, die große einfarbige Flächen aufweisen. "
                  "Fotos sind eher ungeeignet.")
QB_RESOURCESTRING(STGACompress, "&RLE-Kompression verwenden")

// A frame with a Qt page of its design size (needs a QApplication). Frame classes are
// registered in the class registry, so the dialog makes them by name.
class TPicFormatOptionsFrame : public TObject {
  QB_CLASS(TPicFormatOptionsFrame, TObject)
 public:
  using TNotifyEvent = std::function<void(TObject* Sender)>;

  TPicFormatOptionsFrame();
  ~TPicFormatOptionsFrame() override;

  QWidget* Widget() const noexcept;
  TGraphic* Graphic() const noexcept { return FGraphic; }
  void SetGraphic(TGraphic* Value) noexcept { FGraphic = Value; }
  TPlugin* PicFormatPlugin() const noexcept { return FPicFormatPlugin; }
  // Stores the plug-in (not owned); frames fill their controls from its options.
  virtual void SetPicFormatPlugin(TPlugin* Value) { FPicFormatPlugin = Value; }

  TNotifyEvent OnChange;

 protected:
  // Fires OnChange with the frame as sender.
  void Change() {
    if (OnChange) OnChange(this);
  }
  // True while SetPicFormatPlugin fills the controls: their signals then write nothing.
  bool FFilling = false;

 private:
  TGraphic* FGraphic = nullptr;
  TPlugin* FPicFormatPlugin = nullptr;
  struct Page;
  std::unique_ptr<Page> FPage;
};

// The JPEG options (250 x 199): quality as a spin edit and a track bar that follow each other,
// progressive, smoothing, optimal Huffman coding, colour space and DCT method.
class TJPEGOptionsFrame : public TPicFormatOptionsFrame {
  QB_CLASS(TJPEGOptionsFrame, TPicFormatOptionsFrame)
 public:
  TJPEGOptionsFrame();
  void SetPicFormatPlugin(TPlugin* Value) override;

  QSpinBox* edt_Quality;
  QSlider* trBr_Quality;
  QCheckBox* chk_Progressive;
  QSpinBox* edt_Smooth;
  QCheckBox* chk_OptimalHuffman;
  QComboBox* cmBx_ColorSpace;
  QComboBox* cmBx_DCT;

 private:
  TPicFormatSaveJPEGPlugin* Jpeg() const noexcept;
  void QualityChanged(int Value);
};

// The Targa options (250 x 90): a hint and the run-length compression check box.
class TTGAOptionsFrame : public TPicFormatOptionsFrame {
  QB_CLASS(TTGAOptionsFrame, TPicFormatOptionsFrame)
 public:
  TTGAOptionsFrame();
  void SetPicFormatPlugin(TPlugin* Value) override;

  QCheckBox* chk_Compress;
};

// The dialog: MainPanel holds the frame, Panel2 (41 pixels) the buttons "OK" (default, result
// 1) and "Abbrechen" (escape, result 2), 99 pixels wide either side of the middle; 425 x 369 at
// design size, centred on its owner.
class TPicFormatOptionsDialog {
 public:
  explicit TPicFormatOptionsDialog(QWidget* Owner = nullptr);
  ~TPicFormatOptionsDialog();
  TPicFormatOptionsDialog(const TPicFormatOptionsDialog&) = delete;
  TPicFormatOptionsDialog& operator=(const TPicFormatOptionsDialog&) = delete;

  QDialog* Form() const noexcept;
  QWidget* MainPanel() const noexcept;
  QWidget* Panel2() const noexcept;
  QWidget* OkBtn() const noexcept;
  QWidget* CancelBtn() const noexcept;
  // Scales the frame's page from 96 dots per inch to the screen's, sizes the dialog to it
  // (the main panel 2 pixels larger each way) and puts the page at (1, 1) in MainPanel. The
  // page goes back to the frame when the dialog goes.
  void SetFrame(TPicFormatOptionsFrame* Frame);
  int ShowModal();

 private:
  struct Parts;
  std::unique_ptr<Parts> F;
};

// IPicFormatOptionsDialog over TPicFormatOptionsDialog: makes the frame by class name, gives it
// the graphic and the plug-in, captions the dialog and runs it modally.
class TPicFormatOptionsDialogService : public Implements<TInterfacedObject, IPicFormatOptionsDialog> {
  QB_CLASS(TPicFormatOptionsDialogService, TInterfacedObject)
 public:
  bool Execute(const std::string& FrameClassName, TPicFormatSavePlugin* Plugin, TGraphic* Graphic,
               const std::string& Caption) override;
};

// Registers the frame classes in the class registry and the dialog service on demand as
// IPicFormatOptionsDialog; finalisation removes both. Needs InterfaceFactoryUnit and a
// QApplication when a dialog is shown.
extern Unit PicFormatOptionsDialogUnit;

}  // namespace qb::controls
