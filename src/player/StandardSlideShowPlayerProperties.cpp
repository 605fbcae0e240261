/*
 * Turns the player settings into stream data and back, and serves them through getters and setters
 * that return result codes. In the current layout each class lets its parent save or load first
 * and then adds its own fields, so the GPU level follows the standard fields. No field names are
 * passed to the stream, so the write and read lists must agree in order and width. On loading, the
 * file-format version decides which layout is read and whether a level is expected. The unit at
 * the end makes the settings classes and their plug-ins known to the program.
 */
#include "player/StandardSlideShowPlayerProperties.h"

#include "core/Exceptions.h"
#include "core/Plugins.h"

namespace qb {

namespace {
// File-format versions from which the current layouts apply. Version 0 marks a copy made in
// memory or a registry blob, which always holds the current layout.
constexpr int32_t kStandardLayoutVersion = 0x400;
constexpr int32_t kAntialiasingVersion = 0x500;

// The comparison is strict and 0 is exempt: against 0x400, version 1023 is older, while 1024 and 0
// are not.
bool IsOlderThan(TKVFStreamWinTypes& KVF, int32_t Version) {
  const int32_t v = KVF.GetFileFormatVersion();
  return v != 0 && v < Version;
}
}  // namespace

// ---- TStandardSlideShowPlayerProperties

std::string TStandardSlideShowPlayerProperties::PropertyEditorClassName() {
  // Appends one more editor name on its own line, behind whatever the base class lists.
  return inherited::PropertyEditorClassName() + "\r\nTStandardSlideShowPlayerPropertyFrame";
}

// The info bit is added on reading only and the field stays as it was: a stored 3 (previous/next
// and pause) is answered as 35.
TAllowControls TStandardSlideShowPlayerProperties::GetAllowControls() {
  return static_cast<TAllowControls>(FAllowControls | AllowBit(acInfo));
}

bool TStandardSlideShowPlayerProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // This sequence is the format. A field added, moved or widened here needs the same change in
  // LoadFromKVFStream, and a version test there so that existing documents still load.
  return SaveFields(KVF, [&] {
    KVF.WriteInteger(ScreenWidth);
    KVF.WriteInteger(ScreenHeight);
    KVF.WriteInteger(WindowWidth);
    KVF.WriteInteger(WindowHeight);
    KVF.WriteBool(FullScreen);
    KVF.WriteBool(ChangeResolution);
    KVF.WriteBool(AllowSwitchWindowedToFullScreen);
    KVF.WriteByte(ShowNavigation);
    KVF.WriteBool(NavigationBarOverPlayer);
    KVF.WriteBool(ShowNavigationAtStart);
    // Writes the raw field, not GetAllowControls, so the forced info bit does not get into the
    // document.
    KVF.WriteByte(FAllowControls);
    KVF.WriteBool(MouseClickPrevNext);
    KVF.WriteBool(StartPaused);
    KVF.WriteBool(StartWithoutPreloading);
  });
}

bool TStandardSlideShowPlayerProperties::LoadOldLayout(TKVFStreamWinTypes& KVF) {
  // The base class is not asked to load, because this layout has no base data in front.
  // PreloadTime is therefore read here, and a failure in this first block leaves the second
  // unread.
  if (!LoadFields(KVF, [&] {
        PreloadTime = KVF.ReadInteger();
        StartWithoutPreloading = KVF.ReadBool();
        ScreenWidth = KVF.ReadInteger();
        ScreenHeight = KVF.ReadInteger();
        WindowWidth = KVF.ReadInteger();
        WindowHeight = KVF.ReadInteger();
        FullScreen = KVF.ReadBool();
        ChangeResolution = KVF.ReadBool();
        AllowSwitchWindowedToFullScreen = KVF.ReadBool();
      }))
    return false;
  return LoadFields(KVF, [&] {
    ShowNavigation = static_cast<TShowNavigation>(KVF.ReadByte());
    NavigationBarOverPlayer = KVF.ReadBool();
    ShowNavigationAtStart = KVF.ReadBool();
    FAllowControls = KVF.ReadByte();
    MouseClickPrevNext = KVF.ReadBool();
    StartPaused = KVF.ReadBool();
    // The old layout holds this flag twice; the value of the second block replaces the one read in
    // the first.
    StartWithoutPreloading = KVF.ReadBool();
  });
}

bool TStandardSlideShowPlayerProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  // Must come before the inherited load, which would otherwise take the old layout's first block
  // for base data.
  if (IsOlderThan(KVF, kStandardLayoutVersion)) return LoadOldLayout(KVF);
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    ScreenWidth = KVF.ReadInteger();
    ScreenHeight = KVF.ReadInteger();
    // One zero is enough to replace both numbers, so the pair stays a matching size: 1024 x 0
    // becomes 640 x 480, not 1024 x 480.
    if (ScreenWidth == 0 || ScreenHeight == 0) {
      ScreenWidth = 640;
      ScreenHeight = 480;
    }
    WindowWidth = KVF.ReadInteger();
    WindowHeight = KVF.ReadInteger();
    FullScreen = KVF.ReadBool();
    ChangeResolution = KVF.ReadBool();
    AllowSwitchWindowedToFullScreen = KVF.ReadBool();
    ShowNavigation = static_cast<TShowNavigation>(KVF.ReadByte());
    NavigationBarOverPlayer = KVF.ReadBool();
    ShowNavigationAtStart = KVF.ReadBool();
    FAllowControls = KVF.ReadByte();
    MouseClickPrevNext = KVF.ReadBool();
    StartPaused = KVF.ReadBool();
    StartWithoutPreloading = KVF.ReadBool();
  });
}

