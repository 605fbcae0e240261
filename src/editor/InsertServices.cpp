/*
 * Brings files, toolbox presets, ready objects and dropped or pasted data into the show of an open
 * document. Data from a QMimeData is first turned into a file list, a preset or an object list,
 * then passed with the place and options to one of the other insert services. The preset services
 * make objects from files by filling the filename slots of preset instances, and hand them to
 * TsvcInsertObjects::InsertObjects, which works out the place and has TSSOOperation move them in.
 * Target, mode, time and options are set before Insert; what was added can be fetched afterwards.
 */
#include "editor/InsertServices.h"

#include <sys/stat.h>

#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "controls/FileDialogs.h"
#include "controls/PromptService.h"
#include "controls/WorkProgress.h"
#include "core/Logging.h"
#include "document/CollectionSlideShowObject.h"
#include "document/DocumentIntf.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndo.h"
#include "editor/AddFilesFromDir.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/DocumentFileOperations.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowObjectsToolboxPresets.h"
#include "editor/TemporaryCursor.h"
#include "effects/EffectToolboxPreset.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PictureFileCheck.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/Filenames.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/FileFailureReason.h"

namespace qb {

namespace {

// Holds BeginUpdate open on the document for a scope, so that an early return or an exception
// still reaches EndUpdate. A null document is allowed and does nothing. The pointer is not counted
// here: the document must outlive the bracket.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(ISlideShowDocument* Document) : FDocument(Document) {
    if (FDocument) FDocument->BeginUpdate(cfCollect);
  }
  ~TUpdateBracket() {
    if (FDocument) FDocument->EndUpdate();
  }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  ISlideShowDocument* FDocument;
};

// The busy window for the lifetime of a scope.
class TWorkProgressScope {
 public:
  explicit TWorkProgressScope(const std::string& Caption) { WorkProgressStart(Caption); }
  ~TWorkProgressScope() { WorkProgressStop(); }
  TWorkProgressScope(const TWorkProgressScope&) = delete;
  TWorkProgressScope& operator=(const TWorkProgressScope&) = delete;
};

// The list with every chapter replaced by its children (chapters among them replaced in turn).
Ref<ISimpleSlideShowObjectList> WithoutChapters(ISimpleSlideShowObjectList* Objects, bool& Removed) {
  // For A, a chapter with B and an inner chapter with C, then D, the result is A, B, C, D:
  // children take the chapter's place and the order stays. Null entries are dropped.
  Ref<ISimpleSlideShowObjectList> result = NewSimpleSlideShowObjectList();
  for (int32_t i = 0; i < Objects->GetCount(); ++i) {
    Ref<ISlideShowObject> o = Objects->Get(i);
    if (!o) continue;
    if (Ref<IChapter> chapter = Query<IChapter>(o)) {
      // Set to true here and never back to false, also by the recursion, so the caller has to
      // start it at false.
      Removed = true;
      Ref<ISimpleSlideShowObjectList> children = NewSimpleSlideShowObjectList();
      if (TSlideShowObjectList* list = chapter->Collection())
        for (int32_t k = 0; k < list->Count(); ++k)
          children->Add(Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(list->GetSlideShowObject(k))));
      // The children go through the same function, which opens chapters at whatever depth they
      // follow one another directly.
      Ref<ISimpleSlideShowObjectList> flat = WithoutChapters(children.get(), Removed);
      for (int32_t k = 0; k < flat->GetCount(); ++k) result->Add(flat->Get(k));
    } else {
      result->Add(o);
    }
  }
  // Collections below the remaining entries lose their chapters too.
  ExtractChapters(result.get());
  return result;
}

// Gives the file to the object the path leads to; an object without IFilename stays as it is.
void ApplyFileToSlot(ISimpleSlideShowObjectList* Objects, IPath* Path, const std::string& File) {
  Ref<ISlideShowObject> object = GetSlideShowObjectByPath(Objects, Path);
  if (Ref<IFilename> name = Query<IFilename>(object)) name->SetFilename(File);
}

// Only instances of the program's own class get this call, others are passed over. Both places
// that use it call it before they fetch the instance's objects and set filenames on them.
void BeforeApplyFileName(ISlideShowObjectsToolboxPresetInstance* Instance) {
  if (auto* own = dynamic_cast<TSlideShowObjectsToolBoxPresetInstance*>(Instance)) own->BeforeApplyFileName();
}

