// Recent-file lists: the order rules of AddFilename, the stored form of the registry value and
// the manager's look-up by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/AppEnvironment.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Registry.h"
#include "shell/RecentFiles.h"

namespace qb::shell {
namespace {

using Names = std::vector<std::string>;

const char* const Key = "\\Software\\Kelvaron\\Quillborne\\4.x\\";

Ref<TBasicMRUList> NewList() { return Ref<TBasicMRUList>(New<TBasicMRUList>()); }

TEST(MRUList, AddKeepsAtMostNineMovesListedNamesUpAndCountsCase) {
  Ref<TBasicMRUList> l = NewList();
  for (int i = 1; i <= 10; ++i) l->AddFilename("/f" + std::to_string(i) + ".kfd");
  ASSERT_EQ(l->Filenames().size(), 9u);
  EXPECT_EQ(l->Filenames().front(), "/f10.kfd");
  EXPECT_EQ(l->Filenames().back(), "/f2.kfd");  // the oldest went

  l->AddFilename("/f5.kfd");  // listed: moves up, nothing dropped
  EXPECT_EQ(l->Filenames().size(), 9u);
  EXPECT_EQ((Names{l->Filenames()[0], l->Filenames()[1], l->Filenames()[5]}),
            (Names{"/f5.kfd", "/f10.kfd", "/f6.kfd"}));

  l->AddFilename("/F5.kfd");  // another letter case is another file
  EXPECT_EQ(l->Filenames()[0], "/F5.kfd");
  EXPECT_EQ(l->Filenames()[1], "/f5.kfd");
  EXPECT_EQ(l->Filenames().size(), 9u);
}

TEST(MRUList, SmallerMaxLengthShortensOnlyAtTheNextNewEntry) {
  Ref<TBasicMRUList> l = NewList();
  for (const char* f : {"/a", "/b", "/c", "/d"}) l->AddFilename(f);
  l->SetMaxLength(2);
  EXPECT_EQ(l->Filenames().size(), 4u);
  l->AddFilename("/c");  // listed: only moves
  EXPECT_EQ(l->Filenames(), (Names{"/c", "/d", "/b", "/a"}));
  l->AddFilename("/e");
  EXPECT_EQ(l->Filenames(), (Names{"/e", "/c"}));
}

TEST(MRUList, TextForms) {
  Ref<TBasicMRUList> l = NewList();
  EXPECT_EQ(l->GetFileNamesAsText(), "");
  l->AddFilename("/b");
  l->AddFilename("/a");
  EXPECT_EQ(l->GetFileNamesAsText(), "/a\n/b\n");
  EXPECT_EQ(l->GetFileNamesAsDividedText(";"), "/a;/b;");
}

TEST(MRUStoredForm, WritesAndReadsTheDelimitedText) {
  struct Case {
    Names Entries;
    std::string Stored;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{""}, "\"\""},
      {{"/a b/x.kfd", "/c.kfd"}, "\"/a b/x.kfd\"|/c.kfd"},
      {{"/say \"hi\".kfd"}, "\"/say \"\"hi\"\".kfd\""},
      {{"/pipe|name.kfd", "/tab\tname"}, "\"/pipe|name.kfd\"|\"/tab\tname\""},
      {{"/a", "", "/b"}, "/a||/b"},
      {{"/ümlaut/ß.kfd"}, "/ümlaut/ß.kfd"},  // bytes above 0x7F need no quotes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MRUDelimitedText(c.Entries), c.Stored);
    EXPECT_EQ(MRUEntriesOfDelimitedText(c.Stored), c.Entries) << c.Stored;
  }
}

TEST(MRUStoredForm, ReadsLooseTextAsTheClassLibraryDoes) {
  struct Case {
    std::string Stored;
    Names Entries;
  };
  const std::vector<Case> cases = {
      {"  /a | /b  ", {"/a", "/b"}},           // blanks around separators are skipped
      {"/a b", {"/a", "b"}},                   // an unquoted blank separates too
      {"/a|", {"/a", ""}},                     // a trailing separator adds an empty entry
      {"\"unclosed", {"unclosed"}},            // a quote without partner takes the rest
      {"\"a\"b|c", {"a", "b", "c"}},           // text after a closing quote is an entry of its own
      {std::string("/a\0/b", 5), {"/a"}},      // the value ends at a NUL
  };
  for (const Case& c : cases) EXPECT_EQ(MRUEntriesOfDelimitedText(c.Stored), c.Entries) << c.Stored;
}

TEST(MRUStoredForm, AnyTextReadsAndWritesBackToTheSameEntries) {
  // Whatever a damaged value holds, its entries survive a save and a load unchanged.
  const std::string stored = "\"/a b/x.kfd\"|/c.kfd|\"/say \"\"hi\"\".kfd\"||/d";
  test::ReplayDamaged({test::Input(stored.begin(), stored.end())}, {}, [](const uint8_t* Data, std::size_t Size) {
    const Names entries = MRUEntriesOfDelimitedText(std::string(reinterpret_cast<const char*>(Data), Size));
    EXPECT_EQ(MRUEntriesOfDelimitedText(MRUDelimitedText(entries)), entries);
  });
}

TEST(MRUList, RegistryRoundTripKeepsEveryStoredEntryAndMissingValuesKeepTheList) {
  test::AppEnvironment env;
  Ref<TBasicMRUList> l = NewList();
  l->AddFilename("/c.kfd");
  l->AddFilename("/a b/x.kfd");
  ASSERT_TRUE(l->SaveToRegistry(platform::HKEY_CURRENT_USER, Key, ProgramMRUValueName));
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Key));
    EXPECT_EQ(reg.ReadString(ProgramMRUValueName), "\"/a b/x.kfd\"|/c.kfd");
  }
  Ref<TBasicMRUList> back = NewList();
  back->AddFilename("/old");
  ASSERT_TRUE(back->LoadFromRegistry(platform::HKEY_CURRENT_USER, Key, ProgramMRUValueName));
  EXPECT_EQ(back->Filenames(), (Names{"/a b/x.kfd", "/c.kfd"}));

  // Twelve stored entries all load; the next new one shrinks the list to nine.
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteString(ProgramMRUValueName, "/1|/2|/3|/4|/5|/6|/7|/8|/9|/10|/11|/12");
  }
  ASSERT_TRUE(back->LoadFromRegistry(platform::HKEY_CURRENT_USER, Key, ProgramMRUValueName));
  EXPECT_EQ(back->Filenames().size(), 12u);
  back->AddFilename("/new");
  EXPECT_EQ(back->Filenames().size(), 9u);
  EXPECT_EQ(back->Filenames().back(), "/8");

  // An absent value, an absent key or a value of another type: false, list kept.
  const Names kept = back->Filenames();
  EXPECT_FALSE(back->LoadFromRegistry(platform::HKEY_CURRENT_USER, Key, "NoSuchValue"));
  EXPECT_FALSE(back->LoadFromRegistry(platform::HKEY_CURRENT_USER, "\\Software\\Nothing\\", ProgramMRUValueName));
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("Number", 3);
  }
  EXPECT_FALSE(back->LoadFromRegistry(platform::HKEY_CURRENT_USER, Key, "Number"));
  EXPECT_EQ(back->Filenames(), kept);

  // An empty fresh list loaded from a missing value stays empty.
  Ref<TBasicMRUList> fresh = NewList();
  EXPECT_FALSE(fresh->LoadFromRegistry(platform::HKEY_CURRENT_USER, Key, "KFDMRU2"));
  EXPECT_TRUE(fresh->Filenames().empty());
}

TEST(MRUManager, FindsTheFirstListOfExactlyThatNameThroughTheFactory) {
  UnitScope units{&InterfaceFactoryUnit};
  EXPECT_EQ(GetMRUManager().get(), nullptr);
  Ref<IMRUManager> manager = RegisterMRUManager();
  ASSERT_EQ(GetMRUManager().get(), manager.get());

  Ref<TBasicMRUList> first = NewList(), second = NewList();
  manager->RegisterMRUList("Quillborne", first.get());
  manager->RegisterMRUList("Quillborne", second.get());
  EXPECT_EQ(first->GetName(), "Quillborne");
  EXPECT_EQ(manager->GetMRUList("Quillborne").get(), static_cast<IMRUList*>(first.get()));
  EXPECT_EQ(manager->GetMRUList("quillborne").get(), nullptr);
  EXPECT_EQ(manager->GetMRUList("").get(), nullptr);
}

}  // namespace
}  // namespace qb::shell
