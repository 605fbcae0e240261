#include "editor/DocumentFileOperations.h"

#include "controls/FileDialogs.h"
#include "controls/PromptService.h"
#include "core/ChangeNotifier.h"
#include "document/RelocateFilenames.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/DocumentDiskState.h"
#include "editor/DocumentOpenFindings.h"
#include "editor/EditorIntf.h"
#include "editor/TemporaryCursor.h"
#include "media/formats/FileFilters.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/Filenames.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/FolderManager.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

TModalResult DocumentFileOperationsMessage(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons) {
  return controls::GetPromptService().MessageBox(nullptr, "", Text, Kind, Buttons);
}

// Closes the document's update bracket also when an exception passes.
class TDocumentFileOperationsUpdate {
 public:
  explicit TDocumentFileOperationsUpdate(ISlideShowDocument* Document) : FDocument(Document) { FDocument->BeginUpdate(cfCollect); }
  ~TDocumentFileOperationsUpdate() { FDocument->EndUpdate(); }
  TDocumentFileOperationsUpdate(const TDocumentFileOperationsUpdate&) = delete;
  TDocumentFileOperationsUpdate& operator=(const TDocumentFileOperationsUpdate&) = delete;

 private:
  ISlideShowDocument* FDocument;
};

}  // namespace

std::string SlideShowFileDialogFilter() {
  std::string filter;
  BuildFileDialogFilter(LoadResString(SSlideShowFileFilter), LoadResString(SAllSupportedFormats),
                        LoadResString(SAllFilesCaption), filter, false);
  return filter;
}

std::string TsvcSlideShowDocumentFileOperations::UnnamedFilename() {
  return LoadResString(SUnnamedSlideShow) + "." + kSlideShowDefaultExt;
}

std::string TsvcSlideShowDocumentFileOperations::CurrentFilename() {
  Ref<IFilename> name = Query<IFilename>(FModel);
  return name ? name->GetFilename() : std::string();
}

bool TsvcSlideShowDocumentFileOperations::AskToSave(bool Silent) {
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(FModel);
  if (!observer || !observer->IsModified()) return true;
  if (Silent) return false;
  const std::string current = CurrentFilename();
  const std::string shown = current.empty() ? UnnamedFilename() : platform::ExtractFileName(current);
  switch (DocumentFileOperationsMessage(ResFmt(SSaveChangesQuestion, shown), mtConfirmation, {mbYes, mbNo, mbCancel})) {
    case mrYes:
      return DocumentSave();
    case mrNo:
      return true;
    default:
      return false;
  }
}

bool TsvcSlideShowDocumentFileOperations::SaveAndReport(const std::string& Filename, bool Silent, bool* TookSaveAs) {
  if (TookSaveAs) *TookSaveAs = false;
  // Another copy of the program (or another program) saved over the file since it was read or
  // last written here: saving now would wipe that out without a word, so the user decides.
  if (!Silent)
    if (Ref<IDocumentDiskState> disk = Query<IDocumentDiskState>(FModel); disk && disk->FileChangedOnDisk(Filename))
      if (DocumentFileOperationsMessage(ResFmt(SFileChangedOnDisk, Filename), mtWarning, {mbYes, mbCancel}) != mrYes)
        return false;
  const bool saved = FModel && FModel->DocumentSave(Filename);
  if (saved || Silent) return saved;
  // A refusal names what the user may not write (the file, or the folder where nothing may be
  // made); any other failure gives the program's text, then the reason the system gave. Either
  // way the show is still open and may go elsewhere.
  std::string text;
  switch (platform::ReplaceRefusalOf(Filename)) {
    case platform::TReplaceRefusal::Folder:
      (void)TakeFileFailureReason();
      text = ResFmt(SCannotSaveInFolder, platform::ReplacedFileFolder(Filename));
      break;
    case platform::TReplaceRefusal::File:
      (void)TakeFileFailureReason();
      text = ResFmt(SCannotReplaceFile, Filename);
      break;
    case platform::TReplaceRefusal::None: text = WithFileFailureReason(ResFmt(SCannotSaveFile, Filename)); break;
  }
  text += "\n\n" + LoadResString(SSaveElsewhereQuestion);
  if (DocumentFileOperationsMessage(text, mtError, {mbYes, mbNo}) != mrYes) return false;
  if (TookSaveAs) *TookSaveAs = true;
  return DocumentSaveAs("", false);
}

bool TsvcSlideShowDocumentFileOperations::DocumentNew(bool Silent) {
  if (!FModel) return false;
  if (!Silent && !AskToSave(false)) return false;
  FModel->DocumentNew();
  return true;
}

