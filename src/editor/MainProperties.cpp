/*
 * Keeps the editor's settings and moves them to and from the settings stream as a fixed sequence
 * of unnamed field groups. Object classes are held as names and turned into class references only
 * when asked for, while the double-click plug-in is held as a borrowed pointer and stored by its
 * class name. The constructor supplies starting folders, which a later load overwrites. At
 * start-up the unit first files the settings class with the program's settings and then caches the
 * instance from that list, which MainProperties() hands out until the unit shuts down.
 */
#include "editor/MainProperties.h"

#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "editor/DoubleClickPlugin.h"
#include "platform/SystemFolders.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// Borrowed from the program's settings list, not owned. It is null before the unit starts, after
// it ends and when there is no settings list, so callers have to check it.
TMainProperties* gMainProperties = nullptr;

// An empty name means "no class" and answers null without asking the registry.
const MetaClass* RegisteredClass(const std::string& Name) {
  return Name.empty() ? nullptr : ClassRegistry::GetClass(Name);
}

// The reverse of RegisteredClass: null becomes an empty name, so "no class" set through a setter
// comes back as null from the getter.
std::string NameOf(const MetaClass* Class) { return Class ? Class->ClassName() : std::string(); }

// A stored object type changes only to a registered plug-in class of a slideshow object.
void ReadObjectType(TKVFStreamWinTypes& KVF, std::string& Type) {
  // The name is read before anything is checked, so the stream stands at the next field even when
  // the name is then rejected. In that case Type keeps the value it had, such as the default set
  // in the class.
  const std::string name = KVF.ReadString();
  TPlugins* plugins = Plugins();
  const MetaClass* c = plugins ? plugins->FindClass(name) : nullptr;
  if (c && c->InheritsFrom(TSlideShowObject::StaticClass())) Type = c->ClassName();
}

TDoubleClickPlugin* FindDoubleClickPlugin(const std::string& Name) {
  TPlugins* plugins = Plugins();
  TPluginListItem* item = plugins && !Name.empty() ? plugins->FindPluginByName(Name) : nullptr;
  // A plug-in found under the name but of another type gives null here.
  return item ? dynamic_cast<TDoubleClickPlugin*>(item->GetPlugin()) : nullptr;
}

}  // namespace

TMainProperties::TMainProperties() {
  std::string documents = platform::UserDocumentsFolder();
  // An empty folder stays empty; adding the slash regardless would turn it into "/", the root of
  // the file system. "/data/docs" becomes "/data/docs/", and "/data/docs/" is left alone.
  if (!documents.empty() && documents.back() != '/') documents += '/';
  AddDirName = documents;
  FilesDirName = documents;
  PictureDirName = documents;
  SoundDirName = documents;
  MusicDirName = documents;
  VideoDirName = documents;
  SlideShowDirName = documents;
  // "Views/" is appended directly, so this relies on the returned folder ending in a slash.
  ViewDirName = GetUserAppDataDir(false) + "Views/";
}

// The registry is asked on each call, so a name whose class is not registered gives null now but
// works once that class is registered.
const MetaClass* TMainProperties::GetInsertPictureObjectType() const { return RegisteredClass(FInsertPictureObjectType); }
const MetaClass* TMainProperties::GetInsertSoundObjectType() const { return RegisteredClass(FInsertSoundObjectType); }
const MetaClass* TMainProperties::GetInsertVideoObjectType() const { return RegisteredClass(FInsertVideoObjectType); }
void TMainProperties::SetInsertPictureObjectType(const MetaClass* Value) { FInsertPictureObjectType = NameOf(Value); }
void TMainProperties::SetInsertSoundObjectType(const MetaClass* Value) { FInsertSoundObjectType = NameOf(Value); }
void TMainProperties::SetInsertVideoObjectType(const MetaClass* Value) { FInsertVideoObjectType = NameOf(Value); }

TDoubleClickPlugin* TMainProperties::GetSlideShowObjectDoubleClickHandler() const {
  // The fallback is looked up anew each time and not stored. StoredDoubleClickHandler therefore
  // still answers null, and saving writes an empty name.
  if (FSlideShowObjectDoubleClickHandler) return FSlideShowObjectDoubleClickHandler;
  return FindDoubleClickPlugin(kDefaultDoubleClickPluginClass);
}

std::string TMainProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTMainPropertyEditorFrame\r\nTMainPropertyGUIEditorFrame";
}

