#pragma once
// Shared helpers of the catalog tests: the program's units for a suite, and small documents of
// text objects (optionally inside a chapter) built in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "core/AfterInitialization.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "objects/TextSlideShowObject.h"
#include "document/ParallelSlideShowObject.h"

namespace qb::test {

class CatalogProgramTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Env() = std::make_unique<AppEnvironment>();
    Program() = std::make_unique<TProgramUnitScope>();
    GetAfterInitialization()->RunList(true);
  }
  static void TearDownTestSuite() {
    GetAfterRun()->RunList(true);
    Program().reset();
    Env().reset();
  }
  static AppEnvironment& Environment() { return *Env(); }

 private:
  static std::unique_ptr<AppEnvironment>& Env() {
    static std::unique_ptr<AppEnvironment> env;
    return env;
  }
  static std::unique_ptr<TProgramUnitScope>& Program() {
    static std::unique_ptr<TProgramUnitScope> program;
    return program;
  }
};

// A text object with its text and keywords, appended to List.
inline TSlideShowObject* AddText(TSlideShowObjectList* List, const std::string& Text,
                                 const std::string& Keywords = {}) {
  auto* obj = New<TTextSlideShowObject>();
  List->Add(obj);
  Query<IText>(obj->AsIInterface())->SetText(Text);
  if (!Keywords.empty()) Query<IKeywords>(obj->AsIInterface())->SetKeywords(Keywords);
  return obj;
}

// A chapter named Name appended to List; answers its child list.
inline TSlideShowObjectList* AddChapter(TSlideShowObjectList* List, const std::string& Name) {
  auto* chapter = New<TParallelSlideShowObject>();
  List->Add(chapter);
  chapter->SetName(Name);
  return chapter->CreateCollection();
}

}  // namespace qb::test
