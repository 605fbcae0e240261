// A saved document with pictures (file names, pan key frames, transitions) and a collage, read back
// after damage: a load either says that something is missing (no success flag, the flag of
// unknown classes, or an entry in the load report's error counter), or gives back every object
// with its file name, its pan key frames and its transition. Nothing is lost in silence.
#include <random>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowDocument.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "transitions/PictureTransitions.h"
#include "transitions/TransitionUnits.h"
#include "streams/services/LoadReport.h"

namespace qb::test {
namespace {

// What a load can lose of one object.
struct TObjectInventory {
  std::string Class;
  std::string Filename;
  int32_t PanKeys = -1;
  std::string Transition;
  int32_t Children = 0;
  bool operator==(const TObjectInventory&) const = default;
};

std::vector<TObjectInventory> Inventory(TSlideShow& Show) {
  std::vector<TObjectInventory> r;
  for (TSlideShowObject* o = Show.GetNextSlideShowObject(nullptr); o; o = Show.GetNextSlideShowObject(o)) {
    TObjectInventory i;
    i.Class = std::string(o->ClassName());
    if (auto* p = dynamic_cast<TExtPicSlideShowObject*>(o)) i.Filename = p->GetRawFilename();
    if (auto* b = dynamic_cast<TBaseExtBitmapSlideShowObject*>(o)) {
      i.PanKeys = b->GetPanning()->Count();
      if (TTransitionPlugin* t = b->GetTransition()) i.Transition = std::string(t->ClassName());
    }
    if (TSlideShowObjectList* c = o->GetChildren()) i.Children = c->Count();
    r.push_back(i);
  }
  return r;
}

// Whether Damaged holds less than Whole: fewer objects, or an object without the file name, pan
// key frames or transition its counterpart has. Changed values are not losses.
std::string Loss(const std::vector<TObjectInventory>& Whole, const std::vector<TObjectInventory>& Damaged) {
  if (Damaged.size() < Whole.size()) return std::to_string(Whole.size() - Damaged.size()) + " objects missing";
  for (std::size_t k = 0; k < Whole.size(); ++k) {
    const TObjectInventory &a = Whole[k], &b = Damaged[k];
    const std::string at = "object " + std::to_string(k) + " (" + a.Class + "): ";
    if (a.Class != b.Class) return at + "became " + b.Class;
    if (!a.Filename.empty() && b.Filename.empty()) return at + "file name lost";
    if (b.PanKeys < a.PanKeys) return at + "pan key frames lost";
    if (!a.Transition.empty() && b.Transition.empty()) return at + "transition lost";
    if (b.Children < a.Children) return at + "children lost";
  }
  return {};
}

class DamagedDocumentTest : public PictureObjectTest {
 protected:
  UnitScope FMore{&PluginsUnit,          &ObjectPluginsUnit,    &DocumentUnit, &PicSlideShowObjectUnit,
                  &MergeSlideShowObjectUnit, &TransitionPluginUnit, &PictureTransitionsUnit};

  static void AddPanKey(TBaseExtBitmapSlideShowObject* O, double Time, const TDoubleRect& R) {
    TTimeRect* k = O->GetPanning()->Add();
    k->SetTime(Time);
    k->SetBounds(R);
  }

  // Three pictures (each with a file name, two or three pan key frames and a transition), a
  // collage holding a fourth.
  static std::vector<uint8_t> SavedShow() {
    TSlideShow show;
    const char* names[] = {"Bilder/Strand.jpg", "Bilder/Berg mit Hütte.png", "Bilder/See.jpg"};
    for (int i = 0; i < 3; ++i) {
      auto* p = New<TExtPicSlideShowObject>();
      show.Objects()->Add(p);
      p->SetFilename(names[i]);
      AddPanKey(p, 1500 + i * 100, TDoubleRect{0.1, 0.1, 0.8, 0.8});
      if (i != 1) AddPanKey(p, 3000, TDoubleRect{0.25, 0.2, 0.75, 0.7});
      if (i == 2) {
        p->SetTransition(New<TAlphablendingTransitionPlugin>());
      } else {
        auto* blind = New<TBlindTransitionPlugin>();
        blind->SetDuration(600 + i * 10);
        p->SetTransition(blind);
      }
    }
    auto* collage = New<TMergeSlideShowObject>();
    show.Objects()->Add(collage);
    collage->SetText("Urlaub");
    auto* inside = New<TExtPicSlideShowObject>();
    collage->CreateCollection()->Add(inside);
    inside->SetFilename("Bilder/Wald.jpg");
    AddPanKey(inside, 2000, TDoubleRect{0, 0, 0.5, 0.5});
    TMemoryStream mem;
    EXPECT_TRUE(show.SaveToStream(mem));
    const auto* m = static_cast<const uint8_t*>(mem.Memory());
    return std::vector<uint8_t>(m, m + mem.GetSize());
  }

