// The web tests' set-up of the request system beside the local HTTP server: the global job
// scheduler, the module's state and its 16 workers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "network/tests/web/local_web_server.h"
#include "network/web/web_request.h"
#include "network/web/web_request_handlers.h"
#include "objects/interfaces/web_request_interface.h"
#include "platform/os/os_time.h"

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

// A download that has ended, with its body, succeeded or failed; it counts its releases.
class FinishedStream final : public StreamBase {
 public:
  FinishedStream(std::vector<uint8_t> body, bool succeeded) : body_(std::move(body)), succeeded_(succeeded) {}
  void AddReference() override {}
  void Release() override { ++releases; }
  void SetPriority(int32_t) override {}
  float GetProgress() override { return 1.0f; }
  const char* GetErrorText() override { return succeeded_ ? nullptr : "404 Not Found"; }
  bool IsSucceeded() override { return succeeded_; }
  bool HasFailed() override { return !succeeded_; }
  bool IsDone() override { return true; }
  void Wait() override {}
  void Abort() override {}
  const uint8_t* GetBody() override { return body_.data(); }
  size_t GetBodySize() override { return body_.size(); }
  int32_t releases = 0;

 private:
  std::vector<uint8_t> body_;
  bool succeeded_;
};
