/*
 * Lets a window drive a slide show frame by frame on a device and on buffers that the window lends
 * it. The device and the buffers have to be handed over before the show is initialised; until then
 * the device getters answer null and the buffer copies do nothing. For each frame the window calls
 * RenderCurrentFrame, presents, and then calls InitNextFrame, which works with the
 * TimeToNextPresent left by the first call. The end of a show takes two steps: SlideShowEnded only
 * posts a message, and DoBaseSlideShowEnded later asks, restarts or quits, while
 * FWaitForUserAnswer holds back further messages.
 */
#include "player/DXSlideShowPlayer.h"

#include <algorithm>

#include "direct3d/BitmapBinding.h"
#include "document/SlideShowProperties.h"
#include "media/sound/Sounds.h"
#include "media/sound/SoundSystemIntf.h"
#include "player/StandardSlideShowPlayerProperties.h"

namespace qb {

using namespace gpu;

TDXSlideShowPlayer::TDXSlideShowPlayer() { FForceNewFrame = true; }

std::vector<std::string> TDXSlideShowPlayer::GetAllFilenames() {
  std::vector<std::string> list = TWindowBasedSlideShowPlayer::GetAllFilenames();
  const std::vector<std::string> program = SaverProgramFiles();
  list.insert(list.end(), program.begin(), program.end());
  return list;
}

TDXSlideShowPlayer::~TDXSlideShowPlayer() {
  // An exception that left a destructor would terminate the program, so it is caught here.
  if (FSoundSystem) {
    try {
      FSoundSystem->StopAll();
    } catch (const std::exception&) {
      // Stopping the sounds must not keep the player alive.
    }
  }
}

const MetaClass& TDXSlideShowPlayer::PlayerPropertiesClass() { return TDXSlideShowPlayerProperties::StaticClass(); }

Ref<IGpuSystem> TDXSlideShowPlayer::GetDirect3D() { return FWDX ? FWDX->D3D() : nullptr; }
Ref<IGpuDevice> TDXSlideShowPlayer::GetDirect3DDevice() { return FWDX ? FWDX->D3DDevice() : nullptr; }

// FWDX is a plain pointer: the window owns the object and has to keep it alive as long as the
// player may use it.
void TDXSlideShowPlayer::SetDevice(d3d::TW9DirectX* AWDX, d3d::TWPool* APool) {
  FWDX = AWDX;
  WPool = APool;
}

// Both buffers stay the window's property too; the player neither frees nor resizes them here.
void TDXSlideShowPlayer::SetBuffers(TBitmap32* PaintBuffer, TBitmap32* PersistenceBuffer) {
  FPaintBuffer = PaintBuffer;
  FPersistenceBuffer = PersistenceBuffer;
}

int32_t TDXSlideShowPlayer::RenderCurrentFrame() {
  // Every object of the frame sees the same time: the samples of the last frame are dropped.
  LastSlideShowStopWatchTime = -1;
  LastMusicStopWatchTime = -1;
  // The window paces the frames itself; in fixed-step mode each frame moves the show time on.
  StepForcedTime();
  TSlideShowTimeChange change;
  // StartTime still holds the last frame's value here and is overwritten next, so it has to be
  // saved first. A frame at an unchanged show time notifies nobody.
  change.Previous = FFrameStatistics.StartTime;
  FFrameStatistics.StartTime = GetSlideShowTime();
  change.Current = FFrameStatistics.StartTime;
  int32_t spare = 0;
  TBaseSlideShowPlayer::CalculateFrame(spare);
  if (change.Current != change.Previous)
    OnSlideShowTimeChanged()->Notify(static_cast<void*>(&change), AsIInterface());
  // This is a point on the show's clock, not a duration: at show time 5000 with 12 to spare it
  // becomes 5012.
  TimeToNextPresent = GetSlideShowTime() + spare;
  return spare;
}

void TDXSlideShowPlayer::InitNextFrame() {
  AfterFrame();
  FFrameStatistics.EndTime = GetSlideShowTime();
  // The time left until that point is the budget for initialising objects: with 5012 stored, a
  // call at 5008 leaves 4, and a late call at 5020 leaves 0 instead of -8.
  InitializeObjects(FInitializingSlideShowObjects, std::max(TimeToNextPresent - GetSlideShowTime(), 0));
  // Objects that became ready join the next frame, as after every frame of the engine.
  UpdateObjectLists(false, true);
}

TSlideShowEnd TDXSlideShowPlayer::SlideShowEnded(bool Manual) {
  // While the question is open nothing is posted, otherwise a second end would queue up behind the
  // first.
  if (!FWaitForUserAnswer && OnPostEndMessage) OnPostEndMessage(Manual);
  return sseContinue;
}

TAskSlideShowEndResult TDXSlideShowPlayer::AskSlideShowEnd(TAskSlideShowEndResults Buttons) {
  // Only a pause made here is undone here, so a show the user had paused stays paused after the
  // question.
  const bool wasPaused = FPaused;
  if (!wasPaused) DoPause(false);
  const TAskSlideShowEndResult answer = OnAskEnd ? OnAskEnd(Buttons) : asserQuit;
  if (!wasPaused) DoUnpause(false);
  return answer;
}

TSlideShowEnd TDXSlideShowPlayer::SlideShowEndAction() {
  // Without a show, or with properties of another type, the answer is to quit.
  auto* settings = FSlideShow ? dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()) : nullptr;
  return settings ? settings->GetSlideShowEnd() : sseQuit;
}

