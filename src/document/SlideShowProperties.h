#pragma once
// The three settings sheets every document owns: the show-wide playback settings
// (TSlideShowProperties), the logo shown before a show (TSlideShowLogoProperties) and the overlay
// pictures laid over a show (TWatermarkProperties with TWatermark entries). Also the test with
// which the player finds out whether an object needs the GPU player.
#include <cstdint>
#include <functional>
#include <string>

#include "core/InterfaceLists.h"
#include "core/Units.h"
#include "document/SlideShowObjectEvents.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/settings/Properties.h"

namespace qb {

enum TSlideShowQualityMode : uint8_t { ssqmNonRealtime, ssqmBest, ssqmBetter, ssqmGood, ssqmExcellent };
enum TSlideShowEnd : uint8_t { sseRepeat, sseQuit, sseAskRepeat, sseAskRepeatOrNew, sseContinue };
enum TLimitImageSizeMode : uint8_t { lismAutomatic, lismManual };
enum TLogoKind : uint8_t { lkNone, lkDefault, lkUser };
enum TWaterMarkTimeOffset : uint8_t { woBegin, woEnd, woAbsolute };
enum TWaterMarkPosition : uint8_t { wpTopLeft, wpTopRight, wpBottomLeft, wpBottomRight };

// A class reference to a player class (a descendant of the player library's base player).
using TSlideShowPlayerClass = const MetaClass*;

// Class names by which the settings recognise the player and transition classes of the player
// library (registered as plug-ins there).
inline constexpr const char* BaseSlideShowPlayerClassName = "TBaseSlideShowPlayer";
inline constexpr const char* TransitionPluginClassName = "TTransitionPlugin";

// The transition library answers whether a transition class takes part in the random choice by
// default; without it every transition class does.
using TDefaultRandomTransitionHook = std::function<bool(const MetaClass& TransitionClass)>;
void SetDefaultRandomTransitionHook(TDefaultRandomTransitionHook Hook);

// Answered by the language service when it knows its locale: the locale value of LCType (a
// Windows locale constant), Default when it has none.
struct ILanguageLocale : IInterface {
  QB_INTERFACE(ILanguageLocale, IInterface, "{4B0E2C51-93D8-4F6A-8E27-C1A5D0B3F964}")
  virtual std::string GetLocaleInfo(int32_t LCType, const std::string& Default) = 0;
};
inline constexpr int32_t LOCALE_SISO3166CTRYNAME = 89;

struct ISlideShowQualitySettings : IInterface {
  QB_INTERFACE(ISlideShowQualitySettings, IInterface, "{201AD2CC-2EB3-4BC4-8BA4-6BEC9DC5E3E3}")
  virtual TStretchFilter GetStretchFilter() = 0;
  virtual void SetStretchFilter(TStretchFilter Value) = 0;
  virtual TStretchFilter GetPreviewStretchFilter() = 0;
  virtual void SetPreviewStretchFilter(TStretchFilter Value) = 0;
  virtual TStretchFilter GetTransitionStretchFilter() = 0;
  virtual void SetTransitionStretchFilter(TStretchFilter Value) = 0;
  virtual TStretchFilter GetZoomStretchFilter() = 0;
  virtual int32_t GetStandardDuration() = 0;
  virtual void SetStandardDuration(int32_t Value) = 0;
  virtual std::string GetSlideShowPlayerClassName() = 0;
  virtual TSlideShowQualityMode GetQualityMode() = 0;
  virtual void SetQualityMode(TSlideShowQualityMode Value) = 0;
  virtual TSlideShowEnd GetSlideShowEnd() = 0;
  virtual void SetSlideShowEnd(TSlideShowEnd Value) = 0;
  virtual bool GetSlideShowEndOnManualExit() = 0;
  virtual void SetSlideShowEndOnManualExit(bool Value) = 0;
  virtual bool GetDeactivateTransitions() = 0;
  virtual void SetDeactivateTransitions(bool Value) = 0;
  virtual int32_t GetRatioX() = 0;
  virtual void SetRatioX(int32_t Value) = 0;
  virtual int32_t GetRatioY() = 0;
  virtual void SetRatioY(int32_t Value) = 0;
  virtual bool GetPlayRandomOrder() = 0;
  virtual void SetPlayRandomOrder(bool Value) = 0;
  virtual float GetMaxZoom() = 0;
  virtual void SetMaxZoom(float Value) = 0;
  virtual bool GetUseMipMapping() = 0;
  virtual std::string GetMipMapResamplerClassName() = 0;
  virtual std::string GetMipMapKernelClassName() = 0;
};

class TSlideShowProperties : public Implements<TProperties, ISlideShowQualitySettings> {
  QB_CLASS(TSlideShowProperties, TProperties)
 public:
  TSlideShowProperties();

