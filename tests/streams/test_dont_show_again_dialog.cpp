/*
 * Checks the store that remembers which message dialogs the user no longer wants to see: its
 * stream form, its lookup by identifier, and the showing or suppressing of a dialog. The byte
 * helpers build streams by hand, so saving and loading are compared with a form spelled out
 * independently of both. Store contents are copied into plain entries that compare by value. The
 * dialog tests steer and observe a scripted dialog through one global script, which the fixture
 * resets before each test. The last test brings up the program-wide store, where calls on another
 * instance land in the shared one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestUtil.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/settings/ProgramProperties.h"

namespace test_dont_show_again_dialog {

using namespace qb;
using namespace qb::test;

namespace {

// A String of the chunked stream: length (with the byte-order mark), the mark, the UTF-8 bytes.
Bytes Str(const std::string& s) {
  // The length counts UTF-8 bytes, not characters, plus three for the mark: "" gives 3, "m" gives
  // 4 and "ö" gives 5.
  return B().I32(static_cast<int64_t>(s.size()) + 3).Raw({0xEF, 0xBB, 0xBF}).Chars(s);
}
// An unversioned sub-chunk around the payload.
Bytes Sub(const Bytes& payload) {
  // The size includes its own four bytes, so an empty payload gives 4 and a lone 32-bit count
  // gives 8.
  Bytes b = B().I32(static_cast<int64_t>(payload.size()) + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// One entry: its identifier, then the status's form two sub-chunk levels down.
Bytes Entry(const std::string& id, bool dontShow, int32_t result, const std::string& msg, const Bytes& extra = {}) {
  // For "A", true, 7, "m" the status takes 1 + 4 + 8 = 13 bytes, so the inner size is 17 and the
  // outer 21. Extra bytes go behind the message inside the inner sub-chunk, so both sizes cover
  // them.
  return Cat({Str(id), Sub(Sub(Cat({B().U8(dontShow ? 1 : 0).I32(result), Str(msg), extra})))});
}

// A failed save is reported but does not stop the test; the bytes written so far are still
// returned.
Bytes Saved(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return Contents(ms);
}
// Hands back the load result unchecked, because the damaged forms are expected to yield false.
bool LoadInto(TProperties& p, const Bytes& b) {
  TMemoryStream ms;
  Fill(ms, b);
  return p.LoadFromStream(ms, 0, 0);
}

// A snapshot of one stored entry. The identifier is compared with its case, so a test can see
// which spelling the store kept even though lookups ignore case.
struct TEntryView {
  std::string id;
  bool dontShow;
  int32_t result;
  std::string msg;
  bool operator==(const TEntryView&) const = default;
};
std::vector<TEntryView> Entries(const TDontShowAgainDialogProperties& p) {
  std::vector<TEntryView> v;
  for (int32_t i = 0; i < p.DialogCount(); ++i) {
    const TDontShowAgainDialogStatus* s = p.DialogStatus(i);
    v.push_back({p.DialogID(i), s->FDontShowAgain, s->FLastDialogResult, s->FLastDialogMessage});
  }
  return v;
}

// The user interface's dialog: records what it was asked and answers as told.
struct TDialogScript {
  int calls = 0;
  std::string msg, caption;
  TMsgDlgType type = mtCustom;
  TMsgDlgButtons buttons;
  int32_t helpCtx = 0;
  TModalResult answer = mrOk;
  bool tick = false;
};
// Global because the factory creates the dialog itself, leaving a test no instance to configure or
// inspect.
TDialogScript gScript;

class TScriptedDialog : public Implements<TInterfacedObject, IDontShowAgainMessageDialog> {
  QB_CLASS(TScriptedDialog, TInterfacedObject)
 public:
  TModalResult Execute(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                       const std::string& CheckBoxCaption, bool& DontShowAgain) override {
    ++gScript.calls;
    gScript.msg = Msg;
    gScript.type = DlgType;
    gScript.buttons = Buttons;
    gScript.helpCtx = HelpCtx;
    gScript.caption = CheckBoxCaption;
    EXPECT_FALSE(DontShowAgain);  // the check box starts unticked
    DontShowAgain = gScript.tick;
    return gScript.answer;
  }
};

// Without the unit of the program-wide store, calls on Store keep their entries in Store itself,
// so the tests can inspect it directly.
class DontShowAgainStore : public ::testing::Test {
 protected:
  void SetUp() override { gScript = TDialogScript{}; }
  // Removes the translator a test may have installed, so it does not affect later tests.
  void TearDown() override { SetResStringTranslator({}); }
  // Called just by tests that want a dialog shown; leaving it out is itself a tested case.
  void RegisterDialog() {
    GetInterfaceFactory()->RegisterOnDemand(IDontShowAgainMessageDialog::IID, MakeCreator([] {
                                              return Ref<IInterface>(New<TScriptedDialog>()->AsIInterface());
                                            }),
                                            HInstance());
  }
  // Declared before Store, so it is set up first and torn down after Store has been freed.
  UnitScope Units{&InterfaceFactoryUnit};
  Owned<TDontShowAgainDialogProperties> Store{New<TDontShowAgainDialogProperties>()};
};

TEST_F(DontShowAgainStore, StreamFormIsEntriesWithStatusesTwoSubChunksDown) {
  Store->SetDontShowAgain("ConfirmDelete", true, "Löschen bestätigen", mrYes);
  (void)Store->DontShowAgain("HintNoUpdate", "", false, 0);
  // Entries are expected in the order they were first mentioned. The second exists merely because
  // it was asked about: a lookup of an unknown identifier registers it with the defaults passed
  // in.
  const Bytes form = Sub(Cat({B().I32(2), Entry("ConfirmDelete", true, 6, "Löschen bestätigen"),
                              Entry("HintNoUpdate", false, 0, "")}));
  EXPECT_EQ(Saved(*Store), form);

  // Loading discards what was there and reads the entries back in order.
  Owned<TDontShowAgainDialogProperties> other(New<TDontShowAgainDialogProperties>());
  (void)other->DontShowAgain("Stale", "", true, 0);
  ASSERT_TRUE(LoadInto(*other, form));
  EXPECT_EQ(Entries(*other), (std::vector<TEntryView>{{"ConfirmDelete", true, 6, "Löschen bestätigen"},
                                                      {"HintNoUpdate", false, 0, ""}}));
  EXPECT_EQ(Saved(*other), form);

  // The same from a stream that delivers a few bytes per read.
  Owned<TDontShowAgainDialogProperties> third(New<TDontShowAgainDialogProperties>());
  // Fails if the loader takes a partial read for the end of the data instead of reading on.
  TShortReadStream shortReads(form);
  ASSERT_TRUE(third->LoadFromStream(shortReads, 0, 0));
  EXPECT_EQ(Entries(*third), Entries(*other));
}

TEST_F(DontShowAgainStore, NewerFormsLoadAndDamagedOnesChangeNothing) {
  const Bytes one = Entry("A", true, 7, "m");
  const Bytes oneNewer = Entry("A", true, 7, "m", B().I32(99));  // a field a newer writer appends
  // One stream and whether loading it must succeed. The damaged ones break a different rule each:
  // data missing at the end, a count of 2 with one entry, a size of 400 with one byte behind it,
  // or no data.
  struct Case {
    const char* what;
    Bytes bytes;
    bool loads;
  } cases[] = {
      {"fields appended to the status and to the list", Sub(Cat({B().I32(1), oneNewer, B().U8(5)})), true},
      {"no entries", Sub(B().I32(0)), true},
      {"cut short", [&] { Bytes b = Sub(Cat({B().I32(1), one})); b.pop_back(); return b; }(), false},
      {"a count beyond the entries", Sub(Cat({B().I32(2), one})), false},
      {"a status sub-chunk reaching outside", Sub(Cat({B().I32(1), Str("A"), B().I32(400), B().U8(1)})), false},
      {"nothing at all", Bytes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned<TDontShowAgainDialogProperties> store(New<TDontShowAgainDialogProperties>());
    // An entry present beforehand shows whether a failed load leaves the store alone and a
    // successful one replaces its contents.
    store->SetDontShowAgain("Kept", true, "", 2);
    EXPECT_EQ(LoadInto(*store, c.bytes), c.loads);
    if (!c.loads) {
      EXPECT_EQ(Entries(*store), (std::vector<TEntryView>{{"Kept", true, 2, ""}}));
    } else if (store->DialogCount() > 0) {
      // This also covers the form without entries: had "Kept" survived that load, the count would
      // be 1 and the comparison would fail.
      EXPECT_EQ(Entries(*store), (std::vector<TEntryView>{{"A", true, 7, "m"}}));
    }
  }
}

TEST_F(DontShowAgainStore, IdentifiersIgnoreCaseAndUnknownOnesTakeTheDefaults) {
  EXPECT_TRUE(Store->DontShowAgain("ConfirmDelete", "Löschen", true, mrNo));  // registered with the defaults
  // The other spelling reaches the same entry. The flag is replaced, while the empty message and
  // the result 0 leave the stored ones, as the final comparison shows.
  Store->SetDontShowAgain("CONFIRMDELETE", false, "", 0);
  // The default true is ignored, since the entry already exists with false.
  EXPECT_FALSE(Store->DontShowAgain("confirmdelete", "", true, 0));
  // A message given on a later call replaces the stored one; an empty one does not.
  (void)Store->DontShowAgain("confirmDELETE", "Eintrag löschen", false, 0);
  // The identifier keeps the spelling of its first registration.
  EXPECT_EQ(Entries(*Store), (std::vector<TEntryView>{{"ConfirmDelete", false, mrNo, "Eintrag löschen"}}));
}

TEST_F(DontShowAgainStore, SuppressedDialogsAnswerTheirLastButtonUntilForcedToShow) {
  RegisterDialog();
  SetResStringTranslator([](const ResourceString& r) -> std::string {
    // Other resource strings fall back to their own text, which is why the check box caption below
    // appears untranslated.
    return std::string(r.Name) == "SConfirmDelete" ? "Wirklich löschen?" : r.Text;
  });
  const TMsgDlgButtons yesNo{mbYes, mbNo};
  // Varies the check box text, the forcing and the description; everything else stays the same
  // between calls.
  auto show = [&](bool force, const std::string& text, const std::string& description) {
    return Store->ShowDontShowAgainDialog("ConfirmDelete", "SConfirmDelete", mtConfirmation, yesNo, 17, text, force,
                                          description);
  };

  // Shown: the translated message with the usual check box; the user ticks it and says Yes.
  gScript.answer = mrYes;
  gScript.tick = true;
  EXPECT_EQ(show(false, "", "Löschen bestätigen"), mrYes);
  EXPECT_EQ(gScript.calls, 1);
  EXPECT_EQ(gScript.msg, "Wirklich löschen?");
  EXPECT_EQ(gScript.caption, "&Diesen Dialog nicht mehr anzeigen");
  EXPECT_EQ(gScript.type, mtConfirmation);
  EXPECT_EQ(gScript.buttons, yesNo);
  EXPECT_EQ(gScript.helpCtx, 17);
  EXPECT_EQ(Entries(*Store), (std::vector<TEntryView>{{"ConfirmDelete", true, mrYes, "Löschen bestätigen"}}));

  // Suppressed: the last answer without asking.
  gScript.answer = mrCancel;
  // The script would now answer mrCancel, so mrYes can come just from the store; the unchanged
  // call count confirms that no dialog ran.
  EXPECT_EQ(show(false, "", ""), mrYes);
  EXPECT_EQ(gScript.calls, 1);

  // Forced: shown again, and the new choice replaces the stored one.
  gScript.answer = mrNo;
  gScript.tick = false;
  EXPECT_EQ(show(true, "Nicht mehr fragen", ""), mrNo);
  EXPECT_EQ(gScript.calls, 2);
  EXPECT_EQ(gScript.caption, "Nicht mehr fragen");
  // Without a description the translated message describes the dialog.
  EXPECT_EQ(Entries(*Store), (std::vector<TEntryView>{{"ConfirmDelete", false, mrNo, "Wirklich löschen?"}}));

  // No longer suppressed: shown on the next call.
  EXPECT_EQ(show(false, "", ""), mrNo);
  // The result alone would not prove it, as the stored and the scripted answer are both mrNo; the
  // third call does.
  EXPECT_EQ(gScript.calls, 3);
}

TEST_F(DontShowAgainStore, WithoutADialogNothingIsShownOrStored) {
  // The factory is up but has no dialog registered, so the answer is mrNone.
  EXPECT_EQ(Store->ShowDontShowAgainDialog("Hint", "Text", mtInformation, {mbOK}, 0, "", false, "Hinweis"), mrNone);
  // The identifier is still registered with its description, but holds no choice: the flag is
  // false and the result 0.
  EXPECT_EQ(Entries(*Store), (std::vector<TEntryView>{{"Hint", false, 0, "Hinweis"}}));
}

TEST(DontShowAgainProgramStore, LivesInTheProgramSettingsAndAnswersForEveryInstance) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &DontShowAgainDialogUnit};
  // The deferred initializations run before the global store and its settings item are looked up.
  GetAfterInitialization()->RunList(false);
  TDontShowAgainDialogProperties* global = GetDontShowAgainDialogProperties();
  ASSERT_TRUE(global);
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TDontShowAgainDialogProperties::StaticClass());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Properties, global);
  EXPECT_EQ(item->Category, "Grundeinstellungen");
  // The item refers to the global store without owning it, so the settings list must not free it.
  EXPECT_FALSE(item->OwnsProperties);
  EXPECT_EQ(global->PropertyEditorClassName(), "TfraDontShowAgainDialogPropertiesEditor");

  // Any instance looks up in the program-wide store.
  Owned<TDontShowAgainDialogProperties> other(New<TDontShowAgainDialogProperties>());
  other->SetDontShowAgain("Tip", true, "", 0);
  // The write went past this instance into the global store, leaving its own list empty.
  EXPECT_EQ(other->DialogCount(), 0);
  // The default passed is false, so true proves that an entry was found.
  EXPECT_TRUE(global->DontShowAgain("TIP", "", false, 0));

  // The program's settings carry the choice through a save and a load.
  TMemoryStream ms;
  {
    // The chunked stream works on ms by pointer, so ms is declared outside the block and outlives
    // it.
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamCreate));
    ASSERT_TRUE(GetProgramProperties()->SaveToStream(*kvf));
    kvf->Close();
  }
  // Emptied after saving, so the choice found at the end must come from the loaded stream.
  global->ClearRegisteredDialogs();
  // Saving left the position behind the written data; reading has to begin at the start.
  ms.SetPosition(0);
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamOpenRead));
    ASSERT_TRUE(GetProgramProperties()->LoadFromStream(*kvf));
  }
  EXPECT_TRUE(global->DontShowAgain("tip", "", false, 0));
}

}  // namespace

}  // namespace test_dont_show_again_dialog
