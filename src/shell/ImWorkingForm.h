#pragma once
// The busy window's widget (see BusyWindow.h): the animation, the "Bitte warten..." panel shown
// when no animation loaded, and the caption line at the bottom.
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/GifAnimation.h"

class QLabel;

namespace qb::shell {

class TImWorkingForm : public QWidget {
 public:
  explicit TImWorkingForm(QWidget* Owner);

  // Loads the animation (false, with the panel kept, when it does not load).
  bool LoadAnimation(const std::string& Filename);
  bool HasAnimation() const noexcept { return FAnimation.FrameCount() > 0; }
  const TGifAnimation& Animation() const noexcept { return FAnimation; }

  // The text line; the window is sized again, staying centred where it was.
  void SetCurrentCaption(const std::string& Caption);
  const std::string& CurrentCaption() const noexcept { return FCurrentCaption; }
  // Sizes the window for the animation and the caption (the window's activation).
  void UpdateLayout();

  // The frame painted next; the animation thread steps it.
  int32_t FrameIndex() const noexcept { return FFrameIndex.load(); }
  void AdvanceFrame() noexcept;
  // Asks the main thread to paint the window; callable from any thread.
  void RequestPaint();

  QLabel* Panel() const noexcept { return FPanel; }
  QLabel* CaptionLabel() const noexcept { return FCaptionLabel; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TGifAnimation FAnimation;
  QLabel* FPanel;
  QLabel* FCaptionLabel;
  std::atomic<int32_t> FFrameIndex{0};
  std::atomic<bool> FPaintPending{false};
  std::string FCurrentCaption;
};

}  // namespace qb::shell