// Appends in order; a null source adds nothing.
void AddAll(ISimpleSlideShowObjectList* To, ISimpleSlideShowObjectList* From) {
  if (!From) return;
  for (int32_t i = 0; i < From->GetCount(); ++i) To->Add(From->Get(i));
}

// An object without IObjectKind, or of a media type other than the three below, counts as unknown,
// for which AskForFiles offers its filter for all media.
TFileFormatType KindOfObject(ISlideShowObject* Object) {
  Ref<IObjectKind> kind = Query<IObjectKind>(Object);
  if (!kind) return fftUnknown;
  switch (kind->GetMediaType()) {
    case somPicture:
      return fftPicture;
    case somSound:
      return fftSound;
    case somVideo:
      return fftVideo;
    default:
      return fftUnknown;
  }
}

// The file's entry in the list of files not added: its name in quotes, then the reason.
std::string RefusedEntry(const std::string& File, const std::string& Reason) { return "\"" + File + "\"\n" + Reason; }

// Files in place of each folder of Files (what the folder form would find there), without the
// files that cannot become objects, which go to Refused with their reason: a file named as a
// picture that holds none this program reads, and without a preset (which decides on its own what
// it makes of a file) one of no kind the program uses. A name that is not there is kept as it is:
// the object shows it as missing, as for a show whose files moved.
Ref<IStringList> UsableFiles(IStringList* Files, bool WithPreset, std::vector<std::string>& Refused) {
  Ref<IStringList> usable(static_cast<IStringList*>(New<TInterfacedStringList>()));
  auto take = [&](const std::string& File) {
    struct stat st {};
    // lstat looks at a link itself and not at its target: a link whose target is gone passes this
    // test as present and goes on to the checks below.
    if (::lstat(File.c_str(), &st) != 0) {
      usable->Add(File);
      return;
    }
    // Nothing but a regular file is opened, here or later (thumbnails, players, builds): a FIFO,
    // socket or device would block the program or never end.
    if (std::string why = WhyNotARegularFile(File); !why.empty()) {
      Refused.push_back(RefusedEntry(File, why));
      return;
    }
    // The kind decides which check follows: a picture must also pass WhyNotAPicture, while sounds
    // and videos are taken without a further look. An unknown kind is refused only when there is
    // no preset.
    const TFileFormatType kind = GetMediaTypeOfFile(File);
    if (kind == fftPicture) {
      const std::string why = WhyNotAPicture(File);
      if (!why.empty()) {
        Refused.push_back(RefusedEntry(File, why));
        return;
      }
    } else if (kind == fftUnknown && !WithPreset) {
      Refused.push_back(RefusedEntry(File, LoadResString(SReasonNoMedia)));
      return;
    }
    usable->Add(File);
  };
  for (int32_t i = 0; i < Files->GetCount(); ++i) {
    const std::string file = Files->Get(i);
    std::error_code ec;
    // With the error code the test does not throw; a name that cannot be examined gives false and
    // is handled as a file by take.
    if (!std::filesystem::is_directory(file, ec)) {
      take(file);
      continue;
    }
    std::vector<std::pair<std::string, std::string>> skipped;
    const std::vector<std::string> found = FilesOfFolderAsAddFolders(file, &skipped);
    for (const auto& [path, why] : skipped) Refused.push_back(RefusedEntry(path, why));
    // A folder gets an entry of its own only when nothing else would tell about it; if files in it
    // were skipped, their entries already give the reasons.
    if (found.empty() && skipped.empty()) Refused.push_back(RefusedEntry(file, LoadResString(SReasonNoFilesInFolder)));
    // Files found in a folder pass the same checks as files named directly.
    for (const std::string& f : found) take(f);
  }
  return usable;
}

std::string BuiltFilter(const std::string& Entries) {
  std::string filter;
  BuildFileDialogFilter(Entries, LoadResString(SAllSupportedFormats), LoadResString(SAllFilesCaption), filter, false);
  return filter;
}

}  // namespace

// ---- sorting and default presets ----

