// The duration page of the transitions: what it shows, what it stores, its limits and step,
// that filling it reports nothing, and which transitions get it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <set>

#include "controls/KelvCxSpinEdit.h"
#include "controls/TransitionPropertyFrame.h"
#include "core/Plugins.h"
#include "transitions/MaskTransitions.h"
#include "transitions/PictureTransitions.h"
#include "transitions/TransitionUnits.h"

namespace test_transition_property_frame {

using namespace qb;
using namespace qb::controls;

TEST(TransitionPropertyFrame, ShowsAndStoresTheDurationInSeconds) {
  TTransitionPropertyFrame frame;
  EXPECT_EQ(frame.Widget()->size(), QSize(270, 31));
  EXPECT_EQ(frame.lbl_TransitionDuration()->text(), QString::fromUtf8("Dauer der Überblendung: "));
  Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
  // SetTransition names the object to edit and UpdateFrame then fills the field from it. The frame
  // is given a plain pointer; the Owned variable keeps the transition.
  frame.SetTransition(t.get());
  frame.UpdateFrame();
  TKelvCxSpinEdit* edit = frame.edt_TransitionDuration();
  EXPECT_EQ(edit->Value(), 2.0);
  // Two decimals after the locale's separator, a blank and the unit.
  EXPECT_TRUE(QRegularExpression("^2[.,]00 s$").match(edit->text()).hasMatch()) << edit->text().toStdString();
  EXPECT_EQ(t->GetDuration(), 2000);

  // Seconds are stored as milliseconds, limited to 0.1 to 9999 s: 0.01 becomes 100 and 20000
  // becomes 9999000. 0.125 is stored as 125 although the field shows two decimals, so the value
  // and not the shown text is what counts.
  struct Case {
    double Entered;
    int32_t Stored;
  } cases[] = {{1.5, 1500}, {2.3, 2300}, {0.01, 100}, {20000, 9999000}, {0.125, 125}};
  for (const Case& c : cases) {
    edit->SetValue(c.Entered);
    EXPECT_EQ(t->GetDuration(), c.Stored) << c.Entered;
  }
  edit->SetValue(2.0);
  // One step is 0.25 s: up from 2000 to 2250, then down twice by way of 2000 to 1750.
  edit->Increment(true);
  EXPECT_EQ(t->GetDuration(), 2250);
  edit->Increment(false);
  edit->Increment(false);
  EXPECT_EQ(t->GetDuration(), 1750);
}

TEST(TransitionPropertyFrame, FillingTheFrameWritesNothingBack) {
  TTransitionPropertyFrame frame;
  Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
  // 2.0011 s shows as 2.00: a change report would store 2001 or 2000.
  t->SetDuration(2001);
  frame.SetTransition(t.get());
  frame.UpdateFrame();
  EXPECT_EQ(t->GetDuration(), 2001);
  // Filled a second time, with the field already holding this value, the frame still must not
  // write back.
  frame.UpdateFrame();
  EXPECT_EQ(t->GetDuration(), 2001);
}

TEST(TransitionPropertyFrame, OnlyTheTransitionsWithoutAPageOfTheirOwnGetIt) {
  // The units in scope decide which plugins are registered, and the count of 91 holds for exactly
  // this set. A plugin added to one of them changes the number.
  UnitScope units{&PluginsUnit, &TransitionPropertyFrameUnit, &PixelwiseTransitionUnit, &PictureTransitionsUnit,
                  &TransitionPluginUnit, &MaskTransitionsUnit, &MovementPathTransitionsUnit};
  ASSERT_EQ(Plugins()->GetCount(), 91);
  std::set<std::string> withFrame;
  for (int32_t i = 0; i < Plugins()->GetCount(); ++i) {
    const MetaClass& c = *Plugins()->GetItem(i)->PluginClass();
    const MetaClass* frame = TransitionClass(c)->GetPropertyFrameClass();
    // A null class means that the transition names no property frame; such transitions stay out of
    // the set.
    if (frame) {
      EXPECT_EQ(frame, &TTransitionPropertyFrame::StaticClass()) << c.ClassName();
      withFrame.insert(c.ClassName());
    }
  }
  // Whole sets are compared, so a transition that loses the page fails the test just as one that
  // gains it.
  EXPECT_EQ(withFrame, (std::set<std::string>{"TAlphablendingTransitionPlugin", "TAlphablendingDownEffect",
                                              "TAlphablendingStar", "TAlphablendingPlasma",
                                              "TMoveZoomPopupTransitionPlugin"}));
}

}  // namespace test_transition_property_frame