  // ---- derived filters (the quality mode fixes them; a stored mode above 4 uses the fields)
  TStretchFilter GetStretchFilter() override;
  void SetStretchFilter(TStretchFilter Value) override { FStretchFilter = Value; }
  TStretchFilter GetPreviewStretchFilter() override { return FPreviewStretchFilter; }
  void SetPreviewStretchFilter(TStretchFilter Value) override { FPreviewStretchFilter = Value; }
  TStretchFilter GetTransitionStretchFilter() override;
  void SetTransitionStretchFilter(TStretchFilter Value) override { FTransitionStretchFilter = Value; }
  TStretchFilter GetZoomStretchFilter() override;
  bool GetUseMipMapping() override { return FQualityMode <= ssqmExcellent; }
  std::string GetMipMapResamplerClassName() override;
  std::string GetMipMapKernelClassName() override;

  // ---- plain values
  int32_t GetStandardDuration() override { return FStandardDuration; }
  void SetStandardDuration(int32_t Value) override { FStandardDuration = Value; }
  TSlideShowPlayerClass GetSlideShowPlayerClass() const noexcept { return FSlideShowPlayerClass; }
  void SetSlideShowPlayerClass(TSlideShowPlayerClass Value) noexcept { FSlideShowPlayerClass = Value; }
  std::string GetSlideShowPlayerClassName() override {
    return FSlideShowPlayerClass ? FSlideShowPlayerClass->ClassName() : std::string();
  }
  TSlideShowQualityMode GetQualityMode() override { return FQualityMode; }
  void SetQualityMode(TSlideShowQualityMode Value) override { FQualityMode = Value; }
  TSlideShowEnd GetSlideShowEnd() override { return FSlideShowEnd; }
  void SetSlideShowEnd(TSlideShowEnd Value) override { FSlideShowEnd = Value; }
  bool GetSlideShowEndOnManualExit() override { return FSlideShowEndOnManualExit; }
  void SetSlideShowEndOnManualExit(bool Value) override { FSlideShowEndOnManualExit = Value; }
  bool GetDeactivateTransitions() override { return FDeactivateTransitions; }
  void SetDeactivateTransitions(bool Value) override { FDeactivateTransitions = Value; }
  int32_t GetRatioX() override { return FRatioX; }
  void SetRatioX(int32_t Value) override { FRatioX = Value; }
  int32_t GetRatioY() override { return FRatioY; }
  void SetRatioY(int32_t Value) override { FRatioY = Value; }
  bool GetPlayRandomOrder() override { return FPlayRandomOrder; }
  void SetPlayRandomOrder(bool Value) override { FPlayRandomOrder = Value; }
  float GetMaxZoom() override { return FMaxZoom; }
  void SetMaxZoom(float Value) override { FMaxZoom = Value; }
  TClassList& ExcludeTransitions() noexcept { return FExcludeTransitions; }
  // The resampler of the character pictures of vector texts, and whether texts draw their
  // characters from pictures made once while preparing instead of filling each outline per frame
  // (texts on the GPU always do). Not part of the stored settings.
  TStretchFilter GetTextCharResampler() const noexcept { return FTextCharResampler; }
  void SetTextCharResampler(TStretchFilter Value) noexcept { FTextCharResampler = Value; }
  bool GetPrerenderTextCharacters() const noexcept { return FPrerenderTextCharacters; }
  void SetPrerenderTextCharacters(bool Value) noexcept { FPrerenderTextCharacters = Value; }

