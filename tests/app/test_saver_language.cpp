// The screen-saver player's language: the one chosen in the program (its properties in the
// registry), else the desktop's locale; the texts come from the language file the player
// carries inside itself.
#include <gtest/gtest.h>

#include <string>

#include "app/SaverLanguage.h"
#include "common/AppEnvironment.h"
#include "platform/ResourceStore.h"
#include "shell/Languages.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {
namespace {

QB_RESOURCESTRING(SSaverLanguageProbe, "Dieser Bildschirmschoner hat keine eigenen Einstellungen.")

const unsigned char kEmbeddedEnglish[] = "; the player's English texts\nSSaverLanguageProbe=English text\n";

TEST(SaverLanguage, TheProgramsChoiceElseTheLocaleGivesTheLanguageOfTheEmbeddedTexts) {
  using namespace shell;
  platform::ResourceStore::Instance().Add(HInstance(), SaverLanguageResourceType, "QUILLBORNE.ENU", kEmbeddedEnglish,
                                          sizeof kEmbeddedEnglish - 1);
  const struct {
    int32_t Stored;  // 0: the program never ran here
    const char* Locale;
    const char* Text;
  } cases[] = {
      {LANG_ID_ENGLISH, "de_DE.UTF-8", "English text"},
      {LANG_ID_GERMAN, "en_US.UTF-8", "Dieser Bildschirmschoner hat keine eigenen Einstellungen."},
      {0, "de_AT.UTF-8", "Dieser Bildschirmschoner hat keine eigenen Einstellungen."},
      {0, "en_GB.UTF-8", "English text"},
      // A language the player carries no file of keeps the built-in texts.
      {LANG_ID_FRENCH, "fr_FR.UTF-8", "Dieser Bildschirmschoner hat keine eigenen Einstellungen."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stored) + " " + c.Locale);
    test::AppEnvironment env;  // a registry of its own
    test::EnvScope language("LANGUAGE", c.Locale), all("LC_ALL", c.Locale), messages("LC_MESSAGES", c.Locale),
        lang("LANG", c.Locale);
    if (c.Stored != 0) {
      Owned<TLanguageProperties> stored(New<TLanguageProperties>());
      stored->Language = c.Stored;
      ASSERT_TRUE(stored->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0));
    }
    ApplySaverLanguage();
    EXPECT_EQ(LoadResString(SSaverLanguageProbe), c.Text);
    GetLocalizer().Reset();
  }
}

}  // namespace
}  // namespace qb
