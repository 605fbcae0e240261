#pragma once
// The logo windows around the players. TLogoForm shows a logo picture without a border, on top,
// centred, for a given time or until it is clicked; it counts its time from its first show.
// TPlayerLogoForm is the logo a player window shows while a show is prepared: the picture of
// the show's logo settings with the line "Bitte warten, ..." below it.
#include <cstdint>
#include <memory>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QDialog>
#include <QWidget>

#include "player/BasePlayerWindow.h"

class QTimer;
class QLabel;
class QPushButton;

namespace qb {

QB_RESOURCESTRING(SLogoNotLoaded, "Logo konnte nicht geladen werden")
QB_RESOURCESTRING(SPlayerLogoWait, "Bitte warten, Fennick wird vorbereitet...")
QB_RESOURCESTRING(SPlayerPausedHeadline, "Fennick-Player wurde pausiert.")
QB_RESOURCESTRING(SPlayerPausedText,
                  "Ein anderes Programm hat die Kontrolle über die Grafikkarte übernommen. "
                  "Klicken Sie auf \"OK\", um die Fennick fortzusetzen.")

class TLogoForm : public QWidget {
 public:
  explicit TLogoForm(QWidget* Owner = nullptr);
  ~TLogoForm() override;

  // A new logo form: Graphic (none: the program's logo file) for Duration ms (0: until clicked
  // or closed). With Clone, the form is painted into Clone instead of being left on the screen
  // alone. The caller owns the form unless FreeOnClose.
  static TLogoForm* ShowLogo(bool Modal, int32_t Duration, bool FreeOnClose, const QImage* Graphic, QWidget* Owner,
                             TBitmap32* Clone);

  // Returns once Duration ms have passed since the first show (at once for 0); messages are
  // not processed meanwhile.
  virtual void WaitDuration();
  virtual void CloseLogoForm();
  bool HasGraphic() const noexcept { return !FGraphic.isNull(); }
  int32_t Duration() const noexcept { return FDuration; }
  bool TimerActive() const;
  QWidget* AdditionalPanel() const noexcept { return FAdditionalPanel; }
  // Draws the shown form into Clone at the screen's pixels; ClonePixelRatio tells how many there
  // are per unit of the form.
  void CloneInto(TBitmap32& Clone);
  double ClonePixelRatio() const noexcept { return FClonePixelRatio; }
  // Closes the form when more than Duration ms have passed since the first show, unless the
  // form is kept until its owner closes it.
  void TimerTimer();
  // The owner closes the form itself (CloseLogoForm); its timer no longer does.
  void KeepUntilClosed() noexcept { FKeptUntilClosed = true; }
  // The form closes as soon as a dialog, a tool window (the help) or any modal window of the
  // program shows: staying on top, it would cover it (the start logo over a question or a file
  // dialog).
  void CloseWhenADialogShows();

 protected:
  // The panel below the picture (hidden here).
  virtual bool ShowsAdditionalPanel() const { return false; }
  // The panel's designed height: the least it has.
  virtual int32_t AdditionalPanelHeight() const { return 41; }
  // The panel's size below a picture of PictureWidth: the picture's width (more only where one
  // word of its text is wider) and the height its text needs, broken into lines between words,
  // in the panel's font (at least the designed height).
  QSize AdditionalPanelSize(int32_t PictureWidth) const;
  static constexpr int32_t kPanelBorder = 1;
  static constexpr int32_t kPanelPadding = 2;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void Setup(int32_t ADuration, bool AFreeOnClose, const QImage* Graphic);

  bool FirstShow = true;
  bool FKeptUntilClosed = false;
  bool FWatchesDialogs = false;
  uint64_t StartTickCount = 0;
  int32_t FDuration = 4000;
  bool FreeOnClose = false;
  QImage FGraphic;
  QTimer* Timer = nullptr;
  QWidget* FAdditionalPanel = nullptr;
  double FClonePixelRatio = 1.0;
};

class TPlayerLogoForm : public TLogoForm {
 public:
  explicit TPlayerLogoForm(QWidget* Owner = nullptr);
  // The logo of the show's logo settings: none for lkNone, and none (without a message) for a
  // user logo that cannot be loaded or is empty.
  static TPlayerLogoForm* ShowLogo(bool Modal, bool FreeOnClose, TSlideShow* SlideShow, QWidget* Owner,
                                   TBitmap32* Clone);
  // The form as the player window uses it (not modal, not freed on close, owned by the window);
  // with Clone a picture of the form is drawn into it. The window closes it once the show is
  // prepared: the waits of the preparation let Qt's timers run, and the logo's own timer would
  // otherwise take "Bitte warten, ..." away after the logo's duration while the preparation
  // still goes on.
  static std::unique_ptr<IPlayerLogoForm> ShowPlayerLogo(TSlideShow* SlideShow, QWidget* Owner,
                                                         TBitmap32* Clone = nullptr);

 protected:
  bool ShowsAdditionalPanel() const override { return true; }
  int32_t AdditionalPanelHeight() const override { return 16; }
};

// The dialog the GPU window shows when another program has taken the graphics card from the
// full-screen player: shown without a modal loop; the GPU window reads and clears ToggleBack.
class TfrmDXDesktopToggleWindow : public QDialog {
 public:
  explicit TfrmDXDesktopToggleWindow(QWidget* Owner = nullptr);
  bool ToggleBack = false;
  QPushButton* Button() const noexcept { return FButton; }

 private:
  QPushButton* FButton = nullptr;
};

// A PNG resource of the program as a picture (empty when there is none).
QImage ResourceImage(const char* Name);
// The resource as an icon, with its version twice as fine ("<name>@2x") where there is one.
QIcon ResourceIcon(const char* Name);
// The player logo of the toolbar in the user's language (empty when the art is missing), for a
// screen of PixelRatio device pixels per unit: above 1 the finer logo, of the same size in units.
QPixmap PlayerLogoPixmap(double PixelRatio = 1.0);

}  // namespace qb
