#pragma once
// The editor services that add content to the open document: ready objects at a target (one
// undo step), files turned into objects through a toolbox preset or the default object class of
// each kind of file, files chosen in a remembering file dialog, and dropped or pasted data.
#include <cstdint>
#include <string>
#include <vector>

#include "document/SlideShowTools.h"
#include "editor/EditorServiceRegistration.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

QB_RESOURCESTRING(SChaptersRemovedFromCollage,
                  "Es wurden alle Kapitel entfernt, da diese nicht in Collagen zugelassen sind. Die enthaltenen "
                  "Objekte wurden jedoch eingefügt.")
QB_RESOURCESTRING(SInsertingObjects, "Objekte einfügen... (%d%%)")
QB_RESOURCESTRING(SAddFilesTitle, "Dateien hinzufügen")
QB_RESOURCESTRING(SAddPicturesHint,
                  "Wählen Sie im nächsten Schritt ein oder mehrere Bilder aus, die mit der Vorlage eingefügt werden "
                  "sollen.")
QB_RESOURCESTRING(SAddSoundsHint,
                  "Wählen Sie im nächsten Schritt ein oder mehrere Sounds aus, die mit der Vorlage eingefügt werden "
                  "sollen.")
QB_RESOURCESTRING(SAddVideosHint,
                  "Wählen Sie im nächsten Schritt ein oder mehrere Videos aus, die mit der Vorlage eingefügt werden "
                  "sollen.")
QB_RESOURCESTRING(SFontFileFilter, "Schriftarten (*.ttf;*.otf)|*.ttf;*.otf")
QB_RESOURCESTRING(SInsertFilesNotAdded, "Diese Dateien wurden nicht hinzugefügt:")
QB_RESOURCESTRING(SReasonNoMedia,
                  "Die Datei ist weder ein Bild noch ein Sound oder Video, das dieses Programm verwenden kann.")
QB_RESOURCESTRING(SReasonNoFilesInFolder,
                  "In dem Ordner wurden keine Dateien der Arten gefunden, die \"Verzeichnisse hinzufügen\" hinzufügt.")

// The operations of IsvcInsertObjects answered by Base (a class answering the interface again
// through a descendant interface overrides them once for both).
#define QB_INSERT_OBJECTS_FORWARD(Base)                                                          \
 public:                                                                                         \
  bool Insert() override { return Base::Insert(); }                                              \
  Ref<IDocumentController> GetController() override { return Base::GetController(); }            \
  void SetController(IDocumentController* Value) override { Base::SetController(Value); }        \
  Ref<IInterfaceList<ISlideShowObject>> GetObjects() override { return Base::GetObjects(); }     \
  void SetObjects(IInterfaceList<ISlideShowObject>* Value) override { Base::SetObjects(Value); } \
  Ref<ISlideShowObject> GetTarget() override { return Base::GetTarget(); }                       \
  void SetTarget(ISlideShowObject* Value) override { Base::SetTarget(Value); }                   \
  TInsertPresetMode GetMode() override { return Base::GetMode(); }                               \
  void SetMode(TInsertPresetMode Value) override { Base::SetMode(Value); }                       \
  int32_t GetTrack() override { return Base::GetTrack(); }                                       \
  void SetTrack(int32_t Value) override { Base::SetTrack(Value); }                               \
  int32_t GetIndex() override { return Base::GetIndex(); }                                       \
  void SetIndex(int32_t Value) override { Base::SetIndex(Value); }                               \
  int32_t GetTime() override { return Base::GetTime(); }                                         \
  void SetTime(int32_t Value) override { Base::SetTime(Value); }                                 \
  TInsertOptions GetOptions() override { return Base::GetOptions(); }                            \
  void SetOptions(TInsertOptions Value) override { Base::SetOptions(Value); }                    \
  void SetOption(TInsertOption Option, bool Value) override { Base::SetOption(Option, Value); }  \
  Ref<IInterface> GetInsertedObjects() override { return Base::GetInsertedObjects(); }           \
                                                                                                 \
 private:

