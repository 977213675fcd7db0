// The web tests' local HTTP server (a child Python process on a free loopback port) and the set-up
// of the request system: the global job scheduler, the module's state and its 16 workers.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "foundation/jobs/job_scheduler.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "platform/os/os_time.h"

extern char** environ;

// The build names the server's script; a lone compile of this header gets the source-tree path.
#ifndef WEB_TEST_SERVER_SCRIPT
#define WEB_TEST_SERVER_SCRIPT "network/tests/web/web_test_server.py"
#endif

class LocalWebServer {
 public:
  // Waits (generously) until the server prints its port, which it does once it listens.
  bool Start() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const char* argv[] = {"python3", WEB_TEST_SERVER_SCRIPT, nullptr};
    int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
      close(pipeEnds[0]);
      pid_ = -1;
      return false;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd descriptor{pipeEnds[0], POLLIN, 0};
      if (poll(&descriptor, 1, 1000) <= 0) continue;
      char buffer[64];
      ssize_t n = read(pipeEnds[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    port_ = std::atoi(line.c_str());
    return port_ > 0;
  }
  ~LocalWebServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateGlobalJobScheduler("web.test", "web.test.worker", 4));
    WebRequestSystem::Initialize();
    WebRequestSystem::CreateJobScheduler();
    ASSERT_NE(WebRequestSystem::GetScheduler(), nullptr);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    WebRequestSystem::Stop();
    DestroyGlobalJobScheduler();
  }

  // Pumps the frame step (script handlers drain on it) until the request is done; a minute at most.
  static bool WaitFinished(WebRequest* request) { return WaitFinishedFor(request); }

 public:
  static bool WaitFinishedFor(WebRequest* request) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!request->IsFinished()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      WebRequestSystem::PumpFrame();
      OsSleepMilliseconds(1);
    }
    return true;
  }

 protected:
  WebRequest* NewRequest(const std::string& path, int32_t method = kWebMethodGet) {
    WebRequest* request = WebRequest::Create();
    EXPECT_NE(request, nullptr);
    EXPECT_EQ(request->SetUrl(server_.Url(path).c_str()), 0);
    if (method != kWebMethodGet) {
      EXPECT_EQ(request->SetMethod(method), 0);
    }
    return request;
  }

  // Sends and waits; the request's result.
  static WebRequestError SendAndWait(WebRequest* request) {
    EXPECT_EQ(request->Send(), 0);
    EXPECT_TRUE(WaitFinished(request));
    return request->GetResult();
  }

  static std::string BodyOf(const BufferDownloadHandler* handler) {
    return std::string(reinterpret_cast<const char*>(handler->GetData()), handler->GetDataLength());
  }

  LocalWebServer server_;
};

inline std::string WebTestPattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}
