/*
 * Drives the modal property dialog from inside its own event loop and checks what becomes of the
 * edited object. A test queues an action, then opens the dialog with a call that blocks; the
 * action finds the dialog, edits the page and closes it. The settings class names its page by
 * class name, so the fixture registers the page class before a dialog is opened. The page counts
 * its edits and refreshes, which shows whether an object was touched or a refresh was merged.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "controls/PropertyFrameDialog.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtDispatcher.h"
#include "streams/chunked/Streams.h"

namespace test_property_frame_dialog {

using namespace qb;
using namespace qb::controls;

namespace {

class TEditedProperties : public TProperties {
  QB_CLASS(TEditedProperties, TProperties)
 public:
  // Fields are written without names, so LoadFromKVFStream has to read them in the same order,
  // Text before Number. The inherited part comes first in both, and its failure ends the call
  // before a field is handled.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::SaveToKVFStream(KVF)) return false;
    return SaveFields(KVF, [&] {
      KVF.WriteString(Text);
      KVF.WriteInteger(Number);
    });
  }
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::LoadFromKVFStream(KVF)) return false;
    return LoadFields(KVF, [&] {
      KVF.ReadString(Text);
      KVF.ReadInteger(Number);
    });
  }
  std::string PropertyEditorClassName() override { return "TEditedPropertiesFrame"; }
  std::string Text = "original";
  int32_t Number = 7;
};

// A page with one edit that writes into the settings object it shows.
class TEditedPropertiesFrame : public TQtPropertyEditorFrame {
  QB_CLASS(TEditedPropertiesFrame, TQtPropertyEditorFrame)
 public:
  TEditedPropertiesFrame() {
    Widget()->resize(300, 200);
    Edit = new QLineEdit(Widget());
    // The tests find the edit by this name, since they never hold the page that the dialog shows.
    Edit->setObjectName("edt_Text");
    QObject::connect(Edit, &QLineEdit::textChanged, Edit, [this](const QString& t) {
      auto* p = dynamic_cast<TEditedProperties*>(FProperties);
      if (p && !Updating) {
        p->Text = t.toStdString();
        // Counts changes, so a write that should not have happened shows even where the text ends
        // up the same.
        ++p->Number;
      }
    });
  }
  void UpdateGUI() override {
    ++Updates;
    // setText emits textChanged too. Without the flag, filling the empty edit with "original"
    // would already raise Number from 7 to 8.
    Updating = true;
    if (auto* p = dynamic_cast<TEditedProperties*>(FProperties)) Edit->setText(QString::fromStdString(p->Text));
    Updating = false;
  }
  bool CloseQuery() override { return AllowClose; }
  // Static because the dialog makes the page from its class name, so a test can reach the setting
  // only through the class. It outlasts a test and has to be reset.
  static inline bool AllowClose = true;
  QLineEdit* Edit;
  int Updates = 0;
  bool Updating = false;
};

// Gives the saved form of the object as bytes, copied out because the stream's memory ends with
// the function. Comparing two blobs covers all saved fields at once.
std::vector<uint8_t> Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  const auto* b = static_cast<const uint8_t*>(ms.Memory());
  return {b, b + ms.GetSize()};
}

// Runs Act on the modal dialog once it is shown (queued behind the call that opens it).
void WhenModal(std::function<void(QDialog&)> Act) {
  QMetaObject::invokeMethod(
      qApp,
      [Act = std::move(Act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Act(*dialog);
      },
      Qt::QueuedConnection);
}

class PropertyFrameDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::RegisterClass(TEditedPropertiesFrame::StaticClass());
    TEditedPropertiesFrame::AllowClose = true;
  }
  void TearDown() override { ClassRegistry::UnRegisterClass(TEditedPropertiesFrame::StaticClass()); }
  UnitScope Units{&InterfaceFactoryUnit, &PropertyFrameDialogUnit};
};

}  // namespace

TEST_F(PropertyFrameDialogTest, OKTakesTheEditedCopyAndEveryOtherWayOutLeavesTheObjectExactlyAsItWas) {
  struct Case {
    const char* name;
    std::function<void(QDialog&)> close;
    bool ok;
  } cases[] = {
      {"OK", [](QDialog& d) { d.findChild<QPushButton*>("btn_OK")->click(); }, true},
      {"Cancel", [](QDialog& d) { d.findChild<QPushButton*>("btn_Cancel")->click(); }, false},
      {"Escape", [](QDialog& d) { d.reject(); }, false},
      {"OK refused by the page, then Cancel",
       [](QDialog& d) {
         TEditedPropertiesFrame::AllowClose = false;
         d.findChild<QPushButton*>("btn_OK")->click();
         // A refused OK leaves the dialog open, so Cancel is still needed to end the modal loop.
         EXPECT_TRUE(d.isVisible());
         d.findChild<QPushButton*>("btn_Cancel")->click();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case switches this off, so it is set anew for each pass.
    TEditedPropertiesFrame::AllowClose = true;
    TEditedProperties p;
    const std::vector<uint8_t> before = Blob(p);
    std::string shownText;
    WhenModal([&](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>("edt_Text");
      ASSERT_NE(edit, nullptr);
      shownText = edit->text().toStdString();
      edit->setText("edited");
      c.close(d);
    });
    EXPECT_EQ(p.ShowPropertyEditorDialog("", nullptr, 0, false), c.ok);
    EXPECT_EQ(shownText, "original");
    if (c.ok) {
      EXPECT_EQ(p.Text, "edited");
      // One setText is one change: 7 + 1 = 8.
      EXPECT_EQ(p.Number, 8);
    } else {
      EXPECT_EQ(Blob(p), before);
    }
  }
}

TEST_F(PropertyFrameDialogTest, TheDialogFitsThePageUnderItsCaptionAndGivesThePageBack) {
  // Declared outside the dialog's block, so the page outlives the dialog.
  TEditedPropertiesFrame frame;
  TEditedProperties p;
  frame.SetProperties(&p);
  {
    TPropertyFrameDialog dialog;
    EXPECT_EQ(dialog.Form()->size(), QSize(425, 369));
    EXPECT_EQ(dialog.MainPanel()->geometry(), QRect(6, 6, 413, 311));
    dialog.SetFrame(&frame);
    const int dpi = dialog.Form()->logicalDpiX();
    const QSize page(TPropertyFrameDialogLayout::ScaleFromDesign(300, dpi),
                     TPropertyFrameDialogLayout::ScaleFromDesign(200, dpi));
    EXPECT_EQ(frame.Widget()->parentWidget(), dialog.MainPanel());
    EXPECT_EQ(frame.Widget()->geometry(), QRect(QPoint(1, 1), page));
    // One pixel of border on each side: a 300 x 200 page gives a 302 x 202 panel.
    EXPECT_EQ(dialog.MainPanel()->size(), page + QSize(2, 2));
    // OK and Cancel either side of the middle of the bottom panel, which spans the dialog.
    const int w = dialog.Form()->width();
    // With a width of 400, OK spans 96 to 195 and Cancel starts at 205, which leaves 5 pixels on
    // either side of the middle.
    EXPECT_EQ(dialog.OKButton()->geometry(), QRect(w / 2 - 99 - 5, 8, 99, 25));
    EXPECT_EQ(dialog.CancelButton()->x(), w / 2 + 5);
    // QRect::bottom() is the last row inside the rectangle, hence the - 1.
    EXPECT_EQ(dialog.OKButton()->parentWidget()->geometry().bottom(), dialog.Form()->height() - 1);
  }
  ASSERT_NE(frame.Widget(), nullptr);  // the dialog is gone, the page stays with its frame
  // A Qt parent deletes its children, so the dialog has to unparent the page before it goes.
  EXPECT_EQ(frame.Widget()->parentWidget(), nullptr);

  bool stayOnTop = false;
  std::string caption;
  WhenModal([&](QDialog& d) {
    stayOnTop = d.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    caption = d.windowTitle().toStdString();
    d.reject();
  });
  // The last argument asks for the stay-on-top flag checked below.
  EXPECT_FALSE(p.ShowPropertyEditorDialog("", nullptr, 0, true));
  EXPECT_TRUE(stayOnTop);
  EXPECT_EQ(caption, "Einstellungen");
}

TEST(PropertyFrameInvalidate, TenInvalidationsInOneTurnOfTheLoopGiveOneRefresh) {
  UnitScope units{&InterfaceFactoryUnit, &platform::QtDispatcherUnit};
  TEditedPropertiesFrame frame;
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < 10; ++i) frame.InvalidateGUI();
    // Nothing refreshes before the loop runs. The second round shows that a finished refresh lets
    // a new one be queued: 1 before the events, 2 after.
    EXPECT_EQ(frame.Updates, round - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.Updates, round);
  }
}

}  // namespace test_property_frame_dialog
