/*
 * Turns a folder into files for the slideshow, either without a dialog from the stored choices or
 * through the folder form. Both paths fill a TAddDirectoryForm from the editor settings with
 * PrepareForm, so they start from the same kinds of files, masks and subfolder choice. The dialog
 * path passes the form's file list to the preset insertion through FFiles and then writes the
 * choices back, which is what the other path reads next time.
 */
#include "editor/AddFilesFromDir.h"

#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "editor/MainProperties.h"
#include "media/formats/FileFilters.h"
#include "platform/SystemFolders.h"

namespace qb {

namespace {

void FillExtensions(TStringList& List, const std::vector<std::string>& Extensions) {
  List.Clear();
  for (const std::string& e : Extensions) List.Add(e);
}

// The settings, or their defaults while the editor has none.
TMainProperties* SettingsOrDefaults(Owned<TMainProperties>& Defaults) {
  // Defaults owns the fallback object, so the caller must keep it alive for as long as it uses the
  // returned pointer.
  if (TMainProperties* settings = MainProperties()) return settings;
  Defaults = Owned<TMainProperties>(New<TMainProperties>());
  return Defaults.get();
}

// The form as the settings left it: folder, subfolders, kinds of files, user mask and place.
void PrepareForm(controls::TAddDirectoryForm& Form, TMainProperties& Settings) {
  using namespace controls;
  const std::string folder = Settings.AddDirName.empty() ? platform::UserDocumentsFolder() : Settings.AddDirName;
  Form.SetSearchDir(QString::fromStdString(folder));
  Form.SetRecursiveAdd(Settings.AddDirRecursive);
  Form.SetUserMask(QString::fromStdString(Settings.AddDirUserMask));
  // One bit per kind: pictures and videos together give ftPicture | ftMovie. InsertObjects takes
  // the bits apart again when it saves.
  TAddFilesFileTypes types = 0;
  if (Settings.AddDirPictures) types |= ftPicture;
  if (Settings.AddDirSounds) types |= ftSound;
  if (Settings.AddDirVideos) types |= ftMovie;
  if (Settings.AddDirUserFiles) types |= ftUserMask;
  Form.SetFileTypes(types);
  Form.SetInsertPosition(Settings.AddDirAfterSelected ? ipAfterSelectedObject : ipAtSlideShowEnd);
  FillExtensions(Form.SoundFileExtensions, GetFilterExtensions(SoundFileFilter()));
  FillExtensions(Form.PictureFileExtensions, GetPictureFileExtensions(false));
  FillExtensions(Form.MovieFileExtensions, GetFilterExtensions(VideoFileFilter()));
}

}  // namespace

std::vector<std::string> FilesOfFolderAsAddFolders(const std::string& Folder,
                                                   std::vector<std::pair<std::string, std::string>>* Skipped) {
  Owned<TMainProperties> defaults;
  TMainProperties* settings = SettingsOrDefaults(defaults);
  // The form is not shown here; it serves to turn the stored choices into search masks.
  controls::TAddDirectoryForm form;
  PrepareForm(form, *settings);
  controls::TFolderSearch search;
  search.Masks = form.BuildMasks();
  search.Recursive = form.RecursiveAdd();
  std::vector<std::string> files;
  search.Run(Folder, files);
  // Entries are appended, so what the caller already had in Skipped stays.
  if (Skipped)
    for (const controls::TFolderSearch::TSkipped& s : search.Skipped) Skipped->emplace_back(s.Path, s.Reason);
  return files;
}

bool TsvcAddFilesFromDir::InsertObjects(ISimpleSlideShowObjectList* Objects,
                                        Ref<ISimpleSlideShowObjectList>& Inserted) {
  using namespace controls;
  // Set before the first exit, so the caller has a list even after a cancel or an exception.
  Inserted = NewSimpleSlideShowObjectList();
  Owned<TMainProperties> defaults;
  TMainProperties* settings = SettingsOrDefaults(defaults);
  try {
    TAddDirectoryForm form;
    PrepareForm(form, *settings);
    if (!form.Execute()) return false;

    const bool afterSelected = form.InsertPosition() == ipAfterSelectedObject;
    SetOption(ioInsertAtFocus, afterSelected);
    // The place chosen in the form decides the target, whatever the caller set.
    if (afterSelected)
      ApplyInsertAtFocus();
    else
      FTarget = nullptr;
    // Must be filled before the base class's InsertObjects runs, which inserts from it.
    FFiles = form.FileList;
    for (const TFolderSearch::TSkipped& skipped : form.Skipped) AddRefused(skipped.Path, skipped.Reason);
    const bool result = TsvcInsertPreset::InsertObjects(Objects, Inserted);

    // Saved whether or not the insertion answered true; an exception skips the saving.
    settings->AddDirName = form.SearchDir().toStdString();
    settings->AddDirRecursive = form.RecursiveAdd();
    settings->AddDirUserMask = form.UserMask().toStdString();
    const TAddFilesFileTypes chosen = form.FileTypes();
    settings->AddDirPictures = chosen & ftPicture;
    settings->AddDirSounds = chosen & ftSound;
    settings->AddDirVideos = chosen & ftMovie;
    settings->AddDirUserFiles = chosen & ftUserMask;
    settings->AddDirAfterSelected = afterSelected;
    return result;
  } catch (const Exception& e) {
    GetPromptService().MessageBox(nullptr, "", std::string("Exception: ") + e.what(), mtError, {mbOK});
    return false;
  }
}

}  // namespace qb