// The operations IsvcInsertPreset adds, answered by Base.
#define QB_INSERT_PRESET_FORWARD(Base)                                                                           \
 public:                                                                                                         \
  void SetValidateFiles(TInsertPresetValidateFiles Value) override { Base::SetValidateFiles(std::move(Value)); } \
  TInsertPresetValidateFiles GetValidateFiles() override { return Base::GetValidateFiles(); }                    \
  Ref<IToolboxPreset> GetPreset() override { return Base::GetPreset(); }                                         \
  void SetPreset(IToolboxPreset* Value) override { Base::SetPreset(Value); }                                     \
  Ref<IStringList> GetFiles() override { return Base::GetFiles(); }                                              \
  void SetFiles(IStringList* Value) override { Base::SetFiles(Value); }                                          \
  TInsertPresetStrategy GetStrategy() override { return Base::GetStrategy(); }                                   \
  void SetStrategy(TInsertPresetStrategy Value) override { Base::SetStrategy(Value); }                           \
  TInsertFilesSortMode GetSortMode() override { return Base::GetSortMode(); }                                    \
  void SetSortMode(TInsertFilesSortMode Value) override { Base::SetSortMode(Value); }                            \
                                                                                                                 \
 private:

class TsvcInsertObjects : public Implements<TsvcAbstractModel<ISlideShowDocument>, IsvcInsertObjects> {
  QB_CLASS(TsvcInsertObjects, TsvcAbstractModel<ISlideShowDocument>)
 public:
  // With ioInsertAtFocus the target becomes the controller's focused object (when the
  // editor settings insert at the focus), else the top level; then InsertObjects.
  bool Insert() override;
  Ref<IDocumentController> GetController() override { return FDocumentController; }
  void SetController(IDocumentController* Value) override { FDocumentController = Ref<IDocumentController>(Value); }
  Ref<IInterfaceList<ISlideShowObject>> GetObjects() override { return FObjects; }
  void SetObjects(IInterfaceList<ISlideShowObject>* Value) override {
    FObjects = Ref<IInterfaceList<ISlideShowObject>>(Value);
  }
  Ref<ISlideShowObject> GetTarget() override { return FTarget; }
  void SetTarget(ISlideShowObject* Value) override { FTarget = Ref<ISlideShowObject>(Value); }
  TInsertPresetMode GetMode() override { return FMode; }
  void SetMode(TInsertPresetMode Value) override { FMode = Value; }
  int32_t GetTrack() override { return FTrack; }
  void SetTrack(int32_t Value) override { FTrack = Value; }
  int32_t GetIndex() override { return FIndex; }
  void SetIndex(int32_t Value) override { FIndex = Value; }
  int32_t GetTime() override { return FTime; }
  void SetTime(int32_t Value) override { FTime = Value; }
  TInsertOptions GetOptions() override { return FOptions; }
  void SetOptions(TInsertOptions Value) override { FOptions = Value; }
  void SetOption(TInsertOption Option, bool Value) override;
  Ref<IInterface> GetInsertedObjects() override;

  // Puts Objects at the target in one undo step; Inserted gets the new objects. No objects:
  // true, nothing happens.
  virtual bool InsertObjects(ISimpleSlideShowObjectList* Objects, Ref<ISimpleSlideShowObjectList>& Inserted);

 protected:
  bool HasOption(TInsertOption Option) const noexcept { return (FOptions >> Option) & 1u; }
  // With ioInsertAtFocus: the focused object as the target, or none.
  void ApplyInsertAtFocus();
  // Focuses the object inserted last in the show's order, which the Preview then shows.
  void FocusLastInserted();

  Ref<IDocumentController> FDocumentController;
  Ref<ISlideShowObject> FTarget;
  TInsertPresetMode FMode = ipmAfter;
  int32_t FTrack = -1;
  int32_t FIndex = -1;
  int32_t FTime = 0;
  Ref<ISimpleSlideShowObjectList> FObjects;
  Ref<ISimpleSlideShowObjectList> FInsertedObjects;
  TInsertOptions FOptions = 0;
};

