// The music settings page and the song dialog: what they show of the settings, what they store,
// which controls they enable.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "controls/FileDialogs.h"
#include "controls/KelvBitBtn.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PropertiesListFrame.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/sound/MusicPlayList.h"

namespace qb::controls::test_music_pages {
namespace {

// Stands in for the song-list page, which the editor provides.
class TSlideShowPropertiesMusicEditorFrame : public TQtPropertyEditorFrame {
  QB_CLASS(TSlideShowPropertiesMusicEditorFrame, TQtPropertyEditorFrame)
 public:
  TSlideShowPropertiesMusicEditorFrame() = default;
  static std::string Caption() { return "Hintergrundmusik"; }
};

class MusicPageTest : public ::testing::Test {
 protected:
  MusicPageTest() {
    ClassRegistry::RegisterClass(TSlideShowPropertiesMusicEditorFrame::StaticClass());
    Music = New<TMusicProperties>();
  }
  ~MusicPageTest() override {
    // Music is a plain pointer and is freed by hand. The pages are locals of the test bodies, so
    // they are gone by the time their settings go.
    Music->Free();
    ClassRegistry::UnRegisterClass(TSlideShowPropertiesMusicEditorFrame::StaticClass());
  }
  UnitScope units{&InterfaceFactoryUnit, &MusicPropertiesFrameUnit};
  TMusicProperties* Music;
};

// Each row types into an edit and reads the settings field right after. Volumes go from percent to
// a scale of 255: 1 becomes 2.55 and is stored as 3. Durations go from seconds to whole
// milliseconds with the rest cut off, so 2.9999 gives 2999; yet 2.01, which has no exact binary
// form, must give 2010 and not 2009.
TEST_F(MusicPageTest, EditsStoreTheirUnits) {
  TSlideShowPropertiesMusicPropertiesFrame page;
  page.SetProperties(Music);
  const struct {
    TKelvCxSpinEdit* edit;
    double typed;
    int32_t stored;
    // Called only after the edit was set, so rows that share an edit each see the value just
    // stored, not one captured when the table was built.
    std::function<int32_t()> field;
  } cases[] = {
      {page.edt_MasterVolume, 50, 128, [&] { return int32_t{Music->MasterVolume}; }},  // 127.5, halves to even
      {page.edt_MasterVolume, 100, 255, [&] { return int32_t{Music->MasterVolume}; }},
      {page.edt_FadeVolume, 1, 3, [&] { return Music->BackgroundMusicFadeVolume; }},    // 2.55
      {page.edt_FadeOutDuration, 2.9999, 2999, [&] { return Music->AutoFadeOutFadeOutDuration; }},
      {page.edt_FadeOutDuration, 2.01, 2010, [&] { return Music->AutoFadeOutFadeOutDuration; }},
      {page.edt_FadeDuration, 0.29, 290, [&] { return Music->BackgroundMusicFadeDuration; }},
      {page.edt_FadeDuration, 4.3, 4300, [&] { return Music->BackgroundMusicFadeDuration; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit->objectName().toStdString() + " " + std::to_string(c.typed));
    c.edit->SetValue(c.typed);
    EXPECT_EQ(c.field(), c.stored);
  }
  // Shown: a stored volume in whole percent, durations in seconds.
  Music->MasterVolume = 255;
  // 40 of 255 is 15.69 percent, which the edit shows as 16.
  Music->BackgroundMusicFadeVolume = 40;
  Music->AutoFadeOutFadeOutDuration = 2500;
  // The fields were written directly, past the controls, so the page has to be told to read them
  // again.
  page.UpdateGUI();
  EXPECT_EQ(page.edt_MasterVolume->Value(), 100);
  EXPECT_EQ(page.edt_FadeVolume->Value(), 16);
  EXPECT_DOUBLE_EQ(page.edt_FadeOutDuration->Value(), 2.5);
  // The boxes write their fields at once.
  page.chk_Synchronize->setChecked(!Music->Synchronize);
  // The box was set to the opposite of the field because Qt reports a check box only when its
  // state changes.
  EXPECT_EQ(Music->Synchronize, page.chk_Synchronize->isChecked());
  page.chk_AutoRepeatList->setChecked(false);
  EXPECT_FALSE(Music->AutoRepeatList);
}

TEST_F(MusicPageTest, MusicOffDisablesEverythingButItsOwnBox) {
  TSlideShowPropertiesMusicPropertiesFrame page;
  // Switched off before the page gets the settings, so the disabled look has to come from filling
  // the page, not from a click.
  Music->Enabled = false;
  page.SetProperties(Music);
  // findChildren also goes down into nested panels, so a control inside a group is checked too.
  for (QWidget* w : page.Widget()->findChildren<QWidget*>()) {
    // Only buttons, check boxes among them, and spin edits are held to the rule; labels and
    // containers are passed over.
    if (!qobject_cast<QAbstractButton*>(w) && !dynamic_cast<TKelvCxSpinEdit*>(w)) continue;
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->isEnabled(), w == page.chk_Enabled);
  }
  // Music on: the fade-out duration follows its box.
  page.chk_Enabled->setChecked(true);
  EXPECT_TRUE(Music->Enabled);
  // Going false, true, false crosses the box in both directions whatever state it starts in.
  for (bool fade : {false, true, false}) {
    page.chk_AutoFadeOut->setChecked(fade);
    EXPECT_EQ(Music->AutoFadeOutOnSlideShowEnd, fade);
    EXPECT_EQ(page.edt_FadeOutDuration->isEnabled(), fade);
    EXPECT_EQ(page.lbl_FadeOutDuration->isEnabled(), fade);
    EXPECT_TRUE(page.edt_MasterVolume->isEnabled());
  }
}

TEST_F(MusicPageTest, EditPlayListGoesToTheSongListInsideAPageTree) {
  {
    TSlideShowPropertiesMusicPropertiesFrame alone;
    alone.SetProperties(Music);
    alone.btn_EditPlayList->click();  // outside a page tree: nothing happens
  }
  TPropertiesList list;
  list.AddProperties(nullptr, Music, "Musik", false);
  TPropertiesListFrame frame;
  frame.SetPropertiesList(&list);
  frame.GotoPage(&TSlideShowPropertiesMusicPropertiesFrame::StaticClass());
  // Events are delivered before Frame() is read, so a page switch that was posted rather than done
  // at once counts as well.
  QCoreApplication::processEvents();
  auto* page = dynamic_cast<TSlideShowPropertiesMusicPropertiesFrame*>(frame.Frame());
  ASSERT_TRUE(page);
  // The title comes out different from the name "Musik" under which the settings were added to the
  // list.
  EXPECT_EQ(frame.TitleLabel()->text().toStdString(), "Musik-Einstellungen");
  EXPECT_EQ(frame.FrameHelpContext(), 12300);
  page->btn_EditPlayList->click();
  // The click may replace the page, so from here on the test asks the frame for its current page
  // and leaves the old pointer alone.
  QCoreApplication::processEvents();
  ASSERT_TRUE(frame.Frame());
  EXPECT_EQ(&frame.Frame()->ClassType(), &TSlideShowPropertiesMusicEditorFrame::StaticClass());
}

TEST(SongInfoForm, LengthBoundsAndCapabilities) {
  const struct {
    int32_t length;
    // The upper bound of the length edit in seconds: 83400 ms gives 83.4, while an unknown (-1) or
    // zero length gives 0.
    double max;
    bool ok;
  } cases[] = {{83400, 83.4, true}, {-1, 0, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // Declared before the form, which gets a bare pointer to it, so the form is destroyed first.
    Owned<TMusicPlayListItem> item(New<TMusicPlayListItem>());
    item->SetFilename("/nirgends/lied.mp3");
    item->SetTotalLength(c.length);
    TSongInfoForm form;
    form.SetSong(item.get());
    form.FillControls();
    EXPECT_EQ(form.edt_Length->Properties().MaxValue, c.max);
    EXPECT_EQ(form.btn_OK->isEnabled(), c.ok);
    EXPECT_EQ(form.FileName(), "/nirgends/lied.mp3");
    // No sound object: every restriction applies, and the boxes ignore clicks.
    for (QCheckBox* box : {form.chk_NoThumbnail, form.chk_NoRip, form.chk_NoJump, form.chk_NoLength}) {
      EXPECT_TRUE(box->isChecked());
      box->click();
      EXPECT_TRUE(box->isChecked());
    }
    // A manual length enables OK; back to 0 disables it.
    form.edt_Length->SetValue(12.3);
    // A maximum of 0 means no upper bound here, since 12.3 is accepted then too. With 83.4 the
    // value lies within the bound, so the check runs for all three rows.
    if (c.max == 0 || c.max >= 12.3) {
      EXPECT_EQ(form.Length(), 12300);
      EXPECT_TRUE(form.btn_OK->isEnabled());
    }
    form.edt_Length->SetValue(0);
    EXPECT_EQ(form.Length(), 0);
    EXPECT_FALSE(form.btn_OK->isEnabled());
  }
  // A file that is no sound: no capabilities, length unknown.
  TSongInfoForm form;
  form.SetFileName("/nirgends/kein-lied.wav");
  EXPECT_EQ(form.Capabilities(), 0);
  // Unknown is -1, distinct from the 0 that a typed zero gives; OK stays disabled for both.
  EXPECT_EQ(form.Length(), -1);
  EXPECT_FALSE(form.btn_OK->isEnabled());
  EXPECT_EQ(form.edt_FileName->FileName().toStdString(), "/nirgends/kein-lied.wav");
}

TEST(ControlEnumerator, WalksTheDirectChildren) {
  QWidget panel;
  // The children are declared after their parent and so destroyed before it. In the other order
  // the panel would delete widgets that live on the stack.
  QWidget a(&panel), b(&panel);
  QWidget grandChild(&a);
  std::vector<QWidget*> seen;
  // The enumerator starts before the first child, so MoveNext() has to succeed before GetCurrent()
  // is read.
  for (TControlEnumerator e = GetControlEnumerator(&panel); e.MoveNext();) seen.push_back(e.GetCurrent());
  EXPECT_EQ(seen, (std::vector<QWidget*>{&a, &b}));
  QWidget empty;
  EXPECT_FALSE(GetControlEnumerator(&empty).MoveNext());
}

}  // namespace
}  // namespace qb::controls::test_music_pages
