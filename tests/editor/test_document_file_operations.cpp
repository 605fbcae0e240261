// The document's file operations: the save question and its answers, the open and save dialogs,
// the wording of every load result, Save As into another folder, and failing saves.
#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "controls/PromptService.h"
#include "document/DamagedThumbnails.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "editor/DocumentFileOperations.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorServiceTestUnits.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowDocumentImp.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/RegularFiles.h"
#include "streams/files/Filenames.h"
#include "streams/services/FileFailureReason.h"

namespace qb {
namespace {

using controls::TPromptServiceScope;
using controls::TScriptedPromptService;

// A document that answers a chosen load result and logs what it is asked to do.
class TScriptedDocument : public Implements<TInterfacedObject, ISlideShowDocument, IFilename, IDocumentModifyObserver> {
 public:
  Ref<INotificationBroker> GetNotificationBroker() override { return Broker; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  Ref<IInterface> GetSlideShow() override { return nullptr; }
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override { Log.push_back("new"); }
  uint8_t DocumentOpen(const std::string& Filename, Ref<IInterface>&) override {
    Log.push_back("open " + Filename);
    return Load;
  }
  bool DocumentSave(const std::string& Filename) override {
    Log.push_back("save " + Filename);
    return SaveResult;
  }
  std::string GetFilename() override { return Name; }
  void SetFilename(const std::string& Value) override { Name = Value; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return Name; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
  bool IsModified() override { return Modified; }
  Ref<IChangeNotify> GetOnModifyStateChanged() override { return nullptr; }

  Ref<INotificationBroker> Broker = NewNotificationBroker();
  std::vector<std::string> Log;
  uint8_t Load = LoadResult(sslrOk);
  bool SaveResult = true;
  bool Modified = false;
  std::string Name;
};

class DocumentFileOperationsTest : public test::EditorProgramTest {
 protected:
  test::EditorServiceTestUnits ServiceUnits;
  DocumentFileOperationsTest() {
    Doc->DocumentNew();
    Ops = FindService<IsvcSlideShowDocumentFileOperations>(Doc->AsIInterface());
  }
  // A service bound to the scripted document.
  Ref<IsvcSlideShowDocumentFileOperations> ScriptedOps() {
    auto* ops = New<TsvcSlideShowDocumentFileOperations>();
    Ref<IsvcSlideShowDocumentFileOperations> r(ops);
    ops->SetModel(Scripted->AsIInterface());
    return r;
  }
  void Modify() {
    auto* o = New<TDummySlideShowObject>();
    Doc->SlideShow()->Objects()->Add(o);
    Doc->SlideShow()->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
    Doc->SlideShow()->SlideShowModified();
  }
  bool Modified() { return Query<IDocumentModifyObserver>(Doc->AsIInterface())->IsModified(); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> r;
    for (const auto& q : Prompts.Requests) r.push_back(q.Kind == "message" ? q.Text : q.Kind);
    return r;
  }
  std::string SaveKfd(const std::string& Name) {
    const std::string file = Dir / Name;
    EXPECT_TRUE(Doc->DocumentSave(file));
    return file;
  }

  test::TempDir Dir{"fileops"};
  TScriptedPromptService Prompts;
  TPromptServiceScope Scope{Prompts};
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<IsvcSlideShowDocumentFileOperations> Ops;
  Ref<TScriptedDocument> Scripted{New<TScriptedDocument>()};
};

TEST_F(DocumentFileOperationsTest, TheServiceIsMadeForTheDocumentAndNamesAnUnsavedOne) {
  ASSERT_NE(Ops, nullptr);
  EXPECT_FALSE(SameInterfaceObject(Ops, FindService<IsvcSlideShowDocumentFileOperations>(Doc->AsIInterface())));
  EXPECT_EQ(Ops->UnnamedFilename(), "Neue Fennick.kfd");
  EXPECT_EQ(SlideShowFileDialogFilter(),
            "Alle unterstützten Formate (*.kfd)|*.kfd|Fennicks (*.kfd)|*.kfd|Alle Dateien (*.*)|*.*");
}

TEST_F(DocumentFileOperationsTest, OpeningSilentlyOverAModifiedDocumentOpensNothing) {
  const std::string file = SaveKfd("other.kfd");
  Doc->DocumentNew();
  Modify();
  Ref<IInterface> before = Doc->GetSlideShow();
  EXPECT_FALSE(Ops->DocumentOpen(file, true));
  EXPECT_TRUE(SameInterfaceObject(before.get(), Doc->GetSlideShow().get()));
  EXPECT_TRUE(Prompts.Requests.empty());

  // Unchanged: opens without a question.
  Doc->DocumentNew();
  EXPECT_TRUE(Ops->DocumentOpen(file, false));
  EXPECT_EQ(Doc->GetFilename(), file);
  EXPECT_TRUE(Prompts.Requests.empty());
}

TEST_F(DocumentFileOperationsTest, TheSaveQuestionDecidesWhetherANewDocumentIsMade) {
  const struct {
    TModalResult Answer;
    bool Result;
    bool Replaced;
  } cases[] = {{mrCancel, false, false}, {mrNo, true, true}};
  for (const auto& c : cases) {
    Doc->DocumentNew();
    Modify();
    Prompts.Requests.clear();
    Ref<IInterface> before = Doc->GetSlideShow();
    Prompts.MessageAnswers.push_back(c.Answer);
    EXPECT_EQ(Ops->DocumentNew(false), c.Result);
    EXPECT_EQ(!SameInterfaceObject(before.get(), Doc->GetSlideShow().get()), c.Replaced);
    ASSERT_EQ(Prompts.Requests.size(), 1u);
    EXPECT_EQ(Prompts.Requests[0].Text, "Möchten Sie die Änderungen in \"Neue Fennick.kfd\" abspeichern?");
    EXPECT_EQ(Prompts.Requests[0].DlgType, mtConfirmation);
    EXPECT_EQ(Prompts.Requests[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
  }
  // Silent: discarded without a question.
  Modify();
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentNew(true));
  EXPECT_FALSE(Modified());
  EXPECT_TRUE(Prompts.Requests.empty());
}

TEST_F(DocumentFileOperationsTest, YesOnAnUnnamedDocumentShowsTheSaveDialogAndItsCancelEndsEverything) {
  const std::string file = SaveKfd("target.kfd");
  Doc->DocumentNew();
  Modify();
  Prompts.MessageAnswers.push_back(mrYes);
  Prompts.FileAnswers.push_back(std::nullopt);  // the save dialog is cancelled
  Ref<IInterface> before = Doc->GetSlideShow();
  EXPECT_FALSE(Ops->DocumentOpen(file, false));
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"Möchten Sie die Änderungen in \"Neue Fennick.kfd\" abspeichern?", "save"}));
  const auto& dialog = Prompts.Requests[1];
  EXPECT_EQ(dialog.Title, "Fennick speichern unter");
  EXPECT_EQ(dialog.FileOptions.DefaultExt, "kfd");
  EXPECT_TRUE(dialog.FileOptions.OverwritePrompt);
  EXPECT_TRUE(SameInterfaceObject(before.get(), Doc->GetSlideShow().get()));
  EXPECT_TRUE(Modified());