void SortInsertFiles(IStringList* Files, TInsertFilesSortMode SortMode) {
  if (!Files) return;
  // Each mode that sorts must set this in the switch; a new mode without a case would reach
  // CustomSort with no comparison chosen.
  TIStringListSortCompare compare;
  switch (SortMode) {
    case ifsmNumberUp:
      compare = CompareNumberedFileNames;
      break;
    case ifsmAlphabeticUp:
      compare = CompareFileNames;
      break;
    case ifsmDirNumberUp:
      compare = CompareNumberedNames;
      break;
    case isfmDirAlphabeticUp:
      compare = CompareNames;
      break;
    case ifsmNumberDown:
      compare = CompareNumberedFileNamesDesc;
      break;
    case ifsmAlphabeticDown:
      compare = CompareFileNamesDesc;
      break;
    case ifsmDirNumberDown:
      compare = CompareNumberedNamesDesc;
      break;
    case isfmDirAlphabeticDown:
      compare = CompareNamesDesc;
      break;
    case ifsmNone:
      // Leaves before CustomSort, so the files keep the order in which they were given.
      return;
  }
  Files->CustomSort(compare);
}

// Chooses by the file's extension which preset makes its object: the preset file named in the
// settings for that kind, or else a plain preset around the object class set there. Null when the
// extension is of no usable kind, when the named preset file is missing, or when there is no
// object class. InsertFileObjects leaves out a file that gets null.
Ref<IToolboxPreset> DefaultPresetForFile(const std::string& Filename) {
  std::string ext = platform::ExtractFileExt(Filename);
  // The extension comes with its dot: for "clip.mp4" it is ".mp4", which becomes "mp4" here and
  // "MP4" in the loop below. Only the letters a to z are changed, so other characters stay as they
  // are.
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // Owns a settings object with default values when the program has none registered. It stands
  // outside the if because settings points into it until the function ends.
  Owned<TMainProperties> defaults;
  TMainProperties* settings = MainProperties();
  if (!settings) {
    defaults = Owned<TMainProperties>(New<TMainProperties>());
    settings = defaults.get();
  }
  const MetaClass* objectClass = nullptr;
  std::string presetFile;
  switch (ClassifyMediaExtension(ext)) {
    case fftPicture:
      objectClass = settings->GetInsertPictureObjectType();
      presetFile = settings->InsertPictureToolboxPresetFilename;
      break;
    case fftSound:
      objectClass = settings->GetInsertSoundObjectType();
      presetFile = settings->InsertSoundToolboxPresetFilename;
      break;
    case fftVideo:
      objectClass = settings->GetInsertVideoObjectType();
      presetFile = settings->InsertVideoToolboxPresetFilename;
      break;
    default:
      return nullptr;
  }
  if (!presetFile.empty()) {
    // A preset file that was named but is gone ends in null; the object class is not used in its
    // place.
    if (!platform::FileExistsNotDir(presetFile)) return nullptr;
    Ref<TFileBasedSlideShowObjectsToolboxPreset> preset(New<TFileBasedSlideShowObjectsToolboxPreset>());
    preset->SetFilename(presetFile);
    return Query<IToolboxPreset>(preset->AsIInterface());
  }
  if (!objectClass) return nullptr;
  Ref<TSlideShowObjectsToolboxPreset> preset(New<TSlideShowObjectsToolboxPreset>(objectClass));
  return Query<IToolboxPreset>(preset->AsIInterface());
}

// ---- TsvcInsertObjects ----

void TsvcInsertObjects::SetOption(TInsertOption Option, bool Value) {
  if (Value)
    FOptions = static_cast<TInsertOptions>(FOptions | InsertOptionSet(Option));
  else
    FOptions = static_cast<TInsertOptions>(FOptions & ~InsertOptionSet(Option));
}

Ref<IInterface> TsvcInsertObjects::GetInsertedObjects() { return Query<IInterface>(FInsertedObjects); }

void TsvcInsertObjects::ApplyInsertAtFocus() {
  // Without this option the target given by SetTarget stays in force.
  if (!HasOption(ioInsertAtFocus)) return;
  // From here on a given target no longer counts: it is the focused object, or null when inserting
  // at the focus is switched off or nothing suitable has the focus. Null means the document's show
  // itself in InsertObjects.
  FTarget = nullptr;
  const bool atFocus = MainProperties() ? MainProperties()->InsertFilesAtFocus : true;
  if (atFocus)
    if (Ref<IItemSelection> selection = Query<IItemSelection>(FDocumentController))
      FTarget = Query<ISlideShowObject>(selection->GetFocused());
}