// Groups are written in order and the first failure ends the chain. Fields carry no names, so
// LoadFromKVFStream must read the same types in the same order and grouping; a field added or
// moved here has to change there too.
bool TMainProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF,
                    [&] {
                      KVF.WriteBool(AddDirRecursive);
                      KVF.WriteBool(AddDirPictures);
                      KVF.WriteBool(AddDirSounds);
                      KVF.WriteBool(AddDirVideos);
                      KVF.WriteString(AddDirName);
                      KVF.WriteBool(AddDirUserFiles);
                      KVF.WriteString(AddDirUserMask);
                      KVF.WriteBool(AddDirAfterSelected);
                    }) &&
         SaveFields(KVF,
                    [&] {
                      // Writes the stored mode, not GetInsertFilesSortMode(), which would replace
                      // it with ifsmNone on every save.
                      KVF.WriteByte(FInsertFilesSortMode);
                      KVF.WriteBool(InsertFilesAtFocus);
                      // Goes through the getters, so a name without a registered class is written
                      // as an empty string.
                      KVF.WriteString(NameOf(GetInsertPictureObjectType()));
                      KVF.WriteString(NameOf(GetInsertSoundObjectType()));
                      KVF.WriteString(NameOf(GetInsertVideoObjectType()));
                      KVF.WriteString(FilesDirName);
                      KVF.WriteString(PictureDirName);
                      KVF.WriteString(SoundDirName);
                      KVF.WriteString(MusicDirName);
                      KVF.WriteString(VideoDirName);
                    }) &&
         SaveFields(KVF,
                    [&] {
                      KVF.WriteString(FSlideShowObjectDoubleClickHandler ? FSlideShowObjectDoubleClickHandler->ClassName()
                                                                         : std::string());
                    }) &&
         SaveFields(KVF, [&] { KVF.WriteString(ViewDirName); }) &&
         SaveFields(KVF, [&] { KVF.WriteString(SlideShowDirName); }) &&
         SaveFields(KVF,
                    [&] {
                      KVF.WriteString(InsertPictureToolboxPresetFilename);
                      KVF.WriteString(InsertSoundToolboxPresetFilename);
                      KVF.WriteString(InsertVideoToolboxPresetFilename);
                    }) &&
         SaveFields(KVF, [&] {
           KVF.WriteBool(SynchronizeSlideShowControls);
           KVF.WriteBool(ShowToolbarCaptions);
         });
}

// There is no rollback: when a group fails, the later ones are not read, but the values already
// taken from earlier groups stay.
bool TMainProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF,
                    [&] {
                      KVF.ReadBool(AddDirRecursive);
                      KVF.ReadBool(AddDirPictures);
                      KVF.ReadBool(AddDirSounds);
                      KVF.ReadBool(AddDirVideos);
                      AddDirName = KVF.ReadString();
                      KVF.ReadBool(AddDirUserFiles);
                      AddDirUserMask = KVF.ReadString();
                      KVF.ReadBool(AddDirAfterSelected);
                    }) &&
         LoadFields(KVF,
                    [&] {
                      FInsertFilesSortMode = static_cast<TInsertFilesSortMode>(KVF.ReadByte());
                      KVF.ReadBool(InsertFilesAtFocus);
                      ReadObjectType(KVF, FInsertPictureObjectType);
                      ReadObjectType(KVF, FInsertSoundObjectType);
                      ReadObjectType(KVF, FInsertVideoObjectType);
                      FilesDirName = KVF.ReadString();
                      PictureDirName = KVF.ReadString();
                      SoundDirName = KVF.ReadString();
                      MusicDirName = KVF.ReadString();
                      VideoDirName = KVF.ReadString();
                    }) &&
         LoadFields(KVF, [&] { FSlideShowObjectDoubleClickHandler = FindDoubleClickPlugin(KVF.ReadString()); }) &&
         LoadFields(KVF, [&] { ViewDirName = KVF.ReadString(); }) &&
         LoadFields(KVF, [&] { SlideShowDirName = KVF.ReadString(); }) &&
         LoadFields(KVF,
                    [&] {
                      InsertPictureToolboxPresetFilename = KVF.ReadString();
                      InsertSoundToolboxPresetFilename = KVF.ReadString();
                      InsertVideoToolboxPresetFilename = KVF.ReadString();
                    }) &&
         LoadFields(KVF, [&] {
           KVF.ReadBool(SynchronizeSlideShowControls);
           KVF.ReadBool(ShowToolbarCaptions);
         });
}

TMainProperties* MainProperties() { return gMainProperties; }

Unit MainPropertiesUnit{"MainProperties",
                        [] {
                          // Runs before the lookup below so that the settings are already filed
                          // when the list is searched. The later filing after start-up does not
                          // refresh gMainProperties, which relies on the instance staying the
                          // same.
                          AddGeneralProgramSettings(TMainProperties::StaticClass());
                          TProgramProperties* list = GetProgramProperties();
                          gMainProperties = list ? list->GetProperties<TMainProperties>() : nullptr;
                          // Filed again once the user interface's language is chosen.
                          GetAfterInitialization()->AddAnonymousProcedure(
                              [] { AddGeneralProgramSettings(TMainProperties::StaticClass()); });
                        },
                        [] { gMainProperties = nullptr; }};

}  // namespace qb
