// Text variables: the registry's name index, the expansion ("%%", unknown names, recursion,
// self reference, a text that names itself), and the values of the object, metadata, file,
// application and document variables.
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

#include "DocumentTestUtil.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/MetaDataJPEG.h"
#include "document/SlideShowObjectVariables.h"
#include "document/Variables.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {
namespace {

using namespace qb::test;

// A variable with fixed names and one value.
class TFixedVariable : public TVariable {
  QB_CLASS(TFixedVariable, TVariable)
 public:
  // Name and context are ignored, so a variable registered under several names answers each of
  // them with the same text. The value may itself hold placeholders; expanding those is left to
  // ReplaceVariables.
  void DoGetValue(const std::string&, IVariableInfo*, std::string& V) override { V = Value; }
  void AddNames(TStringList& Names) override {
    for (const auto& n : NamesList) Names.Add(n);
  }
  std::vector<std::string> NamesList;
  std::string Value;
};

// The result holds a reference, and callers that pass Fixed(...).get() straight to
// RegisterVariable drop it at the end of that statement. Such a variable lives on only through the
// reference the registry keeps.
Ref<IVariable> Fixed(std::vector<std::string> Names, std::string Value) {
  auto* v = New<TFixedVariable>();
  v->NamesList = std::move(Names);
  v->Value = std::move(Value);
  return Ref<IVariable>(static_cast<IVariable*>(v));
}

Ref<IVariableList> NewRegistry() { return Ref<IVariableList>(static_cast<IVariableList*>(New<TVariableList>())); }

// Metadata with one capture time, one EXIF tag, a comment and an IPTC record.
class TFakeMeta : public Implements<TInterfacedObject, IMetaData> {
 public:
  Ref<IInterfaceList<>> MetaDataTagLists() override { return nullptr; }
  void LoadMetaData(bool) override {}
  // Switched separately from the tag values, so a test can offer a valid capture time and still
  // report that there is no metadata.
  bool HasMetaData() override { return Has; }
  std::string GetTagValue(const std::string& Category, const std::string& Tag) override {
    if (Category == "Exif" && Tag == "DateTimeOriginal") return Capture;
    if (Category == "Exif" && Tag == "UserComment") return "user";
    // The line break and the tab are there to be dropped: the test of the capture date expects
    // "abc" from this value.
    if (Category == "JPEG" && Tag == "Kommentar") return "a\r\nb\tc";
    if (Category == "IPTC" && Tag == "Keywords") return "kw";
    return {};
  }
  // Gives the same answer as GetTagValue, so the expected texts do not depend on which of the two
  // lookups a variable uses.
  std::string ResolveTagValue(const std::string& Category, const std::string& Name) override {
    return GetTagValue(Category, Name);
  }
  void ClearMetaData() override {}
  bool Has = true;
  // EXIF writes date and time with colons in both parts. Tests overwrite this field to get an
  // impossible date or an empty one.
  std::string Capture = "2014:07:05 13:45:10";
};

class TFakeFile : public TIFilenameContainer {
 public:
  std::string GetFilename() override { return Name; }
  std::string Name;
};

class TFakeText : public Implements<TInterfacedObject, IText> {
 public:
  std::string GetText() override { return Text; }
  void SetText(const std::string& V) override { Text = V; }
  std::string Text;
};

class VariablesTest : public ::testing::Test {
 protected:
  // The date and time formats are set here because tests compare literal texts such as "05.07.2014
  // 13:45:10". The registry goes into the interface factory as the singleton and is then filled
  // with the built-in variables; the factory is already up, since members are initialized before
  // this body runs.
  VariablesTest() {
    SetShortDateFormat("dd.MM.yyyy");
    SetLongTimeFormat("HH:mm:ss");
    Registry = NewRegistry();
    GetInterfaceFactory()->RegisterSingleton(IVariableList::IID, Registry.get(), HInstance());
    RegisterSlideShowObjectVariables(Registry.get());
  }
  // Builds a fresh context for each call, so a test can change a fake object between two calls and
  // see the new value. With no Info the context has no objects, and variables that need one leave
  // their placeholder standing.
  std::string Expand(const std::string& Text, std::initializer_list<IInterface*> Info = {}, bool Recursive = true) {
    Ref<IVariableInfo> context = MakeVariableContext(Info);
    return ReplaceVariables(Registry.get(), Text, context.get(), Recursive);
  }