// The focus is read before anything is inserted, since the insertion may move it, and it is
// corrected only once FInsertedObjects holds the new objects.
bool TsvcInsertObjects::Insert() {
  ApplyInsertAtFocus();
  FInsertedObjects = nullptr;
  Ref<ISimpleSlideShowObjectList> inserted;
  const bool result = InsertObjects(FObjects.get(), inserted);
  // Kept whatever the result is, so that objects added before a failure can still be fetched and
  // focused.
  FInsertedObjects = inserted;
  FocusLastInserted();
  return result;
}

// The show reports its insertions in an order of its own (inserted after a selected picture, the
// first one added came last, so that it took the focus and the Preview showed it instead of what
// was added last); where the focus went to what was added, what was added last in the show's order
// takes it, as at the show's end.
void TsvcInsertObjects::FocusLastInserted() {
  if (!FInsertedObjects || FInsertedObjects->GetCount() == 0) return;
  Ref<IItemSelection> selection = Query<IItemSelection>(FDocumentController);
  Ref<IInterface> focused = selection ? selection->GetFocused() : nullptr;
  bool focusOnInserted = false;
  // Without a focused object the loop does not run and the function returns below. A focus on
  // something that was not inserted is left alone too.
  for (int32_t i = 0; focused && i < FInsertedObjects->GetCount(); ++i)
    focusOnInserted = focusOnInserted || SameInterfaceObject(focused.get(), FInsertedObjects->Get(i).get());
  if (!focusOnInserted) return;
  Ref<ISlideShowObject> last;
  for (int32_t i = 0; i < FInsertedObjects->GetCount(); ++i) {
    Ref<ISlideShowObject> o = FInsertedObjects->Get(i);
    // An object that is in no list has no index to compare.
    if (!o || !o->GetOwnerList()) continue;
    // Added together, they share their list; its order decides.
    if (!last || (o->GetOwnerList() == last->GetOwnerList() &&
                  o->SlideShowObject()->GetItemIndex() > last->SlideShowObject()->GetItemIndex()))
      last = o;
  }
  // The focus is set only when it really changes.
  if (last && !SameInterfaceObject(focused.get(), last.get())) selection->SetFocused(last.get());
}

bool TsvcInsertObjects::InsertObjects(ISimpleSlideShowObjectList* Objects, Ref<ISimpleSlideShowObjectList>& Inserted) {
  // The caller gets a list in any case, an empty one when there is nothing to insert; that counts
  // as success.
  Inserted = NewSimpleSlideShowObjectList();
  if (!Objects || Objects->GetCount() == 0) return true;
  // Before and after name a neighbour, but MoveObjects wants a parent and an index. With a target
  // at index 2, before gives index 2 and after gives 3, both under the target's parent. Without a
  // target the time, track and index stay as they were set.
  if (FMode == ipmBefore || FMode == ipmAfter) {
    Ref<ISlideShowObject> target = FTarget;
    // Cleared first, so that a neighbour without a parent leaves null, which means the show
    // itself. As the parent replaces the neighbour here, SetTarget is needed again before another
    // insertion next to an object.
    FTarget = nullptr;
    if (target) {
      TSlideShowObject* t = target->SlideShowObject();
      if (TSlideShowObject* parent = GetParentSlideShowObjectEx(t))
        FTarget = Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(parent));
      FTime = FMode == ipmBefore ? GetRecalculatedStartTime(t) : GetRecalculatedEndTime(t);
      FTrack = t->GetTrack();
      FIndex = t->GetItemIndex() + (FMode == ipmAfter ? 1 : 0);
    }
  }
  // Opened before the show is changed; its destructor also closes the update on the early return
  // below.
  TUpdateBracket bracket(FModel.get());
  // A target decides the show by its owner, which may be another one than the document's top show.
  TSlideShow* show = FTarget ? FTarget->FindOwnerSlideShow() : SlideShowOfDocument(FModel.get());
  if (!show) return false;
  Ref<ISimpleSlideShowObjectList> objects(Objects);
  if (FTarget && Query<ICollage>(FTarget)) {
    bool removed = false;
    // A collage gets the contents of chapters instead of the chapters. The caller's list is not
    // changed, as the result is a new one.
    objects = WithoutChapters(Objects, removed);
    // Without a controller the chapters are replaced without a message.
    if (removed && FDocumentController)
      controls::GetPromptService().MessageBox(nullptr, "", LoadResString(SChaptersRemovedFromCollage), mtInformation,
                                              {mbOK});
  }
  TSetSlideShowOperationModeProperties mode = 0;
  // Unless the caller asks for a move, the objects count as coming from the toolbox.
  if (!HasOption(ioMoveSemantics)) mode |= SSOModes({ssoMode_InsertFromToolBox});
  if (HasOption(ioCloseGap)) mode |= SSOModes({ssoMode_ssAlt});
  Owned<TSlideShowObjectList> moveList(New<TSlideShowObjectList>(nullptr, false));
  for (int32_t i = 0; i < objects->GetCount(); ++i)
    if (Ref<ISlideShowObject> o = objects->Get(i)) moveList->Add(o->SlideShowObject());
  Owned<TSlideShowObjectList> results(New<TSlideShowObjectList>(nullptr, false));
  TSSOOperation operation;
  TSlideShowObject* target = FTarget ? FTarget->SlideShowObject() : nullptr;
  // True when there is no target or the target is not a collection.
  const bool baseOperation = !(FTarget && Query<ICollection>(FTarget));
  const bool result = operation.MoveObjects(show, FTime, target, true, baseOperation, HasOption(ioNewRow), FTrack,
                                            FIndex, moveList.get(), results.get(), mode, true, true);
  // Copied before the result is looked at, so a false result can still come with objects in
  // Inserted.
  for (int32_t i = 0; i < results->Count(); ++i)
    Inserted->Add(Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(results->GetSlideShowObject(i))));
  return result;
}

