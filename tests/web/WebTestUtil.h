#pragma once
// The surroundings of the web tests: the program's services in a fresh folder, a fixed clock
// for the cache, an HTTP server of the test's own on 127.0.0.1 (a free port), a raw server for
// broken answers, and a loop that delivers the main-thread calls until a condition holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/AppEnvironment.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Dispatcher.h"
#include "web/WebCache.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"
#include "streams/services/TempDir.h"

namespace qbwebtest {

using namespace qb;

// A fixed local time that the test moves by hand.
class FixedNow {
 public:
  explicit FixedNow(TWebDateTime Start = EncodeWebDateTime(2026, 3, 10, 12, 0, 0)) : FNow(Start) {
    FPrevious = SetWebNowHook([this] { return FNow.load(); });
  }
  ~FixedNow() { SetWebNowHook(FPrevious); }
  void Set(TWebDateTime V) { FNow = V; }
  void AddHours(double H) { FNow = FNow.load() + H / 24.0; }
  TWebDateTime Get() const { return FNow.load(); }

 private:
  std::atomic<TWebDateTime> FNow;
  TWebNowHook FPrevious;
};

// cpp-httplib on 127.0.0.1, a free port, in a thread of its own; counts the GETs per path.
class TestServer {
 public:
  TestServer() = default;
  ~TestServer() { Stop(); }
  httplib::Server& Server() { return FServer; }
  void Start() {
    FServer.set_pre_routing_handler([this](const httplib::Request& Req, httplib::Response&) {
      std::lock_guard lock(FLock);
      ++FGets[Req.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    ASSERT_GT(FPort, 0);
    FThread = std::thread([this] { FServer.listen_after_bind(); });
  }
  void Stop() {
    if (FThread.joinable()) {
      // The socket listens from the bind on; stop() needs the loop to have begun.
      while (!FServer.is_running()) std::this_thread::yield();
      FServer.stop();
      FThread.join();
    }
  }
  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }
  int Gets(const std::string& Path) {
    std::lock_guard lock(FLock);
    return FGets[Path];
  }
  int Port() const { return FPort; }

 private:
  httplib::Server FServer;
  std::thread FThread;
  int FPort = 0;
  std::mutex FLock;
  std::map<std::string, int> FGets;
};

// A server that answers every connection with Answer as it is, then closes.
class RawServer {
 public:
  explicit RawServer(std::string Answer) : FAnswer(std::move(Answer)) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    ::listen(FSocket, 4);
    FThread = std::thread([this] {
      for (;;) {
        const int c = ::accept(FSocket, nullptr, nullptr);
        if (c < 0 || FStop) {
          if (c >= 0) ::close(c);
          return;
        }
        char buffer[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        (void)::send(c, FAnswer.data(), FAnswer.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
      }
    });
  }
  ~RawServer() {
    FStop = true;
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    // Wake a blocked accept.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(FPort));
    (void)::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(s);
    FThread.join();
  }
  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FPort) + Path; }

 private:
  std::string FAnswer;
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Delivers the main-thread calls of the registered dispatcher until Done holds (the download
// thread waits for them); fails the test after a generous limit instead of hanging.
inline bool PumpUntil(const std::function<bool()>& Done) {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    if (d && d->ProcessPending() > 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (d) d->ProcessPending();
  return true;
}

// The main loop's dispatcher of the tests: the plain one; the window tests use Qt's, so that
// modal windows deliver the download thread's calls.
#ifndef QB_WEB_TEST_DISPATCHER_UNIT
#define QB_WEB_TEST_DISPATCHER_UNIT platform::DispatcherUnit
#endif

// The services the web cache and the download manager use, in a fresh program folder.
class WebFixture : public ::testing::Test {
 protected:
  qb::test::AppEnvironment Env;
  UnitScope Units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &TempDirUnit, &ProgressUnit,
                  &ErrorCounterUnit, &QB_WEB_TEST_DISPATCHER_UNIT, &WebCacheUnit};
  FixedNow Now;

  std::string CacheFolder() const {
    return Env.TempBase() + "kv_WebCache/Quillborne4/";
  }
};

}  // namespace qbwebtest
