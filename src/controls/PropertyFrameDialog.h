#pragma once
// The widgets of the settings editor: editor frames with a Qt page, and the modal dialog that
// hosts one of them under OK and Cancel.
//
// A settings class names its editor frames by class name; the user interface registers its
// frame classes (descendants of TQtPropertyEditorFrame) in the class registry, so that
// TProperties::ShowPropertyEditorDialog makes them by name. The frame's page is a plain QWidget
// that the frame makes in its constructor at its design size; the dialog borrows it for the
// time it is shown and hands it back, so the frame stays the page's owner.
#include <memory>

#include "core/Units.h"
#include "streams/settings/Properties.h"

class QDialog;
class QWidget;

namespace qb::controls {

// An editor frame with a Qt page.
class TQtPropertyEditorFrame : public TPropertyEditorFrame {
  QB_CLASS(TQtPropertyEditorFrame, TPropertyEditorFrame)
 public:
  // Makes the empty page (needs a QApplication).
  TQtPropertyEditorFrame();
  ~TQtPropertyEditorFrame() override;

  // The page; null only when something else destroyed it.
  QWidget* Widget() const noexcept;

 private:
  struct Page;
  std::unique_ptr<Page> FPage;
};

// The dialog itself: a main panel for the frame's page and a bottom panel with OK and Cancel
// (OK default with modal result 1, Cancel the escape button with modal result 2). OK closes the
// dialog only when the frame's CloseQuery allows it.
class TPropertyFrameDialog {
 public:
  TPropertyFrameDialog();
  ~TPropertyFrameDialog();
  TPropertyFrameDialog(const TPropertyFrameDialog&) = delete;
  TPropertyFrameDialog& operator=(const TPropertyFrameDialog&) = delete;

  QDialog* Form() const noexcept;
  QWidget* MainPanel() const noexcept;
  QWidget* OKButton() const noexcept;
  QWidget* CancelButton() const noexcept;

  // Puts the frame's page into the main panel (at 1, 1, scaled from 96 dots per inch to the
  // screen's) and sizes the dialog to it. The page goes back to the frame when the dialog is
  // destroyed or another frame is set.
  void SetFrame(TPropertyEditorFrame* Frame);
  // Sizes the dialog so that the main panel's client area is 2 pixels larger than AWidth x
  // AHeight in each direction.
  void SetMainPanelSize(int AWidth, int AHeight);
  // Runs the dialog modally; answers the modal result.
  int ShowModal();

 private:
  struct Parts;
  std::unique_ptr<Parts> F;
};

// IPropertyFrameDialog over TPropertyFrameDialog: a new dialog per request, centred on the
// screen, optionally staying on top.
class TPropertyFrameDialogService : public Implements<TInterfacedObject, IPropertyFrameDialog> {
  QB_CLASS(TPropertyFrameDialogService, TInterfacedObject)
 public:
  TPropertyFrameDialogService() = default;
  bool Execute(TPropertyEditorFrame* Frame, const std::string& Caption, bool StayOnTop) override;
};

// Registers TPropertyFrameDialogService on demand as IPropertyFrameDialog; finalisation removes
// the registration. Needs InterfaceFactoryUnit and a QApplication.
extern Unit PropertyFrameDialogUnit;

}  // namespace qb::controls