class TsvcInsertPreset : public Implements<TsvcInsertObjects, IsvcInsertPreset> {
  QB_CLASS(TsvcInsertPreset, TsvcInsertObjects)
  QB_INSERT_OBJECTS_FORWARD(TsvcInsertObjects)
 public:
  void SetValidateFiles(TInsertPresetValidateFiles Value) override { FValidateFiles = std::move(Value); }
  TInsertPresetValidateFiles GetValidateFiles() override { return FValidateFiles; }
  Ref<IToolboxPreset> GetPreset() override { return FPreset; }
  void SetPreset(IToolboxPreset* Value) override { FPreset = Ref<IToolboxPreset>(Value); }
  Ref<IStringList> GetFiles() override { return FFiles; }
  void SetFiles(IStringList* Value) override { FFiles = Ref<IStringList>(Value); }
  TInsertPresetStrategy GetStrategy() override { return FStrategy; }
  void SetStrategy(TInsertPresetStrategy Value) override { FStrategy = Value; }
  TInsertFilesSortMode GetSortMode() override { return FSortMode; }
  void SetSortMode(TInsertFilesSortMode Value) override { FSortMode = Value; }

  // Turns the file list into objects (the given list is not used) and inserts them. A folder in
  // the list stands for the files the folder form would find in it. A file that cannot become an
  // object is left out: a folder without such files, no regular file (a FIFO, socket or device,
  // also behind a link, or a link that leads nowhere: none is ever opened), no picture this
  // program reads (though named like one), or of no kind the program uses; once the others are
  // in, one message names each with the reason, after what AddRefused noted before. A name that
  // is not there at all is kept: the object shows it as missing.
  bool InsertObjects(ISimpleSlideShowObjectList* Objects, Ref<ISimpleSlideShowObjectList>& Inserted) override;
  // Notes a file or folder passed over before the insertion (a folder search's), for its message.
  void AddRefused(const std::string& File, const std::string& Reason);

 protected:
  bool InsertFileObjects(Ref<ISimpleSlideShowObjectList>& Inserted, std::vector<std::string>& Refused);

  std::vector<std::string> FRefused;  // noted by AddRefused, each: the file in quotes, then why

  TInsertPresetValidateFiles FValidateFiles;
  Ref<IToolboxPreset> FPreset;
  Ref<IStringList> FFiles;
  TInsertPresetStrategy FStrategy = ipsOnePresetPerFile;
  TInsertFilesSortMode FSortMode = ifsmNone;
};

class TsvcInsertPresetFromFileDialog : public Implements<TsvcInsertPreset, IsvcInsertPresetFromFileDialog> {
  QB_CLASS(TsvcInsertPresetFromFileDialog, TsvcInsertPreset)
  QB_INSERT_OBJECTS_FORWARD(TsvcInsertPreset)
  QB_INSERT_PRESET_FORWARD(TsvcInsertPreset)
 public:
  // Without a file list the user chooses the files first.
  bool InsertObjects(ISimpleSlideShowObjectList* Objects, Ref<ISimpleSlideShowObjectList>& Inserted) override;
  // The hint before the file dialog (a message that can be told not to show again).
  virtual void ShowHint(const std::string& Text, const std::string& DialogName);
  // The files the user picks for the preset's first file slot; empty when cancelled.
  Ref<IStringList> AskForFiles();
};

class TsvcInsertPresetFromFileDialogWithoutMessage : public TsvcInsertPresetFromFileDialog {
  QB_CLASS(TsvcInsertPresetFromFileDialogWithoutMessage, TsvcInsertPresetFromFileDialog)
 public:
  void ShowHint(const std::string&, const std::string&) override {}
};