HResult TStandardSlideShowPlayerProperties::GetStartPaused(bool& Value) {
  Value = StartPaused;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::SetStartPaused(bool Value) {
  StartPaused = Value;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::GetMouseClickPrevNext(bool& Value) {
  Value = MouseClickPrevNext;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::SetMouseClickPrevNext(bool Value) {
  MouseClickPrevNext = Value;
  return S_OK;
}

HResult TStandardSlideShowPlayerProperties::GetNavigationBarOptions(TWBSPNavigationBarOptions& NavigationBarOptions) {
  // Built from zero, so bits other than these two are clear in the answer; both flags set give 3.
  TWBSPNavigationBarOptions o = 0;
  if (ShowNavigationAtStart) o |= 1u << noShowAtStart;
  if (NavigationBarOverPlayer) o |= 1u << noOverPlayer;
  NavigationBarOptions = o;
  return S_OK;
}

HResult TStandardSlideShowPlayerProperties::GetNavigationBarShowMode(TWBSPNavigationBarShowMode& NavigationBarShowMode) {
  // The cast below relies on both enumerations listing their four modes in the same order. A
  // stored 4 or more has no counterpart and is refused.
  if (ShowNavigation > snClick) return E_INVALIDARG;
  NavigationBarShowMode = static_cast<TWBSPNavigationBarShowMode>(ShowNavigation);
  return S_OK;
}

HResult TStandardSlideShowPlayerProperties::SetNavigationBarOptions(TWBSPNavigationBarOptions NavigationBarOptions) {
  // Both flags are replaced on each call, so a caller changing one must pass the other's current
  // bit too: 2 turns the bar over the player on and showing at start off. Higher bits are ignored.
  ShowNavigationAtStart = (NavigationBarOptions & (1u << noShowAtStart)) != 0;
  NavigationBarOverPlayer = (NavigationBarOptions & (1u << noOverPlayer)) != 0;
  return S_OK;
}

HResult TStandardSlideShowPlayerProperties::SetNevigationBarShowMode(TWBSPNavigationBarShowMode NavigationBarShowMode) {
  if (NavigationBarShowMode > smClick) return E_INVALIDARG;
  ShowNavigation = static_cast<TShowNavigation>(NavigationBarShowMode);
  return S_OK;
}

HResult TStandardSlideShowPlayerProperties::GetWindowSize(int32_t& Width, int32_t& Height) {
  Width = WindowWidth;
  Height = WindowHeight;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::SetWindowSize(int32_t Width, int32_t Height) {
  WindowWidth = Width;
  WindowHeight = Height;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::GetResolution(int32_t& Width, int32_t& Height, bool& AllowResolutionChange) {
  Width = ScreenWidth;
  Height = ScreenHeight;
  AllowResolutionChange = ChangeResolution;
  return S_OK;
}
// Sizes are stored as given; a zero that gets saved comes back as 640 x 480 through
// LoadFromKVFStream.
HResult TStandardSlideShowPlayerProperties::SetResolution(int32_t Width, int32_t Height, bool AllowResolutionChange) {
  ScreenWidth = Width;
  ScreenHeight = Height;
  ChangeResolution = AllowResolutionChange;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::GetFullScreen(bool& IsFullScreen) {
  IsFullScreen = FullScreen;
  return S_OK;
}
HResult TStandardSlideShowPlayerProperties::SetFullScreen(bool IsFullScreen) {
  FullScreen = IsFullScreen;
  return S_OK;
}

// ---- TDXSlideShowPlayerProperties

void TDXSlideShowPlayerProperties::Assign(TPersistent* Source) {
  // Only a source of this class or a descendant has a switch to copy; any other source is left to
  // the inherited Assign and this object's switch stays as it is.
  auto* dx = dynamic_cast<TDXSlideShowPlayerProperties*>(Source);
  if (!dx) {
    inherited::Assign(Source);
    return;
  }
  // With the switch on, LoadFromKVFStream stops before the anti-aliasing level, so it is off while
  // the inherited copy runs. The source's value is taken over only afterwards.
  FReadStandardSlideShowPlayerCompatible = false;
  inherited::Assign(Source);
  FReadStandardSlideShowPlayerCompatible = dx->FReadStandardSlideShowPlayerCompatible;
}

// Unlike the standard class, this names a single editor and leaves out the inherited list.
std::string TDXSlideShowPlayerProperties::PropertyEditorClassName() { return "TDXSlideShowPlayerPropertyFrame"; }

bool TDXSlideShowPlayerProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  (void)SaveFields(KVF, [&] { KVF.WriteInteger(FAntialiasingLevel); });
  return true;
}

bool TDXSlideShowPlayerProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  // Both cases count as success and leave the level at its present value. A document of version
  // 1100, for example, loads its standard fields and has no level to read; version 0 goes on to
  // read it.
  if (FReadStandardSlideShowPlayerCompatible || IsOlderThan(KVF, kAntialiasingVersion)) return true;
  return LoadFields(KVF, [&] {
    // Only the low byte counts: 0x102 gives 2, which is aalBetter, while 5 (aalAutomatic) ends as
    // aalNone.
    const auto level = static_cast<uint8_t>(KVF.ReadInteger() & 0xFF);
    // aalAutomatic and unknown bytes would ask the device for 2^level samples.
    FAntialiasingLevel = level < aalAutomatic ? static_cast<TDXAntialiasingLevel>(level) : aalNone;
  });
}

// ---- plug-ins

std::string TStandardSlideShowPlayerPropertyPlugin::SlideShowOptionsCategory() { return LoadResString(SPlayerOptionsCategory); }
std::string TDXSlideShowPlayerPropertyPlugin::SlideShowOptionsCategory() { return LoadResString(SPlayerOptionsCategory); }

Unit PlayerSettingsUnit{"PlayerSettings",
                        [] {
                          // The settings classes are registered first, before the plug-ins that
                          // hand them out, and also when there is no plug-in manager.
                          ClassRegistry::RegisterClass(TStandardSlideShowPlayerProperties::StaticClass());
                          ClassRegistry::RegisterClass(TDXSlideShowPlayerProperties::StaticClass());
                          if (TPlugins* p = Plugins()) {
                            p->RegisterPluginAndClass(TStandardSlideShowPlayerPropertyPlugin::StaticClass());
                            p->RegisterPluginAndClass(TDXSlideShowPlayerPropertyPlugin::StaticClass());
                          }
                        },
                        [] {
                          // Undoes the registration in reverse, so the plug-ins are gone before
                          // the classes their GetPropertiesClass returns.
                          if (TPlugins* p = Plugins()) {
                            p->UnregisterPlugin(TDXSlideShowPlayerPropertyPlugin::StaticClass());
                            p->UnregisterPlugin(TStandardSlideShowPlayerPropertyPlugin::StaticClass());
                          }
                          ClassRegistry::UnRegisterClass(TDXSlideShowPlayerProperties::StaticClass());
                          ClassRegistry::UnRegisterClass(TStandardSlideShowPlayerProperties::StaticClass());
                        }};

}  // namespace qb