  // The first registered player class that declares the GPU player marker, else the first
  // registered player class; nil without any.
  virtual TSlideShowPlayerClass DefaultSlideShowPlayerClass();
  // Bounds the size at which a SourceWidth x SourceHeight picture is prepared for display at
  // Width x Height (products in 64 bits; zero sizes change nothing).
  void LimitImageSize(int32_t SourceWidth, int32_t SourceHeight, int32_t& Width, int32_t& Height);

  std::string PropertyEditorClassName() override;
  // Four sub-chunks: the main values, random order, excluded transitions, the player class.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  TLimitImageSizeMode LimitImageSizeMode = lismAutomatic;

 private:
  TSlideShowPlayerClass FSlideShowPlayerClass = nullptr;
  int32_t FStandardDuration = 5000;
  TSlideShowQualityMode FQualityMode = ssqmBest;
  TStretchFilter FStretchFilter = sfDraft;
  TSlideShowEnd FSlideShowEnd = sseRepeat;
  bool FSlideShowEndOnManualExit = true;
  TClassList FExcludeTransitions;
  bool FDeactivateTransitions = false;
  TStretchFilter FPreviewStretchFilter = sfLinear;
  TStretchFilter FTransitionStretchFilter = sfNearest;
  int32_t FRatioY = 3;
  int32_t FRatioX = 4;
  float FMaxZoom = 4.0f;
  bool FPlayRandomOrder = false;
  TStretchFilter FTextCharResampler = sfLinear;
  bool FPrerenderTextCharacters = false;
};

// ---- logo ----

struct ISlideShowLogoProperties : IInterface {
  QB_INTERFACE(ISlideShowLogoProperties, IInterface, "{3E1D32BA-644F-4019-8039-370DC6305CC0}")
  virtual TLogoKind GetLogoKind() = 0;
  virtual void SetLogoKind(TLogoKind Value, IInterface* Sender) = 0;
  virtual std::string GetLogoFileName() = 0;
  virtual void SetLogoFileName(const std::string& Value, IInterface* Sender) = 0;
  virtual int32_t GetLogoDuration() = 0;
  virtual void SetLogoDuration(int32_t Value, IInterface* Sender) = 0;
  virtual bool GetMainStartShowLogo() = 0;
  virtual void SetMainStartShowLogo(bool Value, IInterface* Sender) = 0;
  virtual bool GetMainStartShowLogoShort() = 0;
  virtual void SetMainStartShowLogoShort(bool Value, IInterface* Sender) = 0;
};

// The owner document's resolution of a stored file name (its RelFilename: empty when no such
// file exists); without a document owner the name unchanged.
std::string ResolveByOwner(TObject* Owner, const std::string& Filename);

class TSlideShowLogoProperties : public Implements<TProperties, ISlideShowLogoProperties, IFilename> {
  QB_CLASS(TSlideShowLogoProperties, TProperties)
 public:
  TSlideShowLogoProperties() = default;

  TLogoKind GetLogoKind() override { return FLogoKind; }
  void SetLogoKind(TLogoKind Value, IInterface* = nullptr) override { FLogoKind = Value; }
  std::string GetLogoFileName() override { return FLogoFilename; }
  // Compared exactly: on a case-sensitive file system another letter case names another file.
  void SetLogoFileName(const std::string& Value, IInterface* = nullptr) override;
  int32_t GetLogoDuration() override { return FLogoDuration; }
  void SetLogoDuration(int32_t Value, IInterface* = nullptr) override { FLogoDuration = Value; }
  bool GetMainStartShowLogo() override { return FMainStartShowLogo; }
  void SetMainStartShowLogo(bool Value, IInterface* = nullptr) override { FMainStartShowLogo = Value; }
  bool GetMainStartShowLogoShort() override { return FMainStartShowLogoShort; }
  void SetMainStartShowLogoShort(bool Value, IInterface* = nullptr) override { FMainStartShowLogoShort = Value; }

