#pragma once
// The editor service through which the user interface creates, opens and saves the document:
// it asks whether unsaved changes are saved first, shows the remembering file dialogs and words
// the results. The document itself loads and saves.
#include <string>

#include "editor/EditorServiceRegistration.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

struct IErrorCounter;

QB_RESOURCESTRING(SSlideShowFileFilter, "Fennicks (*.kfd)|*.kfd")
QB_RESOURCESTRING(SAllSupportedFormats, "Alle unterstützten Formate")
QB_RESOURCESTRING(SAllFilesCaption, "Alle Dateien")
QB_RESOURCESTRING(SUnnamedSlideShow, "Neue Fennick")
QB_RESOURCESTRING(SOpenSlideShowTitle, "Fennick öffnen")
QB_RESOURCESTRING(SSaveSlideShowAsTitle, "Fennick speichern unter")
QB_RESOURCESTRING(SSaveChangesQuestion, "Möchten Sie die Änderungen in \"%s\" abspeichern?")
QB_RESOURCESTRING(SCannotSaveFile, "Die Datei \"%s\" kann nicht gespeichert werden.")
QB_RESOURCESTRING(SCannotReplaceFile,
                  "Die Datei \"%s\" kann nicht gespeichert werden: Sie dürfen sie nicht ändern. Sie ist "
                  "schreibgeschützt oder gehört einem anderen Benutzer.")
QB_RESOURCESTRING(SCannotSaveInFolder,
                  "In den Ordner \"%s\" kann nicht gespeichert werden: Sie dürfen dort keine Dateien anlegen.")
QB_RESOURCESTRING(SSaveElsewhereQuestion,
                  "Möchten Sie die Fennick unter einem anderen Namen oder in einem anderen Ordner speichern?")
QB_RESOURCESTRING(SFileChangedOnDisk,
                  "Die Datei \"%s\" wurde geändert, seit dieses Programm sie geöffnet oder zuletzt gespeichert hat "
                  "(etwa von einem zweiten Fenster des Programms).\r\n\r\nSoll sie mit Ihrer Fassung überschrieben "
                  "werden? Die andere Fassung geht dabei verloren.\r\n\r\n\"Abbrechen\" speichert nichts: die Datei "
                  "bleibt, wie sie ist, und Ihre Änderungen bleiben hier offen, etwa zum Speichern unter einem "
                  "anderen Namen.")
QB_RESOURCESTRING(SCannotOpenFile, "Die Datei \"%s\" kann nicht geöffnet werden.")
QB_RESOURCESTRING(SFileTooOld,
                  "Die Datei \"%s\" wurde mit einer zu alten Version erstellt und kann nicht geöffnet werden.")
QB_RESOURCESTRING(SProtectedFiles,
                  "Die Fennick beinhaltet geschützte Dateien. Sie kann nicht geöffnet, sondern nur noch abgespielt "
                  "werden.")
QB_RESOURCESTRING(SNewerVersion,
                  "Die Datei \"%s\" wurde mit einer neueren Version der Anwendung erstellt. Evtl. kann sie nicht "
                  "richtig geladen werden.")
QB_RESOURCESTRING(SObjectsNotSupported,
                  "Die Datei \"%s\" enthält Objekte, die von Ihrer Version der Anwendung nicht unterstützt werden. "
                  "Diese Objekte wurden ignoriert.")
QB_RESOURCESTRING(SRelativePathsUpdated,
                  "Einige Pfade der Fennick wurden angepasst, da Sie die Fennick in einem anderen Verzeichnis "
                  "gespeichert haben.")
QB_RESOURCESTRING(SRelativePathsUpdatedTitle, "Hinweis zu Pfadanpassungen")

// The dialog name under which both file dialogs remember their folder.
inline constexpr const char* kSlideShowOpenSaveDialog = "SlideShowOpenSaveDialog";
inline constexpr const char* kSlideShowDefaultExt = "kfd";

class TsvcSlideShowDocumentFileOperations
    : public Implements<TsvcAbstractModel<ISlideShowDocument>, IsvcSlideShowDocumentFileOperations> {
  QB_CLASS(TsvcSlideShowDocumentFileOperations, TsvcAbstractModel<ISlideShowDocument>)
 public:
  bool DocumentNew(bool Silent) override;
  bool DocumentOpen(const std::string& Filename, bool Silent) override;
  bool DocumentSave() override;
  bool DocumentSaveAs(const std::string& Filename, bool Silent) override;
  bool EnsureDocumentIsSaved() override { return AskToSave(false); }
  std::string UnnamedFilename() override;

 private:
  bool AskToSave(bool Silent);
  // A refused or failed save (not Silent) is worded and offers Save As; TookSaveAs then tells
  // that the user chose it, whose result is the answer.
  bool SaveAndReport(const std::string& Filename, bool Silent, bool* TookSaveAs = nullptr);
  // Damaged: the load met damage (the findings that follow say so and where).
  bool WordLoadResult(const std::string& Filename, uint8_t Result, bool Silent, bool Damaged);
  std::string CurrentFilename();
};

// The filter of the open and save dialogs.
std::string SlideShowFileDialogFilter();

}  // namespace qb
