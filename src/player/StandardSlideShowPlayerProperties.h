#pragma once
// The settings a slideshow keeps for its window players: window and full-screen size, resolution
// change, the navigation bar's show mode and placement, the controls offered, mouse clicks as
// previous/next, starting paused, and for the GPU player the anti-aliasing level. Two plug-in
// classes make every new slideshow carry one settings object of each class.
#include <cstdint>
#include <string>

#include "core/ResultCodes.h"
#include "core/Units.h"
#include "document/PlayerPropertyPluginIntf.h"
#include "player/SlideShowPlayerProperties.h"

namespace qb {

QB_RESOURCESTRING(SPlayerOptionsCategory, "Fennick-Player")

// The enumerations are bytes in the stream. A stored value outside the named ones is kept as it
// is (the interfaces reject it); the windows treat an unknown show mode as snNone.
enum TShowNavigation : uint8_t { snNone, snAlways, snAutomatic, snClick };
enum TAllowControl : uint8_t { acPrevNext, acPause, acSound, acMusic, acCatalog, acInfo };
using TAllowControls = uint8_t;  // bit n = TAllowControl n
inline constexpr TAllowControls AllAllowControls = 63;
constexpr TAllowControls AllowBit(TAllowControl c) { return static_cast<TAllowControls>(1u << c); }
constexpr bool HasControl(TAllowControls s, TAllowControl c) { return (s & AllowBit(c)) != 0; }

enum TWBSPNavigationBarShowMode : uint8_t { smNone, smAlways, smAutomatic, smClick };
enum TWBSPNavigationBarOption : uint8_t { noShowAtStart, noOverPlayer };
using TWBSPNavigationBarOptions = uint8_t;  // bit 0 noShowAtStart, bit 1 noOverPlayer
enum TDXAntialiasingLevel : uint8_t { aalNone, aalFast, aalBetter, aalMedium, aalHigh, aalAutomatic };

// The show mode a window acts on: an unknown stored value counts as snNone.
constexpr TShowNavigation EffectiveShowNavigation(TShowNavigation Value) {
  return Value <= snClick ? Value : snNone;
}

struct IPlayerControlProperties : IInterface {
  QB_INTERFACE(IPlayerControlProperties, IInterface, "{8BF6231B-2022-4B0E-8864-9D1CF916BE16}")
  virtual HResult GetStartPaused(bool& Value) = 0;
  virtual HResult SetStartPaused(bool Value) = 0;
  virtual HResult GetMouseClickPrevNext(bool& Value) = 0;
  virtual HResult SetMouseClickPrevNext(bool Value) = 0;
};

struct INavigationBarProperties : IInterface {
  QB_INTERFACE(INavigationBarProperties, IInterface, "{F8ACFA58-D484-4F2C-933B-19F14A97F8B5}")
  virtual HResult GetNavigationBarOptions(TWBSPNavigationBarOptions& NavigationBarOptions) = 0;
  // E_INVALIDARG for a stored mode outside the four; the out value is then left alone.
  virtual HResult GetNavigationBarShowMode(TWBSPNavigationBarShowMode& NavigationBarShowMode) = 0;
  virtual HResult SetNavigationBarOptions(TWBSPNavigationBarOptions NavigationBarOptions) = 0;
  // E_INVALIDARG for a mode outside the four; nothing changes then.
  virtual HResult SetNevigationBarShowMode(TWBSPNavigationBarShowMode NavigationBarShowMode) = 0;
};

struct IPlayerWindowProperties : IInterface {
  QB_INTERFACE(IPlayerWindowProperties, IInterface, "{BA8EE434-D1D3-4367-8FEE-DF5487B1B154}")
  virtual HResult GetWindowSize(int32_t& Width, int32_t& Height) = 0;
  virtual HResult SetWindowSize(int32_t Width, int32_t Height) = 0;
  virtual HResult GetResolution(int32_t& Width, int32_t& Height, bool& AllowResolutionChange) = 0;
  virtual HResult SetResolution(int32_t Width, int32_t Height, bool AllowResolutionChange) = 0;
  virtual HResult GetFullScreen(bool& IsFullScreen) = 0;
  virtual HResult SetFullScreen(bool IsFullScreen) = 0;
};

struct IDXPlayerPropertiesCompatibility : IInterface {
  QB_INTERFACE(IDXPlayerPropertiesCompatibility, IInterface, "{0F5792B9-F7FE-4499-B809-DE1D985C7F41}")
  virtual void SetReadStandardSlideShowPlayerCompatible(bool Value) = 0;
  virtual bool GetReadStandardSlideShowPlayerCompatible() = 0;
};

// Stream layout, after the base player's data: one unversioned sub-chunk with ScreenWidth,
// ScreenHeight, WindowWidth, WindowHeight (4 bytes each), FullScreen, ChangeResolution,
// AllowSwitchWindowedToFullScreen, ShowNavigation, NavigationBarOverPlayer,
// ShowNavigationAtStart, the allowed controls, MouseClickPrevNext, StartPaused and
// StartWithoutPreloading (1 byte each). Documents of a file-format version from 1 to 1023 hold
// the old two-sub-chunk layout without the base data; version 0 (copies, registry blobs) and
// 1024 on hold the current one.
class TStandardSlideShowPlayerProperties
    : public Implements<TSlideShowPlayerProperties, IPlayerControlProperties, INavigationBarProperties,
                        IPlayerWindowProperties> {
  QB_CLASS(TStandardSlideShowPlayerProperties, TSlideShowPlayerProperties)
 public:
  TStandardSlideShowPlayerProperties() = default;

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  // The allowed controls; acInfo is always among them.
  virtual TAllowControls GetAllowControls();

  // ---- IPlayerControlProperties
  HResult GetStartPaused(bool& Value) override;
  HResult SetStartPaused(bool Value) override;
  HResult GetMouseClickPrevNext(bool& Value) override;
  HResult SetMouseClickPrevNext(bool Value) override;
  // ---- INavigationBarProperties
  HResult GetNavigationBarOptions(TWBSPNavigationBarOptions& NavigationBarOptions) override;
  HResult GetNavigationBarShowMode(TWBSPNavigationBarShowMode& NavigationBarShowMode) override;
  HResult SetNavigationBarOptions(TWBSPNavigationBarOptions NavigationBarOptions) override;
  HResult SetNevigationBarShowMode(TWBSPNavigationBarShowMode NavigationBarShowMode) override;
  // ---- IPlayerWindowProperties
  HResult GetWindowSize(int32_t& Width, int32_t& Height) override;
  HResult SetWindowSize(int32_t Width, int32_t Height) override;
  HResult GetResolution(int32_t& Width, int32_t& Height, bool& AllowResolutionChange) override;
  HResult SetResolution(int32_t Width, int32_t Height, bool AllowResolutionChange) override;
  HResult GetFullScreen(bool& IsFullScreen) override;
  HResult SetFullScreen(bool IsFullScreen) override;

  TAllowControls FAllowControls = AllAllowControls;
  int32_t ScreenWidth = 800;
  int32_t ScreenHeight = 600;
  int32_t WindowWidth = 800;
  int32_t WindowHeight = 600;
  bool FullScreen = true;
  bool ChangeResolution = false;
  bool AllowSwitchWindowedToFullScreen = true;
  TShowNavigation ShowNavigation = snAutomatic;
  bool ShowNavigationAtStart = false;
  bool MouseClickPrevNext = false;
  bool StartPaused = false;
  bool NavigationBarOverPlayer = true;

 private:
  bool LoadOldLayout(TKVFStreamWinTypes& KVF);
};

// The GPU player's settings: the standard ones plus the anti-aliasing level (one more sub-chunk,
// read from file-format version 1280 on and in version-0 copies).
class TDXSlideShowPlayerProperties
    : public Implements<TStandardSlideShowPlayerProperties, IDXPlayerPropertiesCompatibility> {
  QB_CLASS(TDXSlideShowPlayerProperties, TStandardSlideShowPlayerProperties)
 public:
  TDXSlideShowPlayerProperties() = default;

  // A copy of another GPU settings object takes all its data, the compatibility switch included
  // (so that loading through a copy honours the switch).
  void Assign(TPersistent* Source) override;
  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // A stored level above aalHigh (aalAutomatic or an unknown byte) loads as aalNone.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  TAllowControls GetAllowControls() override { return inherited::GetAllowControls(); }

  void SetReadStandardSlideShowPlayerCompatible(bool Value) override { FReadStandardSlideShowPlayerCompatible = Value; }
  bool GetReadStandardSlideShowPlayerCompatible() override { return FReadStandardSlideShowPlayerCompatible; }

  TDXAntialiasingLevel FAntialiasingLevel = aalNone;
  bool FReadStandardSlideShowPlayerCompatible = false;
};

// The plug-ins that give every new slideshow its player settings.
class TStandardSlideShowPlayerPropertyPlugin : public Implements<TInterfacedPlugin, IPlayerPropertyPlugin> {
  QB_CLASS(TStandardSlideShowPlayerPropertyPlugin, TInterfacedPlugin)
 public:
  TStandardSlideShowPlayerPropertyPlugin() = default;
  TPropertiesClass GetPropertiesClass() override { return &TStandardSlideShowPlayerProperties::StaticClass(); }
  std::string SlideShowOptionsCategory() override;
};

class TDXSlideShowPlayerPropertyPlugin : public Implements<TInterfacedPlugin, IPlayerPropertyPlugin> {
  QB_CLASS(TDXSlideShowPlayerPropertyPlugin, TInterfacedPlugin)
 public:
  TDXSlideShowPlayerPropertyPlugin() = default;
  TPropertiesClass GetPropertiesClass() override { return &TDXSlideShowPlayerProperties::StaticClass(); }
  std::string SlideShowOptionsCategory() override;
};

// Registers the two plug-in classes (and the settings classes by name); needs PluginsUnit.
extern Unit PlayerSettingsUnit;

}  // namespace qb
