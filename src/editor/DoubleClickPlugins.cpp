/*
 * Turns a double click into one of five actions on the main application's current selection or
 * document, and holds the routines that do the work. The plug-ins for opening, wallpaper and mail
 * fetch the selection anew on each Execute and pass it to a free function; full view and rename
 * instead look up a service with FindService and do nothing when there is none. The shared state
 * is gWallpaperProperties: a procedure queued at unit initialisation fills it, finalisation clears
 * it, and the wallpaper code reads it when the caller brings no settings of its own.
 */
#include "editor/DoubleClickPlugins.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <utility>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/Plugins.h"
#include "controls/PromptService.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/EditorIntf.h"
#include "editor/SlideShowDocumentController.h"
#include "platform/Mail.h"
#include "platform/ShellOpen.h"
#include "platform/Wallpaper.h"
#include "streams/files/Filenames.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// A borrowed pointer into the program's settings, which nothing here deletes. It is null until
// FileWallpaperSettings has run, stays null when there is no settings list, and is null again
// after finalisation, so every reader has to allow for null.
TWallpaperProperties* gWallpaperProperties = nullptr;

void DoubleClickPluginsMessage(const std::string& Text, TMsgDlgType Kind) {
  controls::GetPromptService().MessageBox(nullptr, std::string(), Text, Kind, {mbOK});
}

// Null without a main application, and also when the document controller does not answer
// IItemSelection. The Execute methods that use it test the result and end without a message.
Ref<IItemSelection> MainSelection() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? Query<IItemSelection>(app->GetDocumentController()) : nullptr;
}

std::string CompanyAndTitle(Ref<IApplicationInfo>& Info) {
  return Info ? Info->ApplicationCompany() + " " + Info->ApplicationTitle() : std::string();
}

// "/home/a/b.jpg" gives "b.jpg"; a name without a slash comes back whole, and one that ends in a
// slash gives an empty string.
std::string WithoutFolder(const std::string& Name) {
  const auto slash = Name.find_last_of('/');
  return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

// Keeps the first name of every file: two names are the same file when they resolve to the same
// device and inode. A name that resolves to nothing stays, so the mail program reports it.
void RemoveDuplicateFiles(std::vector<std::string>& Names) {
  std::vector<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> kept;
  for (const std::string& name : Names) {
    struct stat st{};
    // stat follows symbolic links, so a link and its target count as one file, as do two hard
    // links. For "a.jpg", "./a.jpg" and "gone.jpg", where the last does not exist, the result is
    // "a.jpg" and "gone.jpg". Names that fail here are not compared with each other.
    if (::stat(name.c_str(), &st) == 0) {
      const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
      bool known = false;
      for (const auto& s : seen) known = known || s == id;
      if (known) continue;
      seen.push_back(id);
    }
    kept.push_back(name);
  }
  Names = std::move(kept);
}

}  // namespace

// ---- settings

