#pragma once
// The editor's program-wide settings: the object classes made for inserted files, the defaults
// for adding a folder, the folders the file dialogs start in, the double-click plug-in, whether
// the slideshow views follow each other's selection, and toolbar captions. One instance lives
// in the program's settings list (and is saved with it); MainProperties() reaches it.
#include <string>

#include "core/Units.h"
#include "streams/plugins/EditorServices.h"
#include "streams/settings/Properties.h"

namespace qb {

class TDoubleClickPlugin;

class TMainProperties : public TProperties {
  QB_CLASS(TMainProperties, TProperties)
 public:
  TMainProperties();

  // Always ifsmNone, whatever is stored.
  TInsertFilesSortMode GetInsertFilesSortMode() const noexcept { return ifsmNone; }
  TInsertFilesSortMode StoredInsertFilesSortMode() const noexcept { return FInsertFilesSortMode; }
  // The class registered under the stored name (null when none is).
  const MetaClass* GetInsertPictureObjectType() const;
  const MetaClass* GetInsertSoundObjectType() const;
  const MetaClass* GetInsertVideoObjectType() const;
  // Store the class's name (empty for null).
  void SetInsertPictureObjectType(const MetaClass* Value);
  void SetInsertSoundObjectType(const MetaClass* Value);
  void SetInsertVideoObjectType(const MetaClass* Value);
  // The stored plug-in; without one the first registered "TPreviewDoubleClickPlugin".
  TDoubleClickPlugin* GetSlideShowObjectDoubleClickHandler() const;
  void SetSlideShowObjectDoubleClickHandler(TDoubleClickPlugin* Value) noexcept {
    FSlideShowObjectDoubleClickHandler = Value;
  }
  TDoubleClickPlugin* StoredDoubleClickHandler() const noexcept { return FSlideShowObjectDoubleClickHandler; }

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  bool AddDirRecursive = false;
  bool AddDirPictures = true;
  bool AddDirSounds = false;
  bool AddDirVideos = false;
  std::string AddDirName;
  bool AddDirUserFiles = false;
  std::string AddDirUserMask;
  bool AddDirAfterSelected = true;
  bool InsertFilesAtFocus = true;
  std::string InsertPictureToolboxPresetFilename;
  std::string InsertSoundToolboxPresetFilename;
  std::string InsertVideoToolboxPresetFilename;
  std::string FilesDirName;
  std::string PictureDirName;
  std::string SoundDirName;
  std::string MusicDirName;
  std::string VideoDirName;
  std::string ViewDirName;
  std::string SlideShowDirName;
  bool SynchronizeSlideShowControls = true;
  bool ShowToolbarCaptions = true;

 private:
  TDoubleClickPlugin* FSlideShowObjectDoubleClickHandler = nullptr;  // a registered plug-in, not owned
  TInsertFilesSortMode FInsertFilesSortMode = ifsmDirNumberUp;
  std::string FInsertVideoObjectType = "TSimpleVideoSlideShowObject";
  std::string FInsertSoundObjectType = "TSoundSlideShowObject";
  std::string FInsertPictureObjectType = "TPictureSlideShowObject";
};

// The program's editor settings; null while they are not registered.
TMainProperties* MainProperties();

// Adds the settings to the program's settings list under "Grundeinstellungen" (files the
// category again after start-up, once the language is chosen).
extern Unit MainPropertiesUnit;

}  // namespace qb
