// The screen-saver player's language: the one chosen in the program (its properties in the
// registry), else the desktop's locale; the texts come from the language files the player
// carries inside itself. Checked on the texts the player shows (the missing-picture text and its
// warning) with the real English language file, and on the real program's "/c" notice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/AppEnvironment.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "saver/SaverLanguage.h"
#include "streams/language/Languages.h"
#include "streams/settings/ProgramProperties.h"

extern char** environ;

// The language files embedded by qb_add_resources (TYPE LANGUAGE), as in the saver program.
void qb_resources_qb_saver_tests_LANGUAGE();

namespace qb::saver {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNotStored = 0;  // the program never ran on this computer (a distributable saver)

void StoreLanguage(int32_t Language) {
  if (Language == kNotStored) return;
  Owned<TLanguageProperties> stored(New<TLanguageProperties>());
  stored->Language = Language;
  ASSERT_TRUE(stored->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0));
}

struct TLocaleScope {
  explicit TLocaleScope(const char* Locale)
      : Language("LANGUAGE", Locale), All("LC_ALL", Locale), Messages("LC_MESSAGES", Locale), Lang("LANG", Locale) {}
  test::EnvScope Language, All, Messages, Lang;
};

const char* const kGermanMissing = "Dieses Bild ist der Datei %s zugeordnet, die nicht gefunden werden konnte.";
const char* const kEnglishMissing = "This picture is assigned to the file %s, which could not be found.";

TEST(SaverLanguage, TheProgramsChoiceElseTheLocaleGivesTheLanguageOfTheEmbeddedTexts) {
  qb_resources_qb_saver_tests_LANGUAGE();
  const struct {
    int32_t Stored;
    const char* Locale;
    int32_t Applied;
    const char* Missing;  // the missing-picture text drawn in place of the picture
    const char* Warning;  // the line the saver prints for it
  } cases[] = {
      {LANG_ID_ENGLISH, "de_DE.UTF-8", LANG_ID_ENGLISH, kEnglishMissing, "The file \"%s\" cannot be found."},
      {LANG_ID_GERMAN, "en_US.UTF-8", LANG_ID_GERMAN, kGermanMissing, "Die Datei \"%s\" kann nicht gefunden werden."},
      {kNotStored, "de_AT.UTF-8", LANG_ID_GERMAN, kGermanMissing, "Die Datei \"%s\" kann nicht gefunden werden."},
      {kNotStored, "en_GB.UTF-8", LANG_ID_ENGLISH, kEnglishMissing, "The file \"%s\" cannot be found."},
      {kNotStored, "C", LANG_ID_ENGLISH, kEnglishMissing, "The file \"%s\" cannot be found."},
      // A language the player carries no file of keeps the built-in texts, as the program does.
      {LANG_ID_FRENCH, "fr_FR.UTF-8", LANG_ID_GERMAN, kGermanMissing, "Die Datei \"%s\" kann nicht gefunden werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " " + c.Locale);
    test::AppEnvironment env;  // a registry of its own
    TLocaleScope locale(c.Locale);
    StoreLanguage(c.Stored);
    EXPECT_EQ(ApplySaverLanguage(), c.Applied);
    EXPECT_EQ(GetLocalizer().CurrentLocale(), c.Applied);
    EXPECT_EQ(LoadResString(SPicFileNotFound), c.Missing);
    EXPECT_EQ(LoadResString(SPicFileNotFoundWarning), c.Warning);
    GetLocalizer().Reset();
  }
}

// Runs the built saver program with Args; answers what it printed (standard output).
std::string RunSaverProgram(const std::vector<std::string>& Args, const fs::path& Output) {
  std::vector<std::string> argv{QB_SAVER_PROGRAM};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, raw[0], &files, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return "(not started)";
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(failed: status " + std::to_string(status) + ")";
  std::ifstream in(Output, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program itself, as the desktop's settings start it: its notice in the chosen language.
TEST(SaverLanguage, TheProgramsNoticeIsInTheChosenLanguage) {
  const struct {
    int32_t Stored;
    const char* Locale;
    const char* Notice;
  } cases[] = {
      {LANG_ID_ENGLISH, "de_DE.UTF-8", "This screen saver has no settings of its own.\n"},
      {LANG_ID_GERMAN, "en_US.UTF-8", "Dieser Bildschirmschoner hat keine eigenen Einstellungen.\n"},
      {kNotStored, "en_US.UTF-8", "This screen saver has no settings of its own.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " " + c.Locale);
    test::AppEnvironment env;
    TLocaleScope locale(c.Locale);
    StoreLanguage(c.Stored);
    EXPECT_EQ(RunSaverProgram({"/c"}, env.Scratch().Path() / "notice.txt"), c.Notice);
  }
}

// The saver never asks for a language: whatever the program stored (or nothing), it takes it
// silently, since nobody can answer a question while it plays and any key or mouse move ends it.
// The program's first-start language box (its window class and its built-in texts) is therefore
// not part of the saver program at all, while the saver's own texts are.
TEST(SaverLanguage, TheSaverProgramCarriesNoLanguageBox) {
  std::string program(fs::file_size(QB_SAVER_PROGRAM), '\0');
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(std::ifstream(QB_SAVER_PROGRAM, std::ios::binary).read(program.data(), std::streamsize(program.size())));
  EXPECT_NE(program.find("Dieser Bildschirmschoner hat keine eigenen Einstellungen."), std::string::npos)
      << "the saver's own notice is not found: the search sees nothing";
  for (const char* boxPart : {"TfrmStartLanguageSelection", "Please select the language you would like to use with",
                              "Bitte wählen Sie die Sprache aus, in der Sie %s benutzen möchten.",
                              "Beim nächsten Start nicht mehr anzeigen"}) {
    SCOPED_TRACE(boxPart);
    EXPECT_EQ(program.find(boxPart), std::string::npos);
  }
}

}  // namespace
}  // namespace qb::saver