  // ---- IFilename
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override { ChangeFilename(FLogoFilename, Value); }
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return {}; }
  void AddFilename(const std::string& Filename) override { ChangeFilename(FLogoFilename, Filename); }
  int32_t AcceptedFileCount() override { return 1; }

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  TObject* FOwner = nullptr;  // the document, not owned

 private:
  TLogoKind FLogoKind = lkDefault;
  std::string FLogoFilename;
  int32_t FLogoDuration = 5000;
  bool FMainStartShowLogo = true;
  bool FMainStartShowLogoShort = true;
};

// ---- watermarks ----

struct IWatermark : IInterface {
  QB_INTERFACE(IWatermark, IInterface, "{58399A29-0B81-45CD-B677-2CC06A322C74}")
  virtual std::u16string GetFileName() = 0;
  virtual void SetFileName(const std::u16string& Value) = 0;
  virtual int32_t GetDuration() = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual int32_t GetTime() = 0;
  virtual void SetTime(int32_t Value) = 0;
  virtual bool GetShowPermanently() = 0;
  virtual void SetShowPermanently(bool Value) = 0;
  virtual TWaterMarkPosition GetPosition() = 0;
  virtual void SetPosition(TWaterMarkPosition Value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual float GetVerticalOffset() = 0;
  virtual void SetVerticalOffset(float Value) = 0;
  virtual float GetHorizontalOffset() = 0;
  virtual void SetHorizontalOffset(float Value) = 0;
  virtual float GetTransparency() = 0;
  virtual void SetTransparency(float Value) = 0;
  virtual int32_t GetFadeInDuration() = 0;
  virtual void SetFadeInDuration(int32_t Value) = 0;
  virtual int32_t GetFadeOutDuration() = 0;
  virtual void SetFadeOutDuration(int32_t Value) = 0;
  virtual float GetWidth() = 0;
  virtual void SetWidth(float Value) = 0;
  virtual float GetHeight() = 0;
  virtual void SetHeight(float Value) = 0;
  virtual TWaterMarkTimeOffset GetTimeOffset() = 0;
  virtual void SetTimeOffset(TWaterMarkTimeOffset Value) = 0;
  virtual int32_t GetDurationOffset() = 0;
  virtual void SetDurationOffset(int32_t Value) = 0;
  virtual bool GetFadeIn() = 0;
  virtual void SetFadeIn(bool Value) = 0;
  virtual bool GetFadeOut() = 0;
  virtual void SetFadeOut(bool Value) = 0;
  virtual int32_t GetMinWidth() = 0;
  virtual int32_t GetMinHeight() = 0;
  virtual int32_t GetMaxWidth() = 0;
  virtual int32_t GetMaxHeight() = 0;
  virtual void SetMinHeight(int32_t Value) = 0;
  virtual void SetMinWidth(int32_t Value) = 0;
  virtual void SetMaxHeight(int32_t Value) = 0;
  virtual void SetMaxWidth(int32_t Value) = 0;
};

class TWatermark : public Implements<TInterfacedObject, IWatermark, IKVFStreamable> {
  QB_CLASS(TWatermark, TInterfacedObject)
 public:
  TWatermark() = default;