  // Declared before Registry, so the units start first and are shut down last, after the fixture
  // has released its reference to the registry.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  Ref<IVariableList> Registry;
};

TEST_F(VariablesTest, PercentSignsAndUnknownNames) {
  const std::string date = Expand("%datum%");
  ASSERT_FALSE(date.empty());
  EXPECT_NE(date, "%datum%");
  // Both spellings in one expansion, so that midnight cannot fall between them.
  EXPECT_EQ(Expand("%datum%|%DATUM%"), date + "|" + date);
  // A doubled sign becomes one percent sign and an unknown name keeps both of its signs. In
  // "%%%unbekannt%" the first two signs give "%" and the rest stays "%unbekannt%", which makes
  // "%%unbekannt%". In "a%%b%%c" the b is plain text, not a name, and a single sign without a
  // partner stays.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%unbekannt%", "%unbekannt%"},
      {"100%%", "100%"},
      {"%%%unbekannt%", "%%unbekannt%"},
      {"a%%b%%c", "a%b%c"},
      {"no variables", "no variables"},
      {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
  // Pairs are taken from the left: "%%%datum%" is a percent sign and a placeholder.
  EXPECT_EQ(Expand("%%%datum%"), "%" + date);
  EXPECT_EQ(Expand("%datum% %%"), date + " %");
  // Without a registry nothing is replaced.
  EXPECT_EQ(ReplaceVariables(nullptr, "%datum% %%", nullptr, true), "%datum% %%");
}

TEST_F(VariablesTest, RecursionAndSelfReference) {
  Ref<IVariableList> list = NewRegistry();
  list->RegisterVariable(Fixed({"outer"}, "<%inner%>").get());
  list->RegisterVariable(Fixed({"inner"}, "in").get());
  // With recursion the value x%self%y has its inner placeholder replaced one more time by
  // x%self%y, giving xx%self%yy. The placeholder left in the middle is then kept as text, which
  // ends the loop.
  list->RegisterVariable(Fixed({"self"}, "x%self%y").get());
  list->RegisterVariable(Fixed({"a0"}, "%inner%").get());
  EXPECT_EQ(ReplaceVariables(list.get(), "%outer%", nullptr, true), "<in>");
  EXPECT_EQ(ReplaceVariables(list.get(), "%outer%", nullptr, false), "<%inner%>");
  // A self-referring value is expanded once, then inserted as it stands.
  EXPECT_EQ(ReplaceVariables(list.get(), "%self%", nullptr, true), "xx%self%yy");
  EXPECT_EQ(ReplaceVariables(list.get(), "%self%", nullptr, false), "x%self%y");
  // Without recursion a value's placeholder is inserted as text, even when its variable comes
  // later in name order.
  EXPECT_EQ(ReplaceVariables(list.get(), "%a0%", nullptr, false), "%inner%");
}

TEST_F(VariablesTest, RegistryIndex) {
  Ref<IVariableList> list = NewRegistry();
  // Four names are offered but three are distinct, because "Shared" and "shared" differ only in
  // case. The index keeps the spelling of the variable registered first.
  Ref<IVariable> first = Fixed({"Shared", "b"}, "first");
  Ref<IVariable> second = Fixed({"shared", "a"}, "second");
  list->RegisterVariable(first.get());
  list->RegisterVariable(second.get());
  Ref<IStringList> names = list->GetVariableNames(nullptr);
  ASSERT_EQ(names->GetCount(), 3);
  EXPECT_EQ(names->Get(0), "a");
  EXPECT_EQ(names->Get(1), "b");
  // Sorting ignores case too: by character code the capital S would come before "a" and "b".
  EXPECT_EQ(names->Get(2), "Shared");
  // A name offered twice belongs to the first variable that offered it.
  EXPECT_EQ(list->GetVariable("SHARED", nullptr), first);
  EXPECT_EQ(list->GetVariable("missing", nullptr), nullptr);
  list->UnRegisterVariable(first.get());
  // Removing the first owner does not lose the shared name: it passes to the other variable that
  // offers it, while "b", which nobody else offers, disappears.
  EXPECT_EQ(list->GetVariable("shared", nullptr), second);
  EXPECT_EQ(list->GetVariable("b", nullptr), nullptr);
  // A list handed out earlier is not changed by the rebuild.
  EXPECT_EQ(names->GetCount(), 3);
  EXPECT_EQ(list->GetVariables()->GetCount(), 1);
}

TEST_F(VariablesTest, CaptureDateParts) {
  Ref<TFakeMeta> meta(New<TFakeMeta>());
  IInterface* m = static_cast<IMetaData*>(meta.get());
  // German and English names are mixed on purpose, since both read the same capture time. Month,
  // day and the time parts keep their leading zero, as in "07" and "05".
  EXPECT_EQ(Expand("%aufnahmejahr%-%capturemonth%-%aufnahmetag% %aufnahmestunde%:%captureminute%:%aufnahmesekunde%",
                   {m}),
            "2014-07-05 13:45:10");
  EXPECT_EQ(Expand("%aufnahmedatum% %aufnahmeuhrzeit%", {m}), "05.07.2014 13:45:10");
  // The tag variable returns the raw tag text with its colons, unlike %aufnahmedatum%, which is
  // parsed and formatted. The brackets make an empty result visible.
  EXPECT_EQ(Expand("[%EXIFDateTimeOriginal%]", {m}), "[2014:07:05 13:45:10]");
  EXPECT_EQ(Expand("[%exifkommentar%][%kommentar%][%IPTCKeywords%]", {m}), "[user][abc][kw]");
  meta->Capture = "2014:13:05 13:45:10";  // no such month
  EXPECT_EQ(Expand("[%aufnahmedatum%]", {m}), "[]");
  meta->Capture.clear();
  EXPECT_EQ(Expand("[%aufnahmedatum%][%aufnahmejahr%]", {m}), "[][]");
  // The capture time is valid again, so the empty result comes from HasMetaData alone. A metadata
  // object that has nothing gives empty text, whereas no metadata object at all leaves the
  // placeholder in place.
  meta->Has = false;
  meta->Capture = "2014:07:05 13:45:10";
  EXPECT_EQ(Expand("[%aufnahmejahr%]", {m}), "[]");
  // Without metadata in the information list the variable does not answer: the name stays.
  EXPECT_EQ(Expand("[%aufnahmejahr%]"), "[%aufnahmejahr%]");
}

TEST_F(VariablesTest, TagTableNames) {
  Ref<IStringList> names = Registry->GetVariableNames(nullptr);
  EXPECT_GE(names->IndexOf("EXIFDateTimeOriginal"), 0);
  EXPECT_GE(names->IndexOf("IPTCKeywords"), 0);
  // The lookup in the name list ignores case, so the lower-case spelling finds the same entry.
  EXPECT_GE(names->IndexOf("exifdatetimeoriginal"), 0);
}

TEST_F(VariablesTest, FileNameParts) {
  Ref<TFakeFile> file(New<TFakeFile>());
  file->Name = "/p/x/Bild.jpg";
  IInterface* f = static_cast<IFilename*>(file.get());
  // The extension includes its dot and the path its closing slash, so path, name without extension
  // and extension put together give the full file name again.
  EXPECT_EQ(Expand("%dateiname%|%erweiterung%|%dateinameohneerweiterung%|%pfad%", {f}), "Bild.jpg|.jpg|Bild|/p/x/");
  EXPECT_EQ(Expand("%filename%|%extension%|%filenamewithoutextension%|%path%", {f}), "Bild.jpg|.jpg|Bild|/p/x/");
  file->Name = "Bild";
  EXPECT_EQ(Expand("[%erweiterung%][%pfad%][%dateidatum%]", {f}), "[][][]");
}

TEST_F(VariablesTest, FileDateInLocalTime) {
  TempDir dir("vars");
  const std::string name = dir.Dir("") + "x.txt";
  // The temporary stream is closed at the end of this statement, so no later write can replace the
  // file time set below.
  std::ofstream(name) << "x";
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 6 is July. Noon keeps the date well away from
  // a day change, and tm_isdst of -1 lets mktime work out whether summer time applies.
  tm.tm_year = 2014 - 1900;
  tm.tm_mon = 6;
  tm.tm_mday = 5;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  // mktime reads the fields as local time, so the expected date holds in whatever time zone the
  // test runs. The two values are access and modification time.
  const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
  ASSERT_EQ(::utime(name.c_str(), &times), 0);
  Ref<TFakeFile> file(New<TFakeFile>());
  IInterface* f = static_cast<IFilename*>(file.get());
  file->Name = name;
  EXPECT_EQ(Expand("%dateidatum%", {f}), "05.07.2014");
  // A folder has a modification time as well, but the variable gives a date for files only; a
  // missing file likewise gives empty text instead of an error.
  file->Name = dir.Dir("");  // a folder
  EXPECT_EQ(Expand("[%dateidatum%]", {f}), "[]");
  file->Name = name + ".missing";
  EXPECT_EQ(Expand("[%filedate%]", {f}), "[]");
}

TEST_F(VariablesTest, TextVariableExpandsItsTextAndStopsAtItself) {
  Ref<TFakeFile> file(New<TFakeFile>());
  file->Name = "/p/x/Bild.jpg";
  Ref<TFakeText> text(New<TFakeText>());
  IInterface* t = static_cast<IText*>(text.get());
  IInterface* f = static_cast<IFilename*>(file.get());
  text->Text = "Datei %dateiname%";
  // The placeholder inside the text is resolved with the same context as the outer one, which is
  // why the file is passed along with the text.
  EXPECT_EQ(Expand("<%text%>", {t, f}), "<Datei Bild.jpg>");
  text->Text = "loop %text% end";
  // The text is inserted once for the outer placeholder and once more for the one inside it: "loop
  // " + "loop %text% end" + " end". The third %text% stays as written.
  const std::string once = Expand("<%TEXT%>", {t, f});
  EXPECT_EQ(once, "<loop loop %text% end end>");
  text->Text = "%text%";
  EXPECT_EQ(Expand("%text%", {t}), "%text%");
}

TEST_F(VariablesTest, PositionApplicationAndDocument) {
  DocumentClasses classes;
  Owned<TSlideShow> show(New<TSlideShow>());
  show->SetTitle("Urlaub");
  show->SetAuthor("Ann");
  show->SetDescription("Sommer");
  show->SetCopyright("(c) Ann");
  auto* a = New<TTestObject>();
  auto* b = New<TTestObject>();
  show->Objects()->Add(a);
  show->Objects()->Add(b);
  IInterface* doc = static_cast<IDocumentInfo*>(show.get());
  EXPECT_EQ(Expand("%titel%|%autor%|%beschreibung%|%copyright%|%fennicktitel%", {doc}),
            "Urlaub|Ann|Sommer|(c) Ann|Urlaub");
  // Positions count from 1, so the second object added gives "2".
  EXPECT_EQ(Expand("%position%", {static_cast<ISlideShowObject*>(b)}), "2");
  Owned<TDummySlideShowObject> keyed(New<TDummySlideShowObject>());
  keyed->SetKeywords("Meer, Strand");
  EXPECT_EQ(Expand("%stichworte%|%KEYWORDS%", {static_cast<ISlideShowObject*>(keyed.get())}), "Meer, Strand|Meer, Strand");

  Ref<TQuillborneApplicationInfo> app(New<TQuillborneApplicationInfo>());
  IInterface* ai = static_cast<IApplicationInfo*>(app.get());
  // The expected text is built from the application object itself, so a new title or version does
  // not break the test.
  EXPECT_EQ(Expand("%creatorapp%", {ai}), "Erstellt mit " + app->ApplicationCompany() + " " + app->ApplicationTitle());
  EXPECT_EQ(Expand("%programmname%|%appversion%", {ai}),
            app->ApplicationCompany() + " " + app->ApplicationTitle() + "|" + app->Version());
}

TEST(VariablesUnit, RegistersAfterInitialization) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit};
  Ref<IVariableList> list = NewRegistry();
  // The unit below is given no list, so the registry has to be in the factory before the deferred
  // registration runs.
  GetInterfaceFactory()->RegisterSingleton(IVariableList::IID, list.get(), HInstance());
  {
    UnitScope vars{&SlideShowObjectVariablesUnit};
    // Starting the unit registers nothing yet; the variables arrive when RunList works through the
    // after-initialization list. The count of 31 has to be adjusted whenever a built-in variable
    // is added or removed.
    EXPECT_EQ(list->GetVariables()->GetCount(), 0);
    GetAfterInitialization()->RunList(false);
    EXPECT_EQ(list->GetVariables()->GetCount(), 31);
  }
}

