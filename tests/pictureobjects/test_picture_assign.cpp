// Copying picture-bearing objects (what the player's expanded show and the editor's clipboard
// rely on), the change that drops a prepared picture, the feature flags of the information query,
// and when two objects count as having the same transparency animation.
#include "PictureTestUtil.h"
#include "document/DummySlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"
#include "transitions/PictureTransitions.h"

namespace qb::test {
namespace {

using AssignTest = PictureObjectTest;

// The flags of what a picture animates (the object base's own flags left out).
uint16_t Flags(TSlideShowObject& O) {
  // Stays 0 if the query fails without writing, so the comparison in the caller still runs on a
  // defined value. EXPECT is used here because ASSERT needs a function that returns void.
  uint16_t flags = 0;
  int32_t needed = 0;
  EXPECT_EQ(O.QueryInformation(soiModifiers, &flags, 2, &needed), soirOK);
  // Bits outside these six are cut away, so an expected 0 means that none of the six is set, not
  // that the object reports no flags at all.
  return flags & (0x0004 | 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0400);
}

void ExpectPlacement(TBaseBitmapSlideShowObject& O, const TDoubleRect& R) {
  // The rectangle is compared edge by edge with a tiny tolerance, because the fractions used here,
  // such as 0.1 and 0.7, have no exact binary form.
  const TDoubleRect p = O.GetPlacement();
  EXPECT_NEAR(p.Left, R.Left, 1e-12);
  EXPECT_NEAR(p.Top, R.Top, 1e-12);
  EXPECT_NEAR(p.Right, R.Right, 1e-12);
  EXPECT_NEAR(p.Bottom, R.Bottom, 1e-12);
}

// The source gets its settings first, the target gets a prepared state, and one Assign must carry
// over the former and remove the latter. The later steps change the source and assign a second
// time, so their order matters.
TEST_F(AssignTest, AnAssignedPictureTakesEverySettingAsItsOwnCopyAndStartsUnprepared) {
  auto source = ExtPicture();
  source->SetKeepProportions(smCrop);
  source->SetPlacementMode(pmBottomRight);
  source->SetFillBackgroundMode(fbOn);
  source->SetFillColor(0xFF112233u);
  // This value is not the one read back from the target. With an effect in the chain GetBlendMode
  // answers bmTransparent, and it does so even while the effects are switched off, as they are
  // here.
  source->SetBlendMode(bmAdd);
  source->SetOrientationAdjust(ioRotated180);
  source->SetPlacement({0.1, 0.2, 0.6, 0.7});
  // A new picture already has one key in its movement and one in its panning, so each added key
  // makes the count of 2 expected below. The later key leaves GetPlacement alone: it still answers
  // the rectangle set just before.
  AddKey(source->GetMoveable(), 900, {0, 0, 1, 1});
  AddKey(source->GetPanning(), 900, {0.5, 0.5, 1, 1});
  TTimeInteger* k = source->CreateTransparency()->Add();
  k->SetTime(300);
  k->SetValues(0, 77);
  auto* blind = New<TBlindTransitionPlugin>();
  blind->SetDuration(1234);
  source->SetTransition(blind);
  AddEffect(SecondTree(*source));
  // Switched off only after the effect was added: the copy must carry both the switch and the
  // effect that it silences.
  source->BitmapFXData()->SetEnabled(false);

  auto target = ExtPicture();
  // Gives the target a bitmap and a play helper to lose; without them the checks that both are
  // gone would pass even if Assign left them alone.
  target->Bitmap = CoordinatePicture(8, 8);
  target->CreatePlayHelper();
  target->Assign(source.get());
  EXPECT_EQ(target->GetKeepProportions(), smCrop);
  EXPECT_EQ(target->GetPlacementMode(), pmBottomRight);
  EXPECT_EQ(target->GetFillBackgroundMode(), fbOn);
  EXPECT_EQ(target->GetFillColor(), 0xFF112233u);
  EXPECT_EQ(target->GetBlendMode(), bmTransparent);  // the effect chain holds an effect
  EXPECT_EQ(target->GetOrientationAdjust(), ioRotated180);
  ExpectPlacement(*target, {0.1, 0.2, 0.6, 0.7});
  EXPECT_EQ(target->GetMoveable()->Count(), 2);
  EXPECT_EQ(target->GetPanning()->Count(), 2);
  // Copies, not shared: the source's tracks and transition stay the source's.
  ASSERT_NE(target->GetTransparency(), nullptr);
  EXPECT_NE(target->GetTransparency(), source->GetTransparency());
  // Read at the time of the track's only key, so the answer is the 77 set on the source's key.
  EXPECT_EQ(target->GetTransparency()->GetValueInteger(300), 77);
  ASSERT_NE(target->GetTransition(), nullptr);
  EXPECT_NE(target->GetTransition(), source->GetTransition());
  EXPECT_EQ(target->GetTransition()->ClassName(), "TBlindTransitionPlugin");
  EXPECT_EQ(target->GetTransition()->GetDuration(), 1234);
  EXPECT_FALSE(target->BitmapFXData()->GetEnabled());
  Ref<ITree> copied = Query<ITree>(SecondTree(*target));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->GetItems()->Count(), 1);
  // One effect in each tree but two different trees: the chain was copied rather than handed over.
  EXPECT_NE(SecondTree(*target).get(), SecondTree(*source).get());
  // The prepared state went with the assignment.
  EXPECT_FALSE(target->Bitmap);
  EXPECT_FALSE(target->PlayHelper);
  // Emptying the source's track after the copy shows that the keys are separate too; a shared
  // track would now count 0 in the target.
  source->GetMoveable()->Clear();
  EXPECT_EQ(target->GetMoveable()->Count(), 2);

