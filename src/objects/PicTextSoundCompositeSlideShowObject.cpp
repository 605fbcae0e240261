/*
 * A picture object that also carries a caption, a transition and a sound. Preparation scales the
 * picture and burns the caption into the same bitmap, then stage 20 readies the transition for
 * that bitmap and builds a child list holding the sound. Play runs the children first, then lets
 * the transition draw until it is ready, and after that leaves the picture to the base class. The
 * rectangle measured by LayoutCaption in FTextRect is what CalcTextRect later positions the
 * caption with, so layout must come before drawing. When the bitmap has grown beyond the picture,
 * PlayHelper holds the wider placement and the stored one stays unchanged.
 */
#include "objects/PicTextSoundCompositeSlideShowObject.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "bitmap/Resamplers.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/StringLists.h"
#include "core/TextCodec.h"
#include "direct3d/BitmapBinding.h"
#include "document/SoundSlideShowObjectFader.h"
#include "document/Variables.h"
#include "media/sound/SoundSystemIntf.h"
#include "objects/TextSlideShowObject.h"
#include "platform/FilePaths.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "playerapi/StopWatch.h"
#include "transitions/RandomTransition.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/RectTools.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

// An all-zero rectangle means "not measured yet" to CalcTextRect; FTextRect is reset to it before
// each measurement.
bool AllZero(const TFloatRect& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }

// A stored name resolved against the owning document and the program folder; empty when found
// nowhere.
std::string ResolveName(TSlideShowObject* Self, const std::string& Name) {
  if (Name.empty()) return {};
  if (TSlideShow* show = Self->FindOwnerSlideShow()) return show->RelFilename(Name);
  return ResolveMediaFilename(Name, std::string());
}

// Null while no interface factory is assigned or when creation fails, so callers must test the
// result before opening a sound.
Ref<ISoundSystem> SharedSoundSystem() {
  return InterfaceFactoryAssigned() ? TryCreateInterfaceOf<ISoundSystem>() : nullptr;
}

// Closes the sub-chunks still open after a failed read or write.
void CloseOpen(TKVFStreamWinTypes& KVF, int32_t& Open, bool Reading) {
  // The counter drops before the close is tried, so a close that throws still counts as done and
  // the loop ends.
  while (Open > 0) {
    --Open;
    try {
      if (Reading)
        KVF.SkipSubChunk();
      else
        KVF.EndSubChunk();
    } catch (const Exception&) {
      // The record has failed already; closing it is only tidying up.
    }
  }
}

}  // namespace

// ---- life ----

TPicTextSoundCompositeSlideShowObject::TPicTextSoundCompositeSlideShowObject()
    : FTransition(New<TRandomTransitionPlugin>()), FVectorText(NewOwned<TVectorText>()) {
  TFont font;
  font.Name = "Arial";
  font.Size = 20;
  FVectorText->SetFont(font);
  FVectorText->SetFontEffect(feBorder);
}