  // A named document's question shows its name part; Yes saves under the name.
  Prompts.Requests.clear();
  Doc->SetFilename(Dir / "named.kfd");
  Prompts.MessageAnswers.push_back(mrYes);
  EXPECT_TRUE(Ops->EnsureDocumentIsSaved());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Möchten Sie die Änderungen in \"named.kfd\" abspeichern?"}));
  EXPECT_TRUE(std::filesystem::exists(Dir / "named.kfd"));
  EXPECT_FALSE(Modified());
}

TEST_F(DocumentFileOperationsTest, TheOpenDialogRemembersItsFolder) {
  const std::string file = SaveKfd("chosen.kfd");
  Doc->DocumentNew();
  Prompts.FileAnswers.push_back(std::vector<std::string>{file});
  EXPECT_TRUE(Ops->DocumentOpen("", false));
  EXPECT_EQ(Doc->GetFilename(), file);
  Prompts.FileAnswers.push_back(std::nullopt);
  EXPECT_FALSE(Ops->DocumentOpen("", false));
  ASSERT_EQ(Prompts.Requests.size(), 2u);
  EXPECT_EQ(Prompts.Requests[0].Title, "Fennick öffnen");
  EXPECT_EQ(Prompts.Requests[0].FileOptions.Filter,
            "Alle unterstützten Formate (*.kfd);;Fennicks (*.kfd);;Alle Dateien (*)");
  // The second opening starts in the folder of the first choice.
  EXPECT_EQ(Prompts.Requests[1].FileOptions.InitialDir, Dir.Path().string() + "/");
}