// ---- TsvcInsertPreset ----

void TsvcInsertPreset::AddRefused(const std::string& File, const std::string& Reason) {
  // The entry waits in FRefused until the next InsertObjects, which tells it together with the
  // files refused there.
  FRefused.push_back(RefusedEntry(File, Reason));
}

// The list passed in is not used: the objects are made from the preset and the files.
bool TsvcInsertPreset::InsertObjects(ISimpleSlideShowObjectList*, Ref<ISimpleSlideShowObjectList>& Inserted) {
  // Taken out of the member at the start, so that an entry is told once and not again at the next
  // insertion. The clear is needed because a vector that was moved from has no guaranteed content.
  std::vector<std::string> refused = std::move(FRefused);  // each: the file in quotes, then why
  FRefused.clear();
  const bool result = InsertFileObjects(Inserted, refused);
  // Told once the others are in and the busy window is gone.
  if (!refused.empty()) {
    std::string text = LoadResString(SInsertFilesNotAdded);
    for (const std::string& entry : refused) text += "\n\n" + entry;
    controls::GetPromptService().MessageBox(nullptr, "", text, mtWarning, {mbOK});
  }
  return result;
}

bool TsvcInsertPreset::InsertFileObjects(Ref<ISimpleSlideShowObjectList>& Inserted, std::vector<std::string>& Refused) {
  Inserted = NewSimpleSlideShowObjectList();
  // An effect preset is applied to the target instead of making objects. It needs no files,
  // Inserted stays empty, and without a target it does nothing and still reports success.
  if (Ref<IBitmapFXEffectToolboxPreset> effect = Query<IBitmapFXEffectToolboxPreset>(FPreset)) {
    if (FTarget) {
      if (TSlideShow* show = SlideShowOfDocument(FModel.get()))
        if (TSlideShowUndoList* undo = show->Undo())
          undo->CreateUndo(FTarget->SlideShowObject(), "", utModified, ultStandalone);
      effect->ApplyToTarget(FTarget.get());
    }
    return true;
  }
  Ref<ISlideShowObjectsToolboxPreset> preset = Query<ISlideShowObjectsToolboxPreset>(FPreset);
  // No preset at all is allowed, each file then gets its default one; a preset of a kind that
  // makes no objects is an error.
  if (FPreset && !preset) return false;
  if (!FFiles) return false;
  // The check sees the list as it was given, with folders still unopened, and can stop the
  // insertion before anything is made.
  if (FValidateFiles && !FValidateFiles(FFiles.get())) return false;
  TTemporaryCursor hourglass;
  // The list is replaced, not only read, and this comes before sorting so that files out of
  // folders are ordered together with the others.
  FFiles = UsableFiles(FFiles.get(), preset != nullptr, Refused);
  SortInsertFiles(FFiles.get(), FSortMode);
  TWorkProgressScope busy(ResFmt(SInsertingObjects, 0));
  Ref<ISimpleSlideShowObjectList> objects = NewSimpleSlideShowObjectList();
  const int32_t n = FFiles->GetCount();
  // One instance for all files, one file for each slot. With 3 slots and 5 files the last 2 files
  // are not used; with 5 slots and 3 files the last 2 slots keep what the preset gave them.
  if (FStrategy == ipsOneFilePerPath) {
    if (!preset) return false;
    Ref<ISlideShowObjectsToolboxPresetInstance> instance = preset->CreateInstance();
    BeforeApplyFileName(instance.get());
    Ref<ISimpleSlideShowObjectList> group = instance->GetSlideShowObjectsList();
    Ref<IPathList> paths = instance->GetPathToFileNameObjects();
    int32_t next = 0;
    for (int32_t i = 0; paths && i < paths->GetCount() && next < n; ++i) {
      Ref<ISlideShowObject> object = GetSlideShowObjectByPath(group.get(), paths->Get(i).get());
      // next moves on only when the object can take a filename, so other slots do not use up a
      // file.
      if (Ref<IFilename> name = Query<IFilename>(object)) name->SetFilename(FFiles->Get(next++));
    }
    AddAll(objects.get(), group.get());
  } else {
    // Made to see whether the preset has filename slots. One without them is inserted once,
    // however many files there are, even none.
    Ref<ISlideShowObjectsToolboxPresetInstance> probe = preset ? preset->CreateInstance() : nullptr;
    if (probe && (!probe->GetPathToFileNameObjects() || probe->GetPathToFileNameObjects()->GetCount() == 0)) {
      AddAll(objects.get(), probe->GetSlideShowObjectsList().get());
    } else {
      for (int32_t i = 0; i < n; ++i) {
        // The share of files already done: with 3 files the window shows 0, 33 and 67 percent.
        WorkProgressUpdate(ResFmt(SInsertingObjects, static_cast<int32_t>(std::nearbyint(i * 100.0 / n))));
        const std::string file = FFiles->Get(i);
        Ref<ISlideShowObjectsToolboxPreset> use =
            preset ? preset : Query<ISlideShowObjectsToolboxPreset>(DefaultPresetForFile(file));
        // Without a preset for this file, it is left out and the others go on.
        if (!use) continue;
        // The probe serves the first file instead of being thrown away. Later files need instances
        // of their own, because the objects of each go into the show.
        Ref<ISlideShowObjectsToolboxPresetInstance> instance = (probe && i == 0) ? probe : use->CreateInstance();
        BeforeApplyFileName(instance.get());
        Ref<ISimpleSlideShowObjectList> group = instance->GetSlideShowObjectsList();
        // Here one file fills all slots of its instance, unlike the strategy above that spreads
        // the files over them.
        if (Ref<IPathList> paths = instance->GetPathToFileNameObjects())
          for (int32_t k = 0; k < paths->GetCount(); ++k) ApplyFileToSlot(group.get(), paths->Get(k).get(), file);
        AddAll(objects.get(), group.get());
      }
    }
  }
  // The class name is needed: this class's own InsertObjects would lead back into this function
  // instead of placing the objects.
  return TsvcInsertObjects::InsertObjects(objects.get(), Inserted);
}

