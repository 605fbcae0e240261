/*
 * Builds the ordered list of units that a playing saver needs and ties their start and finish to
 * the lifetime of one scope object. The scope takes the list from the table function, keeps it,
 * starts it and later finalises that same list. One unit of the list is defined here: it registers
 * the basic services and then sets the folder variables through one of them. The services are
 * shared through the interface factory, so a unit's place in the list decides which services it
 * finds when it starts.
 */
#include "saver/window/SaverUnits.h"

#include "animation/MovementPaths.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/ExtJPEGImage.h"
#include "bitmap/Rasterizers.h"
#include "core/AfterInitialization.h"
#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/ServiceFactory.h"
#include "core/StringLists.h"
#include "designbase/PreviewWindowSettings.h"
#include "document/DocumentUnit.h"
#include "document/PlatformExifReader.h"
#include "document/Variables.h"
#include "effects/BitmapFX.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PictureDecoders.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "media/video/VideoImage.h"
#include "videoobject/VideoSlideShowObject.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Registry.h"
#include "platform/SystemFolders.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "transitions/MaskTransitions.h"
#include "transitions/TransitionPlugin.h"
#include "transitions/TransitionUnits.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileDecrypter.h"
#include "streams/files/Packager.h"
#include "streams/files/ResourceFileAccess.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/DirManager.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileCloner.h"
#include "streams/services/FolderManager.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/Progress.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/services/TempDir.h"
#include "streams/services/TemporaryClipboard.h"
#include "streams/services/TimerManager.h"
#include "streams/settings/ProgramProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace qb::saver {

namespace {

template <class I>
void SaverSingleton(I* Object) {
  RegisterSingletonByTypeInfo<I>(Object, HInstance());
}

// Creator's type says nothing about I, so the compiler cannot check that the two belong together:
// a creator paired with the wrong interface still compiles. Compare both names when adding a line.
template <class I>
void SaverOnDemand(ICreator* Creator) {
  RegisterOnDemandByTypeInfo<I>(Creator, HInstance());
}

// Runs as the start action of SaverBaseServicesUnit. The directory manager is registered first and
// fetched again at the end to receive the folders.
void RegisterSaverBaseServices() {
  SaverSingleton<IDirManager>(New<TDirManager>());
  // This object is not made here but asked for, which is why DontShowAgainDialogUnit stands
  // earlier in the table. When there is none, the interface is not registered at this point and
  // the start goes on.
  if (TDontShowAgainDialogProperties* store = GetDontShowAgainDialogProperties())
    SaverSingleton<IDontShowAgainDialog>(store);
  // Has to be registered before TempDirUnit starts, because the offer that comes first is the one
  // that stays. Moving that unit ahead of this one would swap the service in use.
  SaverSingleton<ITempDir>(New<TTempDir>());
  SaverSingleton<IBaseImageList>(New<TImageListImp>());
  SaverSingleton<ITimerManager>(New<TTimerManager>());
  SaverSingleton<IVariableList>(New<TVariableList>());
  SaverSingleton<ITemporaryClipboard>(New<TTemporaryClipboard>());
  // The file access with the protected-container and resource handlers after its package and
  // file-system handlers: a distributable saver reads its show through the package handler.
  RegisterFileAccess();
  // Without an extendable file access both handlers are left out and no error is raised. Classes
  // are handed over here, not handler objects.
  if (Ref<IExtendableFileAccess> access = GetExtendableFileAccess()) {
    access->RegisterHandler(TEncryptedFileAccessHandler::StaticClass());
    access->RegisterHandler(TResourceFileAccessHandler::StaticClass());
  }
  // From here to IBitmap32 a creator is registered in place of a finished object; the two kinds of
  // registration are not interchangeable.
  SaverOnDemand<IMemoryStream>(New<TIMemoryStreamCreator>());
  SaverOnDemand<IResourceStream>(New<TIResourceStreamCreator>());
  SaverOnDemand<IKVFStream>(New<TIKVFStreamCreator>());
  SaverOnDemand<IChangeNotifier>(New<TIChangeNotifierCreator>());
  SaverOnDemand<IGUIDList>(New<TIGUIDListCreator>());
  SaverOnDemand<IErrorCounter>(New<TIErrorCounterCreator>());
  SaverOnDemand<IProgress>(New<TIProgressCreator>());
  SaverOnDemand<IBitmap32>(New<TIBitmap32Creator>());
  SaverSingleton<IBitmap32Transformer>(New<TBitmap32Transformer>());
  SaverSingleton<IBitmap32Cache>(New<TBitmap32Cache>());
  {
    // The broker arrives in a Ref while the registration takes a plain pointer, so the Ref keeps
    // it alive during the call. The block then gives up this local reference at once.
    Ref<INotificationBroker> broker = NewNotificationBroker();
    SaverSingleton<INotificationBroker>(broker.get());
  }
  SaverSingleton<IServiceFactory>(New<TServiceFactory>());
  SaverSingleton<IFolderManager>(New<TFolderManager>());
  SaverSingleton<IFileCloner>(New<TFileCloner>());
  // Here the creator is itself the service: it is registered as an object under its own interface,
  // beside the one shared IFileCloner.
  SaverSingleton<IFileClonerCreator>(New<TFileClonerCreator>());

  // Fetched through the factory, so this works only after the IDirManager registration above.
  Ref<IDirManager> dirs;
  GetInterfaceFactory()->CreateInterface(IDirManager::IID, dirs.ReleaseAndGetAddressOf(), HInstance());
  dirs->SetDir("HomeDir", platform::ProgramFolder(), 0);
  // HomeDir must be set first, since it is read back here. No separator is added, so the result
  // relies on HomeDir ending in one: "/opt/saver/" gives "/opt/saver/Data".
  dirs->SetDir("DataDir", dirs->GetDir("HomeDir", 0) + "Data", 0);
  dirs->SetDir("PresetsDir", ProgramPresetsDir(), 0);
}

// The undo is needed here because a constructor that throws gets no destructor call:
// ~TSaverUnitScope would not finalise the units already started. The guard must exist before the
// first unit starts.
void InitializeSaverUnitsOrUndo(const std::vector<Unit*>& Units) {
  // Units not reached are not counted and stay untouched.
  auto finalize = OnFailure([&] { FinalizeUnits(Units); });
  InitializeUnits(Units);
}

}  // namespace