// Save As of a show never saved proposes the show's own name in the folder used last, not the
// file used last there (another show's, or one that had just failed to open); a saved show
// proposes its own file.
TEST_F(DocumentFileOperationsTest, SaveAsOfANeverSavedShowProposesItsOwnName) {
  const std::string alpha = SaveKfd("alpha.kfd");
  const std::string half = Dir / "half.kfd";
  std::ofstream(half) << "cut off";
  Prompts.MessageAnswers.assign(8, mrOk);
  for (const std::string& chosen : {alpha, half}) {
    Doc->DocumentNew();
    Prompts.FileAnswers.push_back(std::vector<std::string>{chosen});
    Ops->DocumentOpen("", false);
    Doc->DocumentNew();
    Modify();
    Prompts.Requests.clear();
    Prompts.FileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(Ops->DocumentSaveAs("", false));
    ASSERT_EQ(Texts(), std::vector<std::string>{"save"}) << chosen;
    EXPECT_EQ(Prompts.Requests[0].FileOptions.FileName, "Neue Fennick.kfd") << chosen;
    EXPECT_EQ(Prompts.Requests[0].FileOptions.InitialDir, Dir.Path().string() + "/") << chosen;
    EXPECT_FALSE(Prompts.Requests[0].FileOptions.FileName.empty());
  }
  // Saved under a name, Save As proposes that name.
  const std::string beta = SaveKfd("beta.kfd");
  Doc->SetFilename(beta);
  Prompts.Requests.clear();
  Prompts.FileAnswers.push_back(std::nullopt);
  EXPECT_FALSE(Ops->DocumentSaveAs("", false));
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Prompts.Requests[0].FileOptions.FileName, "beta.kfd");
}

TEST_F(DocumentFileOperationsTest, LoadResultsAreWordedInTheirOrder) {
  const std::string name = "/daten/show.kfd";
  const auto R = [](std::initializer_list<TSlideShowLoadResultEnum> E) {
    uint8_t r = 0;
    for (auto e : E) r = static_cast<uint8_t>(r | LoadResult(e));
    return r;
  };
  const std::string newer =
      "Die Datei \"/daten/show.kfd\" wurde mit einer neueren Version der Anwendung erstellt. Evtl. kann sie nicht "
      "richtig geladen werden.";
  const std::string unsupported =
      "Die Datei \"/daten/show.kfd\" enthält Objekte, die von Ihrer Version der Anwendung nicht unterstützt werden. "
      "Diese Objekte wurden ignoriert.";
  const std::string protectedText =
      "Die Fennick beinhaltet geschützte Dateien. Sie kann nicht geöffnet, sondern nur noch abgespielt werden.";
  const std::string damaged = "Die Datei \"/daten/show.kfd\" kann nicht geöffnet werden.";
  const std::string tooOld =
      "Die Datei \"/daten/show.kfd\" wurde mit einer zu alten Version erstellt und kann nicht geöffnet werden.";
  const struct {
    uint8_t Load;
    bool Silent;
    bool Result;
    std::vector<std::string> Messages;
    int ConverterNeeded;
  } cases[] = {
      {R({sslrOk}), false, true, {}, 0},
      {R({sslrOk, sslrObjectsNotSupported, sslrNewerVersion}), false, true, {newer, unsupported}, 0},
      {R({sslrOk, sslrEncryptedFiles, sslrNewerVersion}), false, false, {protectedText}, 0},
      {R({}), false, false, {damaged}, 0},
      {R({}), true, false, {}, 0},
      {R({sslrOldVersion}), false, false, {tooOld}, 1},
      {R({sslrOldVersion}), true, false, {}, 1},
  };
  for (const auto& c : cases) {
    Scripted->Load = c.Load;
    Prompts.Requests.clear();
    test::TChannelLog log;
    log.Listen(Scripted->Broker.get(), {"SlideShow3xConverterNeeded"});
    EXPECT_EQ(ScriptedOps()->DocumentOpen(name, c.Silent), c.Result) << int(c.Load);
    EXPECT_EQ(Texts(), c.Messages) << int(c.Load);
    ASSERT_EQ(log.Count("SlideShow3xConverterNeeded"), c.ConverterNeeded);
    if (c.ConverterNeeded) {
      EXPECT_EQ(Query<IDataContainer<std::string>>(log.Entries[0].Data)->GetValue(), name);
      EXPECT_EQ(log.Entries[0].Sender, nullptr);
    }
  }
  // Newer first as a warning, protected files as an information.
  Scripted->Load = R({sslrOk, sslrNewerVersion});
  Prompts.Requests.clear();
  ScriptedOps()->DocumentOpen(name, false);
  EXPECT_EQ(Prompts.Requests.at(0).DlgType, mtWarning);
}

TEST_F(DocumentFileOperationsTest, ADamagedFileIsReportedAndTheOpenDocumentStays) {
  const std::string file = Dir / "kaputt.kfd";
  std::ofstream(file) << "this is no slideshow";
  Ref<IInterface> before = Doc->GetSlideShow();
  EXPECT_FALSE(Ops->DocumentOpen(file, false));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Die Datei \"" + file + "\" kann nicht geöffnet werden.\n\n" +
                                               LoadResString(SReasonNotAShow)}));
  EXPECT_TRUE(SameInterfaceObject(before.get(), Doc->GetSlideShow().get()));
}