// Nothing may leave a destructor as an exception, because that would end the program; hence the
// catch of everything. The transition gets its DeInit before it is freed.
TPicTextSoundCompositeSlideShowObject::~TPicTextSoundCompositeSlideShowObject() {
  try {
    FreePlayHelper();
    FreeChildren();
    if (FTransition) FTransition->DeInit();
    FTransition.Free();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

// Any source goes through the base's copy, but the caption, transition and sound are taken only
// from an object of this class. FTextRect is not copied, since it is a measurement that
// LayoutCaption makes anew.
void TPicTextSoundCompositeSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPicSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TPicTextSoundCompositeSlideShowObject*>(Source);
  if (!s || s == this) return;
  // A clone, because each object owns and frees its own transition.
  SetTransition(s->FTransition ? s->FTransition->Clone() : nullptr);
  FText = s->FText;
  FVectorText->SetFont(s->FVectorText->Font());
  FVectorText->FontColor = s->FVectorText->FontColor;
  FVectorText->BorderColor = s->FVectorText->BorderColor;
  FVectorText->SetFontEffect(s->FVectorText->FontEffect());
  FVectorText->SetAlignment(s->FVectorText->Alignment());
  FVectorText->AntiAliasing = s->FVectorText->AntiAliasing;
  FVectorText->FreeData();
  FVectorText->ForceMeasure();
  FTextPosition = s->FTextPosition;
  FTextPlacement = s->FTextPlacement;
  FShowText = s->FShowText;
  FSoundFilename = s->FSoundFilename;
  FSoundDuration = s->FSoundDuration;
  FUseSoundLength = s->FUseSoundLength;
  FFadeOutBackgroundMusic = s->FFadeOutBackgroundMusic;
  FVolume = s->FVolume;
  FSoundEnd = s->FSoundEnd;
  FSoundFadeOutDuration = s->FSoundFadeOutDuration;
}

// With a sound, its known length may replace the picture's duration, and a music fade adds room on
// both sides. Picture 5000, sound 8000, fade 1000: with FUseSoundLength the result is 8000 + 2 *
// 1000 = 10000, without it 5000 + 2000 = 7000. A length of -1 is unknown and leaves the picture's
// duration in place.
int32_t TPicTextSoundCompositeSlideShowObject::GetDuration() {
  int32_t result = TPicSlideShowObject::GetDuration();
  if (!HasSound()) return result;
  if (FUseSoundLength && FSoundDuration != -1) result = FSoundDuration;
  if (FFadeOutBackgroundMusic)
    if (TMusicProperties* music = MusicPropertiesOf(this)) result += 2 * music->BackgroundMusicFadeDuration;
  return result;
}

// ---- caption ----

void TPicTextSoundCompositeSlideShowObject::SetText(const std::string& Value) {
  // An unchanged text announces nothing. The setters for font, colours, effect and alignment have
  // no such test and announce a change on each call.
  if (Value == FText) return;
  FText = Value;
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimTextChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetFont(const TFont& Value) {
  FVectorText->SetFont(Value);
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

// The colours do not alter the extent of the text, so unlike the font, effect and alignment
// setters these two ask for no new measurement.
void TPicTextSoundCompositeSlideShowObject::SetFontColor(TColor32 Value) {
  FVectorText->FontColor = Value;
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetBorderColor(TColor32 Value) {
  FVectorText->BorderColor = Value;
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetFontEffect(TFontEffect Value) {
  FVectorText->SetFontEffect(Value);
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetAlignment(TAlignment Value) {
  FVectorText->SetAlignment(Value);
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetTextPosition(TTextPosition Value) {
  if (Value == FTextPosition) return;
  FTextPosition = Value;
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetTextPlacement(const TDoubleRect& Value) {
  FTextPlacement = Value;
  FVectorText->ForceMeasure();
  Change(UpdateItemMoreSet(uimTextChanged), this);
}

void TPicTextSoundCompositeSlideShowObject::SetPlacement(const TDoubleRect& P) {
  FVectorText->ForceMeasure();
  TPicSlideShowObject::SetPlacement(P);
}

// The larger of the two ratios to the reference size wins, so a frame twice the reference width at
// the reference height gives 2. The second factor cancels the screen's density: at 192 pixels per
// inch that 2 becomes 2 * 96 / 192 = 1. The casts keep the divisions from being integer ones.
float TPicTextSoundCompositeSlideShowObject::CalcFontScale(int32_t Width, int32_t Height) {
  const double s = std::max(static_cast<double>(Width) / kCaptionReferenceWidth,
                            static_cast<double>(Height) / kCaptionReferenceHeight);
  return static_cast<float>(s * 96.0 / TBaseSimpleTextSlideShowObject::ScreenPixelsPerInch());
}

// P is the picture's rectangle, F the frame, T the result. With a zero Measured it gives the area
// to measure in, otherwise the caption's place. The middle and bottom cases use the frame's width
// and height as right and bottom edges, which presumes a frame starting at 0, 0 like a bitmap's
// BoundsRect. For a frame of 800 x 600 and a text height of 100, the middle caption starts at 250
// and the bottom one at 500.
void TPicTextSoundCompositeSlideShowObject::CalcTextRect(const TRect& P, const TRect& F, TRect& T,
                                                         const TFloatRect& Measured) {
  const bool unmeasured = AllZero(Measured);
  const double h = static_cast<double>(Measured.Bottom) - Measured.Top;
  const int32_t fw = F.Width(), fh = F.Height();
  switch (FTextPosition) {
    case tpTop:
      T = F;
      return;
    case tpMiddle:
      T = unmeasured ? F : TRect{F.Left, RoundToInt32((fh - h) / 2), fw, fh};
      return;
    case tpBottom:
      // Before measuring, the rectangle has no height and lies on the frame's lower edge; the
      // measured height then lifts the top.
      T = unmeasured ? TRect{F.Left, F.Bottom, F.Right, F.Bottom} : TRect{F.Left, RoundToInt32(fh - h), fw, fh};
      return;
    case tpDesigned: {
      TDoubleRect p = FTextPlacement;
      // A placement of all zeros counts as unset and stands for the whole frame.
      if (p == TDoubleRect{}) p = TDoubleRect{0, 0, 1, 1};
      T = RelativeToRect(p, F);
      return;
    }
    case tpBelow:
      if (unmeasured) {
        T = TRect{P.Left, P.Bottom, P.Right, F.Bottom};
        return;
      }
      T = TRect{P.Left, P.Bottom, P.Right, P.Bottom + RoundToInt32(h)};
      // A caption that would pass the frame's lower edge is pushed up over the picture. Picture
      // bottom 560, height 80, frame bottom 600: 560 to 640 becomes 520 to 600. The top must be
      // moved first, because the overshoot is computed from the old bottom.
      if (T.Bottom > F.Bottom) {
        T.Top -= T.Bottom - F.Bottom;
        T.Bottom = F.Bottom;
      }
      return;
  }
  T = F;
}

// Scales the font to the frame, fills in variables, measures the text and stores its extent in
// FTextRect. It has to run again whenever the frame, the picture's rectangle or the text changes.
void TPicTextSoundCompositeSlideShowObject::LayoutCaption(const TRect& P, const TRect& F) {
  TVectorText& vt = *FVectorText;
  vt.SetScale(CalcFontScale(F.Width(), F.Height()));
  // The variables are replaced in a copy, so FText keeps its placeholders and each layout inserts
  // their current values.
  std::string text = FText;
  if (Ref<IVariableList> list = GetVariableList()) {
    TSlideShow* show = FindOwnerSlideShow();
    Ref<IVariableInfo> context = MakeVariableContext({AsIInterface(), show ? show->AsIInterface() : nullptr});
    text = ReplaceVariables(list.get(), FText, context.get(), true);
  }
  vt.SetText(Utf8ToUtf16(text));
  vt.ForceMeasure();
  vt.UnScaledMaxLineWidth = 0;
  TRect t;
  CalcTextRect(P, F, t, TFloatRect{});
  // Without a target bitmap this call serves only to obtain the rectangles of the text, which are
  // merged into one below.
  Owned<TRectList> rects = vt.DrawRect(FloatRect(t), nullptr, true);
  // Cleared first, so that a text yielding no rectangles leaves the "unmeasured" value and not the
  // extent of an earlier text.
  FTextRect = {};
  if (rects && rects->Count() > 0) FTextRect = FloatRect(rects->Merge());
  // The caption is burnt into a software bitmap: its character pictures never go to the card.
  vt.WPool = nullptr;
  // The pool tested here is the object's own, not the caption's, which has just been set to null.
  // The character pictures are left unmade only when the quality is non-realtime and the object
  // has no pool.
  if (SlideShowSettings()->GetQualityMode() != ssqmNonRealtime || WPool) vt.CreateBitmaps();
}

// ---- transition ----

void TPicTextSoundCompositeSlideShowObject::SetTransition(TTransitionPlugin* Value) {
  // Takes ownership of Value, null included. Setting the transition already held must do nothing,
  // since wrapping the same pointer again would give one object two owners.
  if (Value == FTransition.get()) return;
  FTransition = Owned<TTransitionPlugin>(Value);
}

void TPicTextSoundCompositeSlideShowObject::FreeTransition() { FTransition.Free(); }

// ---- sound ----

TSlideShowSound* TPicTextSoundCompositeSlideShowObject::GetSound() {
  // The list exists only between CreateChildren and FreeChildren; outside that span there is no
  // sound to hand out.
  if (!CompositeList) return nullptr;
  for (int32_t i = 0; i < CompositeList->Count(); ++i)
    if (Ref<ISound> s = Query<ISound>(CompositeList->GetSlideShowObject(i)->AsIInterface())) return s->GetSound();
  return nullptr;
}

// Opens a separate sound, independent of the child that plays. The object keeps no reference to
// it, so the caller has to free it; a failed or throwing open frees it here and answers null.
TSlideShowSound* TPicTextSoundCompositeSlideShowObject::GetSoundCopy() {
  Ref<ISoundSystem> system = SharedSoundSystem();
  if (!system || FSoundFilename.empty()) return nullptr;
  auto* sound = New<TSlideShowSound>();
  bool ok = false;
  try {
    ok = sound->InitSound(system.get(), FSoundFilename, true, false, true, false);
  } catch (const std::exception&) {
    LogSwallowedException("TPicTextSoundCompositeSlideShowObject.GetSoundCopy: the sound is not copied");
  }
  if (ok) return sound;
  sound->Free();
  return nullptr;
}

void TPicTextSoundCompositeSlideShowObject::FadeTo(IBaseSlideShowPlayer* Player, uint8_t TargetVolume, int32_t Duration) {
  if (!CompositeList) return;
  for (int32_t i = 0; i < CompositeList->Count(); ++i)
    if (Ref<ISound> s = Query<ISound>(CompositeList->GetSlideShowObject(i)->AsIInterface())) {
      s->FadeTo(Player, TargetVolume, Duration);
      return;
    }
}

std::string TPicTextSoundCompositeSlideShowObject::GetSoundFilename() {
  const std::string resolved = ResolveName(this, FSoundFilename);
  // A file found nowhere still answers its stored name, so callers can show or report it.
  return resolved.empty() ? FSoundFilename : resolved;
}

void TPicTextSoundCompositeSlideShowObject::SetSoundFilename(const std::string& Value) {
  if (Value == FSoundFilename) return;
  FSoundFilename = Value;
  if (Ref<ISoundSystem> system = Value.empty() ? nullptr : SharedSoundSystem()) {
    // A temporary sound only tells the length; a file that cannot be opened keeps the old one.
    auto* sound = New<TSlideShowSound>();
    try {
      // FSoundDuration changes only when the file opens, so an unreadable file or a missing sound
      // system keeps the former length.
      if (sound->InitSound(system.get(), GetSoundFilename(), true, true, false, false))
        FSoundDuration = sound->GetLength();
      sound->FreeSound();
    } catch (const std::exception&) {
      LogSwallowedException("TPicTextSoundCompositeSlideShowObject.SetSoundFilename: the sound's length is not read");
    }
    sound->Free();
  }
  Change(UpdateItemMoreSet(uimContentChanged), this);
}

// ---- file names ----

void TPicTextSoundCompositeSlideShowObject::SetFilename(const std::string& Value) {
  // The first picture given to an empty object brings along a sound of the same name: beach.jpg
  // adopts beach.wav if that file exists. The test must run before the base stores the new name,
  // and a later change of picture leaves the sound alone. The unresolved name is stored, not the
  // path found.
  if (FFilename.empty() && !Value.empty()) {
    const std::string wav = platform::ChangeFileExt(Value, ".wav");
    const std::string found = ResolveName(this, wav);
    if (!found.empty() && FileExistsNotDir(found)) SetSoundFilename(wav);
  }
  TPicSlideShowObject::SetFilename(Value);
}

Ref<IStringList> TPicTextSoundCompositeSlideShowObject::GetAllFilenames() {
  Ref<IStringList> list = TPicSlideShowObject::GetAllFilenames();
  // The sound's entry is added even when it is empty, so it is the last one both here and in
  // GetAllRawFilenames.
  list->Add(FSoundFilename.empty() ? std::string() : GetSoundFilename());
  return list;
}

Ref<IStringList> TPicTextSoundCompositeSlideShowObject::GetAllRawFilenames() {
  Ref<IStringList> list = TPicSlideShowObject::GetAllRawFilenames();
  list->Add(FSoundFilename);
  return list;
}

void TPicTextSoundCompositeSlideShowObject::ChangeFilename(const std::string& OldFilename,
                                                           const std::string& NewFilename) {
  TPicSlideShowObject::ChangeFilename(OldFilename, NewFilename);
  // The old name may be given as stored or as resolved. The field is set directly, so no change is
  // announced and the length is not read again.
  if (!FSoundFilename.empty() && (OldFilename == FSoundFilename || OldFilename == ResolveName(this, FSoundFilename)))
    FSoundFilename = NewFilename;
}

// ---- record ----

bool TPicTextSoundCompositeSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  // After the base's record come three sub-chunks in fixed order: transition, caption, sound.
  // LoadOwnPart reads them field by field in the same order, so a change here needs its
  // counterpart there.
  if (!TPicSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  int32_t open = 0;
  try {
    bool ok = true;
    KVF.BeginSubChunk(0);
    ++open;
    WriteTransitionClass(&KVF, FTransition ? &FTransition->ClassType() : nullptr);
    // The call stands before "&& ok", and a transition that fails to save does not stop the rest:
    // caption and sound are still written and the answer is false at the end.
    if (FTransition) ok = FTransition->SaveToStream(&KVF) && ok;
    // Counted as closed before the closing call; if that call throws, CloseOpen does not close the
    // same sub-chunk a second time.
    --open;
    KVF.EndSubChunk();

    const TVectorText& vt = *FVectorText;
    KVF.BeginSubChunk(0);
    ++open;
    KVF.WriteWidestring(Utf8ToUtf16(FText));
    KVF.WriteFont(vt.Font());
    KVF.WriteCardinal(vt.FontColor);
    KVF.WriteCardinal(vt.BorderColor);
    KVF.WriteByte(vt.FontEffect());
    KVF.WriteByte(vt.Alignment());
    KVF.WriteBool(vt.AntiAliasing);
    KVF.WriteByte(FTextPosition);
    KVF.WriteDoubleRect(FTextPlacement);
    KVF.WriteBool(FShowText);
    --open;
    KVF.EndSubChunk();

    KVF.BeginSubChunk(0);
    ++open;
    KVF.WriteString(FSoundFilename);
    KVF.WriteInteger(FSoundDuration);
    KVF.WriteBool(FUseSoundLength);
    KVF.WriteBool(FFadeOutBackgroundMusic);
    KVF.WriteInteger(FVolume);
    KVF.WriteByte(FSoundEnd);
    KVF.WriteInteger(FSoundFadeOutDuration);
    --open;
    KVF.EndSubChunk();
    return ok;
  } catch (const Exception&) {
    CloseOpen(KVF, open, false);
    return false;
  }
}

bool TPicTextSoundCompositeSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPicSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  return LoadOwnPart(KVF, false);
}

bool TPicTextSoundCompositeSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TPicSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  return LoadOwnPart(KVF, true);
}

// Reads the three sub-chunks for both record forms; V5 selects the older one, whose fields also
// depend on the file version. Out-of-range values make the answer false without stopping the read,
// whereas an exception closes what is open and ends it.
bool TPicTextSoundCompositeSlideShowObject::LoadOwnPart(TKVFStreamWinTypes& KVF, bool V5) {
  const int32_t version = KVF.GetFileFormatVersion();
  int32_t open = 0;
  try {
    bool ok = true;
    // The transition: an unknown class name leaves the object without one.
    KVF.BeginReadSubChunk();
    ++open;
    if (FTransition) FTransition->DeInit();
    FreeTransition();
    // The older form puts an integer before the class name, and 0 means no transition follows. The
    // newer form goes straight to the class name.
    if (!V5 || KVF.ReadInteger() != 0) {
      if (const MetaClass* cls = ReadTransitionClass(&KVF)) {
        SetTransition(CreateTransition(*cls));
        if (FTransition) ok = FTransition->LoadFromStream(&KVF) && ok;
      }
    }
    --open;
    // Leaves the sub-chunk wherever reading stopped, so the data of an unknown transition class
    // does not shift the caption's fields.
    KVF.SkipSubChunk();

    // The caption.
    KVF.BeginReadSubChunk();
    ++open;
    // The caption is read into locals and applied only after its sub-chunk is closed, so a read
    // that breaks off halfway leaves the former caption whole. Older records up to version 777
    // (0x309) hold the text as a plain string, the others as a wide one.
    const std::string text =
        (V5 && version <= 777) ? KVF.ReadString() : Utf16ToUtf8(KVF.ReadWidestring());
    std::optional<TFont> font;
    KVF.ReadFont(font);
    // Declarators are evaluated from left to right, so the font colour is read before the border
    // colour, as they were written; the same holds for effect and alignment below.
    const TColor32 fontColor = KVF.ReadCardinal(), borderColor = KVF.ReadCardinal();
    const uint8_t effect = KVF.ReadByte(), alignment = KVF.ReadByte();
    const bool antiAliasing = KVF.ReadBool();
    const uint8_t position = KVF.ReadByte();
    TDoubleRect placement = KVF.ReadDoubleRect();
    const bool showText = KVF.ReadBool();
    --open;
    KVF.SkipSubChunk();
    // A number beyond the last enumerator is never cast: the current setting stays, the other
    // fields are still applied, and the load answers false.
    if (effect > feShadow || alignment > taCenter || position > tpBelow) ok = false;
    FText = text;
    if (font) FVectorText->SetFont(*font);
    FVectorText->FontColor = fontColor;
    FVectorText->BorderColor = borderColor;
    if (effect <= feShadow) FVectorText->SetFontEffect(static_cast<TFontEffect>(effect));
    if (alignment <= taCenter) FVectorText->SetAlignment(static_cast<TAlignment>(alignment));
    FVectorText->AntiAliasing = antiAliasing;
    FVectorText->ForceMeasure();
    if (position <= tpBelow) FTextPosition = static_cast<TTextPosition>(position);
    if (placement == TDoubleRect{}) placement = TDoubleRect{0, 0, 1, 1};
    FTextPlacement = placement;
    FShowText = showText;

    // The sound.
    KVF.BeginReadSubChunk();
    ++open;
    std::string soundFile = KVF.ReadString();
    const int32_t soundDuration = KVF.ReadInteger();
    const bool useLength = KVF.ReadBool();
    const bool fadeMusic = KVF.ReadBool();
    const int32_t volume = KVF.ReadInteger();
    const uint8_t soundEnd = KVF.ReadByte();
    // Older records before 0x302 lack this field; reading it anyway would consume bytes that are
    // not its own. The current value then stays.
    if (!V5 || version >= 0x302) FSoundFadeOutDuration = KVF.ReadInteger();
    --open;
    KVF.SkipSubChunk();
    FSoundFilename = std::move(soundFile);
    FSoundDuration = soundDuration;
    FUseSoundLength = useLength;
    FFadeOutBackgroundMusic = fadeMusic;
    // A volume outside the range is pulled in without failing the load: 300 becomes 255, -5
    // becomes 0.
    FVolume = std::clamp(volume, 0, 255);
    if (soundEnd <= seContinuePlaying)
      FSoundEnd = static_cast<TSoundEnd>(soundEnd);
    else
      ok = false;
    return ok;
  } catch (const Exception&) {
    CloseOpen(KVF, open, true);
    return false;
  }
}

// ---- preparation ----

void TPicTextSoundCompositeSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPicSlideShowObject::AddInitializationStages(Player, Level);
  TSlideShowObjectInitializationList* list = InitializationList();
  if (!list) return;
  // A stage is wanted when asked for by number, or at level -3 when the list has not reached it
  // yet. With the list at level 10 both 20 and 21 qualify, at level 20 only 21.
  const auto wanted = [&](int32_t N) { return Level == N || (Level == -3 && list->Level() < N); };
  if (wanted(20)) {
    // Freed and not merely skipped, so that the tests below, InitTransition and Play all find no
    // transition.
    if (SlideShowSettings()->GetDeactivateTransitions()) FreeTransition();
    // Stage 20 prepares the transition and, whatever the transition setting, the sound child.
    if (FTransition || HasSound())
      list->Add(New<TSlideShowObjectInitialization>(
          20, ExpectedDuration(Player, "iTransition", NewOwned<TIntegerBenchmarkValue>(0), 20), 20));
  }
  // A GPU player's transition makes its textures in the idle phase, on the device's thread.
  if (wanted(21) && FTransition && Player && Query<IDXSlideShowPlayer>(Player))
    list->Add(New<TSlideShowObjectInitialization>(21, 20, 21));
}

bool TPicTextSoundCompositeSlideShowObject::GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) {
  const bool inherited = TPicSlideShowObject::GetInitStageInfo(StageID, Info);
  // Stage 21 belongs to this class and is marked for the idle phase whatever the base answered;
  // for other stages the base's answer stands.
  if (StageID != 21) return inherited;
  Info.ID = StageID;
  Info.Flags = InitStageFlagSet(isfIdleInit);
  return true;
}

// The base sees every stage first. Stage 20 then prepares transition and sound, and stage 21
// finishes the transition in idle time; both need the bitmap the earlier stages made.
bool TPicTextSoundCompositeSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool inherited = TPicSlideShowObject::Initialize(Dst, Player, ID);
  if (ID == 21) return !FTransition || FTransition->InitInIdle();
  if (ID != 20) return inherited;
  Owned<TStopWatch> watch = NewOwned<TStopWatch>();
  const bool ok = InitTransition(Player);
  // Only successful runs are recorded, under the same key that AddInitializationStages uses for
  // its estimate, so a failure that ends early does not shorten it.
  if (ok)
    RecordDuration(Player, "iTransition", NewOwned<TIntegerBenchmarkValue>(0), watch->Time());
  else
    InitError = 1;
  // A sound that cannot be opened leaves the picture playing.
  PrepareChildren(Dst, Player);
  return ok;
}

bool TPicTextSoundCompositeSlideShowObject::InitTransition(IBaseSlideShowPlayer* Player) {
  // Nothing to prepare counts as success, so an object without a transition does not get InitError
  // set.
  if (!FTransition || !Bitmap) return true;
  TSlideShowProperties* settings = SlideShowSettings();
  FTransition->WPool = WPool;
  // The random transition receives a pointer into the settings, not a copy, and needs it before
  // Init below.
  if (auto* random = dynamic_cast<TRandomTransitionPlugin*>(FTransition.get()))
    random->ExcludeTransitions = &settings->ExcludeTransitions();
  TBitmap32* paint = Player ? Player->GetPaintBuffer() : nullptr;
  // Without a paint buffer the bitmap's own bounds serve as the frame. The rectangle is computed
  // from the play placement just as Play does, so the transition is prepared for the place it is
  // drawn at.
  const TRect frame = paint ? paint->BoundsRect() : Bitmap->BoundsRect();
  const TRect rect = CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlayPlacement(), FKeepProportions,
                                       FStretch, FPlacementMode, frame);
  const TTransitionQuality quality = settings->GetQualityMode() == ssqmNonRealtime ? tqNonRealtime : tqRealtime;
  try {
    return FTransition->Init(rect, Bitmap.get(), quality);
  } catch (const std::exception&) {
    return false;
  }
}

// Replaces B by a bitmap ready to play, in one of three shapes: the whole frame with filled
// borders, the union of picture and caption, or the scaled picture alone. The first two also set
// PlayHelper's placement, because the bitmap then covers more than the picture.
bool TPicTextSoundCompositeSlideShowObject::ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill,
                                                        bool Skip, Owned<TBitmap32>& B) {
  if (!B || Skip) return true;
  // Every scaling starts from the stored placement: a former run may have widened it.
  if (PlayHelper) PlayHelper->PlayPlacement = GetPlacement();
  SetStretchFilter(B.get(), Filter);
  B->SetDrawMode(dmOpaque);
  const TRect F = Frame;
  TRect D = CalcPlacementRect(B->GetWidth(), B->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                              FPlacementMode, F);
  const bool caption = ShowsCaption();
  // Must precede CalcTextRect below, which needs the extent measured here, and needs D because a
  // caption may hang below the picture.
  if (caption) LayoutCaption(D, F);
  const bool fill = GetFillBorder();
  if (D.Width() != B->GetWidth() || D.Height() != B->GetHeight() || fill || caption) {
    TRect S = B->BoundsRect();
    // When cropping, only the part of the source with the proportions of D is used, aligned by the
    // placement mode, so the picture is cut and not distorted.
    if (FKeepProportions == smCrop)
      S = AlignPlacedRect(FitRectProportional(D, B->BoundsRect(), false), B->BoundsRect(), FPlacementMode);
    Owned<TBitmap32> N = NewOwned<TBitmap32Imp>();
    try {
      SetStretchFilter(N.get(), Filter);
      TRect T;
      if (caption) {
        CalcTextRect(D, F, T, FTextRect);
      }
      TRect U;
      if (AllowFill && fill) {
        const int32_t w = F.Width(), h = F.Height();
        N->SetSize(w, h);
        // A picture that is not opaque needs the fill colour behind it too, so the whole frame is
        // cleared and the picture merged over it. An opaque one covers D itself, and only the four
        // strips around it are filled: with D at 100, 0, 700, 600 in a frame of 800 x 600, the
        // columns 0 to 100 and 700 to 800.
        if (GetBlendMode() != bmOpaque) {
          N->Clear(FFillColor);
          B->SetDrawMode(dmBlend);
          B->SetCombineMode(cmMerge);
        } else {
          N->FillRectS(0, 0, w, D.Top, FFillColor);
          N->FillRectS(0, D.Bottom, w, h, FFillColor);
          N->FillRectS(0, D.Top, D.Left, D.Bottom, FFillColor);
          N->FillRectS(D.Right, D.Top, w, D.Bottom, FFillColor);
        }
        B->DrawTo(N.get(), D, S);
        B->SetCombineMode(cmBlend);
        if (caption) FVectorText->DrawRect(FloatRect(T), N.get(), false);
        if (!PlayHelper) CreatePlayHelper();
        // The bitmap now spans the frame; with the stored placement it would be squeezed into the
        // picture's rectangle.
        PlayHelper->PlayPlacement = TDoubleRect{0, 0, 1, 1};
      } else if (caption && AllowFill && UnionRect(U, T, D) && !IsRectEmpty(U)) {
        // The bitmap covers picture and caption together. D = 100, 100, 500, 400 and T = 100, 400,
        // 500, 460 give U = 100, 100, 500, 460, a bitmap of 400 x 360 in which D moves to 0, 0,
        // 400, 300 and T to 0, 300, 400, 360.
        N->SetSize(U.Width(), U.Height());
        N->Clear(0);
        TRect inside;
        // A caption reaching beyond the picture leaves cleared pixels around it, which would show
        // as a block unless the object is blended transparently.
        if (!IntersectRect(inside, T, D) || inside != T) FBlendMode = bmTransparent;
        OffsetRect(D, -U.Left, -U.Top);
        OffsetRect(T, -U.Left, -U.Top);
        B->SetDrawMode(dmBlend);
        B->SetCombineMode(cmMerge);
        B->DrawTo(N.get(), D, S);
        B->SetCombineMode(cmBlend);
        FVectorText->DrawRect(FloatRect(T), N.get(), false);
        if (!PlayHelper) CreatePlayHelper();
        PlayHelper->PlayPlacement = RectToRelative(U, F);
      } else {
        // Also taken for a caption when AllowFill is off; the picture is then scaled without it.
        // At least one pixel is kept for a placement of no width or height.
        N->SetSize(std::max(1, D.Width()), std::max(1, D.Height()));
        B->DrawTo(N.get(), N->BoundsRect(), S);
      }
    } catch (const Exception&) {
      return false;
    }
    // The new bitmap replaces B only once it is completely drawn, so a failure above leaves the
    // caller its unscaled one.
    B = std::move(N);
  }
  // Comes last because the caption branch may have changed FBlendMode.
  SetBitmapBlendMode(B.get(), FBlendMode);
  return true;
}

bool TPicTextSoundCompositeSlideShowObject::PrepareChildren(TBitmap32* Dst, IBaseSlideShowPlayer* Player) {
  if (!HasSound()) return true;
  TSlideShowObjectList* list = CreateChildren();
  bool ok = true;
  for (int32_t i = 0; i < list->Count(); ++i)
    if (Ref<IPlayable> p = Query<IPlayable>(list->GetSlideShowObject(i)->AsIInterface())) {
      try {
        // The call stands before "&& ok", so the remaining children are initialized even after one
        // has failed.
        ok = p->InitializeAll(Dst, Player) && ok;
      } catch (const std::exception&) {
        ok = false;
      }
    }
  return ok;
}

void TPicTextSoundCompositeSlideShowObject::DeInit() {
  TPicSlideShowObject::DeInit();
  // Only the prepared data goes; the transition object stays, so that stage 20 can initialize it
  // again.
  if (FTransition) FTransition->DeInit();
  FVectorText->FreeData();
  FVectorText->ForceMeasure();
  FreePlayHelper();
  // The sound stops with the object.
  FreeChildren();
}

void TPicTextSoundCompositeSlideShowObject::DeInitPlayer() {
  TPicSlideShowObject::DeInitPlayer();
  FreeChildren();
}

// ---- play ----

int32_t TPicTextSoundCompositeSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  // -2 stands for "no answer" and never wins; among the others the smallest counts. Children
  // answering -2 and 500 give 500; with an own answer of 200 the result is 200, with -2 it is 500,
  // with -1 it is -1.
  int32_t childAnswer = -2;
  if (CompositeList && Player)
    for (int32_t i = 0; i < CompositeList->Count(); ++i)
      if (Ref<IPlayable> p = Query<IPlayable>(CompositeList->GetSlideShowObject(i)->AsIInterface())) {
        const int32_t c = p->Play(Player, Last);
        if (c != -2 && (childAnswer == -2 || c < childAnswer)) childAnswer = c;
      }
  const auto combine = [childAnswer](int32_t Own) {
    if (childAnswer == -2) return Own;
    if (Own == -2) return childAnswer;
    return std::min(Own, childAnswer);
  };
  TBitmap32* paint = Player ? Player->GetPaintBuffer() : nullptr;
  TBitmap32* B = Bitmap.get();
  // The last call, a failed preparation or a missing bitmap skips the transition and goes to the
  // base's Play at the end.
  if (paint && B && InitError == 0 && FTransition && !Last) {
    const int32_t t = Player->GetSlideShowTime() - GetStartTime();
    if (!FTransition->Ready(t)) {
      // Goes past TPicSlideShowObject::Play, since during the transition the picture is put on the
      // paint buffer by FTransition. The affected area is then cleared and set to the transition's
      // rectangle only if something was drawn; otherwise control falls through to the base's Play.
      TPreviewEditorSlideShowObject::Play(Player, Last);
      ClearRectAffected();
      FTransition->UpdateBitmap(B);
      SetStretchFilter(B, SlideShowSettings()->GetTransitionStretchFilter());
      FTransition->SetSourceRect(B->BoundsRect());
      FTransition->SetMasterAlpha(255);
      TRect r = CalcPlacementRect(B->GetWidth(), B->GetHeight(), GetPlayPlacement(), FKeepProportions, FStretch,
                                  FPlacementMode, paint->BoundsRect());
      FTransition->InitDrawTransition(t, paint, r);
      if (FTransition->DrawTransition(t, paint)) {
        AddRectAffected(r);
        return -1;
      }
    }
  }
  return combine(TPicSlideShowObject::Play(Player, Last));
}

