#include "app/ProgramUnits.h"

#include <mutex>

#include "animation/MovementPaths.h"
#include "bitmap/Blend.h"
#include "app/PlayerUnits.h"
#include "app/RegisterQuillborneBaseInterfaces.h"
#include "bitmap/ExtJPEGImage.h"
#include "bitmap/Rasterizers.h"
#include "catalog/CatalogUnit.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "catalog/SoundPlayerFrame.h"
#include "catalog/PropertyList.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "designbase/PreviewWindowSettings.h"
#include "designer/PreviewWindowView.h"
#include "document/DocumentUnit.h"
#include "document/PlatformExifReader.h"
#include "document/SlideShowProperties.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardFormats.h"
#include "editor/EditorTasks.h"
#include "editor/DoubleClickPlugins.h"
#include "editor/EmbeddedPreview.h"
#include "editor/EditorServiceRegistration.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowMainApplication.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureDecoders.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "media/video/VideoImage.h"
#include "videoobject/VideoSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/Registry.h"
#include "web/AutoUpdate.h"
#include "web/WebCache.h"
#include "transitions/MaskTransitions.h"
#include "transitions/TransitionPlugin.h"
#include "transitions/TransitionUnits.h"
#include "streams/files/Packager.h"
#include "streams/plugins/LegacyMainApplication.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace qb {

namespace {

void InitializeOrUndo(const std::vector<Unit*>& Units) {
  // Units not reached are not counted and stay untouched.
  auto finalize = OnFailure([&] { FinalizeUnits(Units); });
  InitializeUnits(Units);
}

std::mutex gStartedLock;
std::vector<Unit*> gStarted;

// A new document's settings leave out of the random choice the transition classes that say so
// (the document library knows transitions only by class name).
Unit DocumentTransitionsUnit{"DocumentTransitions",
                             [] {
                               SetDefaultRandomTransitionHook([](const MetaClass& Class) {
                                 const TTransitionPluginClass* t = TransitionClass(Class);
                                 return !t || t->IsDefaultRandomTransition();
                               });
                             },
                             [] { SetDefaultRandomTransitionHook({}); }};

}  // namespace

std::vector<Unit*> ProgramUnits(Unit& MainThreadDispatcherUnit) {
  std::vector<Unit*> units = {
      &InterfaceFactoryUnit,
      &platform::RegistryUnit,
      &MainThreadDispatcherUnit,
      &AfterInitializationUnit,
      &ApplicationInfoUnit,
      &ProgramFoldersUnit,
      &ObjectPluginsUnit,
      &ProgramPropertiesUnit,
      &LanguageAccessUnit,
      &SimpleTranslationUnit,
      &SoundSystemPropertiesUnit,
      // The shared sound system: made from the sound settings after start-up.
      &FMODBindingUnit,
      &SoundSystemUnit,
      &MusicPlayListUnit,
      &DontShowAgainDialogUnit,
      &PackagerUnit,
      &FileFormatListUnit,
      &ExtJPEGImageUnit,
      // The other picture decoders, and the media filters built after start-up.
      &PictureDecodersUnit,
      &VideoImageUnit,
      &MediaFileFiltersUnit,
      // The picture save plug-ins (BMP, TGA, JPEG) in the object plug-in list.
      &PicFormatSavePluginsUnit,
      // The thumbnail settings, made by name for every document.
      &ThumbnailPropertiesUnit,
      // The preview window's settings, made by name for the program properties.
      &PreviewWindowSettingsUnit,
      // The EXIF and IPTC reader behind the pictures' metadata: the EXIF orientation that turns
      // a photograph upright, and the metadata the text variables show.
      &PlatformExifReaderUnit,
      // The document's settings sheets, its named pictures, the object event and action kinds
      // and the chapter, by class name.
      &DocumentUnit,
      &SlideShowObjectEventsUnit,
      &ActionsUnit,
      &ParallelSlideShowObjectUnit,
      // The placeholder, the sound object with the fade action, and the text variables (queued
      // into the registry at the end of start-up).
      &DummySlideShowObjectUnit,
      &SoundSlideShowObjectUnit,
      // The picture object (with its composite component) and the collage.
      &PicSlideShowObjectUnit,
      &MergeSlideShowObjectUnit,
      &VideoSlideShowObjectUnit,
      &SlideShowObjectVariablesUnit,
      &DocumentTransitionsUnit,
      &MovementPathsUnit,
      // The 91 transition classes in the registry's order, then the queued icon list.
      &PixelwiseTransitionUnit,
      &PictureTransitionsUnit,
      &TransitionPluginUnit,
      &MaskTransitionsUnit,
      &MovementPathTransitionsUnit,
      &SlideShowObjectIconListUnit,
      // The blend slots bound for this processor (the bitmap creator comes with the table below).
      &BlendUnit,
      // The multithreaded rasterizer becomes the default for transformed drawing.
      &RasterizersUnit,
      &RegisterQuillborneBaseInterfacesUnit,
      // The temp-folder settings; its own ITempDir offer is refused, the table's service stays.
      &TempDirUnit,
      &WebCacheUnit,
      &AutoUpdateUnit,
      &MainApplicationAccessUnit,
      // The editor core: the class keys of its model classes and of the slideshow objects, the
      // editor services' registrations (queued with the start-up and after-run queues), the
      // editor settings, and the maker of the editor's main application.
      &ClassKeysUnit,
      &EditorServicesUnit,
      &SlideShowControlViewUnit,
      &ClipboardFormatsUnit,
      &EditorTasksUnit,
      &MainPropertiesUnit,
      // The double-click plug-ins with the wallpaper settings, and the preview's player settings.
      &DoubleClickPluginsUnit,
      &EmbeddedPreviewUnit,
      &PreviewWindowViewUnit,
      &SlideShowMainApplicationUnit,
      &MainApplicationUnit,
      // The catalog: the view settings' property list, object icons, the search settings and the
      // search results view.
      &PropertyListUnit,
      &CatalogUnit,
      // The sound preview window behind the editor's "listen" buttons.
      &PreviewSoundFormUnit,
      // The text, keywords and metadata views of the focused object.
      &SlideShowObjectPropertyViewsUnit,
      // The slideshow tree views' program-wide settings.
      &SlideShowTreeViewPropertiesUnit,
  };
  // Then what the players need to play a document.
  const std::vector<Unit*> players = PlayerEngineUnits();
  units.insert(units.end(), players.begin(), players.end());
  return units;
}

std::vector<Unit*> ProgramUnits() { return ProgramUnits(platform::DispatcherUnit); }

void StartProgramUnits(Unit& MainThreadDispatcherUnit) {
  std::vector<Unit*> units = ProgramUnits(MainThreadDispatcherUnit);
  InitializeOrUndo(units);
  std::lock_guard lock(gStartedLock);
  gStarted.insert(gStarted.end(), units.begin(), units.end());
}

void StartProgramUnits() { StartProgramUnits(platform::DispatcherUnit); }

void StopProgramUnits() {
  std::vector<Unit*> units;
  {
    std::lock_guard lock(gStartedLock);
    units.swap(gStarted);
  }
  FinalizeUnits(units);
}

TProgramUnitScope::TProgramUnitScope() : TProgramUnitScope(platform::DispatcherUnit) {}

TProgramUnitScope::TProgramUnitScope(Unit& MainThreadDispatcherUnit) : FUnits(ProgramUnits(MainThreadDispatcherUnit)) {
  InitializeOrUndo(FUnits);
}

TProgramUnitScope::~TProgramUnitScope() { FinalizeUnits(FUnits); }

}  // namespace qb