// The message of a file that does not open names the file the user chose and, on a line of its
// own, why it did not open.
TEST_F(DocumentFileOperationsTest, AFileThatDoesNotOpenIsReportedWithItsReason) {
  for (int i = 0; i < 40; ++i) Modify();
  const std::string good = SaveKfd("good.kfd");
  std::ifstream in(good, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 400u);
  const auto write = [&](const std::string& Name, const std::string& Content) {
    const std::string file = Dir / Name;
    std::ofstream(file, std::ios::binary) << Content;
    return file;
  };
  std::string otherMagic = bytes;
  otherMagic[0] = 'X';
  // The first chunk's length (after the 32-byte header, the chunk's mark and type) made shorter
  // than a chunk header: damage inside the file, at that chunk.
  std::string shortChunk = bytes;
  shortChunk[40] = 5;
  shortChunk[41] = shortChunk[42] = shortChunk[43] = 0;
  const std::string half = bytes.substr(0, bytes.size() / 2);
  std::filesystem::create_directories(Dir / "ordner.kfd");
  // A FIFO (whose open waits for a writer), a device and a socket named as shows are refused at
  // once, never read: the watchdog fails the test where one blocks.
  test::TBlockingWatchdog watchdog;
  std::filesystem::create_directories(Dir / "sonder");
  const test::TSpecialFilesFolder special(Dir / "sonder");
  const std::string notRegular = LoadResString(platform::SReasonNotRegularFile);
  const struct {
    std::string File;
    std::string Reason;  // the reason's start
  } cases[] = {
      {write("leer.kfd", ""), LoadResString(SReasonEmpty)},
      {write("text.kfd", "this is no slideshow"), LoadResString(SReasonNotAShow)},
      {write("fremd.kfd", otherMagic), LoadResString(SReasonNotAShow)},
      // A file cut off ends early where it ends, in its header or among its objects; damage
      // inside it is named by its byte.
      {write("kopf.kfd", bytes.substr(0, 20)), "Die Datei endet vorzeitig bei Byte 20: Sie ist unvollständig."},
      {write("halb.kfd", half),
       "Die Datei endet vorzeitig bei Byte " + std::to_string(half.size()) + ": Sie ist unvollständig."},
      {write("kurz.kfd", shortChunk), "Die Datei ist ab Byte 32 beschädigt."},
      {Dir / "fehlt.kfd", LoadResString(SReasonNotFound)},
      {Dir / "ordner.kfd", LoadResString(SReasonIsFolder)},
      {special / "pipe.jpg", notRegular},
      {special / "zero.jpg", notRegular},
      {special / "sock.jpg", notRegular},
      {special / "loop.jpg", LoadResString(SReasonIsFolder)},
      {special / "broken.jpg", LoadResString(SReasonBrokenLink)},
  };
  for (const auto& c : cases) {
    Prompts.Requests.clear();
    EXPECT_FALSE(Ops->DocumentOpen(c.File, false)) << c.File;
    const std::string head = "Die Datei \"" + c.File + "\" kann nicht geöffnet werden.\n\n";
    ASSERT_EQ(Texts().size(), 1u) << c.File;
    EXPECT_EQ(Texts()[0].substr(0, head.size() + c.Reason.size()), head + c.Reason) << Texts()[0];
  }
  // A reason left by one failure does not reach the next message.
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(good, false));
  EXPECT_TRUE(Prompts.Requests.empty());
  EXPECT_EQ(TakeFileFailureReason(), "");
}

TEST_F(DocumentFileOperationsTest, AFailingSaveIsReportedAndKeepsNameAndFlag) {
  const std::string good = SaveKfd("good.kfd");
  Modify();
  const std::string bad = Dir / "no-such-folder/x.kfd";
  EXPECT_FALSE(Ops->DocumentSaveAs(bad, false));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Die Datei \"" + bad + "\" kann nicht gespeichert werden.\n\n" +
                                               LoadResString(SReasonNotFound)}));
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtError);
  EXPECT_EQ(Doc->GetFilename(), good);
  EXPECT_TRUE(Modified());
  // Silent: no message, the same result.
  Prompts.Requests.clear();
  EXPECT_FALSE(Ops->DocumentSaveAs(bad, true));
  EXPECT_TRUE(Prompts.Requests.empty());
  // A failed save through the scripted document does not save twice and keeps its answer.
  Scripted->SaveResult = false;
  Scripted->Name = "/daten/a.kfd";
  EXPECT_FALSE(ScriptedOps()->DocumentSave());
  EXPECT_EQ(Scripted->Log, (std::vector<std::string>{"save /daten/a.kfd"}));
}