  std::u16string GetFileName() override { return FFileName; }
  void SetFileName(const std::u16string& Value) override { FFileName = Value; }
  int32_t GetDuration() override { return FDuration; }
  void SetDuration(int32_t Value) override { FDuration = Value; }
  int32_t GetTime() override { return FTime; }
  void SetTime(int32_t Value) override { FTime = Value; }
  bool GetShowPermanently() override { return FShowPermanent; }
  void SetShowPermanently(bool Value) override { FShowPermanent = Value; }
  TWaterMarkPosition GetPosition() override { return FPosition; }
  void SetPosition(TWaterMarkPosition Value) override { FPosition = Value; }
  bool GetEnabled() override { return FENabled; }
  void SetEnabled(bool Value) override { FENabled = Value; }
  float GetVerticalOffset() override { return FVOffset; }
  void SetVerticalOffset(float Value) override { FVOffset = Value; }
  float GetHorizontalOffset() override { return FHOffset; }
  void SetHorizontalOffset(float Value) override { FHOffset = Value; }
  float GetTransparency() override { return FTransparency; }
  void SetTransparency(float Value) override { FTransparency = Value; }
  int32_t GetFadeInDuration() override { return FFadeInDuration; }
  void SetFadeInDuration(int32_t Value) override { FFadeInDuration = Value; }
  int32_t GetFadeOutDuration() override { return FFadeOutDuration; }
  void SetFadeOutDuration(int32_t Value) override { FFadeOutDuration = Value; }
  float GetWidth() override { return FWidth; }
  void SetWidth(float Value) override { FWidth = Value; }
  float GetHeight() override { return FHeight; }
  void SetHeight(float Value) override { FHeight = Value; }
  TWaterMarkTimeOffset GetTimeOffset() override { return FTimeOffset; }
  void SetTimeOffset(TWaterMarkTimeOffset Value) override { FTimeOffset = Value; }
  int32_t GetDurationOffset() override { return FDurationOffset; }
  void SetDurationOffset(int32_t Value) override { FDurationOffset = Value; }
  bool GetFadeIn() override { return FFadeIn; }
  void SetFadeIn(bool Value) override { FFadeIn = Value; }
  bool GetFadeOut() override { return FFadeOut; }
  void SetFadeOut(bool Value) override { FFadeOut = Value; }
  int32_t GetMinWidth() override { return FMinWidth; }
  int32_t GetMinHeight() override { return FMinHeight; }
  int32_t GetMaxWidth() override { return FMaxWidth; }
  int32_t GetMaxHeight() override { return FMaxHeight; }
  void SetMinHeight(int32_t Value) override { FMinHeight = Value; }
  void SetMinWidth(int32_t Value) override { FMinWidth = Value; }
  void SetMaxHeight(int32_t Value) override { FMaxHeight = Value; }
  void SetMaxWidth(int32_t Value) override { FMaxWidth = Value; }

  // A sub-chunk of version 1 with the fields; reading takes what the record holds.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

 private:
  int32_t FTime = 0;
  int32_t FDuration = 10000;
  TWaterMarkTimeOffset FTimeOffset = woBegin;
  int32_t FDurationOffset = 0;
  std::u16string FFileName;
  bool FShowPermanent = false;
  TWaterMarkPosition FPosition = wpTopRight;
  bool FENabled = true;
  float FHOffset = 0.05f;
  float FVOffset = 0.05f;
  float FWidth = 0.15f;
  float FHeight = 0.15f;
  float FTransparency = 0.2f;
  int32_t FFadeInDuration = 1000;
  int32_t FFadeOutDuration = 1000;
  bool FFadeIn = true;
  bool FFadeOut = true;
  int32_t FMinWidth = 0;
  int32_t FMinHeight = 0;
  int32_t FMaxWidth = 0;
  int32_t FMaxHeight = 0;
};

class TWatermarkProperties : public Implements<TProperties, IFilename> {
  QB_CLASS(TWatermarkProperties, TProperties)
 public:
  // Starts with the default watermark.
  TWatermarkProperties();

  Ref<IInterfaceList<>> WaterMarks() const { return FWatermarks; }
  Ref<IWatermark> GetWaterMark(int32_t Index);
  bool GetEnabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value) noexcept { FEnabled = Value; }
  // Enabled, and one entry: the program's corner logo for the language's country ("DE" when
  // that picture is missing).
  void AddDefaultWatermark();

  // ---- IFilename
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override;
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override;
  void AddFilename(const std::string& Filename) override;
  int32_t AcceptedFileCount() override { return -1; }

  // Writes the enabled flag and the entries; reading restores the default entry.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  TObject* FOwner = nullptr;  // the document, not owned

 private:
  Ref<IInterfaceList<>> FWatermarks;
  bool FEnabled = false;
};

// The resource path of the default watermark picture for a country code.
std::string DefaultWatermarkName(const std::string& CountryCode);

// True when Obj answers IQueryInformation and reports that it needs the GPU player.
bool QueryVideoInformation(IInterface* Obj);

}  // namespace qb
