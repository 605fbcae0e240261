/*
 * Drives the design helper's drag protocol with made-up mouse events and compares the steps, undo
 * records and notifications that come out. A left press starts tracking, the first move after it
 * begins the drag and records one undo step, and the release commits; the right button cancels
 * instead. Bound ties a counting helper to an undo recorder that is also its target, so the
 * effects of a gesture can be read from the two objects afterwards. The popup and icon tests put a
 * fake form and a fake picture class where the helper looks them up, inside a UnitScope that names
 * the units they use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DesignerTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "designbase/VisualDesignHelper.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/ImageList.h"

namespace test_design_helper {

using namespace qb;
using namespace qb::test;

namespace {

// Counts the drag steps the protocol calls.
class TCountingHelper : public TVisualDesignHelperBase {
  QB_CLASS(TCountingHelper, TVisualDesignHelperBase)
 public:
  // Begin and end go on to the base class, so its own drag handling still runs; commit and cancel
  // are only counted.
  void BeginDrag(const TVisualDesignHelperInfo& Info) override {
    ++Begins;
    TVisualDesignHelperBase::BeginDrag(Info);
  }
  void CommitDrag() override { ++Commits; }
  void CancelDrag() override { ++Cancels; }
  void EndDrag() override {
    ++Ends;
    TVisualDesignHelperBase::EndDrag();
  }
  // One entry per drag step, so the size gives the number of steps and the values show what each
  // was measured from.
  void DoDrag(const TVisualDesignHelperInfo&) override { Offsets.push_back(MouseOffset()); }
  int Begins = 0, Commits = 0, Cancels = 0, Ends = 0;
  std::vector<TPoint> Offsets;
};

// Keep holds the counted reference that keeps the helper alive, and H is only a plain pointer to
// it, invalid once Keep is cleared. Members are destroyed in reverse order, so the helper goes
// before the recorder it has as its target.
struct Bound {
  Ref<TRecordingUndo> Undo{New<TRecordingUndo>()};
  TCountingHelper* H = New<TCountingHelper>();
  Ref<IVisualDesignHelper> Keep{H->AsHelper()};
  Bound() { H->SetTargetObject(Undo.get()); }
};

const TShiftState L = ShiftState({ssLeft});
const TShiftState R = ShiftState({ssRight});
const TShiftState LR = ShiftState({ssLeft, ssRight});

}  // namespace

TEST(DesignHelperTest, ChangeKindsAreOneBitEachInFourBytes) {
  static_assert(sizeof(TUpdateItemMoreInfo) == 4);
  // 0xC00 is bits 10 and 11: uimPositionChanged is 0x800, which leaves 0x400 for uimSizeChanged.
  // Reordering the enumerators would change these values.
  EXPECT_EQ(UIM({uimSizeChanged, uimPositionChanged}), 0xC00u);
  EXPECT_EQ(UIM({uimFullUpdate, uimMoveableChanged}), 65u);
  EXPECT_EQ(UIM({uimInvalidationRequired}), 0x4000u);
  EXPECT_EQ(UIM({uimClearSelection}), 1u << 17);
}

TEST(DesignHelperTest, OneUndoStepPerDragAndNoneForAClick) {
  {
    Bound b;
    EXPECT_TRUE(b.H->MouseDown(MouseAt(5, 5, L)));
    EXPECT_TRUE(b.H->MouseUp(MouseAt(5, 5, L)));
    EXPECT_TRUE(b.Undo->Steps.empty());
    EXPECT_EQ(b.H->Begins, 0);
    // CommitDrag is called on the release even though no drag began, so an override must cope with
    // having nothing to commit.
    EXPECT_EQ(b.H->Commits, 1);
    EXPECT_FALSE(b.H->Down());
  }
  {
    Bound b;
    b.H->MouseDown(MouseAt(5, 5, L));
    b.H->MouseMove(MouseAt(6, 5, L));
    b.H->MouseMove(MouseAt(9, 7, L));
    b.H->MouseMove(MouseAt(12, 3, L));
    b.H->MouseUp(MouseAt(12, 3, L));
    // Stops the test here on a wrong count, because the next line reads the first element.
    ASSERT_EQ(b.Undo->Steps.size(), 1u);
    const TUndoRecord& s = b.Undo->Steps[0];
    EXPECT_EQ(s.Object, b.Undo.get());
    EXPECT_EQ(s.Caption, "Bearbeiten im Layoutdesigner");
    EXPECT_EQ(s.Mode, utModified);
    EXPECT_EQ(s.Link, ultStandalone);
    // Three moves give three steps: the move that begins the drag is also carried out as a drag
    // step.
    ASSERT_EQ(b.H->Offsets.size(), 3u);
    // 12 - 5 and 3 - 5; measured from the move before, it would be (3, -4).
    EXPECT_EQ(b.H->Offsets[2], (TPoint{7, -2}));  // from the press
    EXPECT_EQ(b.H->Commits, 1);
    EXPECT_EQ(b.H->Cancels, 0);
    // A second drag is a second step.
    b.H->MouseDown(MouseAt(0, 0, L));
    b.H->MouseMove(MouseAt(1, 1, L));
    b.H->MouseUp(MouseAt(1, 1, L));
    EXPECT_EQ(b.Undo->Steps.size(), 2u);
  }
}

TEST(DesignHelperTest, RightButtonGivesTheDragUp) {
  // During a move: cancelled and ended at once; later moves and the release do nothing.
  Bound b;
  b.H->MouseDown(MouseAt(5, 5, L));
  b.H->MouseMove(MouseAt(6, 6, L));
  // Both buttons are down here; the right one alone decides, although the left is still held.
  b.H->MouseMove(MouseAt(7, 7, LR));
  EXPECT_FALSE(b.H->Down());
  EXPECT_EQ(b.H->Cancels, 1);
  EXPECT_EQ(b.H->Offsets.size(), 1u);
  // The left button is still reported as down, but without a new press no drag resumes.
  b.H->MouseMove(MouseAt(8, 8, L));
  b.H->MouseUp(MouseAt(8, 8, L));
  EXPECT_EQ(b.H->Offsets.size(), 1u);
  EXPECT_EQ(b.H->Commits, 0);
  EXPECT_EQ(b.H->Ends, 1);
  EXPECT_EQ(b.Undo->Steps.size(), 1u);

  // A release with the right button cancels instead of committing.
  Bound c;
  c.H->MouseDown(MouseAt(5, 5, L));
  c.H->MouseMove(MouseAt(6, 6, L));
  c.H->MouseUp(MouseAt(6, 6, R));
  EXPECT_EQ(c.H->Cancels, 1);
  EXPECT_EQ(c.H->Commits, 0);

  // A press with the right button alone tracks nothing.
  Bound d;
  // The press is reported as handled although nothing is tracked, so the return value does not
  // tell whether a drag can follow.
  EXPECT_TRUE(d.H->MouseDown(MouseAt(5, 5, R)));
  EXPECT_FALSE(d.H->Down());
  d.H->MouseMove(MouseAt(9, 9, R));
  d.H->MouseUp(MouseAt(9, 9, R));
  // The counters never go below zero, so a sum of 0 means that none of the four steps ran.
  EXPECT_EQ(d.H->Begins + d.H->Commits + d.H->Cancels + d.H->Ends, 0);
  EXPECT_TRUE(d.Undo->Steps.empty());
}

TEST(DesignHelperTest, ChangesReachTheNotifierWithTheirRecord) {
  Bound b;
  struct Seen {
    int Calls = 0;
    TVisualDesignHelperChange Change;
    IInterface* Sender = nullptr;
    void OnChange(IInterface* Sender_, void* Data, void*) {
      ++Calls;
      // Data is an untyped pointer and the checks run after the notification has returned, so the
      // record is copied out during the call.
      Change = *static_cast<TVisualDesignHelperChange*>(Data);
      Sender = Sender_;
    }
  } seen;
  b.H->OnChange()->AddChangeNotifier(TMethodNotifyCallBack(&seen, &Seen::OnChange), nullptr);
  const TVisualDesignHelperInfo info = MouseAt(1, 2, L);
  b.H->DoChange(&info, UIM({uimPositionChanged}), true, UIM({uimDurationChanged}));
  EXPECT_EQ(seen.Calls, 1);
  // The record carries the caller's own pointer, not a copy of the mouse data, so it must not be
  // used after that data is gone.
  EXPECT_EQ(seen.Change.Info, &info);
  EXPECT_EQ(seen.Change.ChangeInfo, 0x800u);
  EXPECT_EQ(seen.Change.AdditionalInfo, 2u);
  EXPECT_TRUE(seen.Change.NotifyTarget);
  EXPECT_TRUE(SameInterfaceObject(seen.Sender, b.Keep.get()));
  b.H->DoChange(0, false, 0);
  EXPECT_EQ(seen.Change.Info, nullptr);

  // The update bracket closes also when the work fails.
  int begins = 0, ends = 0;
  b.H->SetOnBeginUpdate([&](IVisualDesignHelper*) { ++begins; });
  b.H->SetOnEndUpdate([&](IVisualDesignHelper*) { ++ends; });
  try {
    // The bracket reports the begin when it is made and the end when it is destroyed; the
    // exception unwinds the scope, so the end arrives before the handler is entered.
    TVisualDesignHelperBase::TUpdateBracket bracket(*b.H);
    throw Exception("failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
}

namespace {

// A popup form standing for the Qt one: records what the helpers tell it.
class TFakeForm : public Implements<TInterfacedObject, IVisualDesignHelperDummyForm> {
  QB_CLASS(TFakeForm, TInterfacedObject)
 public:
  void SetOnDestroy(std::function<void()> Value) override { OnDestroyed = std::move(Value); }
  // Current is a plain pointer and keeps no helper alive, so a helper that is linked here has to
  // unlink itself before it goes.
  void SetVisualDesignHelper(IVisualDesignHelper* Value) override { Current = Value; }
  void UnlinkEditors() override {
    Current = nullptr;
    ++Unlinks;
  }
  void UpdatePopupMenu() override { ++Updates; }
  TPopupMenu* GetMoveablePopupMenu() override { return nullptr; }
  std::function<void()> OnDestroyed;
  IVisualDesignHelper* Current = nullptr;
  int Unlinks = 0, Updates = 0;
};

}  // namespace

TEST(DesignHelperTest, PopupFormLinksTheLatestHelperAndIsUnlinkedWhenAHelperGoes) {
  UnitScope units{&InterfaceFactoryUnit};
  {
    // Without a registered form the popup operations do nothing.
    Bound b;
    b.H->UpdatePopupMenu();
    EXPECT_EQ(b.H->GetDummyForm(), nullptr);
  }
  auto* form = New<TFakeForm>();
  Ref<IVisualDesignHelperDummyForm> keepForm(form);
  GetInterfaceFactory()->RegisterSingleton(IVisualDesignHelperDummyForm::IID, form->AsIInterface(), HInstance());
  {
    // b is declared last and therefore destroyed first, which the counts after this block rely on.
    Bound a, b;
    a.H->UpdatePopupMenu();
    EXPECT_EQ(form->Current, a.H->AsHelper());
    EXPECT_EQ(form->Updates, 1);
    b.H->UpdatePopupMenu();
    EXPECT_EQ(form->Current, b.H->AsHelper());
    // The form going tells the helper linked last, which forgets it.
    ASSERT_TRUE(form->OnDestroyed);
    form->OnDestroyed();
    form->OnDestroyed = nullptr;
    EXPECT_EQ(form->Unlinks, 1);
    a.H->UpdatePopupMenu();  // links a again
    EXPECT_EQ(form->Current, a.H->AsHelper());
  }
  // a went holding the form and unlinked it; b had forgotten the form.
  EXPECT_EQ(form->Current, nullptr);
  EXPECT_EQ(form->Unlinks, 2);
  // The callback must be gone as well, or the form could later call into a destroyed helper.
  EXPECT_FALSE(form->OnDestroyed);
  // Takes the form out of the factory again, so that later lookups do not find it.
  GetInterfaceFactory()->UnregisterInterface(IVisualDesignHelperDummyForm::IID);
}

TEST(DesignHelperTest, DestroyFiresOnceAndDetachedHelperDoesNothing) {
  int destroyed = 0;
  // Declared before the helper and so destroyed after it, because a helper may still notify while
  // it goes.
  struct Counter {
    int* N;
    void On(IInterface*, void*, void*) { ++*N; }
  } counter{&destroyed};
  Bound b;
  b.H->OnDestroy()->AddChangeNotifier(TMethodNotifyCallBack(&counter, &Counter::On), nullptr);
  int redraws = 0;
  b.H->SetOnObjectNeedRedraw([&](IVisualDesignHelper*, bool) { ++redraws; });
  // The press is left open on purpose: detaching has to end the tracking as well.
  b.H->MouseDown(MouseAt(1, 1, L));
  b.H->DetachTarget();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(b.H->GetTargetObject(), nullptr);
  EXPECT_FALSE(b.H->Down());
  EXPECT_FALSE(b.H->MouseDown(MouseAt(1, 1, L)));
  EXPECT_FALSE(b.H->MouseMove(MouseAt(5, 5, L)));
  EXPECT_FALSE(b.H->MouseUp(MouseAt(5, 5, L)));
  b.H->NeedRedraw(true);
  EXPECT_EQ(redraws, 0);
  EXPECT_TRUE(b.Undo->Steps.empty());
  b.Keep = nullptr;  // the helper goes now: OnDestroy does not fire a second time
  EXPECT_EQ(destroyed, 1);
}

namespace {

// Icons of the tests: "ICON", width, height, then the colour (4 bytes, little-endian), decoded
// by a picture class registered for PNG.
class TTestIconGraphic : public TGraphic {
  QB_CLASS(TTestIconGraphic, TGraphic)
 public:
  void LoadFromStream(TStream& Stream) override {
    uint8_t b[10] = {};
    if (Stream.Read(b, 10) != 10 || std::string(reinterpret_cast<char*>(b), 4) != "ICON") throw EReadError("no icon");
    FW = b[4];
    FH = b[5];
    // The top byte is widened to unsigned before the shift, since 0xFF shifted by 24 does not fit
    // a signed int.
    FColor = static_cast<TColor32>(b[6] | b[7] << 8 | b[8] << 16 | static_cast<uint32_t>(b[9]) << 24);
    ++Loads;
  }
  int32_t GetWidth() override { return FW; }
  int32_t GetHeight() override { return FH; }
  void AssignTo(IBitmap32* Dest) override {
    Dest->SetSize(FW, FH);
    Dest->Clear(FColor);
  }
  // The picture objects are made by the code under test, out of the test's reach, so the count is
  // shared by the class.
  static inline int Loads = 0;

 private:
  int32_t FW = 0, FH = 0;
  TColor32 FColor = 0;
};

// Writes the layout LoadFromStream reads, lowest colour byte first: 0xFFFF0000 becomes 00 00 FF
// FF.
std::vector<unsigned char> IconBytes(uint8_t w, uint8_t h, TColor32 c) {
  return {'I', 'C', 'O', 'N', w, h, static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
          static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
}

}  // namespace

TEST(DesignHelperTest, DrawItemIconsInARowLoadingMissingOnesOnce) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &StreamsUnit, &FileFormatListUnit, &ImageListUnit};
  CreateInterfaceOf<IFileFormatList>()->RegisterFileFormat("png", "", "Icons", &TTestIconGraphic::StaticClass());
  // The store receives only a pointer and a size, and the entry is not removed here, so the bytes
  // are static and outlive the test.
  static const std::vector<unsigned char> red = IconBytes(3, 2, 0xFFFF0000u);
  // The helper asks for "TestIconRed" and still finds this entry, so upper and lower case make no
  // difference.
  platform::ResourceStore::Instance().Add(HInstance(), platform::RT_RCDATA, "TESTICONRED", red.data(), red.size());
  // "TestIconBlue" is in the image list already; "Fehlt" is nowhere.
  Ref<IBaseImageList> list = CreateInterfaceOf<IBaseImageList>();
  Ref<IBitmap32> blueIcon = NewCanvas(4, 4, 0xFF0000FFu);
  list->AddImage(blueIcon, "TestIconBlue");

  Bound b;
  // The count is static and could carry over from earlier use.
  TTestIconGraphic::Loads = 0;
  Ref<IBitmap32> c = NewCanvas(30, 12);
  b.H->DrawItemIcons(c.get(), Rect(1, 3, 30, 12), {"TestIconRed", "", "Fehlt", "TestIconBlue", "TestIconRed"}, 0, 6, 255);
  // Red at x 3..5 (Left + 2), blue 2 pixels after it at 8..11, red again at 14..16; top 5.
  auto at = [&](int32_t x, int32_t y) { return c->GetPixel(x, y); };
  EXPECT_EQ(at(3, 5), 0xFFFF0000u);
  EXPECT_EQ(at(5, 6), 0xFFFF0000u);
  // Only the gap of 2 pixels, x 6 and 7, separates red from blue: the empty name and "Fehlt" take
  // up no room.
  EXPECT_EQ(at(6, 5), 0xFF000000u);
  EXPECT_EQ(at(7, 5), 0xFF000000u);
  EXPECT_EQ(at(8, 5), 0xFF0000FFu);
  EXPECT_EQ(at(11, 8), 0xFF0000FFu);
  EXPECT_EQ(at(13, 5), 0xFF000000u);
  EXPECT_EQ(at(14, 5), 0xFFFF0000u);
  EXPECT_EQ(at(16, 6), 0xFFFF0000u);
  EXPECT_EQ(at(17, 5), 0xFF000000u);
  EXPECT_EQ(at(3, 4), 0xFF000000u);
  // The red icon was loaded from its resource once and is in the list now.
  EXPECT_EQ(TTestIconGraphic::Loads, 1);
  // The icon appears in the list obtained by the test, so the helper and the test share one list.
  EXPECT_TRUE(list->GetImage("TestIconRed"));
  b.H->DrawItemIcons(c.get(), Rect(0, 0, 30, 12), {"TestIconRed"}, 0, 6, 255);
  EXPECT_EQ(TTestIconGraphic::Loads, 1);
}

}  // namespace test_design_helper