// A second copy of the program saved over the show meanwhile: saving asks first, naming the
// file; Cancel keeps both versions (the file as the other copy left it, the changes here open),
// Yes overwrites. A file unchanged since it was read or written, or one that is gone, saves
// without a word, and so does a silent save.
TEST_F(DocumentFileOperationsTest, SavingOverAFileChangedOnDiskAsksFirst) {
  const std::string file = SaveKfd("a.kfd");
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string asked = ResFmt(SFileChangedOnDisk, file);
  // The other copy: its own document opens the file, changes the show and saves.
  auto otherCopySaves = [&] {
    Ref<TSlideShowDocument> other{New<TSlideShowDocument>()};
    Ref<IInterface> loaded;
    ASSERT_TRUE(other->DocumentOpen(file, loaded) & LoadResult(sslrOk));
    for (int i = 0; i < 2; ++i) other->SlideShow()->Objects()->Add(New<TDummySlideShowObject>());
    ASSERT_TRUE(other->DocumentSave(file));
  };
  // Read, then changed by nobody: no question (nor after the file was opened afresh).
  for (bool reopen : {false, true}) {
    if (reopen) {
      ASSERT_TRUE(Ops->DocumentOpen(file, false));
    }
    Modify();
    Prompts.Requests.clear();
    EXPECT_TRUE(Ops->DocumentSave());
    EXPECT_TRUE(Prompts.Requests.empty()) << reopen;
  }

  const struct {
    TModalResult Answer;
    bool Saved;
  } cases[] = {{mrCancel, false}, {mrYes, true}};
  for (const auto& c : cases) {
    otherCopySaves();
    const std::string theirs = bytes();
    Modify();
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {c.Answer};
    EXPECT_EQ(Ops->DocumentSave(), c.Saved);
    ASSERT_EQ(Texts(), std::vector<std::string>{asked});
    EXPECT_EQ(Prompts.Requests[0].DlgType, mtWarning);
    EXPECT_EQ(Prompts.Requests[0].Buttons, (TMsgDlgButtons{mbYes, mbCancel}));
    EXPECT_EQ(bytes() == theirs, !c.Saved) << "the other copy's save was " << (c.Saved ? "kept" : "lost");
    EXPECT_EQ(Modified(), !c.Saved);
    // The close question's Yes saves the same way: after Cancel it asks again and the window
    // stays open.
    if (!c.Saved) {
      Prompts.Requests.clear();
      Prompts.MessageAnswers = {mrYes, mrCancel};
      EXPECT_FALSE(Ops->EnsureDocumentIsSaved());
      EXPECT_EQ(Texts().size(), 2u);
      EXPECT_EQ(bytes(), theirs);
    }
  }
  // Once overwritten, the next save does not ask again; a silent save never asks.
  Modify();
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentSave());
  otherCopySaves();
  Modify();
  EXPECT_TRUE(Ops->DocumentSaveAs(file, true));
  EXPECT_TRUE(Prompts.Requests.empty());
  // A file that is gone is written again without a question.
  std::filesystem::remove(file);
  Modify();
  EXPECT_TRUE(Ops->DocumentSave());
  EXPECT_TRUE(Prompts.Requests.empty());
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A show whose pictures were moved opens, and one warning names every file that is not there;
// a show whose files are all there opens without a word, and so does a silent open.
TEST_F(DocumentFileOperationsTest, OpeningAShowWithMovedFilesNamesThem) {
  std::filesystem::create_directories(Dir / "bilder");
  const MetaClass* pictureClass = FindObjectClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  // A name with an emoji (a surrogate pair in UTF-16) is named whole, not as two "?".
  for (const char* n : {"a.jpg", "b.jpg", "c \xF0\x9F\x98\x80.jpg"}) {
    const std::string name = Dir / ("bilder/" + std::string(n));
    std::ofstream(name) << "x";
    auto* picture = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
    ASSERT_NE(picture, nullptr);
    Doc->SlideShow()->Objects()->Add(picture);
    Query<IFilename>(picture->AsIInterface())->SetFilename(name);
  }
  const std::string file = SaveKfd("bilder.kfd");
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(file, false));
  EXPECT_TRUE(Prompts.Requests.empty()) << Texts()[0];

  const std::string a = Dir / "bilder/a.jpg", c = Dir / "bilder/c \xF0\x9F\x98\x80.jpg";
  std::filesystem::remove(a);
  std::filesystem::remove(c);
  EXPECT_TRUE(Ops->DocumentOpen(file, false));
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtWarning);
  EXPECT_EQ(Texts()[0], "Die Fennick \"" + file + "\" wurde geöffnet. Dabei ist Folgendes aufgefallen:\n\n" +
                            "Die Datei \"" + a + "\" kann nicht gefunden werden.\nDie Datei \"" + c +
                            "\" kann nicht gefunden werden.");
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(file, true));
  EXPECT_TRUE(Prompts.Requests.empty());
}