void TPicTextSoundCompositeSlideShowObject::SlideShowTimeChanged(int32_t Time) {
  TPicSlideShowObject::SlideShowTimeChanged(Time);
  if (!CompositeList) return;
  for (int32_t i = 0; i < CompositeList->Count(); ++i)
    if (Ref<IPlayable> p = Query<IPlayable>(CompositeList->GetSlideShowObject(i)->AsIInterface()))
      p->SlideShowTimeChanged(Time);
}

bool TPicTextSoundCompositeSlideShowObject::Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) {
  if (!Dst) return false;
  if (!Preview) {
    const TDoubleRect stored = GetPlacement();
    const TDoubleRect play = GetPlayPlacement();
    if (play == stored) return TPicSlideShowObject::Draw(Dst, false, ExactAlpha);
    // The play placement is set only for this one drawing. The base's setter is called by name to
    // avoid the override, which would force a new measurement of the caption, and the guard
    // restores the stored value even if drawing throws.
    TPicSlideShowObject::SetPlacement(play);
    auto restorePlacement = Finally([&] { TPicSlideShowObject::SetPlacement(stored); });
    return TPicSlideShowObject::Draw(Dst, false, ExactAlpha);
  }
  const bool result = TPicSlideShowObject::Draw(Dst, true, ExactAlpha);
  // In the preview the caption is drawn over the picture each time, placed by the stored placement
  // and the extent that InitializePreview or TextChanged measured.
  if (ShowsCaption()) {
    const TRect bounds = Dst->BoundsRect();
    const TRect P = Bitmap ? CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlacement(),
                                               FKeepProportions, FStretch, FPlacementMode, bounds)
                           : RelativeToRect(GetPlacement(), bounds);
    TRect T;
    CalcTextRect(P, bounds, T, FTextRect);
    FVectorText->DrawRect(FloatRect(T), Dst, false);
  }
  return result;
}

