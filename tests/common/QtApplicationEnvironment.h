#pragma once
// One QApplication for a whole test program, made on the main thread before the first test and
// destroyed after the last (the tests run under QT_QPA_PLATFORM=offscreen). A test program
// registers it once, in a file of its own:
//   QB_QT_TEST_APPLICATION("qb_controls_tests")
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

namespace qb::test {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::string Name) : FName(std::move(Name)) {}
  void SetUp() override {
    FArgv[0] = FName.data();
    FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::string FName;
  int FArgc = 1;
  char* FArgv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> FApp;
};

}  // namespace qb::test

#define QB_QT_TEST_APPLICATION(Name)                                   \
  namespace {                                                          \
  [[maybe_unused]] ::testing::Environment* const gQtApplication =      \
      ::testing::AddGlobalTestEnvironment(new ::qb::test::QtApplicationEnvironment(Name)); \
  }
