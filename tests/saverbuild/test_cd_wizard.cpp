/*
 * Runs the CD wizard over small slideshows and checks three results: the files on disk, the
 * references left in the document and the entries in the error counter. The fixture holds a source
 * folder, an output folder, one show, one wizard and one counter, which the tests share through
 * its members. A test writes source files, adds media objects, sets the wizard's options and then
 * calls DoCDWizard, so options must be set before that call. The player and font queries are set
 * through free functions, outlive the wizard and have to be cleared again. The plain tests without
 * the fixture check the stream form of the settings, the creator and the unit's registration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "BuildTestUtil.h"
#include "MediaObject.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "platform/zip/Zip.h"
#include "saverbuild/CDWizard.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileDecrypter.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

namespace test_cd_wizard {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {


// Makes the parent folders first, so a test can name a deep path at once. An existing file is
// truncated in place and keeps its inode, so writing into a hard link changes each name of that
// file; the linking test depends on this.
void WriteText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}
// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Every file below Root, relative, with "/".
std::set<std::string> FilesBelow(const fs::path& Root) {
  // Gathers regular files only, so an empty folder does not show up in a comparison, while a
  // symbolic link to a file counts as that file. Root must exist, otherwise the iterator throws.
  std::set<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_regular_file()) r.insert(e.path().lexically_relative(Root).generic_string());
  return r;
}
// A null list gives an empty vector, so a missing log fails in the comparison instead of crashing.
std::vector<std::string> Lines(IStringList* L) {
  std::vector<std::string> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i));
  return r;
}

// Each test gets a fresh instance: its own temporary folder, an empty show and a wizard that is
// ready to run. What a test changes on these members does not reach the next test.
class CDWizardTest : public ::testing::Test {
 protected:
  CDWizardTest() {
    // Loading creates objects from their registered class, so this must come before Reload. The
    // destructor takes it back, because the registry is not part of the fixture.
    ClassRegistry::RegisterClass(TMediaObject::StaticClass());
    src = dir.Path() / "src";
    out = dir.Path() / "out";
    // Only the output folder is made here, because FilesBelow needs it even when nothing was
    // collected. The source folder appears with the first WriteText into it.
    fs::create_directories(out);
    show = Owned<TSlideShow>(New<TSlideShow>());
    // The show is not written to this path. The name alone tells the wizard the document's folder
    // and the name of the collected copy.
    show->SetFilename((src / "show.kfd").string());
    wizard = Owned<TCDWizard>(New<TCDWizard>());
    errors = Ref<IErrorCounter>(New<TErrorCounterImp>());
    wizard->SetErrorCounter(errors.get());
    wizard->SetSaveDir(out.string());
    // As the distributable engine sets it: prepare, no player, no language files.
    wizard->SetTask(cdwtSingleSlideShowPrepareCD);
    // Without this the run would ask for player files; only the player test switches it on again.
    wizard->SetCopyPlayer(false);
    wizard->SetCopyLanguageFiles(false);
    wizard->SetSlideShowObject(show.get());
  }
  ~CDWizardTest() override {
    // The tests' query lambdas capture locals and the fixture by reference, so none may stay set
    // once the test is over. Clearing here also covers a test that left early through an ASSERT.
    SetCollectorPlayerQuery({});
    ClassRegistry::UnRegisterClass(TMediaObject::StaticClass());
  }

  // The pointer is handed back so that a test can read Names after the run and see how the
  // references were rewritten.
  TMediaObject* AddMedia(std::vector<std::string> Names) {
    auto* o = New<TMediaObject>();
    o->Names = std::move(Names);
    show->Objects()->Add(o);
    return o;
  }
  // Flattens the entries of one kind to "code message", for example "108 Die Datei ...", so that
  // one comparison checks number, order, code and text together. Code -1 is kept as "-1 ...".
  std::vector<std::string> Entries(TErrorType Kind) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < errors->ErrorCount(Kind); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, Kind, m, code, data);
      r.push_back(std::to_string(code) + " " + m);
    }
    return r;
  }
  // The collected document, loaded again.
  Owned<TSlideShow> Reload(const fs::path& File) {
    // The result is a set of flags, so the ok bit is masked out instead of comparing the whole
    // value. EXPECT is used because ASSERT cannot return from a function that has a result.
    Owned<TSlideShow> s(New<TSlideShow>());
    EXPECT_TRUE(s->LoadFromFile(File.string()) & LoadResult(sslrOk));
    return s;
  }
  // Gives null when the object at Index is of another class. The callers dereference the result
  // directly, so they may only ask for objects added through AddMedia.
  static TMediaObject* Media(TSlideShow& S, int32_t Index) {
    return dynamic_cast<TMediaObject*>(S.Objects()->GetSlideShowObject(Index));
  }

  // Declared first, so it is built before the other members and destroyed after them: the show and
  // the wizard live entirely while these units are up.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &FileAccessUnit};
  TempDir dir;
  // Both lie inside dir, which removes them with everything the test wrote. They are set in the
  // constructor body.
  fs::path src, out;
  Owned<TSlideShow> show;
  Owned<TCDWizard> wizard;
  Ref<IErrorCounter> errors;
};

// Two different files share the name a.jpg, and b.png is used by two objects. The first clash must
// give a second name, a0001.jpg, and the second must not give a second file.
TEST_F(CDWizardTest, CollectsMediaAndTheDocumentAndNothingElse) {
  WriteText(src / "pics" / "a.jpg", "first a");
  WriteText(src / "more" / "a.jpg", "second a, different");
  WriteText(src / "b.png", "b");
  AddMedia({(src / "pics" / "a.jpg").string()});
  AddMedia({(src / "more" / "a.jpg").string(), (src / "b.png").string()});
  AddMedia({(src / "b.png").string()});  // the same file again: copied once

  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors()) << ::testing::PrintToString(Entries(etWarning));
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Fennick/Fonts/a.jpg", "Fennick/Fonts/a0001.jpg",
                                                    "Fennick/Fonts/b.png", "Fennick/show.kfd"}));
  // Content and not just the name is checked, since a mix-up of the two a.jpg files would leave
  // the same set of names.
  EXPECT_EQ(ReadText(out / "Fennick/Fonts/a0001.jpg"), "second a, different");
  EXPECT_EQ(wizard->SlideShowFilename(), (out / "Fennick/show.kfd").string());

  // References relative to the document's new folder, each object to its own copy.
  EXPECT_EQ(Media(*show, 0)->Names, (std::vector<std::string>{"Fonts/a.jpg"}));
  EXPECT_EQ(Media(*show, 1)->Names, (std::vector<std::string>{"Fonts/a0001.jpg", "Fonts/b.png"}));
  EXPECT_EQ(Media(*show, 2)->Names, (std::vector<std::string>{"Fonts/b.png"}));

  // One log line "old=new" per copied file (b.png's second use found the identical copy).
  const std::vector<std::string> log = Lines(wizard->GetFileRelocationLog().get());
  // The order is that of the objects and of their names, with the document last. Media are logged
  // with their new relative reference, the document with its full target path. b.png therefore has
  // two equal lines although only one file was written.
  EXPECT_EQ(log, (std::vector<std::string>{
                     (src / "pics/a.jpg").string() + "=Fonts/a.jpg",
                     (src / "more/a.jpg").string() + "=Fonts/a0001.jpg",
                     (src / "b.png").string() + "=Fonts/b.png",
                     (src / "b.png").string() + "=Fonts/b.png",
                     (src / "show.kfd").string() + "=" + (out / "Fennick/show.kfd").string(),
                 }));

  // The collected folder reloads and names only files inside it.
  Owned<TSlideShow> back = Reload(out / "Fennick/show.kfd");
  // Has to stop the test on a wrong count, because the loop below dereferences objects 0 to 2.
  ASSERT_EQ(back->Objects()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    for (const std::string& n : Media(*back, i)->Names) EXPECT_TRUE(fs::exists(out / "Fennick" / n)) << n;
}

// With linking on, the collected file and the source may be one and the same file, so each case
// below checks that replacing or removing a target leaves the source's bytes as they were.
TEST_F(CDWizardTest, LinkedMediaShareTheSourceButNothingWritesThrough) {
  WriteText(src / "a.jpg", "picture a");
  AddMedia({(src / "a.jpg").string()});
  wizard->SetLinkFiles(true);
  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors());
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Fennick/Fonts/a.jpg", "Fennick/show.kfd"}));
  EXPECT_EQ(Media(*show, 0)->Names, (std::vector<std::string>{"Fonts/a.jpg"}));
  // Equal inode numbers show that both names lead to one file; comparing the content could not
  // tell a link from a copy.
  struct stat s {}, t {};
  ASSERT_EQ(::stat((src / "a.jpg").c_str(), &s), 0);
  ASSERT_EQ(::stat((out / "Fennick/Fonts/a.jpg").c_str(), &t), 0);
  EXPECT_EQ(s.st_ino, t.st_ino);  // one file system here: a link, no copy

  // A target that is already a link to another file is replaced, never written through.
  WriteText(src / "victim.jpg", "must stay");
  WriteText(src / "b.jpg", "picture b");
  fs::create_hard_link(src / "victim.jpg", out / "linked.jpg");
  EXPECT_TRUE(wizard->PlaceFile((src / "b.jpg").string(), (out / "linked.jpg").string()));
  EXPECT_EQ(ReadText(out / "linked.jpg"), "picture b");
  EXPECT_EQ(ReadText(src / "victim.jpg"), "must stay");
  // The source as its own target stays; a relative symbolic link gives a link to its file.
  EXPECT_TRUE(wizard->PlaceFile((src / "b.jpg").string(), (src / "b.jpg").string()));
  EXPECT_EQ(ReadText(src / "b.jpg"), "picture b");
  // The link's text "b.jpg" only resolves inside src. Linking the symbolic link itself into out
  // would make it look for out/b.jpg, which does not exist, so the placement has to follow it to
  // the real file first.
  fs::create_symlink("b.jpg", src / "sym.jpg");
  EXPECT_TRUE(wizard->PlaceFile((src / "sym.jpg").string(), (out / "sym.jpg").string()));
  EXPECT_EQ(ReadText(out / "sym.jpg"), "picture b");
  EXPECT_FALSE(fs::is_symlink(out / "sym.jpg"));
  // A working folder on another file system (a tmpfs) gets a symbolic link to the file's
  // absolute name, and a later placement over it replaces the link, never the file it names.
  struct stat shm {};
  // The block only runs where /dev/shm exists, lies on another device than the source and can be
  // written. A hard link cannot cross devices, which is what forces the symbolic link here.
  if (::stat("/dev/shm", &shm) == 0 && shm.st_dev != s.st_dev && ::access("/dev/shm", W_OK) == 0) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    const fs::path other = fs::path("/dev/shm") / ("qb_cd_wizard_" + std::to_string(::getpid()));
    fs::create_directories(other);
    EXPECT_TRUE(wizard->PlaceFile((src / "sym.jpg").string(), (other / "b.jpg").string()));
    EXPECT_TRUE(fs::is_symlink(other / "b.jpg"));
    // The file passed in was src/sym.jpg, yet the link must name b.jpg itself, with an absolute
    // path, or it would resolve against the folder in /dev/shm.
    EXPECT_EQ(fs::read_symlink(other / "b.jpg"), fs::canonical(src / "b.jpg"));
    EXPECT_EQ(ReadText(other / "b.jpg"), "picture b");
    EXPECT_TRUE(wizard->PlaceFile((src / "a.jpg").string(), (other / "b.jpg").string()));
    EXPECT_EQ(ReadText(other / "b.jpg"), "picture a");
    EXPECT_EQ(ReadText(src / "b.jpg"), "picture b");
    // This folder is outside the fixture's temporary one, so it is removed by hand. remove_all
    // deletes the symbolic link and does not follow it, which the next check confirms.
    fs::remove_all(other);
    EXPECT_EQ(ReadText(src / "b.jpg"), "picture b");
  }
  // Without linking the same call copies: a later write into the copy leaves the source alone.
  wizard->SetLinkFiles(false);
  EXPECT_TRUE(wizard->PlaceFile((src / "b.jpg").string(), (out / "copy.jpg").string()));
  // WriteText truncates in place, so if copy.jpg were still a hard link, "changed" would turn up
  // in src/b.jpg as well.
  WriteText(out / "copy.jpg", "changed");
  EXPECT_EQ(ReadText(src / "b.jpg"), "picture b");
  // A source that does not exist is reported through the return value.
  EXPECT_FALSE(wizard->PlaceFile((src / "missing.jpg").string(), (out / "m.jpg").string()));
}

// Both runs use a show without media, so the document is the only file at stake.
TEST_F(CDWizardTest, DocumentNames) {
  // Never saved: "Neue Fennick.kfd".
  show->SetFilename("");
  wizard->DoCDWizard();
  EXPECT_TRUE(fs::exists(out / "Fennick" / "Neue Fennick.kfd"));
  // A taken name gives the numbered one, and the collector tells it.
  show->SetFilename((src / "show.kfd").string());
  // The folder exists from the first run, and this file now holds the wanted name. The number goes
  // before the extension with four digits: show.kfd becomes show0001.kfd, and the file already
  // there is not touched.
  WriteText(out / "Fennick" / "show.kfd", "taken");
  wizard->DoCDWizard();
  EXPECT_EQ(wizard->SlideShowFilename(), (out / "Fennick" / "show0001.kfd").string());
  EXPECT_TRUE(fs::exists(out / "Fennick" / "show0001.kfd"));
  EXPECT_EQ(ReadText(out / "Fennick" / "show.kfd"), "taken");
  // Neither the missing name nor the taken one counts as an error or a warning.
  EXPECT_FALSE(errors->HasErrors());
}

// Two separate reasons for collecting nothing: a task that does not collect, and a counter that
// already holds a critical entry when the run starts. The media file exists, so an empty output
// folder is no accident.
TEST_F(CDWizardTest, CopyShowTaskAndEarlierCriticalEntryCollectNothing) {
  WriteText(src / "a.jpg", "a");
  AddMedia({(src / "a.jpg").string()});
  wizard->SetTask(cdwtCopyShow);
  wizard->DoCDWizard();
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_FALSE(errors->HasErrors());

  wizard->SetTask(cdwtSingleSlideShowPrepareCD);
  // Entered by the test and not by the wizard. The count must still be 1 after the run, which
  // shows that the wizard stopped without adding an entry of its own.
  errors->AddError("earlier", 5, etCriticalError);
  wizard->DoCDWizard();
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_EQ(errors->ErrorCount(etCriticalError), 1);
  // With no collected copy the name stays that of the source document. BaseDir holds the folder of
  // that document and ends with a slash.
  EXPECT_EQ(wizard->SlideShowFilename(), (src / "show.kfd").string());
  EXPECT_EQ(wizard->Properties()->BaseDir, (src.string() + "/"));
}

// Covers both ways to treat a missing file: as a warning the remaining files are still copied, as
// a critical entry the work ends there. The missing name comes first in the list, so the fate of
// ok.jpg tells the two apart.
TEST_F(CDWizardTest, FailedCopyKeepsTheReference) {
  WriteText(src / "ok.jpg", "ok");
  const std::string missing = (src / "missing.jpg").string();
  TMediaObject* o = AddMedia({missing, (src / "ok.jpg").string()});
  wizard->DoCDWizard();
  // References are rewritten one by one: the failed one keeps its full source path, and the next
  // one already points into the collection.
  EXPECT_EQ(o->Names, (std::vector<std::string>{missing, "Fonts/ok.jpg"}));
  // The entry names the user's file as missing, not the place in the collection it was to go to.
  EXPECT_EQ(Entries(etWarning),
            (std::vector<std::string>{"108 Die Datei \"" + missing + "\" kann nicht gefunden werden."}));
  EXPECT_TRUE(fs::exists(out / "Fennick/show.kfd"));  // a warning does not stop the sequence

  // Asked for critical failures, the operation stops at the failed file.
  Ref<IErrorCounter> critical(New<TErrorCounterImp>());
  // A fresh counter keeps the warning from the first run out of the count below.
  wizard->SetErrorCounter(critical.get());
  TMediaObject* p = AddMedia({missing, (src / "ok.jpg").string()});
  p->Names = {missing, (src / "ok.jpg").string()};
  // The earlier run added the closing slash, so CopyFiles can append "Other/" directly.
  EXPECT_EQ(wizard->Properties()->SaveDir, out.string() + "/");
  // The last argument is true here, where the other direct call in these tests passes false; it
  // makes the failure a critical entry.
  wizard->CopyFiles(p, false, "Other/", "", false, false, true);
  EXPECT_EQ(critical->ErrorCount(etCriticalError), 1);
  // ok.jpg comes after the missing file, so it is neither copied nor is its reference changed.
  EXPECT_FALSE(fs::exists(out / "Other/ok.jpg"));
  EXPECT_EQ(p->Names[1], (src / "ok.jpg").string());
}

// An empty media file is collected and named in a warning: it would show or play nothing.
TEST_F(CDWizardTest, AnEmptyFileIsCollectedWithAWarning) {
  WriteText(src / "leer.ogg", "");
  WriteText(src / "ok.jpg", "ok");
  // The empty file comes first, so that the copied ok.jpg proves the warning did not end the work.
  TMediaObject* o = AddMedia({(src / "leer.ogg").string(), (src / "ok.jpg").string()});
  wizard->DoCDWizard();
  EXPECT_EQ(o->Names, (std::vector<std::string>{"Fonts/leer.ogg", "Fonts/ok.jpg"}));
  EXPECT_EQ(Entries(etWarning), (std::vector<std::string>{"108 Die Datei \"" + (src / "leer.ogg").string() +
                                                          "\" ist leer; sie wird mitgenommen, zeigt aber nichts "
                                                          "und spielt nichts ab."}));
  EXPECT_TRUE(fs::exists(out / "Fennick/Fonts/leer.ogg"));
}

// CopyFiles is called directly with a plain list of names, without a slideshow object. The target
// mixes case and both kinds of slash: "data\Data/" below out must end as Data/x.txt and not as
// data/Data/x.txt.
TEST_F(CDWizardTest, DataDataBecomesData) {
  WriteText(src / "x.txt", "x");
  Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
  files->Files().Add((src / "x.txt").string());
  wizard->SetSaveDir(out.string() + "/");  // as a sequence leaves it
  wizard->CopyFiles(files.get(), false, "data\\Data/", "", false, false, false);
  EXPECT_FALSE(errors->HasErrors());
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Data/x.txt"}));
}

// The document's folder cannot be made: no saver may be packed without its document.
TEST_F(CDWizardTest, DocumentFolderFailureIsCritical) {
  // A regular file with the folder's name makes creating the folder fail on any account, also for
  // a user who may write everywhere.
  WriteText(out / "Fennick", "a file where the folder belongs");
  wizard->DoCDWizard();
  const std::vector<std::string> critical = Entries(etCriticalError);
  // Exactly one entry: the failed folder must not bring further critical entries for what depended
  // on it. The check also guards the index below.
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_EQ(critical[0], "202 Das Verzeichnis \"" + (out / "Fennick").string() + "/\" kann nicht erstellt werden.");
}

// Three references to two files go into one container named after the document: show.kfd gives
// Fonts/show.kfp. No media file may lie beside it in plain form.
TEST_F(CDWizardTest, ProtectedMediaShareOneEntry) {
  ASSERT_TRUE(GetExtendableFileAccess());
  // Registered for the time of this test and taken out in its last line, so that GetFile below can
  // open the rewritten references.
  GetExtendableFileAccess()->RegisterHandler(TEncryptedFileAccessHandler::StaticClass());
  WriteText(src / "a.jpg", "picture bytes");
  WriteText(src / "s.mp3", "sound bytes");
  TMediaObject* a = AddMedia({(src / "a.jpg").string()});
  TMediaObject* b = AddMedia({(src / "a.jpg").string(), (src / "s.mp3").string()});
  wizard->Properties()->EncryptFiles = efSingleFile;
  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors()) << ::testing::PrintToString(Entries(etWarning));
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Fennick/Fonts/show.kfp", "Fennick/show.kfd"}));
  ASSERT_EQ(a->Names.size(), 1u);
  // Both objects name the same picture, so it is stored once and both get the identical reference.
  EXPECT_EQ(a->Names[0], b->Names[0]);
  // A reference joins three parts, each after a "?": the container relative to the document, a
  // number, and the extension of the original file. Each part passes through ConvertStoredName
  // before it is joined.
  EXPECT_EQ(a->Names[0], "?" + ConvertStoredName("Fonts/show.kfp") + "?" + ConvertStoredName("32") + "?" +
                             ConvertStoredName(".jpg"));
  EXPECT_TRUE(show->HasEncryptedFiles);

  Owned<TSlideShow> back = Reload(out / "Fennick/show.kfd");
  TFileAccessOptionsV1 options;
  // The references hold "Fonts/show.kfp" without its folder, so the folder of the collected
  // document has to be given for the search.
  options.SearchPaths = {(out / "Fennick").string() + "/"};
  std::map<std::string, std::string> contents;
  for (const std::string& n : Media(*back, 1)->Names) {
    Owned<TStream> s = GetFileAccess()->GetFile(n, &options);
    ASSERT_TRUE(s) << n;
    std::string data(static_cast<std::size_t>(s->GetSize()), '\0');
    s->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    // GetFile leaves the original extension in the options, and the next call uses the same
    // object, so the value is taken before the loop goes on.
    contents[options.OriginalFileExtension] = data;
  }
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{".jpg", "picture bytes"}, {".mp3", "sound bytes"}}));
  GetExtendableFileAccess()->UnregisterHandler(TEncryptedFileAccessHandler::StaticClass());
}

// The program folder is a stand-alone tree with dummy files, so the test needs no installed
// player. The second half runs the same wizard again without a player query.
TEST_F(CDWizardTest, PlayerStarterAndAutorun) {
  WriteText(dir.Path() / "prog" / "Data" / "start.exe", "starter");
  WriteText(dir.Path() / "prog" / "player.exe", "player");
  WriteText(dir.Path() / "prog" / "engine.so", "engine");
  wizard->ProgramFolder = (dir.Path() / "prog").string();
  SetCollectorPlayerQuery([&](TSlideShow&) {
    Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
    files->Files().Add((dir.Path() / "prog" / "player.exe").string());
    files->Files().Add((dir.Path() / "prog" / "engine.so").string());
    // The returned reference is made while the local one still holds the container, so the
    // container survives the end of the lambda.
    return Ref<IFilename>(files.get());
  });
  wizard->SetCopyPlayer(true);
  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors()) << ::testing::PrintToString(Entries(etWarning));
  // Three sources end in three places: start.exe from the program's Data folder at the top, the
  // files named by the query in Player, and the document in its own folder.
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Autorun.inf", "Fennick/show.kfd", "Player/engine.so",
                                                    "Player/player.exe", "start.exe"}));
  // The paths are relative to the folder of Autorun.inf, so the result works under whichever drive
  // it gets. The document is quoted as the player's argument, and the lines end with CR LF.
  EXPECT_EQ(ReadText(out / "Autorun.inf"),
            "[autorun]\r\nOPEN=Player/player.exe \"Fennick/show.kfd\"\r\nICON=Player/player.exe,0\r\n");

  // Without a player class the sequence stops with a critical entry.
  SetCollectorPlayerQuery({});
  wizard->DoCDWizard();
  EXPECT_EQ(Entries(etCriticalError),
            (std::vector<std::string>{"-1 Der in der Fennick verwendete Player steht nicht zur Verfügung."}));
}

TEST_F(CDWizardTest, ZipOfTheCollectedFolder) {
  // With ZIPFiles set the wizard collects into a temporary folder, which needs this unit; it stays
  // up for both runs.
  UnitScope temp{&TempDirUnit};
  WriteText(src / "a.jpg", "a bytes");
  AddMedia({(src / "a.jpg").string()});
  wizard->Properties()->ZIPFiles = true;
  wizard->Properties()->ZIPFilename = (dir.Path() / "show.zip").string();
  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors()) << ::testing::PrintToString(Entries(etWarning));
  // The run replaced the SaveDir set by the fixture with the temporary folder. The name stays in
  // the settings after the folder is gone, which lets the test look for it.
  const std::string tempFolder = wizard->Properties()->SaveDir;
  EXPECT_FALSE(fs::exists(tempFolder)) << tempFolder;  // cleaned up
  platform::TZipReader zip((dir.Path() / "show.zip").string());
  std::set<std::string> names;
  // Names ending in "/" are folder entries and are left out, so that the set can be compared like
  // the result of FilesBelow.
  for (const std::string& n : zip.Names())
    if (n.back() != '/') names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"Fennick/Fonts/a.jpg", "Fennick/show.kfd"}));
  EXPECT_EQ(zip.Read("Fennick/Fonts/a.jpg"), "a bytes");

  // An archive that cannot be written becomes the table's entry.
  wizard->Properties()->ZIPFilename = (dir.Path() / "no" / "show.zip").string();
  wizard->DoCDWizard();
  const std::vector<std::string> critical = Entries(etCriticalError);
  ASSERT_EQ(critical.size(), 1u);
  // The first six characters are the code and the space after it; the text of the message is left
  // open.
  EXPECT_EQ(critical[0].substr(0, 6), "25215 ");
}

// Pins the exact bytes of the saved settings, then loads a shorter block. A change in the order or
// width of a field breaks the first half, a loader that insists on the last field breaks the
// second.
TEST(CDWizardProperties, StreamFormAndOptionalLastField) {
  Owned<TCDWizardProperties> p(New<TCDWizardProperties>());
  p->CDTitle = "T";
  p->SaveDir = "/s";
  p->Task = cdwtCopyShow;
  p->EncryptFiles = efSingleFile;
  p->ZIPFilename = "/z.zip";
  // A new object has true here, as the check on q shows, so writing false makes the stored last
  // byte differ from what an absent field gives.
  p->ConvertToISOFilenames = false;
  TMemoryStream ms;
  ASSERT_TRUE(p->SaveToStream(ms, 0, 0));
  const Bytes blob = Contents(ms);
  const Bytes expected = ByteBuilder()
                             .Sub(ByteBuilder()
                                      .Str("T")
                                      .Str("/s")
                                      .U8(2)
                                      .U8(0)
                                      .Str("")
                                      .U8(0)
                                      .Str("")
                                      .U8(1)
                                      .U8(0)
                                      .Str("/z.zip")
                                      .U8(1)
                                      .U8(1)
                                      .U8(0))
                             .v;
  EXPECT_EQ(blob, expected);
  // Without the last field it keeps its value.
  Bytes old(expected.begin(), expected.end() - 1);
  // The first byte is the length of the block and counts itself. After the last byte is cut off it
  // has to be lowered too, or the block would claim one byte more than it has.
  old[0] = static_cast<uint8_t>(old.size());
  Owned<TCDWizardProperties> q(New<TCDWizardProperties>());
  Fill(ms, old);
  ASSERT_TRUE(q->LoadFromStream(ms, 0, 0));
  EXPECT_TRUE(q->ConvertToISOFilenames);
  EXPECT_EQ(q->ZIPFilename, "/z.zip");
  EXPECT_EQ(q->Task, cdwtCopyShow);
}

// Each interface is queried from the one object the creator made, so the test also shows that they
// work on the same settings: SaveDir set through ICDWizard is read back through
// ICDWizardProperties.
TEST(CDWizardCreator, NewCollectorWithDefaultsUnderBothIdentities) {
  Owned<TCDWizardCreator> creator(New<TCDWizardCreator>());
  Ref<IInterface> made = creator->CreateInterface();
  Ref<ICDWizard> w = Query<ICDWizard>(made);
  ASSERT_TRUE(w);
  EXPECT_TRUE(Query<ICDWizard2>(made));
  EXPECT_TRUE(Query<IFileRelocationLog>(made));
  Ref<ICDWizardProperties> p = Query<ICDWizardProperties>(made);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetTask(), cdwtSingleSlideShowPrepareCD);
  EXPECT_TRUE(p->GetCopyPlayer());
  EXPECT_EQ(p->GetEncryptFiles(), efNone);
  w->SetSaveDir("/x/");
  p->SetZIPFiles(true);
  EXPECT_EQ(p->GetSaveDir(), "/x/");
  EXPECT_TRUE(p->GetZIPFiles());
  p->SetZIPFiles(false);
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  w->SetErrorCounter(errors.get());
  w->DoCDWizard();  // no slideshow: nothing happens
  EXPECT_FALSE(errors->HasErrors());
}

}  // namespace

namespace {

// The burn task collects into a temporary folder and removes it afterwards, so the output folder
// set by the fixture must stay empty.
TEST_F(CDWizardTest, BurnTaskLeavesNoFolderBehind) {
  UnitScope temp{&TempDirUnit};
  wizard->ProgramFolder = (dir.Path() / "prog").string();
  WriteText(dir.Path() / "prog" / "Data" / "start.exe", "starter");
  WriteText(dir.Path() / "prog" / "player.exe", "player");
  SetCollectorPlayerQuery([&](TSlideShow&) {
    Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
    files->Files().Add((dir.Path() / "prog" / "player.exe").string());
    return Ref<IFilename>(files.get());
  });
  wizard->SetTask(cdwtSingleSlideShowBurnCD);
  wizard->DoCDWizard();
  EXPECT_FALSE(errors->HasErrors()) << ::testing::PrintToString(Entries(etWarning));
  const std::string folder = wizard->Properties()->SaveDir;
  // Checked before the folder's absence, because an empty or wrong name would also pass as not
  // existing.
  EXPECT_NE(folder.find("SlideShowTemp"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(FilesBelow(out).empty());
}

}  // namespace

namespace {

// The fonts of text objects are copied beside the media; a font that cannot be found is a
// warning naming it.
TEST_F(CDWizardTest, FontFilesOfTextObjects) {
  // This font has to be installed on the machine that runs the test, otherwise it would bring a
  // second warning.
  const std::string family = "DejaVu Sans";
  // The three objects have no files; the query below tells them apart by address only. One has a
  // known font, one an unknown font and one no text at all.
  TMediaObject* text = AddMedia({});
  TMediaObject* other = AddMedia({});
  TMediaObject* plain = AddMedia({});
  SetCollectorTextFontQuery([&](TSlideShowObject* o, std::string& name, TFontStyles& style) {
    style = TFontStyles();
    if (o == text) name = family;
    else if (o == other) name = "No Such Font Family Xq";
    // False means the object has no font to collect, so plain must give neither a file nor a
    // warning.
    return o != plain;
  });
  wizard->Properties()->CopyFonts = true;
  wizard->DoCDWizard();
  // The fixture's destructor clears the player query only, and this lambda refers to locals of the
  // test.
  SetCollectorTextFontQuery({});
  EXPECT_EQ(Entries(etWarning),
            (std::vector<std::string>{"-1 Der Dateiname zur Schriftart \"No Such Font Family Xq\" kann nicht ermittelt werden."}));
  std::set<std::string> fonts;
  for (const std::string& f : FilesBelow(out))
    if (f.rfind("Fennick/Fonts/", 0) == 0) fonts.insert(f);
  ASSERT_EQ(fonts.size(), 1u);
  // Only a part of the name is compared, since the full file name depends on the installed font.
  EXPECT_NE(fonts.begin()->find("DejaVuSans"), std::string::npos) << *fonts.begin();
}

}  // namespace

namespace {

// The unit registers the settings in the program's settings and the creator of ICDWizard. A
// collector made directly starts from the registered settings; one from the factory starts
// from the class defaults.
TEST(CDWizardUnit, RegistersSettingsAndCreator) {
  // No fixture here: the test starts the wizard's own unit after the units it registers with.
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &CDWizardUnit};
  GetAfterInitialization()->RunList(false);
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TCDWizardProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Grundeinstellungen");
  auto* registered = dynamic_cast<TCDWizardProperties*>(item->Properties);
  ASSERT_NE(registered, nullptr);
  // Differs from the class default, which is false. That is how the test sees where a new wizard
  // takes its settings from: direct gets true, the one from the factory gets false.
  registered->CopyFonts = true;

  Owned<TCDWizard> direct(New<TCDWizard>());
  EXPECT_TRUE(direct->Properties()->CopyFonts);
  EXPECT_NE(direct->Properties(), registered);  // a clone

  Ref<ICDWizardProperties> made = Query<ICDWizardProperties>(TryCreateInterfaceOf<ICDWizard>());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->GetCopyFonts());
}

}  // namespace

namespace {

// A protected file that is missing is named as missing and keeps its reference.
TEST_F(CDWizardTest, FailedProtectedStoreNamesTheMissingFile) {
  // The file is deliberately not written. The container is opened all the same, so it must be left
  // in a readable state although storing its only file failed.
  const std::string missing = (src / "gone.jpg").string();
  TMediaObject* o = AddMedia({missing});
  wizard->Properties()->EncryptFiles = efSingleFile;
  wizard->DoCDWizard();
  EXPECT_EQ(o->Names, (std::vector<std::string>{missing}));
  EXPECT_EQ(Entries(etWarning),
            (std::vector<std::string>{"108 Die Datei \"" + missing + "\" kann nicht gefunden werden."}));
  // The container stays valid: its header is complete and it holds no entry.
  TFileDecrypter dec((out / "Fennick/Fonts/show.kfp").string());
  EXPECT_EQ(fs::file_size(out / "Fennick/Fonts/show.kfp"), 32u);
}

}  // namespace

}  // namespace test_cd_wizard