bool TPicTextSoundCompositeSlideShowObject::InitializePreview(TBitmap32* PreviewBitmap) {
  const bool base = TPicSlideShowObject::InitializePreview(PreviewBitmap);
  // Without a caption to show there is nothing that could fail, so the flag starts as true and
  // only a layout that throws clears it.
  FPreviewCaptionReady = true;
  if (PreviewBitmap && ShowsCaption()) {
    const TRect bounds = PreviewBitmap->BoundsRect();
    const TRect P = Bitmap ? CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlacement(),
                                               FKeepProportions, FStretch, FPlacementMode, bounds)
                           : RelativeToRect(GetPlacement(), bounds);
    try {
      LayoutCaption(P, bounds);
    } catch (const std::exception&) {
      FPreviewCaptionReady = false;
    }
  }
  const bool ok = base && FPreviewCaptionReady;
  if (PreviewEditor) PreviewEditor->SetInitialized(ok);
  return ok;
}

bool TPicTextSoundCompositeSlideShowObject::PreviewInitialized() {
  return TPicSlideShowObject::PreviewInitialized() && FPreviewCaptionReady;
}

void TPicTextSoundCompositeSlideShowObject::DeInitPreview() {
  TPicSlideShowObject::DeInitPreview();
  FVectorText->FreeData();
  FVectorText->ForceMeasure();
  // PreviewInitialized now answers false until InitializePreview has laid the caption out again.
  FPreviewCaptionReady = false;
}

