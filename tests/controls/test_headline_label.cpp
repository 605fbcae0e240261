/*
 * Tests a collapsible headline label: remembering its state, resizing the widget it heads, drawing
 * its fading line and drawing its button picture. The state and resizing tests build a small
 * window whose panel is headed by the label, then click at fixed points and check the label, the
 * panel and the registry. A label's state is written when its window is destroyed, so these tests
 * close a form in an inner block before reading the registry or opening the next form. The drawing
 * tests render a label into an image and compare pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>
#include <span>
#include <string>

#include "QtPrinters.h"
#include "common/AppEnvironment.h"
#include "controls/HeadlineLabel.h"
#include "core/InterfaceFactory.h"
#include "platform/Registry.h"
#include "platform/ResourceStore.h"
#include "streams/files/FileSystemTools.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/ApplicationInfo.h"

// Declared at global scope because inside the namespace below it would name a different function.
void qb_resources_qb_controls_RCDATA();

namespace test_headline_label {

using namespace qb;
using namespace qb::controls;

namespace {

// An options form: a panel headed by a label with a button.
struct Form {
  // The object names matter as much as the layout: joined with dots from the window down, they
  // form the label's qualified name, from which the stored value's name is hashed. The label's
  // height of 20 is also the height a collapsed widget shrinks to.
  explicit Form(const char* FormName, bool ShowButton = true) {
    Window->setObjectName(FormName);
    Panel = new QWidget(Window.get());
    Panel->setObjectName("pnl_Sound");
    Panel->setGeometry(0, 0, 300, 200);
    Label = new THeadlineLabel("Klang", Panel);
    Label->setObjectName("lbl_Sound");
    Label->setGeometry(0, 0, 300, 20);
    Label->SetShowButton(ShowButton);
    Window->resize(320, 240);
    Window->show();
  }
  // Owns the whole form: Panel is a child of Window and Label a child of Panel, so destroying
  // Window deletes both and the raw pointers below must not be deleted.
  std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
  QWidget* Panel;
  THeadlineLabel* Label;
};

struct Fixture {
  // Declared before Units, so the environment exists before the units start and is still there
  // when they end.
  test::AppEnvironment Env;
  UnitScope Units{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  std::string Key() const { return GetApplicationInfo()->RegPath() + "HeadlineState"; }
  bool HasKey() const {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    return reg.KeyExists(Key());
  }
};

}  // namespace

TEST(HeadlineLabel, StateIsRememberedPerQualifiedName) {
  // Declared ahead of the forms so that it outlives them, since a form still writes its state
  // while being destroyed.
  Fixture f;
  {
    Form form("frmOptions");
    EXPECT_TRUE(form.Label->Expanded());  // nothing stored yet
    EXPECT_EQ(form.Label->QualifiedName(), "frmOptions.pnl_Sound.lbl_Sound");
    EXPECT_EQ(form.Label->StateValueName(),
              QString::fromStdString(MD5HexOfString("frmOptions.pnl_Sound.lbl_Sound")) + ".Expanded");
    QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(form.Label->Expanded());
  }  // closing the form stores the state
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(f.Key()));
    // The stored integer is 0 for collapsed; the value name is the hash of the qualified name plus
    // a suffix.
    EXPECT_EQ(reg.ReadInteger(MD5HexOfString("frmOptions.pnl_Sound.lbl_Sound") + ".Expanded"), 0);
  }
  {
    Form again("frmOptions");
    EXPECT_FALSE(again.Label->Expanded());
    Form other("frmSlideShowOptions");  // same label name, another form: its own value
    EXPECT_TRUE(other.Label->Expanded());
    // Expands the label again, so closing this form replaces the stored 0 and the third form opens
    // expanded.
    QTest::mouseClick(again.Label, Qt::LeftButton, {}, QPoint(8, 8));
  }
  Form third("frmOptions");
  EXPECT_TRUE(third.Label->Expanded());
}

TEST(HeadlineLabel, WithoutButtonTheRegistryIsNeverTouched) {
  Fixture f;
  {
    Form form("frmOptions", false);
    // Saving is switched on explicitly, so the missing button alone must keep the registry
    // untouched.
    form.Label->SetAutoSaveState(true);
    form.Label->SetExpanded(false);
    QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(form.Label->Expanded());  // no button: the click does nothing
  }
  EXPECT_FALSE(f.HasKey());
}

TEST(HeadlineLabel, CollapseAndExpandResizeTheHeadedWidget) {
  Fixture f;
  Form form("frmOptions");
  form.Label->SetAutoSaveState(false);
  // One collapse and one expansion by click bring each counter to 1; the later SetExpanded(false)
  // and the click with AutoExpand off add to them.
  int collapsing = 0, expanding = 0, collapsed = 0, expanded = 0;
  form.Label->OnCollapse = [&](THeadlineLabel* l) {
    EXPECT_TRUE(l->Expanded());  // before the state changes
    ++collapsing;
  };
  form.Label->OnExpand = [&](THeadlineLabel*) { ++expanding; };
  form.Label->OnAfterCollapse = [&](THeadlineLabel* l) {
    EXPECT_FALSE(l->Expanded());
    ++collapsed;
  };
  form.Label->OnAfterExpand = [&](THeadlineLabel*) { ++expanded; };

  QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(40, 8));  // on the text: nothing
  EXPECT_TRUE(form.Label->Expanded());
  EXPECT_EQ(collapsing, 0);
  // Together with the click at (2, 2) this probes opposite corners of the button's 16 x 16 square,
  // while x = 40 above lies outside it.
  QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(15, 15));
  EXPECT_EQ(form.Panel->size(), QSize(300, 20));
  EXPECT_EQ(form.Panel->pos(), QPoint(0, 0));
  QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(form.Panel->size(), QSize(300, 200));
  EXPECT_EQ((std::array{collapsing, collapsed, expanding, expanded}), (std::array{1, 1, 1, 1}));

  // A chosen headed widget instead of the parent; AutoExpand off only reports the click.
  auto* box = new QWidget(form.Window.get());
  box->setGeometry(0, 30, 120, 90);
  form.Label->SetExpandableControl(box);
  form.Label->SetExpanded(false);
  EXPECT_EQ(box->size(), QSize(120, 20));
  EXPECT_EQ(form.Panel->size(), QSize(300, 200));
  form.Label->SetAutoExpand(false);
  QTest::mouseClick(form.Label, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_FALSE(form.Label->Expanded());
  // OnExpand ran a second time although the label stayed collapsed.
  EXPECT_EQ(expanding, 2);
}

TEST(HeadlineLabel, LineFadesFromOpaqueLeftToTransparentRight) {
  Fixture f;
  QWidget w;
  auto* label = new THeadlineLabel("Titel", &w);
  label->setGeometry(0, 0, 200, 24);
  const QColor highlight(0, 0, 255);
  // Both ends get the same colour, so only the alpha can vary along the line.
  label->Headline().SetColorFrom(highlight);
  label->Headline().SetColorTo(highlight);
  QImage img(200, 24, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // Empty render flags leave out the window background, which would otherwise cover the
  // transparent fill and hide the line's own alpha.
  label->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  const int lineY = label->fontMetrics().height() + 2;  // under the text, after the indent
  const QColor left = img.pixelColor(1, lineY), mid = img.pixelColor(100, lineY), right = img.pixelColor(199, lineY);
  EXPECT_EQ(left.blue(), 255);
  EXPECT_GT(left.alpha(), 240);
  // Halfway along 200 pixels about half of 255 is left, roughly 128; the tolerance allows for
  // rounding.
  EXPECT_NEAR(mid.alpha(), 128, 8);
  EXPECT_LT(right.alpha(), 8);
  label->Headline().SetVisible(false);
  // Cleared again because rendering paints over what is there, and the earlier line would remain.
  img.fill(Qt::transparent);
  label->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(img.pixelColor(1, lineY).alpha(), 0);
}

// At two device pixels per unit the built-in button is the picture twice as fine ("<name>@2x"),
// at its own pixels in the plain picture's place and size in units; its corners are finer than
// the plain picture enlarged. At one pixel per unit the plain picture as before.
TEST(HeadlineLabel, TheBuiltInButtonIsDrawnTwiceAsFineAtPixelRatioTwo) {
  qb_resources_qb_controls_RCDATA();
  // A picture that is not found yields a null image, which the size assertions below then catch.
  // The format matches the render target's, as images of different formats do not compare equal.
  auto picture = [](const std::string& Name) {
    std::span<const unsigned char> data;
    QImage image;
    if (platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, Name, data))
      image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  for (const bool expanded : {true, false}) {
    const std::string name = expanded ? "HeadlineLabelExpanded" : "HeadlineLabelCollapsed";
    SCOPED_TRACE(name);
    const QImage plain = picture(name), fine = picture(name + FinePictureSuffix);
    ASSERT_EQ(plain.size(), QSize(9, 9));
    // Has to stop the test on failure: the loop below reads pixels up to (17, 17).
    ASSERT_EQ(fine.size(), QSize(18, 18));
    int mixed = 0;  // 2 x 2 blocks of more than one colour: none in the plain picture enlarged
    for (int y = 0; y < 18; y += 2)
      for (int x = 0; x < 18; x += 2)
        mixed += fine.pixel(x + 1, y) != fine.pixel(x, y) || fine.pixel(x, y + 1) != fine.pixel(x, y) ||
                 fine.pixel(x + 1, y + 1) != fine.pixel(x, y);
    EXPECT_GT(mixed, 0);

    THeadlineLabel label("Klang");
    // Switched off before the button is shown, because this test sets up no Fixture to supply the
    // registry environment.
    label.SetAutoSaveState(false);
    label.SetShowButton(true);
    label.SetExpanded(expanded);
    label.setGeometry(0, 0, 200, 24);
    for (const int ratio : {1, 2}) {
      SCOPED_TRACE(ratio);
      QImage img(200 * ratio, 24 * ratio, QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(ratio);
      img.fill(Qt::transparent);
      label.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
      img.setDevicePixelRatio(1);
      // The 9 x 9 picture starts at unit 3, the whole part of (16 - 9) / 2. At ratio 2 the
      // compared area starts at pixel (6, 6) and measures 18 x 18.
      const QImage& expected = ratio == 1 ? plain : fine;
      // The button square's (16 x 16 units) middle.
      EXPECT_EQ(img.copy(QRect(QPoint(3, 3) * ratio, expected.size())), expected);
    }
  }
}

}  // namespace test_headline_label
