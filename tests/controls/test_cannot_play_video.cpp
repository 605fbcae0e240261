// The cannot-play notice of videos: found by class name, shown with the file's name and a link,
// silenced for good by its check box, never from the editor's preview and never twice at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include "controls/CannotPlayVideoForm.h"
#include "controls/DXPlayerStartupHint.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"

namespace qb::test_cannot_play_video {
namespace {

struct NoticeHook {
  explicit NoticeHook(Tfrm_CannotPlayVideo::TShowHook Hook) { Tfrm_CannotPlayVideo::SetShowHook(std::move(Hook)); }
  ~NoticeHook() { Tfrm_CannotPlayVideo::SetShowHook(nullptr); }
};

Ref<ICannotPlayVideoNotice> MakeNotice() {
  const MetaClass* cls = ClassRegistry::GetClass(CannotPlayVideoNoticeClassName);
  if (!cls) return nullptr;
  TObject* made = cls->Create();
  return Query<ICannotPlayVideoNotice>(made->ObjectIdentity());
}

TEST(CannotPlayVideoNotice, ShownUntilTheUserSaysNotAgain) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &DontShowAgainDialogUnit, &CannotPlayVideoFormUnit};
  Ref<IDontShowAgainDialog> service = DontShowAgainService();
  ASSERT_TRUE(service);
  service->SetDontShowAgain(CannotPlayVideoDialogID, false, "", 1);
  Ref<ICannotPlayVideoNotice> notice = MakeNotice();
  ASSERT_TRUE(notice);

  int shown = 0;
  std::string text;
  bool tick = false;
  NoticeHook hook([&](Tfrm_CannotPlayVideo& Form) {
    ++shown;
    text = Form.NoticeLabel()->text().toStdString();
    EXPECT_EQ(Form.Form()->windowTitle(), "Video");
    // A repaint while the notice is open must not open a second one.
    MakeNotice()->Execute("/videos/other.mov", false);
    Form.CheckBox()->setChecked(tick);
  });

  // The editor's preview never opens it.
  notice->Execute("/videos/Urlaub.avi", true);
  EXPECT_EQ(shown, 0);

  notice->Execute("/videos/Urlaub.avi", false);
  EXPECT_EQ(shown, 1);
  EXPECT_NE(text.find("Das Video 'Urlaub.avi' kann auf Ihrem System nicht wiedergegeben werden."), std::string::npos);
  EXPECT_NE(text.find("<A HREF=\"" + Tfrm_CannotPlayVideo::InformationAddress() + "\">hier</A>"), std::string::npos);
  EXPECT_EQ(text.find("/videos/"), std::string::npos);
  EXPECT_FALSE(service->DontShowAgain(CannotPlayVideoDialogID, "", false, 1));

  // Ticked: stored for the key, and the notice stays away afterwards.
  tick = true;
  notice->Execute("/videos/Urlaub.avi", false);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(service->DontShowAgain(CannotPlayVideoDialogID, "", false, 1));
  notice->Execute("/videos/Urlaub.avi", false);
  MakeNotice()->Execute("/videos/Neu.mkv", false);
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace qb::test_cannot_play_video
