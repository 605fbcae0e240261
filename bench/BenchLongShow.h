#pragma once
// The long show of the window and saver benchmarks (bench_gpu_window, bench_saver_show): a
// chapter of pictures that take turns every Step milliseconds, each on a track of its own. Picture
// i starts at i x Step and lasts Step + 1 s: it comes in over its first second (a cross-fade by
// default) over picture i - 1 (the first one over black) and pans and zooms over its whole time
// (alternate pictures from 1.2 to 1.0 and from 1.0 to 1.2), so that every frame of a change draws
// two moving pictures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "player/DXSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "transitions/PictureTransitions.h"

namespace qb::bench {

inline constexpr int32_t kChangeMs = 1000;  // how long a picture comes in
inline constexpr double kShowZoom = 1.2;

// Pans Picture over its whole time from the rectangle whose top-left sits at From x d to the one
// at To x d (d = 1 - 1/1.2; the rectangles end at the picture's bottom-right corner).
inline void PanPicture(TExtPicSlideShowObject* Picture, int32_t Duration, double From, double To) {
  const double d = 1.0 - 1.0 / kShowZoom;
  TPictureMoveTrack* track = Picture->GetPanning();
  track->Clear();
  TTimeRect* a = track->Add();
  a->SetTime(0);
  a->SetBounds(TDoubleRect{From * d, From * d, 1.0, 1.0});
  TTimeRect* b = track->Add();
  b->SetTime(Duration);
  b->SetBounds(TDoubleRect{To * d, To * d, 1.0, 1.0});
}

// Fade: every picture cross-fades in; Default: each keeps the transition a new picture has (the
// random transition); Blinds: each comes in under blinds from the top.
enum class TShowTransitions { Fade, Default, Blinds };

// How the pictures are laid out: Chapter, each on a track of its own in one chapter, starting
// every Step ms and lasting Step + 1 s (the outgoing picture goes on moving under the incoming
// one); Sequence, one after the other on the top level as a user adds them, each lasting Step ms
// (the incoming picture comes in over the last frame of the one before).
enum class TShowLayout { Chapter, Sequence };

// A show of Count pictures taking turns every Step ms (Files in turn). Windowed: both players'
// windows are 1920 x 1080 without navigation and the show ends after its last picture; else the
// players keep their defaults (full screen) and the show keeps the end a new show has.
inline TSlideShow* NewTakingTurnsShow(const std::vector<std::string>& Files, int32_t Count, int32_t Step,
                                      TShowTransitions Transitions, bool Windowed,
                                      TShowLayout Layout = TShowLayout::Chapter) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  // A 16:9 stage: the pictures fill a 1920 x 1080 screen.
  settings->SetRatioX(16);
  settings->SetRatioY(9);
  if (Windowed) {
    settings->SetSlideShowEnd(sseQuit);
    for (const MetaClass* cls :
         {&TDXSlideShowPlayerProperties::StaticClass(), &TStandardSlideShowPlayerProperties::StaticClass()}) {
      TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
      auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
      if (!player) {
        std::fprintf(stderr, "the show has no settings of %s\n", cls->ClassName().c_str());
        std::exit(1);
      }
      player->FullScreen = false;
      player->WindowWidth = 1920;
      player->WindowHeight = 1080;
      player->ShowNavigation = snNone;
    }
  }
  const bool sequence = Layout == TShowLayout::Sequence;
  TParallelSlideShowObject* chapter = nullptr;
  TSlideShowObjectList* tracks = show->Objects();
  if (!sequence) {
    chapter = New<TParallelSlideShowObject>();
    show->Objects()->Add(chapter);
    tracks = chapter->CreateCollection();
  }
  const int32_t length = sequence ? Step : Step + kChangeMs;
  for (int32_t i = 0; i < Count; ++i) {
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename(Files[size_t(i) % Files.size()]);
    picture->SetDuration(length);
    // The offset a document keeps (the offset itself is computed from it and the track).
    if (!sequence) picture->SetInternalOffsetTime(i * Step);
    if (Transitions == TShowTransitions::Default) {
      if (TTransitionPlugin* t = picture->GetTransition()) t->SetDuration(kChangeMs);
    } else if (Transitions == TShowTransitions::Blinds) {
      auto* blinds = New<TBlindTransitionPlugin>();
      blinds->Style = btsTop;
      blinds->SetDuration(kChangeMs);
      picture->SetTransition(blinds);
    } else {
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(kChangeMs);
      picture->SetTransition(fade);
    }
    if (i % 2)
      PanPicture(picture, length, 1.0, 0.0);
    else
      PanPicture(picture, length, 0.0, 1.0);
    tracks->Add(picture);
    if (!sequence) picture->SetTrack(i);
  }
  if (sequence) return show;
  // Windowed: a step of black after the last picture came in (as the window benchmarks have
  // always played); else the chapter ends with the last picture.
  chapter->SetDuration(Count * Step + (Windowed ? Step : kChangeMs));
  return show;
}

}  // namespace qb::bench
