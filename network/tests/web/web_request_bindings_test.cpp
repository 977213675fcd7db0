// The managed web-request family through its bindings, driven by the script checks of the tests'
// assembly over the real runtime and the local server.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"

#include "network/tests/managed_runtime_tests.h"
#include "network/tests/web/web_test_support.h"
#include "network/web/stream_download.h"
#include "network/web/web_download_bindings.h"
#include "network/web/web_request_bindings.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "scripting/managed_strings.h"

namespace {

class WebRequestBindingsTest : public WebRequestTest {
 protected:
  // Runs a static check with an optional text argument; its text result ("" for none).
  static std::string Check(const char* method, const std::string* argument = nullptr) {
    return CallTextCheck("WebBindingScripts", "WebTests", "BindingChecks", method,
                         argument != nullptr ? argument->c_str() : nullptr);
  }
  static bool CheckBool(const char* method) {
    ManagedMethodCall call;
    call.ConstructByName("WebBindingScripts", "WebTests", "BindingChecks", method);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.Invoke(&exception, 0);
    EXPECT_EQ(exception, nullptr) << method;
    return result != nullptr && reinterpret_cast<uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
  }
  // Pumps frames until the check answers true; a minute at most.
  static bool WaitFor(const char* method) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!CheckBool(method)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      WebRequestSystem::PumpFrame();
      OsSleepMilliseconds(1);
    }
    return true;
  }
};

TEST_F(WebRequestBindingsTest, EveryBindingOnADisposedRequestRaisesTheMissingObjectException) {
  const std::string url = server_.Url("/text");
  const std::string expected = std::string("NullReferenceException: ") + kWebRequestGoneText;
  EXPECT_EQ(Check("OnDisposedRequest", &url),
            expected + "\n" + expected + "\n" + expected + "\n" + expected + "\n" + expected);
}

TEST_F(WebRequestBindingsTest, HashTextsReadPairsHighDigitFirstAndWriteThirtyTwoDigits) {
  EXPECT_EQ(Check("HashTexts"), "10 0 0 0 0a" + std::string(30, '0'));
}

TEST_F(WebRequestBindingsTest, ADownloadSendsItsHeaderPairsAndIsDisposedOfOnce) {
  // Downloads are the stream requests the module's start installs.
  InstallStreamDownloadService();
  const std::string url = server_.Url("/echo");
  Check("StartDownload", &url);
  const bool done = WaitFor("DownloadIsDone");
  const std::string result = Check("AfterDownload");
  RemoveStreamDownloadService();
  ASSERT_TRUE(done);
  const size_t bar = result.find('|');
  ASSERT_NE(bar, std::string::npos) << result;
  const std::string echoed = result.substr(0, bar);
  EXPECT_NE(echoed.find("H X-First: one\n"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("X-Odd"), std::string::npos) << "an element without its value is not sent";
  EXPECT_EQ(result.substr(bar), "|" + std::to_string(echoed.size()) + " no error|" + "This download has been disposed of");
}

// A download keeps its address and a priority of 0 to 4 (7 is reported and not taken), gives no
// sound or movie without an audio module; the text
// fetch waits for its body; script text reaches the log with plain line endings, a lone newline not;
// without a plug-in event queue its pointer is zero.
TEST_F(WebRequestBindingsTest, ADownloadKeepsItsAddressAndPriorityAndATextFetchWaitsForItsBody) {
  InstallStreamDownloadService();
  const std::string url = server_.Url("/text");
  std::string result;
  size_t written = 0;
  size_t reports = 0;
  {
    ReportCapture capture;
    LogLineCapture lines;
    result = Check("DownloadFacts", &url);
    written = lines.CountContaining("script: ");
    EXPECT_EQ(lines.CountContaining("script: first\nsecond"), 1u);
    reports = capture.Count();
  }
  RemoveStreamDownloadService();
  EXPECT_EQ(result, "True 4 4 no-pack no-sound no-movie | hello from the local server | True");
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(reports, 1u) << "priority 7";
}

// Before the content cache is set up a cached download fetches its address like any other; a body
// that is no archive gives no pack, and the bytes a cached download never gives are refused.
TEST_F(WebRequestBindingsTest, ACachedDownloadFetchesItsAddressAndRefusesItsBytes) {
  InstallStreamDownloadService();
  const std::string url = server_.Url("/text");
  std::string result;
  size_t reports = 0;
  {
    ReportCapture capture;
    result = Check("CachedDownloadFacts", &url);
    reports = capture.Count();
  }
  RemoveStreamDownloadService();
  EXPECT_EQ(result, "True True True no-bytes no-pack | gone");
  EXPECT_EQ(reports, 1u) << "the refused bytes";
}

TEST_F(WebRequestBindingsTest, AFinalisedDownloadIsOnlyQueuedAndTheMainThreadReleasesIt) {
  InstallStreamDownloadService();
  const std::string url = server_.Url("/slow?ms=200");
  ASSERT_EQ(GetQueuedDownloadReleaseCount(), 0u);
  EXPECT_EQ(Check("FinaliseUndisposed", &url), "queued");
  EXPECT_EQ(GetQueuedDownloadReleaseCount(), 1u);
  // Stops the running transfer and drops the last reference.
  ReleaseQueuedDownloads();
  EXPECT_EQ(GetQueuedDownloadReleaseCount(), 0u);
  RemoveStreamDownloadService();
}

TEST_F(WebRequestBindingsTest, TheRedirectLimitAbove128RaisesAndMinusOneIsStored) {
  const std::string url = server_.Url("/text");
  EXPECT_EQ(Check("RedirectLimits", &url),
            "ArgumentException: The redirect limit may be at most 128 (or -1 for no limit)\n32 128 -1");
}

TEST_F(WebRequestBindingsTest, ASentRequestRefusesChangesAndASecondSendWhileTheFirstCompletes) {
  const std::string url = server_.Url("/slow?ms=200");
  const std::string notModifiable = std::string("InvalidOperationException: ") + kWebRequestSentText;
  EXPECT_EQ(Check("SendAndMisuse", &url),
            std::string("InvalidOperationException: ") + kWebRequestSendTwiceText + "\n" + notModifiable + "\n" +
                notModifiable + "\nnames null\nheader null\nyes\nnot modifiable\noperation of the request");
  ASSERT_TRUE(WaitFor("SentIsDone"));
  // The first send's operation finished normally; response headers are found without letter case.
  EXPECT_EQ(Check("AfterDone"), "200 ok 'late answer' 11 1 has Content-Length 11 same handler");
}

TEST_F(WebRequestBindingsTest, AFailedRequestAnswersItsCodeAndMessage) {
  const std::string url = "http://127.0.0.1:1/nothing-listens";
  Check("SendFailing", &url);
  ASSERT_TRUE(WaitFor("FailingIsDone"));
  EXPECT_EQ(Check("AfterFailing"), "0 True 8 " + std::string(GetWebRequestErrorMessage(8)));
}

TEST_F(WebRequestBindingsTest, HandlersCopyTheirDataAndRaiseOnceDisposed) {
  const std::string upload = std::string("NullReferenceException: ") + kUploadHandlerGoneText;
  EXPECT_EQ(Check("Handlers"),
            "ArgumentException: The upload data must not be empty; pass null for an empty body\n"
            "3 application/x-test\n0\nsame upload\nno download\n-1 -1\n" +
                upload + "\n" + upload +
                "\nInvalidOperationException: The texture is not there before the download is done\n"
                "NullReferenceException: " + kDownloadHandlerGoneText);
}

}  // namespace