  struct TLoaded {
    TSlideShowLoadResult Result = 0;
    int32_t Entries = 0;
    std::string FirstEntry;
    std::vector<TObjectInventory> Objects;
  };
  static TLoaded Load(const std::vector<uint8_t>& Bytes) {
    TLoaded r;
    Ref<IErrorCounter> errors(New<TErrorCounterImp>());
    TSlideShow show;
    {
      TLoadReportScope report(errors.get());
      TMemoryStream mem;
      mem.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
      mem.SetPosition(0);
      r.Result = show.LoadFromStream(mem);
    }
    r.Entries = errors->ErrorCount(etWarning) + errors->ErrorCount(etCriticalError);
    int32_t code = 0;
    TObject* data = nullptr;
    errors->GetError(0, etWarning, r.FirstEntry, code, data);
    r.Objects = Inventory(show);
    return r;
  }
};

TEST_F(DamagedDocumentTest, AnUndamagedDocumentComesBackWholeWithoutReports) {
  const auto bytes = SavedShow();
  const TLoaded whole = Load(bytes);
  EXPECT_EQ(whole.Result, LoadResult(sslrOk));
  EXPECT_EQ(whole.Entries, 0) << whole.FirstEntry;
  ASSERT_EQ(whole.Objects.size(), 5u);
  EXPECT_EQ(whole.Objects[0].Filename, "Bilder/Strand.jpg");
  EXPECT_EQ(whole.Objects[0].PanKeys, 3);  // the default key and two added
  EXPECT_EQ(whole.Objects[0].Transition, "TBlindTransitionPlugin");
  EXPECT_EQ(whole.Objects[2].Transition, "TAlphablendingTransitionPlugin");
  EXPECT_EQ(whole.Objects[3].Children, 1);
}

// Twenty bits flipped at places drawn from fixed seeds, 300 times over.
TEST_F(DamagedDocumentTest, FlippedBitsNeverLoseObjectsInSilence) {
  const auto bytes = SavedShow();
  const auto whole = Load(bytes).Objects;
  int silentLosses = 0, reported = 0, intact = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto damaged = bytes;
    for (int i = 0; i < 20; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    const TLoaded back = Load(damaged);
    const bool said = !(back.Result & LoadResult(sslrOk)) || (back.Result & LoadResult(sslrObjectsNotSupported)) ||
                      back.Entries > 0;
    if (said) {
      ++reported;
      continue;
    }
    const std::string loss = Loss(whole, back.Objects);
    if (!loss.empty()) {
      ++silentLosses;
      ADD_FAILURE() << "seed " << seed << ": " << loss << ", yet the load answered " << int(back.Result)
                    << " with no report";
    } else {
      ++intact;
    }
  }
  EXPECT_EQ(silentLosses, 0);
  EXPECT_GT(reported, 0);
  RecordProperty("reported", reported);
  RecordProperty("intact", intact);
}

// A document naming classes this program does not register (an object's and a transition's)
// loads with the flag of unknown classes and an entry for each: the transition of a newer program
// by its stored name, the object whose name is one letter off a registered one as damage.
TEST_F(DamagedDocumentTest, UnregisteredClassesAreNamedInTheReport) {
  auto bytes = SavedShow();
  // The blind transition's class goes; so does the collage's, by renaming it in the stream.
  ClassRegistry::UnRegisterClass(TBlindTransitionPlugin::StaticClass());
  const std::string from = "TMergeSlideShowObject", to = "TMorgeSlideShowObject";
  for (std::size_t k = 0; k + from.size() <= bytes.size(); ++k)
    if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k)))
      std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  TSlideShow show;
  TSlideShowLoadResult result = 0;
  {
    TLoadReportScope report(errors.get());
    TMemoryStream mem;
    mem.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    mem.SetPosition(0);
    result = show.LoadFromStream(mem);
  }
  ClassRegistry::RegisterClass(TBlindTransitionPlugin::StaticClass());
  EXPECT_EQ(result, LoadResult(sslrOk) | LoadResult(sslrObjectsNotSupported));
  std::string all;
  for (int32_t i = 0; i < errors->ErrorCount(etWarning); ++i) {
    std::string text;
    int32_t code = 0;
    TObject* data = nullptr;
    ASSERT_TRUE(errors->GetError(i, etWarning, text, code, data));
    EXPECT_EQ(code, LoadErrUnknownClass) << text;
    all += text + "\n";
  }
  EXPECT_EQ(errors->ErrorCount(etWarning), 3) << all;  // two blind transitions, the collage
  EXPECT_NE(all.find("\"TBlindTransitionPlugin\""), std::string::npos) << all;
  // The collage's name with one letter changed is damage: told as such, by its kind.
  EXPECT_NE(all.find("die Datei ist hier beschädigt, ein Objekt der Fennick fehlt"), std::string::npos) << all;
  EXPECT_EQ(all.find("TMorge"), std::string::npos) << all;
  EXPECT_EQ(show.Objects()->Count(), 3);
}

}  // namespace
}  // namespace qb::test