// The context of an expansion: the given interfaces that are not nil, in the order given (a text
// part without a slideshow around it, a provider before the composite).
TEST(VariableContext, KeepsTheGivenInterfacesInOrderWithoutNil) {
  Ref<TFakeText> a(New<TFakeText>()), b(New<TFakeText>()), c(New<TFakeText>());
  IInterface* ia = static_cast<IText*>(a.get());
  IInterface* ib = static_cast<IText*>(b.get());
  IInterface* ic = static_cast<IText*>(c.get());
  // Each kept entry as the text object it stands for.
  using List = std::vector<IText*>;
  // Accepts a null context as an empty list, so the checks do not depend on which of the two is
  // returned when nothing is kept. Entries are queried back to IText so that they compare equal to
  // the pointers of a, b and c.
  auto kept = [](const Ref<IVariableInfo>& Context) {
    List items;
    for (int32_t i = 0; Context && i < Context->GetCount(); ++i) items.push_back(Query<IText>(Context->Get(i)).get());
    return items;
  };
  EXPECT_EQ(kept(MakeVariableContext({})), List{});
  EXPECT_EQ(kept(MakeVariableContext({nullptr, nullptr})), List{});
  EXPECT_EQ(kept(MakeVariableContext({ia, nullptr, ib, nullptr, ic})), (List{a.get(), b.get(), c.get()}));
  EXPECT_EQ(kept(MakeVariableContext({nullptr, ic, ia})), (List{c.get(), a.get()}));
  // Duplicates are kept: the context filters out null entries but does not merge equal ones.
  EXPECT_EQ(kept(MakeVariableContext({ib, ib})), (List{b.get(), b.get()}));
}