TSlideShowEnd TDXSlideShowPlayer::DoBaseSlideShowEnded(bool Manual) {
  auto* settings = FSlideShow ? dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()) : nullptr;
  const bool endOnManualExit = settings ? settings->GetSlideShowEndOnManualExit() : true;
  // The outcome alone cannot tell a quit by answer from a quit by the settings. The first leaves
  // FWaitForUserAnswer set, the second clears it below.
  bool answeredQuit = false;
  const TSlideShowEnd outcome =
      DXSlideShowEndOutcome(IsPlayerQuit(), Manual, SlideShowEndAction(), endOnManualExit, [&] {
        FWaitForUserAnswer = true;
        const TAskSlideShowEndResult a = AskSlideShowEnd(0);
        answeredQuit = a == asserQuit;
        return a;
      });
  // Asked again because the player may have quit while the question was open.
  if (IsPlayerQuit()) return sseQuit;
  if (answeredQuit) {
    // The question said quit: the window closes with the question still marked open, so no
    // further end message is posted meanwhile.
    QuitPlayer();
    return sseQuit;
  }
  // Continue restarts the show just as repeat does; an outcome other than these and quit only
  // clears the flag.
  if (outcome == sseRepeat || outcome == sseContinue)
    RestartSlideShow();
  else if (outcome == sseQuit)
    QuitPlayer();
  FWaitForUserAnswer = false;
  return outcome;
}

float TDXSlideShowPlayer::SoundMasterVolume() {
  // Without an IMasterVolume the player's own volume is scaled to 0..1: 255 gives 1.0 and 51 gives
  // 0.2.
  if (Ref<IMasterVolume> mv = Query<IMasterVolume>(FSoundSystem)) return mv->GetMasterVolume();
  return GetMasterVolume() / 255.0f;
}

void TDXSlideShowPlayer::SetSoundMasterVolume(float Value) {
  if (Ref<IMasterVolume> mv = Query<IMasterVolume>(FSoundSystem)) mv->SetMasterVolume(Value);
}

int32_t TDXSlideShowPlayer::SoundListVolume() {
  if (!FSoundSystem) return GetMasterVolume();
  // The lock lives until the function returns, so the tree is only touched while the list is
  // locked.
  Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
  TSoundListTree* tree = lock ? lock->SoundList() : nullptr;
  return tree ? tree->GetMasterVolume() : GetMasterVolume();
}

void TDXSlideShowPlayer::CopyMasterVolumeToSoundList() {
  if (!FSoundSystem) return;
  Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
  if (TSoundListTree* tree = lock ? lock->SoundList() : nullptr) tree->SetMasterVolume(GetMasterVolume());
}

void TDXSlideShowPlayer::PaintBufferToPersistenceBuffer() {
  // The flag is raised again below when a surface is missing or the device refuses the copy.
  CopyPaintBufferToPersistenceBuffer = false;
  if (!FPaintBuffer || !FPersistenceBuffer || !FWDX || !FWDX->D3DDevice()) return;
  d3d::TBitmapBinding* paint = d3d::TBitmapBinding::Find(*FPaintBuffer);
  d3d::TBitmapBinding* persistence = d3d::TBitmapBinding::Find(*FPersistenceBuffer);
  Ref<IGpuSurface> src = paint ? paint->Surface() : nullptr;
  Ref<IGpuSurface> dst = persistence && persistence->Texture() ? persistence->Texture()->GetSurface(0, 0) : nullptr;
  if (!src || !dst) {
    CopyPaintBufferToPersistenceBuffer = true;
    return;
  }
  // The show may lie inside a larger surface, while the persistence texture starts at 0, 0. With
  // OffX 160 and a width of 1600 the source runs from 160 to 1760 and the target from 0 to 1600;
  // equal sizes mean that no filter is needed.
  const D3DRECT s{FPaintBuffer->OffX, FPaintBuffer->OffY, FPaintBuffer->OffX + FPaintBuffer->GetWidth(),
                  FPaintBuffer->OffY + FPaintBuffer->GetHeight()};
  const D3DRECT d{0, 0, FPaintBuffer->GetWidth(), FPaintBuffer->GetHeight()};
  CopyPaintBufferToPersistenceBuffer = FWDX->D3DDevice()->StretchRect(src.get(), &s, dst.get(), &d, D3DTEXF_NONE) < 0;
}

void TDXSlideShowPlayer::PersistenceBufferToPaintBuffer(const TRect* Rect) {
  if (!FPaintBuffer || !FPersistenceBuffer || !FWDX || !FWDX->D3DDevice()) return;
  d3d::TBitmapBinding* paint = d3d::TBitmapBinding::Find(*FPaintBuffer);
  d3d::TBitmapBinding* persistence = d3d::TBitmapBinding::Find(*FPersistenceBuffer);
  Ref<IGpuSurface> dst = paint ? paint->Surface() : nullptr;
  Ref<IGpuSurface> src = persistence && persistence->Texture() ? persistence->Texture()->GetSurface(0, 0) : nullptr;
  if (!src || !dst) return;
  // Rect counts from the show's corner, and null means the whole show. With OffX 160 and OffY 0,
  // {10, 20, 110, 70} is read as it stands and written to {170, 20, 270, 70}.
  const TRect r = Rect ? *Rect : TRect{0, 0, FPaintBuffer->GetWidth(), FPaintBuffer->GetHeight()};
  const D3DRECT s{r.Left, r.Top, r.Right, r.Bottom};
  const D3DRECT d{FPaintBuffer->OffX + r.Left, FPaintBuffer->OffY + r.Top, FPaintBuffer->OffX + r.Right,
                  FPaintBuffer->OffY + r.Bottom};
  FWDX->D3DDevice()->StretchRect(src.get(), &s, dst.get(), &d, D3DTEXF_NONE);
}

}  // namespace qb
