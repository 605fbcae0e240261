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

}  // namespace

bool TsvcAddFilesFromDir::InsertObjects(ISimpleSlideShowObjectList* Objects,
                                        Ref<ISimpleSlideShowObjectList>& Inserted) {
  using namespace controls;
  Inserted = NewSimpleSlideShowObjectList();
  TMainProperties* settings = MainProperties();
  Owned<TMainProperties> defaults;
  if (!settings) {
    defaults = Owned<TMainProperties>(New<TMainProperties>());
    settings = defaults.get();
  }
  try {
    TAddDirectoryForm form;
    const std::string folder = settings->AddDirName.empty() ? platform::UserDocumentsFolder() : settings->AddDirName;
    form.SetSearchDir(QString::fromStdString(folder));
    form.SetRecursiveAdd(settings->AddDirRecursive);
    form.SetUserMask(QString::fromStdString(settings->AddDirUserMask));
    TAddFilesFileTypes types = 0;
    if (settings->AddDirPictures) types |= ftPicture;
    if (settings->AddDirSounds) types |= ftSound;
    if (settings->AddDirVideos) types |= ftMovie;
    if (settings->AddDirUserFiles) types |= ftUserMask;
    form.SetFileTypes(types);
    form.SetInsertPosition(settings->AddDirAfterSelected ? ipAfterSelectedObject : ipAtSlideShowEnd);
    FillExtensions(form.SoundFileExtensions, GetFilterExtensions(SoundFileFilter()));
    FillExtensions(form.PictureFileExtensions, GetPictureFileExtensions(false));
    FillExtensions(form.MovieFileExtensions, GetFilterExtensions(VideoFileFilter()));
    if (!form.Execute()) return false;

    const bool afterSelected = form.InsertPosition() == ipAfterSelectedObject;
    SetOption(ioInsertAtFocus, afterSelected);
    // The place chosen in the form decides the target, whatever the caller set.
    if (afterSelected)
      ApplyInsertAtFocus();
    else
      FTarget = nullptr;
    FFiles = form.FileList;
    const bool result = TsvcInsertPreset::InsertObjects(Objects, Inserted);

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