// ---- TsvcInsertPresetFromFileDialog ----

bool TsvcInsertPresetFromFileDialog::InsertObjects(ISimpleSlideShowObjectList* Objects,
                                                   Ref<ISimpleSlideShowObjectList>& Inserted) {
  // Asks only when no files were set. A cancelled dialog gives an empty list and not null, so the
  // insertion still runs: a preset without filename slots or an effect gets in without files,
  // while null would make a preset of objects fail.
  if (!FFiles) FFiles = AskForFiles();
  return TsvcInsertPreset::InsertObjects(Objects, Inserted);
}

// The hints for pictures, sounds and videos share one key, so they also share the choice not to be
// shown again. The second argument is not used, and without the dialog properties no hint appears.
void TsvcInsertPresetFromFileDialog::ShowHint(const std::string& Text, const std::string&) {
  if (TDontShowAgainDialogProperties* dialogs = GetDontShowAgainDialogProperties())
    dialogs->ShowDontShowAgainDialog("InsertPresetAddFilesHint", Text, mtInformation, {mbOK}, 0, "", false,
                                     "sAddFilesDontShowDescription");
}

Ref<IStringList> TsvcInsertPresetFromFileDialog::AskForFiles() {
  Ref<IStringList> files(static_cast<IStringList*>(New<TInterfacedStringList>()));
  TFileFormatType kind = fftUnknown;
  if (FPreset) {
    Ref<ISlideShowObjectsToolboxPreset> preset = Query<ISlideShowObjectsToolboxPreset>(FPreset);
    // An effect preset, or one without filename slots just below, needs no files: the empty list
    // goes back with no dialog shown.
    if (!preset) return files;
    Ref<ISlideShowObjectsToolboxPresetInstance> instance = preset->CreateInstance();
    Ref<IPathList> paths = instance->GetPathToFileNameObjects();
    if (!paths || paths->GetCount() == 0) return files;
    // The first slot decides the filter: a preset with a picture slot followed by a sound slot
    // asks for pictures.
    kind = KindOfObject(GetSlideShowObjectByPath(instance->GetSlideShowObjectsList().get(), paths->Get(0).get()).get());
  }
  // The hint for pictures also serves the kinds that set none of their own below.
  std::string hint = LoadResString(SAddPicturesHint), filter, dialogName;
  switch (kind) {
    case fftPicture:
      BuildPictureFileFilter(true, true, filter);
      dialogName = "AddPicturesDir";
      break;
    case fftSound:
      hint = LoadResString(SAddSoundsHint);
      filter = BuiltFilter(SoundFileFilter());
      dialogName = "AddSoundsDir";
      break;
    case fftVideo:
      hint = LoadResString(SAddVideosHint);
      filter = BuiltFilter(VideoFileFilter());
      dialogName = "AddVideosDir";
      break;
    case fftFont:
      filter = LoadResString(SFontFileFilter);
      dialogName = "AddFontsDir";
      break;
    default:
      filter = AllMediaFileFilter();
      dialogName = "AddFilesDir";
      break;
  }
  controls::TOpenDialog dialog;
  dialog.Title = LoadResString(SAddFilesTitle);
  dialog.MultiSelect = true;
  dialog.FilterIndex = 1;
  dialog.Filter = filter;
  ShowHint(hint, dialogName);
  // A dialog without a folder of its own yet opens where "Verzeichnisse hinzufügen" last took
  // files from; once it has one, it opens there.
  std::string defaultFolder = platform::UserDocumentsFolder();
  if (TMainProperties* settings = MainProperties();
      settings && !settings->AddDirName.empty() && platform::DirExists(settings->AddDirName))
    defaultFolder = settings->AddDirName;
  // When the dialog is cancelled the list stays empty.
  if (controls::ExecuteRememberingDialog(&dialog, defaultFolder, dialogName))
    for (const std::string& f : dialog.Files) files->Add(f);
  return files;
}

