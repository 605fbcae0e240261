// Every transition class the sources declare, the families' base classes included, is known by
// name once the program's units run, so that a saved document with it reloads with it. The
// classes are read from the headers, so that a class added later without registration fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "transitions/TransitionPlugin.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// The transition classes of the headers: the family root, every class declared with QB_CLASS
// whose parent is one of them, and every family member made by a member macro.
std::set<std::string> DeclaredTransitionClasses() {
  const std::filesystem::path folder = std::filesystem::path(QB_TEST_DATA_DIR) / "../../src/transitions";
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".h") {
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
  std::set<std::string> classes{"TTransitionPlugin"};
  const std::regex member(R"(^QB_[A-Z_]*MEMBER[A-Z_]*\((T\w+),)", std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), member), end; it != end; ++it) classes.insert((*it)[1]);
  const std::regex declared(R"(QB_CLASS\((T\w+), (T\w+)\))");
  for (size_t before = 0; before != classes.size();) {
    before = classes.size();
    for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it)
      if (classes.count((*it)[2])) classes.insert((*it)[1]);
  }
  return classes;
}

TEST(TransitionClasses, EveryDeclaredClassReloadsFromADocument) {
  TProgramUnitScope program;
  GetAfterInitialization()->RunList(true);
  const std::set<std::string> declared = DeclaredTransitionClasses();
  // The 91 transitions and the six bases of their families.
  EXPECT_EQ(declared.size(), 97u);
  for (const std::string& name : declared) {
    SCOPED_TRACE(name);
    const MetaClass* cls = ClassRegistry::GetClass(name);
    ASSERT_NE(cls, nullptr) << "not registered";
    ASSERT_TRUE(cls->InheritsFrom(TTransitionPlugin::StaticClass()));
    TMemoryStream saved;
    {
      TSlideShow show;
      auto* picture = New<TExtPicSlideShowObject>();
      picture->FreeTransition();
      picture->SetTransition(CreateTransition(*cls));
      show.Objects()->Add(picture);
      ASSERT_TRUE(show.SaveToStream(saved));
    }
    saved.SetPosition(0);
    TSlideShow back;
    ASSERT_TRUE(back.LoadFromStream(saved) & LoadResult(sslrOk));
    ASSERT_EQ(back.Objects()->Count(), 1);
    auto* picture = dynamic_cast<TExtPicSlideShowObject*>(back.Objects()->GetSlideShowObject(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->GetTransition(), nullptr);
    EXPECT_EQ(picture->GetTransition()->ClassName(), name);
  }
}

}  // namespace
}  // namespace qb