class TsvcInsertDataObject : public Implements<TsvcAbstractModel<ISlideShowDocument>, IsvcInsertDataObject> {
  QB_CLASS(TsvcInsertDataObject, TsvcAbstractModel<ISlideShowDocument>)
 public:
  // Hands the content to the from-file-dialog service (file names, a preset) or to the
  // insert-objects service (objects); false for empty content or without a service.
  bool Insert() override;
  const QMimeData* GetDataObject() override { return FDataObject; }
  void SetDataObject(const QMimeData* Value) override { FDataObject = Value; }
  std::string GetFormat() override { return FFormat; }
  void SetFormat(const std::string& Value) override { FFormat = Value; }
  TInsertPresetStrategy GetStrategy() override { return FStrategy; }
  void SetStrategy(TInsertPresetStrategy Value) override { FStrategy = Value; }
  TInsertFilesSortMode GetSortMode() override { return FSortMode; }
  void SetSortMode(TInsertFilesSortMode Value) override { FSortMode = Value; }
  void SetValidateFiles(TInsertPresetValidateFiles Value) override { FValidateFiles = std::move(Value); }
  TInsertPresetValidateFiles GetValidateFiles() override { return FValidateFiles; }
  Ref<IDocumentController> GetController() override { return FDocumentController; }
  void SetController(IDocumentController* Value) override { FDocumentController = Ref<IDocumentController>(Value); }
  Ref<ISlideShowObject> GetTarget() override { return FTarget; }
  void SetTarget(ISlideShowObject* Value) override { FTarget = Ref<ISlideShowObject>(Value); }
  TInsertPresetMode GetMode() override { return FMode; }
  void SetMode(TInsertPresetMode Value) override { FMode = Value; }
  int32_t GetTrack() override { return FTrack; }
  void SetTrack(int32_t Value) override { FTrack = Value; }
  int32_t GetIndex() override { return FIndex; }
  void SetIndex(int32_t Value) override { FIndex = Value; }
  int32_t GetTime() override { return FTime; }
  void SetTime(int32_t Value) override { FTime = Value; }
  TInsertOptions GetOptions() override { return FOptions; }
  void SetOptions(TInsertOptions Value) override { FOptions = Value; }
  void SetOption(TInsertOption Option, bool Value) override;
  Ref<IInterface> GetInsertedObjects() override { return FInsertedObjects; }
  Ref<IInterface> GetContent() override;

 private:
  const QMimeData* FDataObject = nullptr;
  std::string FFormat;
  TInsertPresetStrategy FStrategy = ipsOneFilePerPath;
  TInsertFilesSortMode FSortMode = ifsmNone;
  TInsertPresetValidateFiles FValidateFiles;
  Ref<IDocumentController> FDocumentController;
  Ref<ISlideShowObject> FTarget;
  TInsertPresetMode FMode = ipmAsChild;
  int32_t FTrack = 0;
  int32_t FIndex = 0;
  int32_t FTime = 0;
  TInsertOptions FOptions = 0;
  Ref<IInterface> FInsertedObjects;
};

// The MIME type of dropped or pasted file names.
inline constexpr const char* kFileNamesMimeType = "text/uri-list";

// Sorts file names by an insert sort mode (ifsmNone keeps the order).
void SortInsertFiles(IStringList* Files, TInsertFilesSortMode SortMode);
// The preset that makes the objects of one file when none is set: the editor settings' preset
// file for the file's kind (nil when that file is missing), else a class preset of the kind's
// object class; nil for a file that is no picture, sound or video.
Ref<IToolboxPreset> DefaultPresetForFile(const std::string& Filename);

// The readers of the program's own clipboard formats, one per kind of content; each answers
// empty when Data does not hold its format.
// The preset of a "ToolBoxPreset" format, only from data of this very program (its
// "Application.Handle" names this process): another program's id means nothing here.
Ref<IToolboxPreset> ReadToolboxPresetData(const QMimeData* Data);
// New objects (free, held only by the answer) read from an object-list payload; empty for a
// payload of another format. A damaged payload raises the chunked stream's error.
Ref<ISimpleSlideShowObjectList> ReadSlideShowObjectListData(const QMimeData* Data);
// The live objects an object-reference payload of this program names, in stored order (a
// reference to an object no longer in a slideshow is skipped). A damaged payload raises.
Ref<ISimpleSlideShowObjectList> ReadSlideShowObjectRefListData(const QMimeData* Data);

}  // namespace qb