void TPicTextSoundCompositeSlideShowObject::PreviewZoomChanged(TBitmap32* PreviewBitmap) {
  TPicSlideShowObject::PreviewZoomChanged(PreviewBitmap);
  // The caption was scaled for the old preview size, so the preparation is dropped and has to be
  // made anew for the new one.
  DeInitPreview();
}

void TPicTextSoundCompositeSlideShowObject::TextChanged(TBitmap32* PreviewBitmap) {
  TPicSlideShowObject::TextChanged(PreviewBitmap);
  if (!PreviewBitmap || !ShowsCaption()) return;
  const TRect bounds = PreviewBitmap->BoundsRect();
  const TRect P = Bitmap ? CalcPlacementRect(Bitmap->GetWidth(), Bitmap->GetHeight(), GetPlacement(), FKeepProportions,
                                             FStretch, FPlacementMode, bounds)
                         : RelativeToRect(GetPlacement(), bounds);
  // Only the caption is laid out again and the picture is kept. An exception passes to the caller
  // here, unlike in InitializePreview.
  LayoutCaption(P, bounds);
}

// ---- children ----

TSlideShowObjectList* TPicTextSoundCompositeSlideShowObject::CreateChildren() {
  FreeChildren();
  CompositeList = New<TSlideShowObjectList>(this, true);
  if (!HasSound()) return CompositeList;
  auto* sound = New<TSoundSlideShowObject>();
  // In the list first, so that the sound finds this object's document and music settings.
  CompositeList->Add(sound);
  sound->SetSoundFilename(FSoundFilename);
  // The length stored with the document steps in when the child could not find out its own.
  if (sound->SoundDuration() == -1) sound->SetSoundDuration(FSoundDuration);
  sound->SetFadeOutBackgroundMusic(FFadeOutBackgroundMusic);
  // A sound shorter than the object keeps its own length even when the setting is off: 3000 in an
  // object of 5000 gives true, 8000 gives the setting's value.
  sound->SetUseSoundLength(FUseSoundLength || (FSoundDuration != -1 && FSoundDuration < GetDuration()));
  sound->SetDuration(GetDuration());
  sound->SetStartTime(GetStartTime());
  sound->SetVolume(FVolume);
  sound->SetSoundEnd(FSoundEnd);
  sound->SetSoundFadeoutDuration(FSoundFadeOutDuration);
  return CompositeList;
}

void TPicTextSoundCompositeSlideShowObject::FreeChildren() {
  // The member is null before the list is freed, so whatever runs during the release finds no
  // children and not a half-destroyed list.
  if (TSlideShowObjectList* list = std::exchange(CompositeList, nullptr)) list->Free();
}

// ---- registration ----

namespace {

void InitPicTextSoundComposite() { ClassRegistry::RegisterClass(TPicTextSoundCompositeSlideShowObject::StaticClass()); }

void FinalPicTextSoundComposite() {
  ClassRegistry::UnRegisterClass(TPicTextSoundCompositeSlideShowObject::StaticClass());
}

}  // namespace

// Ties registration and its removal together, so the class is known by name only while the unit is
// initialized.
Unit PicTextSoundCompositeSlideShowObjectUnit{"PicTextSoundCompositeSlideShowObject", &InitPicTextSoundComposite,
                                              &FinalPicTextSoundComposite};

}  // namespace qb