  // A source of another kind copies only what every object has, and still drops the prepared
  // picture.
  auto other = NewOwned<TDummySlideShowObject>();
  // The first Assign dropped the bitmap, so a new one is needed for the second to have something
  // to drop.
  target->Bitmap = CoordinatePicture(8, 8);
  target->Assign(other.get());
  EXPECT_FALSE(target->Bitmap);
  // Placement and transition are still those of the first Assign; the dummy source must not reset
  // them.
  ExpectPlacement(*target, {0.1, 0.2, 0.6, 0.7});
  ASSERT_NE(target->GetTransition(), nullptr);
}

TEST_F(AssignTest, TheEditorFindsTheTasksPagesAndNamesOfPictures) {
  auto base = NewOwned<TBaseBitmapSlideShowObject>();
  auto ext = ExtPicture();
  EXPECT_EQ(base->ObjectCaption(), "Bild");
  EXPECT_EQ(base->ObjectDescription(), "Eine beliebige Grafikdatei");
  EXPECT_EQ(base->GetPropertyFrameClassName(), "TBaseBitmapSlideShowObjectPropertyFrame");
  EXPECT_EQ(ext->GetPropertyFrameClassName(), "TBaseExtBitmapSlideShowObjectPropertyFrame");
  // The qualified call skips overrides and yields the object base's own list, whose length tells
  // how many leading entries to pass over.
  const Ref<IGUIDList> inherited = NewOwned<TDummySlideShowObject>()->TSlideShowObject::QueryTasks();
  // The object base's tasks first, then the picture's in their order.
  const auto own = [&](TSlideShowObject& O) {
    Ref<IGUIDList> l = O.QueryTasks();
    std::vector<Guid> tasks;
    // Starts behind the inherited entries. These are skipped by count and not compared, so only
    // the order of the picture's own tasks is checked.
    for (int32_t i = inherited->GetCount(); i < l->GetCount(); ++i) tasks.push_back(l->GetItem(i));
    return tasks;
  };
  const Guid g1 = "{11D6E03D-53D5-4E83-9AD6-4F637FB5965B}"_guid, g2 = "{2CF628AA-1144-4E3B-86B0-A97C66758E85}"_guid,
             g3 = "{226274F8-89EA-4F6E-86B6-B47C748F184C}"_guid;
  EXPECT_EQ(own(*base), (std::vector<Guid>{PlacementTask}));
  EXPECT_EQ(own(*ext), (std::vector<Guid>{PlacementTask, EffectsTask, g1, g2, g3, TransparencyTask}));
  // The switch stays off until it is turned on again further down, so all checks in between see a
  // picture without its effects task.
  ext->BitmapFXData()->SetEnabled(false);
  EXPECT_EQ(own(*ext), (std::vector<Guid>{PlacementTask, g1, g2, g3, TransparencyTask}));
  EXPECT_TRUE(ext->SupportsTask(TransparencyTask));
  EXPECT_FALSE(ext->SupportsTask(EffectsTask));
  // The placement is the default task of every picture object, for a record of a GUID only.
  for (TSlideShowObject* o : {static_cast<TSlideShowObject*>(base.get()), static_cast<TSlideShowObject*>(ext.get())}) {
    Ref<ITaskInfo> info = Query<ITaskInfo>(o->AsIInterface());
    ASSERT_TRUE(info);
    TTaskInfoGuid g;
    g.Size = sizeof(TTaskInfoGuid);
    // Asks about the effects task although neither object lists it at this point: the answer is
    // the placement task whatever task is passed.
    ASSERT_TRUE(info->QueryTaskInfo(EffectsTask, tiDefaultTask, &g));
    EXPECT_EQ(g.Value, PlacementTask);
    g.Size = 19;
    // Cleared so that the check after the two refused calls can tell whether a refusal wrote into
    // the record.
    g.Value = Guid{};
    EXPECT_FALSE(info->QueryTaskInfo(EffectsTask, tiDefaultTask, &g));
    EXPECT_FALSE(info->QueryTaskInfo(EffectsTask, tiDefaultTask, nullptr));
    EXPECT_EQ(g.Value, Guid{});
    TTaskInfoText name;
    name.Size = 64;
    EXPECT_FALSE(info->QueryTaskInfo(PlacementTask, tiTaskName, &name));
  }
  // The sheets of a task, through the source list: the enabled property of every object for the
  // all-properties task, placement, effects while enabled, transparency.
  using Sheets = std::vector<Ref<IProperty>>;
  const auto sheets = [](TSlideShowObject* o, const Guid& task) {
    // Starts out empty on each call, so the sheets returned come from this one task and not from
    // an earlier query.
    Ref<IBaseMultiPropEditorSrcList> list;
    EXPECT_EQ(o->QueryTaskProperties(task, list), 0);
    EXPECT_TRUE(list);  // made even when the task adds nothing
    return SrcListProperties(list.get());
  };
  EXPECT_EQ(sheets(base.get(), PlacementTask), (Sheets{base->Properties()}));
  EXPECT_EQ(sheets(base.get(), AllPropertiesTask), (Sheets{base->EnabledProperty(), base->Properties()}));
  EXPECT_TRUE(sheets(base.get(), TransparencyTask).empty());
  // Fetched while the effects are off: the property exists regardless of the switch, and the same
  // one must appear as a sheet once they are on again.
  const Ref<IProperty> effects = ext->BitmapFXData()->GetData();
  ASSERT_TRUE(effects);
  ASSERT_TRUE(ext->TransparencyProperty());
  EXPECT_TRUE(sheets(ext.get(), EffectsTask).empty());  // switched off above
  ext->BitmapFXData()->SetEnabled(true);
  EXPECT_EQ(sheets(ext.get(), EffectsTask), (Sheets{effects}));
  EXPECT_EQ(sheets(ext.get(), TransparencyTask), (Sheets{ext->TransparencyProperty()}));
  EXPECT_EQ(sheets(ext.get(), AllPropertiesTask),
            (Sheets{ext->EnabledProperty(), ext->Properties(), effects, ext->TransparencyProperty()}));
  EXPECT_TRUE(sheets(ext.get(), g1).empty());
  // Entries a caller already holds stay in front; the transparency entry fills the view.
  Ref<IBaseMultiPropEditorSrcList> list;
  base->QueryTaskProperties(PlacementTask, list);
  ext->QueryTaskProperties(TransparencyTask, list);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->Get(0)->GetAlign(), alTop);
  EXPECT_EQ(list->Get(1)->GetAlign(), alClient);
}