// ---- TsvcInsertDataObject ----

void TsvcInsertDataObject::SetOption(TInsertOption Option, bool Value) {
  if (Value)
    FOptions = static_cast<TInsertOptions>(FOptions | InsertOptionSet(Option));
  else
    FOptions = static_cast<TInsertOptions>(FOptions & ~InsertOptionSet(Option));
}

// Accepts a preset only when the data carries the token of this running program; data from another
// instance, or without a token, gives null before the preset itself is read.
Ref<IToolboxPreset> ReadToolboxPresetData(const QMimeData* Data) {
  Owned<TApplicationHandleDataFormat> handle(New<TApplicationHandleDataFormat>());
  if (!handle->GetData(Data) || handle->GetApplicationHandle() != ApplicationInstanceToken()) return nullptr;
  Owned<TToolBoxPresetDataFormat> format(New<TToolBoxPresetDataFormat>());
  if (!format->GetData(Data)) return nullptr;
  return format->GetPreset();
}

Ref<ISimpleSlideShowObjectList> ReadSlideShowObjectListData(const QMimeData* Data) {
  Owned<TSlideShowObjectDataFormat> format(New<TSlideShowObjectDataFormat>());
  if (!format->GetData(Data)) return nullptr;
  // Frees the list on return, on the path with the answer too, so the answer must not depend on
  // it.
  Owned<TSlideShowObjectList> list(format->GetObjects());
  if (!list) return nullptr;
  // The answer holds the objects; the list that read them lets them go free when it is freed.
  return list->AsSimpleSlideShowObjectList(false);
}