// A show moved together with its pictures (its folder and the pictures' subfolder from one home
// into another) opens without a word: every picture is found where it moved, and only a picture
// that did not come along is named, by its stored name. Saved where it stands and opened again it
// keeps its pictures; saved from there into another folder it names them by their new places.
TEST_F(DocumentFileOperationsTest, AShowMovedWithItsPicturesFindsThemAndKeepsThemWhenSaved) {
  namespace fs = std::filesystem;
  const fs::path ann = Dir / "home/ann/trip", bob = Dir / "home/bob/trip";
  fs::create_directories(ann / "pics");
  fs::create_directories(bob.parent_path());
  const MetaClass* pictureClass = FindObjectClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  const std::vector<std::string> names = {"a.jpg", "b.jpg"};
  for (const std::string& n : names) {
    std::ofstream(ann / "pics" / n) << "x";
    auto* picture = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
    ASSERT_NE(picture, nullptr);
    Doc->SlideShow()->Objects()->Add(picture);
    Query<IFilename>(picture->AsIInterface())->SetFilename((ann / "pics" / n).string());
  }
  ASSERT_TRUE(Doc->DocumentSave((ann / "trip.kfd").string()));
  fs::rename(ann, bob);
  // The names each picture is stored and found under.
  const auto pictures = [&] {
    std::vector<std::pair<std::string, std::string>> r;
    TSlideShow* show = Doc->SlideShow();
    for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o))
      if (Ref<IFilename> f = Query<IFilename>(o->AsIInterface()))
        r.emplace_back(f->GetRawFilename(), f->GetAllFilenames()->Get(0));
    return r;
  };
  const auto storedAndFound = [&](const fs::path& Stored, const fs::path& Found) {
    std::vector<std::pair<std::string, std::string>> r;
    for (const std::string& n : names) r.emplace_back((Stored / "pics" / n).string(), (Found / "pics" / n).string());
    return r;
  };
  const std::string moved = (bob / "trip.kfd").string();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "moved" : "saved where it stands");
    Prompts.Requests.clear();
    EXPECT_TRUE(Ops->DocumentOpen(moved, false));
    EXPECT_TRUE(Prompts.Requests.empty()) << Texts()[0];
    EXPECT_EQ(pictures(), storedAndFound(ann, bob));
    Modify();
    EXPECT_TRUE(Ops->DocumentSave());
  }
  const std::string elsewhere = Dir / "elsewhere/trip.kfd";
  fs::create_directories(Dir / "elsewhere");
  ASSERT_TRUE(Ops->DocumentOpen(moved, false));
  EXPECT_TRUE(Ops->DocumentSaveAs(elsewhere, true));
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(elsewhere, false));
  EXPECT_TRUE(Prompts.Requests.empty()) << Texts()[0];
  EXPECT_EQ(pictures(), storedAndFound(bob, bob));

  fs::remove(bob / "pics/b.jpg");
  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(moved, false));
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Texts()[0], "Die Fennick \"" + moved + "\" wurde geöffnet. Dabei ist Folgendes aufgefallen:\n\n" +
                            "Die Datei \"" + (ann / "pics/b.jpg").string() + "\" kann nicht gefunden werden.");
}