bool TsvcSlideShowDocumentFileOperations::DocumentOpen(const std::string& Filename, bool Silent) {
  if (!FModel) return false;
  if (!AskToSave(Silent)) return false;
  std::string name = Filename;
  if (name.empty()) {
    controls::TOpenDialog dialog;
    dialog.Title = LoadResString(SOpenSlideShowTitle);
    dialog.Filter = SlideShowFileDialogFilter();
    dialog.DefaultExt = kSlideShowDefaultExt;
    if (controls::ExecuteRememberingDialog(&dialog, platform::UserDocumentsFolder(), kSlideShowOpenSaveDialog))
      name = dialog.FileName;
  }
  if (name.empty()) return false;
  TTemporaryCursor hourglass;
  Ref<IInterface> loaded;
  // What the readers pass over or read only in part is heard, so that the user learns of it.
  Ref<IErrorCounter> findings(New<TErrorCounterImp>());
  uint8_t result = 0;
  bool damaged = false;
  int64_t damagedAt = -1;
  {
    TLoadReportScope report(findings.get());
    result = FModel->DocumentOpen(name, loaded);
    damaged = report.Damaged();
    damagedAt = report.DamagedAt();
  }
  const bool opened = WordLoadResult(name, result, Silent, damaged);
  if (opened && !Silent) ReportDocumentOpenFindings(FModel.get(), name, findings.get(), damaged, damagedAt);
  return opened;
}

bool TsvcSlideShowDocumentFileOperations::WordLoadResult(const std::string& Filename, uint8_t Result, bool Silent,
                                                         bool Damaged) {
  if (Result & LoadResult(sslrEncryptedFiles)) {
    DocumentFileOperationsMessage(LoadResString(SProtectedFiles), mtInformation, {mbOK});
    return false;
  }
  if (Result & LoadResult(sslrOk)) {
    if (Result & LoadResult(sslrNewerVersion)) DocumentFileOperationsMessage(ResFmt(SNewerVersion, Filename), mtWarning, {mbOK});
    // No edition that plays such files exists: the warning comes without a question. Objects
    // lost to damage are no newer program's: the findings say that the file is damaged.
    if ((Result & LoadResult(sslrObjectsNotSupported)) && !Damaged)
      DocumentFileOperationsMessage(ResFmt(SObjectsNotSupported, Filename), mtWarning, {mbOK});
    return true;
  }
  if (Result & LoadResult(sslrOldVersion)) {
    Ref<IInterface> data(New<TDataContainer<std::string>>(Filename));
    FModel->GetNotificationBroker()->Notify("SlideShow3xConverterNeeded", data.get(), nullptr);
  }
  // Nobody converts old files: the user learns why nothing opened.
  if (!Silent)
    DocumentFileOperationsMessage(Result & LoadResult(sslrOldVersion)
                                      ? ResFmt(SFileTooOld, Filename)
                                      : WithFileFailureReason(ResFmt(SCannotOpenFile, Filename)),
                                  mtError, {mbOK});
  return false;
}

bool TsvcSlideShowDocumentFileOperations::DocumentSave() {
  const std::string current = CurrentFilename();
  if (!current.empty()) return SaveAndReport(current, false);
  return DocumentSaveAs("", false);
}

bool TsvcSlideShowDocumentFileOperations::DocumentSaveAs(const std::string& Filename, bool Silent) {
  if (!FModel) return false;
  const std::string oldName = CurrentFilename();
  std::string name = Filename;
  if (name.empty()) {
    controls::TSaveDialog dialog;
    dialog.Title = LoadResString(SSaveSlideShowAsTitle);
    dialog.Filter = SlideShowFileDialogFilter();
    dialog.DefaultExt = kSlideShowDefaultExt;
    dialog.OverwritePrompt = true;
    const Ref<IFolderManager> manager = GetFolderManager();
    Ref<IFileDialog> wrapped = controls::TFolderManagerWrapper::GetIFileDialog(&dialog);
    manager->InitFileDialog(wrapped.get(), platform::UserDocumentsFolder(), kSlideShowOpenSaveDialog);
    // A saved show proposes its own file; a never-saved one its own name ("New slideshow.kfd")
    // in the folder used last, never the file used last there (that is another show's).
    if (!oldName.empty()) {
      dialog.InitialDir = platform::ExtractFilePath(oldName);
      dialog.FileName = platform::ExtractFileName(oldName);
    } else {
      dialog.FileName = UnnamedFilename();
    }
    dialog.Files.clear();
    if (!dialog.Execute()) return false;
    manager->UpdateFromFileDialog(wrapped.get(), kSlideShowOpenSaveDialog);
    name = dialog.FileName;
    if (name.empty()) return false;
  }
  bool tookSaveAs = false;
  bool result = SaveAndReport(name, Silent, &tookSaveAs);
  // Saved elsewhere through the Save As that the refusal offered, which adjusted the paths.
  if (tookSaveAs || !result) return result;
  const std::string newName = CurrentFilename();
  if (newName != oldName) {
    TDocumentFileOperationsUpdate bracket(FModel.get());
    TSlideShow* show = SlideShowOfDocument(FModel.get());
    if (show &&
        RelocateRelativeFilenames(*show, platform::ExtractFilePath(oldName), platform::ExtractFilePath(newName))) {
      result = SaveAndReport(newName, Silent);
      if (!Silent)
        if (TDontShowAgainDialogProperties* dialogs = GetDontShowAgainDialogProperties())
          dialogs->ShowDontShowAgainDialog("UpdateRelativeSlideshowFiles", LoadResString(SRelativePathsUpdated),
                                           mtInformation, {mbOK}, 0, "", false,
                                           LoadResString(SRelativePathsUpdatedTitle));
    }
  }
  return result;
}

}  // namespace qb
