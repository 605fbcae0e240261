#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

#include "platform/Threads.h"

using namespace qb;

namespace {

class TPollThread : public TObject {
  QB_CLASS(TPollThread, TObject)
};
class TNotificationSenderThread : public TObject {
  QB_CLASS(TNotificationSenderThread, TObject)
};

std::string NameGivenBy(const TObject& Thread) {
  std::string name;
  std::thread t([&] {
    SetThreadNameFromClass(Thread);
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) name = buffer;
  });
  t.join();
  return name;
}

}  // namespace

// The kernel refuses names over 15 bytes, so a long class name is cut instead of lost.
TEST(ThreadsTest, ThreadIsNamedAfterItsClassCutToWhatTheKernelKeeps) {
  TPollThread shortName;
  TNotificationSenderThread longName;
  EXPECT_EQ(NameGivenBy(shortName), "TPollThread");
  EXPECT_EQ(NameGivenBy(longName), "TNotificationSe");
}