// A show with a byte changed by damage in a stored class name (a byte that no name holds, or a
// letter, so that the name is a registered one with one letter off): the user reads that the file
// is damaged, from which byte, and what is missing in the words of the program, without the raw
// bytes, the stored class name, or the claim that the objects are of a newer program.
TEST_F(DocumentFileOperationsTest, AShowWithAChangedByteSaysItIsDamagedAndWhere) {
  std::filesystem::create_directories(Dir / "heil");
  const MetaClass* pictureClass = FindObjectClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  for (const char* n : {"a.jpg", "b.jpg"}) {
    const std::string name = Dir / ("heil/" + std::string(n));
    std::ofstream(name) << "x";
    auto* picture = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
    ASSERT_NE(picture, nullptr);
    Doc->SlideShow()->Objects()->Add(picture);
    Query<IFilename>(picture->AsIInterface())->SetFilename(name);
  }
  const std::string file = SaveKfd("heil.kfd");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("TPictureSlideShowObject");
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* What;
    char Byte;
  } cases[] = {{"a byte no name holds", '\xF3'}, {"a letter changed", 'x'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::string damaged = bytes;
    damaged[at + 9] = c.Byte;  // "TPictureS" + the changed byte
    const std::string copy = Dir / "kaputt.kfd";
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << damaged;
    Doc->DocumentNew();
    Prompts.Requests.clear();
    EXPECT_TRUE(Ops->DocumentOpen(copy, false));
    ASSERT_EQ(Prompts.Requests.size(), 1u) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Prompts.Requests[0].DlgType, mtWarning);
    const std::string text = Texts()[0];
    std::cout << "message: " << text << "\n";
    const std::string head = "Die Fennick \"" + copy + "\" ist ab Byte ";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    const long from = std::stol(text.substr(head.size()));
    EXPECT_GE(from, static_cast<long>(at) - 8) << text;
    EXPECT_LE(from, static_cast<long>(at + 9)) << text;
    EXPECT_NE(
        text.find("Bei Byte " + std::to_string(from) + ": die Datei ist hier beschädigt, ein Objekt der Fennick fehlt"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("TPicture"), std::string::npos) << text;
    EXPECT_EQ(text.find("enthält Objekte"), std::string::npos) << text;
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    EXPECT_EQ(shown.toUtf8().toStdString(), text) << "not UTF-8";
    for (const QChar ch : shown) EXPECT_TRUE(ch == '\n' || (ch.isPrint() && ch != QChar::ReplacementCharacter)) << text;
  }
}

// The encoded thumbnail a picture object holds ("" without one).
std::string HeldThumbnail(TSlideShowObject* Object) {
  auto* picture = dynamic_cast<TPictureSlideShowObject*>(Object);
  TExtPicSlideShowObject* component = picture ? picture->PictureComponent() : nullptr;
  TMemoryStream* m = component && component->ThumbnailHelper ? component->ThumbnailHelper->ThumbnailStream() : nullptr;
  return m ? std::string(static_cast<const char*>(m->Memory()), static_cast<std::size_t>(m->GetSize())) : std::string();
}

// Makes the thumbnail of Object as the thumbnail worker does (a job of its document).
bool MakeThumbnailAsTheWorkerDoes(TSlideShowObject* Object) {
  Owned<TSlideShowThumbnailInfo> job(New<TSlideShowThumbnailInfo>());
  Ref<IThumbnail> thumbnail = Query<IThumbnail>(Object->AsIInterface());
  if (!thumbnail || !job->Init(Object) || thumbnail->IsThumbnailUpToDate(job.get())) return false;
  return thumbnail->CreateThumbnail(job.get());
}