bool TWallpaperProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  // The inherited data comes first in the stream and the flag after it. LoadFromKVFStream reads in
  // the same order, so a new field has to be added at the same place in both.
  if (!inherited::SaveToKVFStream(KVF)) return false;
  try {
    KVF.WriteBool(PersistentChange);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// False means that either the inherited part or the flag could not be read; an Exception from the
// flag is turned into that result and does not reach the caller.
bool TWallpaperProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  try {
    KVF.ReadBool(PersistentChange);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TWallpaperProperties* WallpaperProperties() { return gWallpaperProperties; }

// ---- opening files

void OpenObjectFilesInApplication(IItemSelection* Selection) {
  // Tells two cases apart: an object that has the interface but an empty name is reported inside
  // the loop, once per object, while a selection in which the walk finds nothing gets its single
  // warning after the loop.
  bool visited = false;
  Ref<TSelectionEnumerator<IFilename>> walk(New<TSelectionEnumerator<IFilename>>(Selection));
  while (walk->MoveNext()) {
    visited = true;
    const std::string name = walk->GetCurrent()->GetFilename();
    if (!name.empty())
      platform::ShellOpen(name);
    else
      DoubleClickPluginsMessage(LoadResString(SNoFileForObject), mtWarning);
  }
  if (!visited) DoubleClickPluginsMessage(LoadResString(SNoFileForObject), mtWarning);
}

// ---- wallpaper

std::string WallpaperFileName() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  // The folder is joined without a separator, so it has to end in one. With company "A" and title
  // "B" the file is "A B Hintergrundbild.bmp" in that folder; without application info the part
  // before the space is empty.
  return GetUserAppDataDir(false) + CompanyAndTitle(info) + " " + LoadResString(SWallpaperName) + ".bmp";
}

namespace {

// The picture must be on disk before the desktop is pointed at it, so a failed save ends in the
// catch and leaves the current wallpaper setting alone.
bool SaveAndSetWallpaper(TBitmap32& Bitmap, TWallpaperProperties* Settings) {
  const std::string folder = GetUserAppDataDir(true);
  std::error_code ec;
  // The overload with an error code reports a folder that cannot be examined through ec instead of
  // throwing, so that case becomes a plain false as well.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  const std::string file = WallpaperFileName();
  try {
    Bitmap.SaveToFile(file);
    // The caller's settings win, then the program's. With neither, the change is persistent, which
    // matches the default of PersistentChange.
    TWallpaperProperties* settings = Settings ? Settings : gWallpaperProperties;
    return platform::SetDesktopWallpaper(file, settings ? settings->PersistentChange : true);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Draws a clone inside a temporary show, so the preview set-up and the stretch filter never touch
// the object or the document being edited. Each step that fails gives false, and showing a message
// is left to the caller.
bool SetObjectAsWallpaper(TSlideShowObject* Obj, TWallpaperProperties* Settings) {
  if (!Obj || !Query<IVisible>(Obj->AsIInterface())) return false;
  try {
    Owned<TSlideShow> show(New<TSlideShow>());
    // Relative media names resolve against the object's own document.
    if (TSlideShow* owner = Obj->FindOwnerSlideShow()) show->SetFilename(owner->GetFilename());
    // A collage is drawn from its children, so it is cloned together with them; for other objects
    // the plain clone is enough.
    TSlideShowObject* copy = Query<ICollage>(Obj->AsIInterface()) ? Obj->CloneWithChildren() : Obj->Clone();
    show->Objects()->Add(copy);
    Ref<IVisible> visible = Query<IVisible>(copy->AsIInterface());
    if (!visible) return false;
    if (auto* p = dynamic_cast<TSlideShowProperties*>(show->Properties())) p->SetPreviewStretchFilter(sfMitchell);
    // The size used when Qt reports no primary screen, so that a bitmap can still be made.
    int width = 1920, height = 1080;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      width = screen->size().width();
      height = screen->size().height();
    }
    Owned<TBitmap32> bitmap(New<TBitmap32>());
    bitmap->SetSize(width, height);
    // The preview has to be initialised for this very bitmap before Draw; a refusal ends the work
    // before any file is written.
    if (!visible->InitializePreview(bitmap.get())) return false;
    visible->Draw(bitmap.get(), true, false);
    return SaveAndSetWallpaper(*bitmap, Settings);
  } catch (const std::exception&) {
    return false;
  }
}

// Without a selection or a focused object this returns silently; the error message is kept for an
// attempt that failed. The null settings make SaveAndSetWallpaper fall back to the program's.
void SetFocusedObjectAsWallpaper(IItemSelection* Selection) {
  Ref<IInterface> focused = Selection ? Selection->GetFocused() : nullptr;
  if (!focused) return;
  if (!SetObjectAsWallpaper(SlideShowObjectOf(focused.get()), nullptr))
    DoubleClickPluginsMessage(LoadResString(SWallpaperError), mtError);
}

// ---- e-mail

void ShowMAPIError(int32_t Code) {
  DoubleClickPluginsMessage(platform::MAPIErrorText(Code), Code == 0 ? mtInformation : mtError);
}

// No program took the mail: the user learns what is missing and which files to attach by hand.
void ShowNoMailProgram(const std::vector<std::string>& Files) {
  std::string list;
  // The line break goes before each name but the first, so "a" and "b" become "a\nb" with no break
  // at the end.
  for (const std::string& f : Files) list += (list.empty() ? "" : "\n") + f;
  DoubleClickPluginsMessage(Format(LoadResString(SNoMAPIClient), list), mtError);
}

// Collects names, drops duplicates, and only then looks for a mail program, so an empty selection
// is reported as such whether or not mail is available. Objects without IFilename or with an empty
// name are skipped, and a selection that cannot be walked ends in the same message as one without
// files.
void SendObjectFilesByEMail(IInterface* Selection) {
  std::vector<std::string> files;
  if (Ref<ISelectionEnumerable> enumerable = Query<ISelectionEnumerable>(Selection)) {
    Ref<IListEnumerator<IInterface>> walk = enumerable->GetEnumerator();
    while (walk && walk->MoveNext()) {
      Ref<IFilename> f = Query<IFilename>(walk->GetCurrent());
      const std::string name = f ? f->GetFilename() : std::string();
      if (!name.empty()) files.push_back(name);
    }
  }
  RemoveDuplicateFiles(files);
  if (files.empty()) {
    DoubleClickPluginsMessage(LoadResString(SNoFilesSelected), mtError);
    return;
  }
  if (!platform::IsMAPIAvailable()) {
    ShowNoMailProgram(files);
    return;
  }
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  const std::string who = CompanyAndTitle(info);
  const std::string home = info ? info->HomePageURL() : std::string();
  std::string body = LoadResString(SMailBodyHead) + "\r\n\r\n";
  // The text shows bare file names only; the full paths stay in files, which is what the mail call
  // receives.
  for (const std::string& f : files) body += WithoutFolder(f) + "\r\n";
  body += "\r\n\r\n" + Format(LoadResString(SMailBodyFoot), who, home);
  const std::string subject = Format(LoadResString(SMailSubject), who, home);
  const int32_t code = platform::SendMAPIMail(subject, body, std::string(), true, {}, &files, std::string(),
                                              std::string(), std::string());
  // This code leads to the list of files to attach by hand instead of an error text. Other nonzero
  // codes are shown through ShowMAPIError, and 0 ends without a message.
  if (code == platform::MAPI_USER_ABORT)
    ShowNoMailProgram(files);
  else if (code != 0)
    ShowMAPIError(code);
}

// ---- the plug-ins

void TLaunchApplicationDoubleClickPlugin::Execute() {
  if (Ref<IItemSelection> selection = MainSelection()) OpenObjectFilesInApplication(selection.get());
}

// The service is looked up from the focused object, so which full view opens, if any, can depend
// on that object's class.
void TPreviewDoubleClickPlugin::Execute() {
  Ref<IItemSelection> selection = MainSelection();
  Ref<IInterface> focused = selection ? selection->GetFocused() : nullptr;
  if (!focused) return;
  if (Ref<IsvcObjectFullView> service = FindService<IsvcObjectFullView>(focused.get())) service->ShowFullView(1);
}

// Unlike the full view, the lookup starts at the application, so neither selection nor focus is
// examined here.
void TRenameFileDoubleClickPlugin::Execute() {
  Ref<IMainApplication> app = GetMainApplication();
  if (!app) return;
  if (Ref<IsvcRenameFile> service = FindService<IsvcRenameFile>(app.get())) service->RenameFile();
}

void TChangeWallpaperDoubleClickPlugin::Execute() {
  if (Ref<IItemSelection> selection = MainSelection()) SetFocusedObjectAsWallpaper(selection.get());
}

void TSendEMailDoubleClickPlugin::Execute() {
  if (Ref<IItemSelection> selection = MainSelection()) SendObjectFilesByEMail(selection.get());
}

namespace {

// Read by both the initialisation and the finalisation of the unit, so a plug-in added here is
// registered and unregistered without further changes.
const MetaClass* const kPlugins[] = {
    &TLaunchApplicationDoubleClickPlugin::StaticClass(), &TPreviewDoubleClickPlugin::StaticClass(),
    &TRenameFileDoubleClickPlugin::StaticClass(), &TChangeWallpaperDoubleClickPlugin::StaticClass(),
    &TSendEMailDoubleClickPlugin::StaticClass()};

// The settings class has to be added before its instance is asked for; the other way round the
// lookup could leave the pointer null.
void FileWallpaperSettings() {
  AddGeneralProgramSettings(TWallpaperProperties::StaticClass());
  TProgramProperties* list = GetProgramProperties();
  gWallpaperProperties = list ? list->GetProperties<TWallpaperProperties>() : nullptr;
}

}  // namespace

Unit DoubleClickPluginsUnit{"DoubleClickPlugins",
                            [] {
                              ClassRegistry::RegisterClass(TWallpaperProperties::StaticClass());
                              if (TPlugins* p = Plugins())
                                for (const MetaClass* c : kPlugins) p->RegisterPluginAndClass(*c);
                              // Only queued here, because the program's settings are needed and
                              // units are still being initialised at this point.
                              GetAfterInitialization()->AddAnonymousProcedure([] { FileWallpaperSettings(); });
                            },
                            [] {
                              // Cleared first, so that later calls of WallpaperProperties get null
                              // and not a pointer to settings that may be gone.
                              gWallpaperProperties = nullptr;
                              if (TPlugins* p = Plugins())
                                for (const MetaClass* c : kPlugins) p->UnregisterPlugin(*c);
                            }};

}  // namespace qb