Ref<ISimpleSlideShowObjectList> ReadSlideShowObjectRefListData(const QMimeData* Data) {
  Owned<TSlideShowObjectRefDataFormat> format(New<TSlideShowObjectRefDataFormat>());
  if (!format->GetData(Data)) return nullptr;
  Owned<TSlideShowObjectList> list(format->GetObjects());
  if (!list) return nullptr;
  return list->AsSimpleSlideShowObjectList(false);
}

Ref<IInterface> TsvcInsertDataObject::GetContent() {
  if (!FDataObject || FFormat.empty()) return nullptr;
  if (FFormat == kFileNamesMimeType) {
    if (!FDataObject->hasUrls()) return nullptr;
    Ref<IStringList> files(static_cast<IStringList*>(New<TInterfacedStringList>()));
    // Links that are not local files are dropped. If none is left, the empty list still counts as
    // content.
    for (const QUrl& url : FDataObject->urls())
      if (url.isLocalFile()) files->Add(url.toLocalFile().toStdString());
    return Query<IInterface>(files);
  }
  // The full registered names: the reference formats carry this program's instance token, so
  // another program's references never match.
  if (FFormat == CF_TOOLBOXPRESET()) return Query<IInterface>(ReadToolboxPresetData(FDataObject));
  if (FFormat == CF_SLIDESHOWOBJECTLIST()) {
    Ref<ISimpleSlideShowObjectList> list = ReadSlideShowObjectListData(FDataObject);
    // A list without objects counts as no content, so Insert returns false.
    return list && list->GetCount() > 0 ? Query<IInterface>(list) : nullptr;
  }
  if (FFormat == CF_SLIDESHOWOBJECTREFLIST()) return Query<IInterface>(ReadSlideShowObjectRefListData(FDataObject));
  return nullptr;
}

bool TsvcInsertDataObject::Insert() {
  FInsertedObjects = nullptr;
  Ref<IInterface> content;
  // Covers only the reading of the data; an exception from the insertion itself goes on to the
  // caller.
  try {
    content = GetContent();
  } catch (const std::exception& e) {
    // Damaged data: nothing is inserted, and the log says why.
    LogCategoryWarningFmt(ClassName(), "Die Daten im Format %s sind beschädigt: %s", FFormat, std::string(e.what()));
    return false;
  }
  if (!content || !FModel) return false;
  Ref<IsvcInsertObjects> service;
  Ref<IStringList> files = Query<IStringList>(content);
  Ref<IToolboxPreset> preset = Query<IToolboxPreset>(content);
  if (files || preset) {
    Ref<IsvcInsertPreset> presetService;
    // Looks for the service that can open the file dialog but uses it through the plain preset
    // interface. A dropped preset brings no files, so that service asks for them; dropped files
    // bring no preset, so each gets its default one.
    FindServiceAs(FModel.get(), IsvcInsertPresetFromFileDialog::IID, IsvcInsertPreset::IID,
                  presetService.ReleaseAndGetAddressOf());
    if (!presetService) return false;
    presetService->SetPreset(preset.get());
    presetService->SetFiles(files.get());
    // The objects to insert come from the preset and files; this takes away a list the service may
    // still hold.
    presetService->SetObjects(nullptr);
    presetService->SetStrategy(FStrategy);
    presetService->SetValidateFiles(FValidateFiles);
    presetService->SetSortMode(FSortMode);
    service = Query<IsvcInsertObjects>(presetService);
  } else if (Ref<ISimpleSlideShowObjectList> objects = Query<ISimpleSlideShowObjectList>(content)) {
    service = FindService<IsvcInsertObjects>(FModel.get());
    if (!service) return false;
    service->SetObjects(objects.get());
  } else {
    return false;
  }
  // The place and the options go to the chosen service unchanged. It resolves the target and the
  // focus itself in Insert, so they must be set before that call.
  service->SetController(FDocumentController.get());
  service->SetTarget(FTarget.get());
  service->SetMode(FMode);
  service->SetTrack(FTrack);
  service->SetIndex(FIndex);
  service->SetTime(FTime);
  service->SetOptions(FOptions);
  const bool result = service->Insert();
  // Fetched on failure too, so the caller sees what the service reports as added.
  FInsertedObjects = service->GetInsertedObjects();
  return result;
}

}  // namespace qb