TEST_F(AssignTest, AChangeWithTheReloadBitDropsThePreparedPicture) {
  auto o = ExtPicture();
  // Only bit 0 decides: 0 and 2 lack it and keep the bitmap, 1 and 3 have it and lose it. The 3
  // shows that a further bit does not hold the drop back.
  for (const auto& [more, kept] : std::vector<std::pair<TUpdateItemMoreInfo, bool>>{{0, true}, {2, true}, {1, false}, {3, false}}) {
    // Set anew in each round, because the round before may have dropped it.
    o->Bitmap = CoordinatePicture(4, 4);
    o->DoChange(more, nullptr);
    EXPECT_EQ(bool(o->Bitmap), kept) << more;
  }
}

TEST_F(AssignTest, TheFeatureFlagsTellWhatTheObjectAnimates) {
  struct Case {
    const char* Name;
    std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
    uint16_t Expected;
  };
  const std::vector<Case> cases = {
      {"nothing", [](TBaseExtBitmapSlideShowObject&) {}, 0},
      {"movement", [](TBaseExtBitmapSlideShowObject& o) { AddKey(o.GetMoveable(), 500, {0, 0, 0.5, 0.5}); }, 0x0200},
      {"pan moving", [](TBaseExtBitmapSlideShowObject& o) { AddKey(o.GetPanning(), 500, {0, 0, 0.5, 0.5}); }, 0x0400},
      {"pan showing a part", [](TBaseExtBitmapSlideShowObject& o) { o.GetPanning()->GetItem(0)->SetBounds({0, 0, 0.5, 1}); },
       0x0400},
      {"one transparency key", [](TBaseExtBitmapSlideShowObject& o) { o.CreateTransparency()->Add(); }, 0},
      {"fading",
       [](TBaseExtBitmapSlideShowObject& o) {
         // The first call makes the track, the second line reaches the same track. No values are
         // set, so two keys are enough to raise the flag, while the single key of the case above
         // is not.
         o.CreateTransparency()->Add()->SetTime(0);
         o.GetTransparency()->Add()->SetTime(500);
       },
       0x0040},
      {"transition", [](TBaseExtBitmapSlideShowObject& o) { o.SetTransition(New<TBlindTransitionPlugin>()); }, 0x0004},
      {"first chain", [](TBaseExtBitmapSlideShowObject& o) { AddEffect(FirstTree(o)); }, 0x0080},
      {"second chain", [](TBaseExtBitmapSlideShowObject& o) { AddEffect(SecondTree(o)); }, 0x0100},
      {"effects off",
       [](TBaseExtBitmapSlideShowObject& o) {
         // The same effect that gives 0x0100 in the case above; the switch alone takes the flag
         // away.
         AddEffect(SecondTree(o));
         o.BitmapFXData()->SetEnabled(false);
       },
       0},
      {"a disabled effect", [](TBaseExtBitmapSlideShowObject& o) { AddEffect(FirstTree(o))->SetEnabled(false); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto o = ExtPicture();
    // A transition would add 0x0004 to every case. It has to be cleared before Setup, or the
    // transition case would lose its own.
    o->SetTransition(nullptr);
    c.Setup(*o);
    EXPECT_EQ(Flags(*o), c.Expected);
  }
}

TEST_F(AssignTest, TransparencyAnimationsAreEqualByKeyTimesKindsAndTheDrawPersistentFlag) {
  // Each side: key times with their kinds (nullopt: no track at all), and the draw-persistent
  // flag; the values differ on purpose.
  struct Side {
    std::optional<std::vector<std::pair<double, TTimeValueType>>> Keys;
    // True by default, so cases that name only keys have equal flags on both sides and differ in
    // nothing but the keys.
    bool Persistent = true;
  };
  struct Case {
    const char* Name;
    Side A, B;
    bool Equal;
  };
  using K = std::vector<std::pair<double, TTimeValueType>>;
  // K{} gives a track without keys, while a bare {} leaves the optional empty and no track is
  // made.
  const std::vector<Case> cases = {
      {"neither has a track", {}, {}, true},
      {"a missing track is an empty one", {K{}}, {}, true},
      {"same times, other values", {K{{0, tvtSmooth}, {500, tvtSmooth}}}, {K{{0, tvtSmooth}, {500, tvtSmooth}}}, true},
      {"another time", {K{{0, tvtSmooth}, {500, tvtSmooth}}}, {K{{0, tvtSmooth}, {501, tvtSmooth}}}, false},
      {"another kind", {K{{0, tvtSmooth}}}, {K{{0, tvtEdge}}}, false},
      {"more keys", {K{{0, tvtSmooth}}}, {K{{0, tvtSmooth}, {9, tvtSmooth}}}, false},
      {"one key against none", {K{{0, tvtSmooth}}}, {}, false},
      {"other draw-persistent flag", {{}, true}, {{}, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto a = ExtPicture(), b = ExtPicture();
    // Runs on across both objects, so no value occurs twice: with two keys on each side, A gets 50
    // and 90, B gets 130 and 170.
    int32_t value = 10;
    for (auto [o, side] : {std::pair{a.get(), &c.A}, std::pair{b.get(), &c.B}}) {
      // Set before the side without keys is skipped, since the last case compares the flag on two
      // objects that have no track.
      o->SetDrawPersistent(side->Persistent);
      if (!side->Keys) continue;
      TTransparencyTrack* t = o->CreateTransparency();
      for (const auto& [time, kind] : *side->Keys) {
        TTimeInteger* k = t->Add();
        k->SetTime(time);
        k->SetValueType(kind);
        k->SetValues(0, value += 40);
      }
    }
    Ref<IPropertyEquals> eq = Query<IPropertyEquals>(a->TransparencyProperty());
    ASSERT_TRUE(eq);
    // The property of A is compared with the whole object B, not with B's transparency property.
    EXPECT_EQ(eq->Equals(b->AsIInterface()), c.Equal);
    // A missing track is only read, never made.
    if (!c.A.Keys) {
      EXPECT_EQ(a->GetTransparency(), nullptr);
    }
    if (!c.B.Keys) {
      EXPECT_EQ(b->GetTransparency(), nullptr);
    }
  }
}

}  // namespace
}  // namespace qb::test
