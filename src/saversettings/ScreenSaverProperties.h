#pragma once
// The settings of a screen-saver build: the playing behaviour the screen-saver player reads,
// the switches of the local and of the distributable build, and the wizard's own choices.
// Each class writes its fields into one sub-chunk of version 0; the playing behaviour saved
// with format 0 and version 0 is exactly that sub-chunk, which is what the player program reads
// from the registry value "Properties" or from "settings.dat".
#include <cstdint>
#include <string>

#include "streams/settings/Properties.h"

namespace qb {

enum TScreenSaverBuilderEngine : uint8_t { beLocalBuild, beDistributableBuild };

class TScreenSaverProperties : public TProperties {
  QB_CLASS(TScreenSaverProperties, TProperties)
 public:
  TScreenSaverProperties() = default;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // UseDXPlayer is read only when the sub-chunk holds bytes after PictureDuration; otherwise it
  // keeps its value.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  std::string FennickFile;
  bool UseSound = true;
  bool ResumeAtLastPos = true;
  bool Shuffle = false;
  int32_t LastSlideshowTime = 0;
  int32_t PictureDuration = 3000;  // milliseconds
  bool UseDXPlayer = true;
};

class TLocalScreenSaverProperties : public TProperties {
  QB_CLASS(TLocalScreenSaverProperties, TProperties)
 public:
  TLocalScreenSaverProperties() = default;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  bool UseAsDefault = false;
};

class TDistributableScreenSaverProperties : public TProperties {
  QB_CLASS(TDistributableScreenSaverProperties, TProperties)
 public:
  TDistributableScreenSaverProperties() = default;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // SendViaEMail becomes false first and is read only when the sub-chunk holds bytes after
  // InstallSaver.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  std::string ScreenSaverDir;
  bool CompressSaver = false;
  bool InstallSaver = false;
  bool SendViaEMail = false;
};

// The wizard's choices. The three nested objects are made with the object and never replaced,
// so references to them stay valid for its lifetime.
class TScreenSaverWizardProperties : public TProperties {
  QB_CLASS(TScreenSaverWizardProperties, TProperties)
 public:
  TScreenSaverWizardProperties();
  ~TScreenSaverWizardProperties() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  TScreenSaverProperties* DefaultScreenSaverProperties() const noexcept { return FDefault.get(); }
  TLocalScreenSaverProperties* LocalScreenSaverProperties() const noexcept { return FLocal.get(); }
  TDistributableScreenSaverProperties* DistributableScreenSaverProperties() const noexcept {
    return FDistributable.get();
  }

  std::string Title;
  TScreenSaverBuilderEngine BuilderEngine = beLocalBuild;

 private:
  Owned<TScreenSaverProperties> FDefault;
  Owned<TLocalScreenSaverProperties> FLocal;
  Owned<TDistributableScreenSaverProperties> FDistributable;
};

}  // namespace qb