// The registration runs when the table reaches this unit, not while global objects are being
// constructed, when the factory may not be ready.
Unit SaverBaseServicesUnit{"SaverBaseServices", [] { RegisterSaverBaseServices(); }, nullptr};

// The list holds addresses, not copies, so the dispatcher unit passed in must outlive every use of
// the list. Each call builds a new vector over the same units.
std::vector<Unit*> SaverUnits(Unit& MainThreadDispatcherUnit) {
  // The order is part of the behaviour. A new unit goes after those whose services it uses when
  // starting, and finalising runs the other way round.
  return {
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
      &PictureDecodersUnit,
      &VideoImageUnit,
      &MediaFileFiltersUnit,
      // Settings a document or the program properties make by class name.
      &ThumbnailPropertiesUnit,
      &PreviewWindowSettingsUnit,
      &PlatformExifReaderUnit,
      // The document's settings sheets, object events, actions and the chapter, by class name.
      &DocumentUnit,
      &SlideShowObjectEventsUnit,
      &ActionsUnit,
      &ParallelSlideShowObjectUnit,
      &DummySlideShowObjectUnit,
      &SoundSlideShowObjectUnit,
      &PicSlideShowObjectUnit,
      &MergeSlideShowObjectUnit,
      &VideoSlideShowObjectUnit,
      &SlideShowObjectVariablesUnit,
      &MovementPathsUnit,
      // The transition classes in the registry's order, then the queued icon list.
      &PixelwiseTransitionUnit,
      &PictureTransitionsUnit,
      &TransitionPluginUnit,
      &MaskTransitionsUnit,
      &MovementPathTransitionsUnit,
      &SlideShowObjectIconListUnit,
      &BlendUnit,
      &RasterizersUnit,
      &SaverBaseServicesUnit,
      // The temp-folder settings; its own ITempDir offer is refused, the table's service stays.
      &TempDirUnit,
      // What the players need to play a document, in the order the editor's table starts them
      // (app/PlayerUnits.cpp; a test keeps the two alike).
      &BitmapFXUnit,
      &PathTextEffectsUnit,
      &VectorTextEffectsUnit,
      &TextSlideShowObjectUnit,
      &PictureSlideShowObjectUnit,
      &ParticleSlideShowObjectUnit,
      &PlayerSettingsUnit,
      &StandardSlideShowPlayerUnit,
      &DXSlideShowPlayerUnit,
      &PlayerWindowsUnit,
      &DXPlayerWindowUnit,
      &PicTextSoundCompositeSlideShowObjectUnit,
  };
}

// FUnits is filled before the body runs, so start and finish work on the same list.
TSaverUnitScope::TSaverUnitScope(Unit& MainThreadDispatcherUnit) : FUnits(SaverUnits(MainThreadDispatcherUnit)) {
  InitializeSaverUnitsOrUndo(FUnits);
}

// Reached only when the scope is really left; main ends with std::_Exit after a play, which skips
// it.
TSaverUnitScope::~TSaverUnitScope() { FinalizeUnits(FUnits); }

}  // namespace qb::saver