// Thumbnails damaged in the stored show (an end marker written into the coded data, which decodes
// to grey and garbled blocks without an error) are dropped on opening, before any view sees
// them, and one warning names each: made again from its file, or dropped as its file is
// missing; it names a picture without a file by its position too. The intact one stays as stored; the worker's job makes the dropped one again, the
// same as before the damage. A silent open drops them too, without a word.
TEST_F(DocumentFileOperationsTest, DamagedStoredThumbnailsAreDroppedNamedAndMadeAgain) {
  std::filesystem::create_directories(Dir / "bilder");
  const MetaClass* pictureClass = FindObjectClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  std::vector<std::string> names;
  for (const char* n : {"a.png", "b.png", "c.png"}) {
    names.push_back(Dir / ("bilder/" + std::string(n)));
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) picture.setPixel(x, y, qRgb((x * 7 + n[0]) & 255, (y * 5 + x) & 255, (x ^ y) & 255));
    ASSERT_TRUE(picture.save(QString::fromStdString(names.back())));
    auto* object = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
    Doc->SlideShow()->Objects()->Add(object);
    Query<IFilename>(object->AsIInterface())->SetFilename(names.back());
  }
  Doc->SlideShow()->SetFilename(Dir / "urlaub.kfd");
  std::vector<std::string> made;
  for (TSlideShowObject* o = Doc->SlideShow()->GetNextSlideShowObject(nullptr); o;
       o = Doc->SlideShow()->GetNextSlideShowObject(o)) {
    ASSERT_TRUE(MakeThumbnailAsTheWorkerDoes(o));
    made.push_back(HeldThumbnail(o));
    ASSERT_GT(made.back().size(), 1000u);
  }
  // A picture whose file name is gone.
  Doc->SlideShow()->Objects()->Add(dynamic_cast<TSlideShowObject*>(pictureClass->Create()));
  const std::string file = SaveKfd("urlaub.kfd");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (std::size_t k : {1u, 2u}) {
    const std::size_t at = bytes.find(made[k]);
    ASSERT_NE(at, std::string::npos);
    const std::size_t scan = made[k].find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t middle = at + (scan + made[k].size()) / 2;
    bytes[middle] = '\xFF';
    bytes[middle + 1] = '\xD9';
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::remove(names[2]);

  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(file, false));
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtWarning);
  EXPECT_EQ(Texts()[0], "Die Fennick \"" + file + "\" wurde geöffnet. Dabei ist Folgendes aufgefallen:\n\n" +
                            ResFmt(SDamagedThumbnailRemade, names[1]) + "\n" +
                            ResFmt(SDamagedThumbnailDropped, names[2]) + "\n" + "Die Datei \"" + names[2] +
                            "\" kann nicht gefunden werden.\nDas Bild an Position 4 ist keiner Datei zugeordnet.");
  std::vector<TSlideShowObject*> opened;
  for (TSlideShowObject* o = Doc->SlideShow()->GetNextSlideShowObject(nullptr); o;
       o = Doc->SlideShow()->GetNextSlideShowObject(o))
    opened.push_back(o);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(HeldThumbnail(opened[0]), made[0]);
  EXPECT_EQ(HeldThumbnail(opened[1]), "");
  EXPECT_EQ(HeldThumbnail(opened[2]), "");
  ASSERT_TRUE(MakeThumbnailAsTheWorkerDoes(opened[1]));
  EXPECT_EQ(HeldThumbnail(opened[1]), made[1]);
  EXPECT_FALSE(MakeThumbnailAsTheWorkerDoes(opened[2]));  // its file is gone

  Prompts.Requests.clear();
  EXPECT_TRUE(Ops->DocumentOpen(file, true));
  EXPECT_TRUE(Prompts.Requests.empty());
  EXPECT_EQ(HeldThumbnail(Doc->SlideShow()->GetNextSlideShowObject(Doc->SlideShow()->GetNextSlideShowObject(nullptr))), "");
}

TEST_F(DocumentFileOperationsTest, SaveAsIntoAnotherFolderRebasesRelativeNamesAndSavesAgain) {
  std::filesystem::create_directories(Dir / "alt/bilder");
  std::filesystem::create_directories(Dir / "neu");
  std::ofstream(Dir / "alt/bilder/a.jpg") << "x";
  const MetaClass* pictureClass = FindObjectClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  auto* picture = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
  ASSERT_NE(picture, nullptr);
  Doc->SlideShow()->Objects()->Add(picture);
  Ref<IFilename> name = Query<IFilename>(picture->AsIInterface());
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(Doc->DocumentSave(Dir / "alt/show.kfd"));
  name->SetFilename("bilder/a.jpg");

  test::TChannelLog log;
  log.Listen(Doc->GetNotificationBroker().get(), {"DocSaved"});
  std::string noteText;
  Prompts.OnDialog = [&](QDialog* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) noteText = box->text().toStdString();
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(Ops->DocumentSaveAs(Dir / "neu/show.kfd", false));
  // The name leads to its file again from the new folder.
  EXPECT_EQ(name->GetRawFilename(), Dir / "alt/bilder/a.jpg");
  EXPECT_EQ(log.Count("DocSaved"), 2);
  EXPECT_EQ(noteText,
            "Einige Pfade der Fennick wurden angepasst, da Sie die Fennick in einem anderen Verzeichnis gespeichert "
            "haben.");

  // Saved again into the same folder: nothing to rebase, one save, no note.
  log.Clear();
  noteText.clear();
  EXPECT_TRUE(Ops->DocumentSaveAs(Dir / "neu/show2.kfd", true));
  EXPECT_EQ(log.Count("DocSaved"), 1);
  EXPECT_TRUE(noteText.empty());

  // An unnamed document's first save compares its empty name with the new one and rebases too.
  Doc->DocumentNew();
  log.StopAll();
  log.Clear();
  log.Listen(Doc->GetNotificationBroker().get(), {"DocSaved"});
  auto* unsaved = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
  Doc->SlideShow()->Objects()->Add(unsaved);
  Query<IFilename>(unsaved->AsIInterface())->SetFilename("fehlt/bild.jpg");
  std::filesystem::create_directories(Dir / "erst");
  EXPECT_TRUE(Ops->DocumentSaveAs(Dir / "erst/show.kfd", false));
  EXPECT_EQ(log.Count("DocSaved"), 2);
  EXPECT_FALSE(noteText.empty());
}

}  // namespace
}  // namespace qb
