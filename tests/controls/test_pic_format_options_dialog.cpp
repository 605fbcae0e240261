/*
 * Drives the option dialogs and frames for saving JPEG and TGA pictures through their real
 * controls and checks what reaches the plugin that holds the options. A frame writes each edit
 * straight into the plugin it was given and reports it through OnChange. The modal dialog keeps
 * the edits only when it is closed with OK. Because opening it blocks the test, the actions on it
 * are queued first and run inside its own event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <string>

#include "controls/PicFormatOptionsDialog.h"
#include "core/InterfaceFactory.h"
#include "streams/settings/Properties.h"

namespace test_pic_format_options_dialog {

using namespace qb;
using namespace qb::controls;

namespace {

// Runs Act on the modal dialog once it is shown (queued behind the call that opens it).
void WhenModal(std::function<void(QDialog&)> Act) {
  // Call this before the call that opens the dialog. The queued connection holds Act back until an
  // event loop runs, which is the dialog's. Act may refer to the caller's locals, because the
  // opening call returns only after the dialog has closed.
  QMetaObject::invokeMethod(
      qApp,
      [Act = std::move(Act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Act(*dialog);
      },
      Qt::QueuedConnection);
}

class PicFormatOptionsDialogTest : public ::testing::Test {
 protected:
  UnitScope Units{&InterfaceFactoryUnit, &PicFormatOptionsDialogUnit};
};

}  // namespace

TEST_F(PicFormatOptionsDialogTest, JpegDialogShowsTheOptionsAndOnlyOKKeepsTheEdits) {
  // Both rounds make the same edits on a fresh plugin, so only the button pressed can account for
  // a different result.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Abbrechen");
    Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
    // Progressive is off by default, so a checked box in the dialog shows that it reads this
    // plugin's values.
    jpeg->JPEG_Progressive = true;
    std::string caption;
    WhenModal([&](QDialog& d) {
      caption = d.windowTitle().toStdString();
      auto* quality = d.findChild<QSpinBox*>("edt_Quality");
      auto* track = d.findChild<QSlider*>("trBr_Quality");
      auto* colors = d.findChild<QComboBox*>("cmBx_ColorSpace");
      auto* dct = d.findChild<QComboBox*>("cmBx_DCT");
      ASSERT_TRUE(quality && track && colors && dct);
      EXPECT_EQ(quality->value(), 50);
      EXPECT_EQ(track->value(), 50);
      EXPECT_TRUE(d.findChild<QCheckBox*>("chk_Progressive")->isChecked());
      EXPECT_TRUE(d.findChild<QCheckBox*>("chk_OptimalHuffman")->isChecked());
      EXPECT_EQ(colors->currentText().toStdString(), "YCbCr (empfohlen)");
      EXPECT_EQ(dct->currentText().toStdString(), "Gleitkomma (empfohlen)");
      quality->setValue(80);
      EXPECT_EQ(track->value(), 80);  // the track bar follows
      // The position in the list is the option's constant itself, so the order of the entries has
      // to match the ioJPEG values.
      colors->setCurrentIndex(ioJPEG_CMYK);
      // The click ends the modal loop, and ShowOptionsDialog can return.
      d.findChild<QPushButton*>(ok ? "OkBtn" : "CancelBtn")->click();
    });
    EXPECT_EQ(jpeg->ShowOptionsDialog(nullptr), ok);
    EXPECT_EQ(caption, "JPEG (*.jpg;*.jpeg)");
    // After Cancel the quality is back at 50 and the colour space at YCbCr, although both were
    // changed in the dialog.
    EXPECT_EQ(jpeg->JPEG_Quality, ok ? 80 : 50);
    EXPECT_EQ(jpeg->JPEG_ColorSpace, ok ? ioJPEG_CMYK : ioJPEG_YCbCr);
    EXPECT_TRUE(jpeg->JPEG_Progressive);
  }
}

TEST_F(PicFormatOptionsDialogTest, FramesWriteEveryChangeAtOnceAndReportIt) {
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  Owned<TJPEGOptionsFrame> frame = NewOwned<TJPEGOptionsFrame>();
  int changes = 0;
  // Attached before the plugin is set, so that a report made while the controls are being filled
  // would be counted.
  frame->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, frame.get());
    ++changes;
  };
  frame->SetPicFormatPlugin(jpeg.get());
  EXPECT_EQ(changes, 0);  // filling the controls writes and reports nothing
  // The track bar also moves the number edit, yet the pair counts as one change: this edit and the
  // four below make the 5 expected at the end.
  frame->trBr_Quality->setValue(33);
  EXPECT_EQ(jpeg->JPEG_Quality, 33);
  EXPECT_EQ(frame->edt_Quality->value(), 33);
  frame->edt_Smooth->setValue(7);
  frame->chk_OptimalHuffman->setChecked(false);
  frame->cmBx_DCT->setCurrentIndex(ioJPEG_IFAST);
  frame->chk_Progressive->setChecked(true);
  EXPECT_EQ(jpeg->JPEG_Smooth, 7);
  EXPECT_FALSE(jpeg->JPEG_OptimalHuffman);
  EXPECT_EQ(jpeg->JPEG_DCTMethod, ioJPEG_IFAST);
  EXPECT_TRUE(jpeg->JPEG_Progressive);
  EXPECT_EQ(changes, 5);

  Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
  Owned<TTGAOptionsFrame> tgaFrame = NewOwned<TTGAOptionsFrame>();
  tgaFrame->SetPicFormatPlugin(tga.get());
  // The box has to start checked, or unchecking it would change nothing and the field check would
  // prove little.
  EXPECT_TRUE(tgaFrame->chk_Compress->isChecked());
  tgaFrame->chk_Compress->setChecked(false);
  EXPECT_FALSE(tga->RLECompression);
}

TEST_F(PicFormatOptionsDialogTest, DialogIsSizedToTheFrameWithButtonsEitherSideOfTheMiddle) {
  TPicFormatOptionsDialog dialog;
  EXPECT_EQ(dialog.Form()->size(), QSize(425, 369));
  Owned<TTGAOptionsFrame> frame = NewOwned<TTGAOptionsFrame>();
  dialog.SetFrame(frame.get());
  const int dpi = dialog.Form()->logicalDpiX();
  // The design size is scaled to the screen's resolution, so the expected size holds at other DPI
  // values too.
  const int fw = TPropertyFrameDialogLayout::ScaleFromDesign(250, dpi);
  const int fh = TPropertyFrameDialogLayout::ScaleFromDesign(90, dpi);
  // The 2 extra pixels are a margin of one on each side, which is why the frame sits at (1, 1).
  EXPECT_EQ(dialog.MainPanel()->contentsRect().width(), fw + 2);
  EXPECT_EQ(dialog.MainPanel()->contentsRect().height(), fh + 2);
  EXPECT_EQ(frame->Widget()->pos(), QPoint(1, 1));
  EXPECT_EQ(dialog.Panel2()->height(), 41);
  const int w = dialog.Panel2()->width();
  EXPECT_EQ(dialog.OkBtn()->width(), 99);
  // Five pixels are kept free on either side of the middle. With w = 300, OK runs from 46 to 145
  // and Cancel starts at 155.
  EXPECT_EQ(dialog.OkBtn()->x(), w / 2 - 99 - 5);
  EXPECT_EQ(dialog.CancelBtn()->x(), w / 2 + 5);
  EXPECT_EQ(static_cast<QPushButton*>(dialog.CancelBtn())->text().toStdString(), "Abbrechen");
  // An unknown frame class shows nothing and answers false.
  Ref<IPicFormatOptionsDialog> service = TryCreateInterfaceOf<IPicFormatOptionsDialog>();
  ASSERT_TRUE(service);
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  // Nothing is queued to close a dialog here, so Execute has to return without opening one.
  EXPECT_FALSE(service->Execute("TNoSuchFrame", jpeg.get(), nullptr, "x"));
}

}  // namespace test_pic_format_options_dialog