// Expansions on worker threads while the main thread registers and removes variables.
TEST_F(VariablesTest, ConcurrentExpansionAndRegistration) {
  // Held here for the whole test, so the variable survives each removal and can be registered
  // again.
  Ref<IVariable> extra = Fixed({"extra"}, "E");
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      // Each worker has its own text and context, which leaves the registry as the object shared
      // between the threads.
      Ref<TFakeText> text(New<TFakeText>());
      text->Text = "%datum% %extra%";
      Ref<IVariableInfo> context = MakeVariableContext({static_cast<IText*>(text.get())});
      while (!stop.load()) {
        // %extra% may be registered or not at this moment, so the result holds either "E" or the
        // untouched placeholder. The closing "%%" yields a percent sign in both cases, so the
        // check below does not depend on timing.
        const std::string r = ReplaceVariables(Registry.get(), "%text% %%", context.get(), true);
        EXPECT_TRUE(r.find('%') != std::string::npos);
      }
    });
  for (int i = 0; i < 300; ++i) {
    Registry->RegisterVariable(extra.get());
    Registry->UnRegisterVariable(extra.get());
  }
  // The flag must be set before the joins, since the workers loop until they see it. They also
  // capture locals by reference and so must end before this function returns.
  stop = true;
  for (auto& t : workers) t.join();
}

}  // namespace
}  // namespace qb
