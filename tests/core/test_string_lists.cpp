/*
 * Checks the GUID list and its comparison, the plain and hashed string lists and the string hash.
 * Lines builds a list from literals and Joined flattens one, so that content and order are
 * compared in one step. The hashed list is reached through two interfaces of one object, and a
 * change made through one must show in look-ups through the other. Duplicates mode, sorting and
 * case rule are state of the list that changes how later calls behave, so the steps within a test
 * build on each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringLists.h"

using namespace qb;

namespace {

Ref<IStringList> Lines(std::initializer_list<const char*> lines) {
  Ref<IStringList> l(New<TInterfacedStringList>());
  for (const char* s : lines) l->Add(s);
  return l;
}

// An empty list and a list of one empty line both give an empty string; GetCount tells them apart.
std::string Joined(IStringList* l) {
  std::string r;
  for (int32_t i = 0; i < l->GetCount(); ++i) r += (i ? "," : "") + l->Get(i);
  return r;
}

const Guid G1 = "{00000001-0000-0000-0000-000000000000}"_guid;
const Guid G2 = "{00000002-0000-0000-0000-000000000000}"_guid;

}  // namespace

TEST(GUIDList, DuplicatesModes) {
  Ref<ICreator> creator(New<TIGUIDListCreator>());
  Ref<IGUIDList> list = Query<IGUIDList>(creator->CreateInterface());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetDuplicates(), dupAccept);
  list->Add(G2);
  EXPECT_EQ(list->Add(G1), 1);
  EXPECT_EQ(list->Add(G1), 2);  // a new list accepts duplicates
  EXPECT_EQ(list->IndexOf(G1), 1);

  list->SetDuplicates(dupIgnore);
  EXPECT_EQ(list->Add(G1), 1);  // the first index, nothing added
  // Insert follows the mode too: a GUID already present is dropped without an error, and the list
  // stays G2, G1, G1.
  list->Insert(0, G1);
  EXPECT_EQ(list->GetCount(), 3);

  list->SetDuplicates(dupError);
  try {
    list->Add(G1);
    FAIL() << "dupError must refuse";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "Duplikate in Liste nicht erlaubt");
  }
  EXPECT_THROW(list->Insert(0, G2), EListError);
  EXPECT_EQ(list->GetCount(), 3);

  // Leaves three times G1 although dupError is still set.
  list->SetItem(0, G1);  // overwriting tests nothing
  EXPECT_EQ(list->GetItem(0), G1);
  list->Delete(1);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_THROW(list->GetItem(2), EListError);
  // Uses a GUID the list does not hold, so that the index is what gets refused: with two entries,
  // 0 to 2 are allowed.
  EXPECT_THROW(list->Insert(3, "{00000009-0000-0000-0000-000000000000}"_guid), EListError);
  EXPECT_EQ(list->GetCount(), 2);
}

TEST(GUIDList, CompareGUIDsFieldByField) {
  struct Case {
    Guid a, b;
    // The exact difference at the first unequal field, not just its sign.
    int32_t expected;
  };
  // In the cases for the last eight bytes, 01 00 00 00 reads as 1 and 00 01 00 00 as 256, hence 1
  // - 256. A final byte of 01 is the top byte of the second value, hence 0x01000000.
  const Case cases[] = {
      {G1, G1, 0},
      // D1 by wrapping signed subtraction
      {"{80000000-0000-0000-0000-000000000000}"_guid, "{00000001-0000-0000-0000-000000000000}"_guid, 0x7FFFFFFF},
      // 16-bit fields as unsigned values
      {"{00000000-FFFF-0000-0000-000000000000}"_guid, "{00000000-0000-0000-0000-000000000000}"_guid, 65535},
      {"{00000000-0000-0001-0000-000000000000}"_guid, "{00000000-0000-0003-0000-000000000000}"_guid, -2},
      // the last eight bytes as two little-endian 32-bit values
      {"{00000000-0000-0000-0100-000000000000}"_guid, "{00000000-0000-0000-0001-000000000000}"_guid, 1 - 256},
      {"{00000000-0000-0000-0000-000000000001}"_guid, "{00000000-0000-0000-0000-000000000000}"_guid, 0x01000000},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareGUIDs(c.a, c.b), c.expected) << c.a.ToString();
  const Guid arr[] = {G2, G1, G1};
  EXPECT_EQ(IndexOfGUID(G1, arr), 1);
  EXPECT_EQ(IndexOfGUID(GUID_NULL, arr), -1);
}

TEST(HashedStringList, LaterLinesWinAndChangesInvalidateTheTables) {
  auto* obj = New<TInterfacedHashedStringList>();
  Ref<IStringList> list(obj);
  Ref<IHashedStringList> hashed = Query<IHashedStringList>(list);
  ASSERT_TRUE(hashed);
  // Both interfaces must lead to the same IInterface pointer, which shows that they belong to one
  // object.
  EXPECT_EQ(Query<IInterface>(hashed).get(), Query<IInterface>(list).get());
  for (const char* s : {"a", "b", "a"}) list->Add(s);
  // The last of equal lines answers; once it is deleted, the "a" at index 0 takes over.
  EXPECT_EQ(hashed->IndexOf("a"), 2);
  EXPECT_EQ(list->IndexOf("a"), 2);  // the same answer through either interface
  list->Delete(2);
  EXPECT_EQ(hashed->IndexOf("a"), 0);
  EXPECT_EQ(hashed->IndexOf("missing"), -1);

  // Case rule: folded while not case-sensitive; switching the flag rebuilds the tables.
  list->Put(1, "abc");
  EXPECT_EQ(hashed->IndexOf("ABC"), 1);
  // The look-up above has already used the folded tables; if they were kept, "ABC" would still be
  // found.
  list->SetCaseSensitive(true);
  EXPECT_EQ(hashed->IndexOf("ABC"), -1);
  EXPECT_EQ(hashed->IndexOf("abc"), 1);
}

TEST(HashedStringList, NamesNeedTheSeparator) {
  Ref<IHashedStringList> h(static_cast<IHashedStringList*>(New<TInterfacedHashedStringList>()));
  Ref<IStringList> l = Query<IStringList>(h);
  l->Add("x=1");
  l->Add("y");
  EXPECT_EQ(h->IndexOfName("x"), 0);
  EXPECT_EQ(h->IndexOfName("X"), 0);
  // A line without the separator has no name, so "y" is not found although the line exists.
  EXPECT_EQ(h->IndexOfName("y"), -1);
  EXPECT_EQ(h->GetValue("x"), "1");
  // No line has this name yet, so "z=3" is appended at index 2.
  h->SetValue("z", "3");
  EXPECT_EQ(h->IndexOfName("z"), 2);
  // Applies to the present lines at once: "z=3" holds no colon and so loses its name.
  h->SetNameValueSeparator(':');
  EXPECT_EQ(h->IndexOfName("z"), -1);
  l->Add("k:v");
  EXPECT_EQ(h->IndexOfName("k"), 3);
  EXPECT_EQ(h->GetValueFromIndex(3), "v");
  h->SetValue("k", "");  // an empty value deletes the line
  EXPECT_EQ(h->GetCount(), 3);
}

TEST(StringHash, HashOfRunsOverUtf16Units) {
  EXPECT_EQ(TStringHash::HashOf(""), 0u);
  // Worked out: 97 << 2 is 388, and 388 ^ 98 is 486.
  EXPECT_EQ(TStringHash::HashOf("ab"), ((uint32_t{'a'} << 2) ^ uint32_t{'b'}));
  EXPECT_EQ(TStringHash::HashOf("\xC3\xA9"), 0xE9u);  // one unit, not two bytes
  TStringHash h(4);
  h.Add("k", 1);
  // Hides the first value instead of replacing it. Modify then changes the newer entry, and Remove
  // takes that one away, so 1 shows again.
  h.Add("k", 2);
  EXPECT_EQ(h.ValueOf("k"), 2);
  EXPECT_TRUE(h.Modify("k", 5));
  EXPECT_EQ(h.ValueOf("k"), 5);
  h.Remove("k");
  EXPECT_EQ(h.ValueOf("k"), 1);
  EXPECT_FALSE(h.Modify("none", 1));
}

TEST(StringList, TextLinesAndDataPointers) {
  Ref<IStringList> l(New<TInterfacedStringList>("one\r\ntwo\nthree\rfour\r\n"));
  // CRLF, LF and CR all end a line, and the one at the end of the text starts no further empty
  // line. GetText writes CRLF after each line, the last included.
  EXPECT_EQ(Joined(l.get()), "one,two,three,four");
  EXPECT_EQ(l->GetText(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  l->SetText("");
  EXPECT_EQ(l->GetCount(), 0);
  l->SetText("a\r\n\r\nb");
  EXPECT_EQ(Joined(l.get()), "a,,b");

  int data = 0;
  Ref<IStringList> src = Lines({});
  src->AddData("x", &data);
  src->AddData("y", &data);
  src->InsertData(0, "w", &data);
  EXPECT_EQ(src->GetData(0), &data);
  l->Add(src.get());
  EXPECT_EQ(Joined(l.get()), "a,,b,w,x,y");
  // Adding a list copies its lines but not their data pointers.
  for (int32_t i = 0; i < l->GetCount(); ++i) EXPECT_EQ(l->GetData(i), nullptr);
  // The count must be taken before copying starts, or the walk would follow its own additions; 6
  // lines become 12.
  l->Add(l.get());  // adding a list to itself doubles it once
  EXPECT_EQ(l->GetCount(), 12);

  Ref<IStringList> copy(New<TInterfacedStringList>(src.get()));
  EXPECT_EQ(Joined(copy.get()), "w,x,y");
  copy->Exchange(0, 2);
  EXPECT_EQ(Joined(copy.get()), "y,x,w");
  EXPECT_THROW(copy->Get(3), EListError);
}

TEST(StringList, RemoveEmptyStringsKeepsTheOthers) {
  // The two empty lines in a row matter: a forward walk that deletes and still steps on would skip
  // the second.
  Ref<IStringList> l = Lines({"", "kept", "", ""});
  RemoveEmptyStrings(l.get());
  EXPECT_EQ(Joined(l.get()), "kept");
}

TEST(StringList, SortedListsFindAndTreatDuplicatesByMode) {
  Ref<IStringList> l = Lines({"pear", "Apple", "fig"});
  l->SetSorted(true);
  EXPECT_EQ(Joined(l.get()), "Apple,fig,pear");
  EXPECT_EQ(l->Add("banana"), 1);
  EXPECT_EQ(l->Add("APPLE"), 0);  // dupIgnore: the present line's index, not added
  EXPECT_EQ(l->GetCount(), 4);
  int32_t at = -1;
  EXPECT_TRUE(l->Find("FIG", at));
  EXPECT_EQ(at, 2);
  // On a miss the index tells where the line would go: "grape" belongs between "fig" at 2 and
  // "pear" at 3.
  EXPECT_FALSE(l->Find("grape", at));
  EXPECT_EQ(at, 3);
  EXPECT_EQ(l->IndexOf("PEAR"), 3);
  // A sorted list chooses positions itself, so placing or overwriting a line by index is refused.
  EXPECT_THROW(l->Insert(0, "x"), EListError);
  EXPECT_THROW(l->Put(0, "x"), EListError);

  l->SetDuplicates(dupError);
  EXPECT_THROW(l->Add("apple"), EListError);
  EXPECT_THROW(l->SetText("b\r\na\r\nb"), EListError);
  EXPECT_EQ(Joined(l.get()), "Apple,banana,fig,pear");  // the refused text changed nothing
  l->SetDuplicates(dupAccept);
  l->Add("apple");
  EXPECT_EQ(l->GetCount(), 5);
  EXPECT_TRUE(l->Find("apple", at));
  EXPECT_EQ(at, 0);  // the first of the equal lines
}

TEST(StringList, CustomSortSeesTheListAndIndices) {
  Ref<IStringList> l = Lines({"ccc", "a", "bb", "dd"});
  l->CustomSort([](IStringList* list, int32_t i1, int32_t i2) {
    // The casts keep the subtraction signed: "a" against "ccc" gives 1 - 3 = -2, so "a" goes
    // first.
    return static_cast<int32_t>(list->Get(i1).size()) - static_cast<int32_t>(list->Get(i2).size());
  });
  EXPECT_EQ(Joined(l.get()), "a,bb,dd,ccc");  // equal lengths keep their order
  auto* impl = dynamic_cast<TInterfacedStringList*>(l.get());
  ASSERT_NE(impl, nullptr);
  // The comparison stays stored in the list after the sort.
  EXPECT_TRUE(static_cast<bool>(impl->CustomSortProc));

  // A comparison that contradicts itself still ends inside the list's bounds.
  Ref<IStringList> m = Lines({"1", "2", "3", "4", "5", "6", "7"});
  int flip = 0;
  // Cycles through -1, 0 and 1 whatever lines are compared.
  m->CustomSort([&flip](IStringList*, int32_t, int32_t) { return (flip++ % 3) - 1; });
  EXPECT_EQ(m->GetCount(), 7);
  // Sorting properly afterwards also shows that no line was lost or doubled.
  m->Sort();
  EXPECT_EQ(Joined(m.get()), "1,2,3,4,5,6,7");
}
