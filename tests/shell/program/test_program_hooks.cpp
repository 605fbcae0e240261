// What the engine libraries leave for the program to supply, seen inside the program's units:
// the services they ask the interface factory for, and the slideshow collector's two seams
// (SetCollectorPlayerQuery, SetCollectorTextFontQuery). scripts/check-units keeps the list of
// these services and names this test for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "bitmap/Bitmap32Tools.h"
#include "saverbuild/CDWizard.h"
#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/StringLists.h"
#include "designbase/VisualDesignHelperIntf.h"
#include "direct3d/W9DirectX.h"
#include "document/SlideShow.h"
#include "document/Variables.h"
#include "media/formats/PicFormatPlugins.h"
#include "objects/TextSlideShowObject.h"
#include "player/StandardSlideShowPlayer.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/NotifyHintIntf.h"
#include "streams/settings/Properties.h"

namespace test_program_hooks {

using namespace qb;
namespace fs = std::filesystem;

class ProgramHooksTest : public test::ProgramTest {};

// Every service the engine asks for and does not register itself has its implementation in the
// program (without one the engine's caller quietly does without: no hint, no dialog, no popup).
TEST_F(ProgramHooksTest, TheServicesTheEngineAsksForAreRegistered) {
  const struct {
    const char* Name;
    Guid IID;
  } services[] = {
      {"IBitmap32Transformer", IBitmap32Transformer::IID},
      {"IChangeNotifier", IChangeNotifier::IID},
      {"IDontShowAgainDialog", IDontShowAgainDialog::IID},
      {"IGUIDList", IGUIDList::IID},
      {"INotificationBroker", INotificationBroker::IID},
      {"INotifyHint", INotifyHint::IID},
      {"IVariableList", IVariableList::IID},
      {"ID3DSettingDialog", d3d::ID3DSettingDialog::IID},
      {"IDontShowAgainMessageDialog", IDontShowAgainMessageDialog::IID},
      {"IPicFormatOptionsDialog", IPicFormatOptionsDialog::IID},
      {"IPropertyFrameDialog", IPropertyFrameDialog::IID},
      {"ISlideShowPlayerCatalog", ISlideShowPlayerCatalog::IID},
      {"IVisualDesignHelperDummyForm", IVisualDesignHelperDummyForm::IID},
  };
  for (const auto& s : services) EXPECT_TRUE(IsInterfaceRegistered(s.IID)) << s.Name;
}

// A collected folder with the player: the program's screen-saver player lands in "Player/"
// (without the player query the collector stops with "player not available"), and a text's font
// is looked for (without the font query no text counts, so no font is missed).
TEST_F(ProgramHooksTest, TheCollectorAsksThePlayerAndTheTexts) {
  const fs::path program = Environment().ProgramDir();
  fs::create_directories(program / "Data");
  std::ofstream(program / "Data" / "SlideShowScreenSaver.scr") << "saver";
  std::ofstream(program / "Data" / "start.exe") << "starter";
  const fs::path out = Environment().Dir("collected");
  fs::create_directories(out);
  Owned<TSlideShow> show(New<TSlideShow>());
  show->SetFilename(Environment().Dir("shows") + "show.kfd");
  auto* text = New<TTextSlideShowObject>();
  text->SetText("Urlaub");
  text->SetFontName("Quillborne Missing Face");
  show->Objects()->Add(text);
  Owned<TCDWizard> wizard(New<TCDWizard>());
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  wizard->SetErrorCounter(errors.get());
  wizard->SetSaveDir(out.string());
  wizard->SetTask(cdwtSingleSlideShowPrepareCD);
  wizard->SetCopyPlayer(true);
  wizard->SetCopyLanguageFiles(false);
  wizard->Properties()->CopyFonts = true;
  wizard->SetSlideShowObject(show.get());
  wizard->DoCDWizard();
  EXPECT_EQ(errors->ErrorCount(etCriticalError), 0);
  std::ifstream copied(out / "Player" / "SlideShowScreenSaver.scr");
  std::string saver;
  copied >> saver;
  EXPECT_EQ(saver, "saver");
  std::vector<std::string> warnings;
  for (int32_t i = 0; i < errors->ErrorCount(etWarning); ++i) {
    std::string message;
    int32_t code = 0;
    TObject* data = nullptr;
    errors->GetError(i, etWarning, message, code, data);
    warnings.push_back(message);
  }
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                         [](const std::string& w) { return w.find("Quillborne Missing Face") != std::string::npos; }),
            warnings.end())
      << ::testing::PrintToString(warnings);
}

}  // namespace test_program_hooks
