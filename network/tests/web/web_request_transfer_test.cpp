// Requests against the local server: bodies and errors, redirect chains and their rules, the
// methods and their header lines, time-outs, the script handler's ring, the module's stop, and
// malformed responses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network/tests/web/web_test_support.h"
#include "app/content/streamed_archive_load.h"
#include "foundation/memory/memory_manager.h"
#include "network/web/web_content_handlers.h"
#include "network/web/web_download_bindings.h"
#include "network/web/web_request_module.h"
#include "app/frame/frame_hooks.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// Holds the test's own reference to the request and to its buffer handler and drops both at the
// end of the scope, also when an ASSERT leaves the test early. Null members are skipped, so an
// exchange without a buffer needs no special care. Other handlers are released by the test that
// made them.
struct Exchange {
  WebRequest* request = nullptr;
  BufferDownloadHandler* buffer = nullptr;
  ~Exchange() {
    if (buffer != nullptr) buffer->Release();
    if (request != nullptr) request->Release();
  }
};

// The echo's lines: "METHOD m", "CHUNKED c", "BODY n text", then "H name: value".
bool EchoHas(const std::string& echo, const std::string& line) { return echo.find(line + "\n") != std::string::npos; }

class WebTransferTest : public WebRequestTest {
 protected:
  // Prepares the request without sending it, leaving room for limits, headers and time-outs. The
  // buffer is stored in the exchange before the assertion, so it is released even if the request
  // refuses it. A failed ASSERT here leaves only this helper, not the calling test.
  void Start(Exchange& exchange, const std::string& path, int32_t method = kWebMethodGet, bool withBuffer = true) {
    exchange.request = NewRequest(path, method);
    if (withBuffer) {
      exchange.buffer = BufferDownloadHandler::Create();
      ASSERT_EQ(exchange.request->SetDownloadHandler(exchange.buffer), 0);
    }
  }
  // The reference from Create is dropped right after the handler is set, so from then on the
  // upload lives by the request's own reference.
  void Upload(Exchange& exchange, const std::string& body) {
    RawUploadHandler* upload = RawUploadHandler::Create(body.data(), body.size());
    ASSERT_EQ(exchange.request->SetUploadHandler(upload), 0);
    upload->Release();
  }
  // Sends body to path with the method and answers what came back (the echo's lines there).
  std::string SendBody(Exchange& exchange, const std::string& path, int32_t method, const std::string& body) {
    // Both handlers have to be set before the send, because a sent request refuses changes with
    // 31.
    Start(exchange, path, method);
    Upload(exchange, body);
    EXPECT_EQ(SendAndWait(exchange.request), 0);
    return BodyOf(exchange.buffer);
  }
};

TEST_F(WebTransferTest, BodiesErrorsAndNoHandler) {
  Exchange ok;
  Start(ok, "/body?n=300000");
  EXPECT_EQ(SendAndWait(ok.request), 0);
  EXPECT_EQ(ok.request->GetState(), kWebRequestStateDone);
  EXPECT_EQ(ok.request->GetResponseCode(), 200);
  EXPECT_EQ(BodyOf(ok.buffer), WebTestPattern(300000));
  EXPECT_EQ(ok.request->GetDownloadedBytes(), 300000u);
  EXPECT_FLOAT_EQ(ok.request->GetDownloadProgress(), 1.0f);
  // After sending, every setter refuses and a second send too.
  EXPECT_EQ(ok.request->SetUrl("http://127.0.0.1/"), 31);
  EXPECT_EQ(ok.request->SetRequestHeader("X-A", "1"), 31);
  EXPECT_EQ(ok.request->SetRedirectLimit(3), 31);
  // A second send has its own code, 35, distinct from the 31 of the setters.
  EXPECT_EQ(ok.request->Send(), 35);

  Exchange missing;
  Start(missing, "/notfound");
  // An HTTP error status is still a completed exchange: result 0, state done, and the body of the
  // 404 page is delivered. Only a failure of the transfer itself gives a code.
  EXPECT_EQ(SendAndWait(missing.request), 0);
  EXPECT_EQ(missing.request->GetState(), kWebRequestStateDone);
  EXPECT_EQ(missing.request->GetResponseCode(), 404);
  EXPECT_EQ(BodyOf(missing.buffer), "nothing here");

  Exchange bare;
  Start(bare, "/text", kWebMethodGet, false);
  // Without a download handler the body has nowhere to go, yet the request still ends normally and
  // keeps its status.
  EXPECT_EQ(SendAndWait(bare.request), 0);
  EXPECT_EQ(bare.request->GetState(), kWebRequestStateDone);
  EXPECT_EQ(bare.request->GetResponseCode(), 200);

  // Nothing listens on the port the server had before it started: refused at connect.
  Exchange nowhere;
  // Created directly, because NewRequest takes a path on the test server and this address lies
  // outside it.
  nowhere.request = WebRequest::Create();
  nowhere.request->SetUrl("http://127.0.0.1:1/");
  EXPECT_EQ(SendAndWait(nowhere.request), 8);
  EXPECT_EQ(nowhere.request->GetState(), kWebRequestStateFailed);
}

TEST_F(WebTransferTest, RedirectChainsLimitsAndMissingLocation) {
  Exchange chain;
  Start(chain, "/redirect?n=3");
  EXPECT_EQ(SendAndWait(chain.request), 0);
  EXPECT_EQ(chain.request->GetResponseCode(), 200);
  EXPECT_EQ(chain.request->GetRedirectsFollowed(), 3u);
  // Each hop leaves its own response: three 302 answers and the final 200 make four.
  ASSERT_EQ(chain.request->GetResponses().size(), 4u);
  EXPECT_EQ(chain.request->GetResponses()[0].GetStatus(), 302);
  EXPECT_NE(chain.request->GetResponses()[0].GetHeaders().Find("location"), nullptr);
  EXPECT_EQ(BodyOf(chain.buffer), "hello from the local server");  // no redirect body reached it

  Exchange unlimited;
  Start(unlimited, "/redirect?n=40");
  // The default limit is 32, so forty hops get through only with the limit lifted.
  EXPECT_EQ(unlimited.request->SetRedirectLimit(-1), 0);
  EXPECT_EQ(SendAndWait(unlimited.request), 0);
  EXPECT_EQ(unlimited.request->GetRedirectsFollowed(), 40u);

  Exchange none;
  Start(none, "/redirect?n=1");
  EXPECT_EQ(none.request->SetRedirectLimit(0), 0);
  // With limit 0 the first redirect already fails with 18. Its response is still recorded, hence
  // one entry.
  EXPECT_EQ(SendAndWait(none.request), 18);
  EXPECT_EQ(none.request->GetState(), kWebRequestStateFailed);
  EXPECT_EQ(none.request->GetResponses().size(), 1u);

  Exchange noLocation;
  Start(noLocation, "/noloc");
  // A redirect status without a Location cannot be followed and ends with 30. Nothing of it
  // reaches the buffer.
  EXPECT_EQ(SendAndWait(noLocation.request), 30);
  EXPECT_EQ(noLocation.buffer->GetDataLength(), 0u);
}

TEST_F(WebTransferTest, RedirectBodyRulesAndOriginRules) {
  // 307 sends the POST body again; 303 goes on as GET without it.
  Exchange keep;
  std::string echo = SendBody(keep, "/to?code=307&where=/echo", kWebMethodPost, "payload-307");
  EXPECT_TRUE(EchoHas(echo, "METHOD POST")) << echo;
  EXPECT_TRUE(EchoHas(echo, "BODY 11 payload-307")) << echo;

  Exchange change;
  echo = SendBody(change, "/to?code=303&where=/echo", kWebMethodPost, "payload-303");
  EXPECT_TRUE(EchoHas(echo, "METHOD GET")) << echo;
  // The space after the 0 belongs to the echo's line format, where the body text would follow;
  // here it is empty.
  EXPECT_TRUE(EchoHas(echo, "BODY 0 ")) << echo;
  // The change to GET is written into the request itself, not just used for the next hop.
  EXPECT_EQ(change.request->GetMethod(), kWebMethodGet);

  // Another scheme is refused before anything is read.
  Exchange file;
  Start(file, "/to?where=file:///etc/hostname");
  // Code 5 reports the refused scheme. The one recorded response is the redirect, so no second
  // exchange took place.
  EXPECT_EQ(SendAndWait(file.request), 5);
  EXPECT_EQ(file.buffer->GetDataLength(), 0u);
  EXPECT_EQ(file.request->GetResponses().size(), 1u);

  // Credentials stay with their origin; other headers go along.
  Exchange same;
  Start(same, "/to?where=/echo");
  EXPECT_EQ(same.request->SetRequestHeader("Authorization", "Bearer t"), 0);
  EXPECT_EQ(SendAndWait(same.request), 0);
  EXPECT_TRUE(EchoHas(BodyOf(same.buffer), "H Authorization: Bearer t"));

  Exchange cross;
  // Leads to the same server under another name. Origins are compared by host text, so this counts
  // as a different one although the machine and port are the same.
  std::string elsewhere = "http://localhost:" + std::to_string(server_.Port()) + "/echo";
  Start(cross, "/to?where=" + elsewhere);
  EXPECT_EQ(cross.request->SetRequestHeader("Authorization", "Bearer t"), 0);
  EXPECT_EQ(cross.request->SetRequestHeader("Cookie", "c=1"), 0);
  EXPECT_EQ(cross.request->SetRequestHeader("X-Kept", "yes"), 0);
  EXPECT_EQ(SendAndWait(cross.request), 0);
  echo = BodyOf(cross.buffer);
  // Searches the whole echo for the bare name, so the header may not come through with any value.
  EXPECT_EQ(echo.find("Authorization"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("Cookie"), std::string::npos) << echo;
  EXPECT_TRUE(EchoHas(echo, "H X-Kept: yes")) << echo;

}

TEST_F(WebTransferTest, MethodsAndTheirHeaderLines) {
  Exchange emptyVerb;
  Start(emptyVerb, "/echo");
  // An empty verb is accepted when set and refused only on sending, with 36.
  EXPECT_EQ(emptyVerb.request->SetCustomMethod(""), 0);
  EXPECT_EQ(SendAndWait(emptyVerb.request), 36);
  EXPECT_EQ(emptyVerb.request->GetResponses().size(), 1u);
  EXPECT_EQ(emptyVerb.request->GetResponses()[0].GetStatus(), 0);  // nothing was transferred

  Exchange unknown;
  // A method number with no meaning behaves like the empty verb: creation accepts it and the send
  // ends with 36.
  Start(unknown, "/echo", 5);
  EXPECT_EQ(SendAndWait(unknown.request), 36);

  // A POST without a handler: Content-Length 0 and the empty Expect line (libcurl sends none).
  Exchange post;
  Start(post, "/echo", kWebMethodPost);
  EXPECT_EQ(SendAndWait(post.request), 0);
  std::string echo = BodyOf(post.buffer);
  EXPECT_TRUE(EchoHas(echo, "METHOD POST")) << echo;
  EXPECT_TRUE(EchoHas(echo, "H Content-Length: 0")) << echo;
  EXPECT_EQ(echo.find("Expect"), std::string::npos) << echo;
  EXPECT_TRUE(EchoHas(echo, std::string("H User-Agent: ") + kWebUserAgent)) << echo;
  EXPECT_TRUE(EchoHas(echo, std::string("H ") + kWebDefaultHeaderName + ": " + kWebDefaultHeaderValue)) << echo;

  // A chunked POST with a body and a content type of the default; PUT and a custom verb upload.
  Exchange chunked;
  // The body is sent without a length known in advance to the server, which the CHUNKED 1 line
  // confirms. The number in the BODY line is the byte count, 12 for "chunked body".
  echo = SendBody(chunked, "/echo", kWebMethodPost, "chunked body");
  EXPECT_TRUE(EchoHas(echo, "CHUNKED 1")) << echo;
  EXPECT_TRUE(EchoHas(echo, "BODY 12 chunked body")) << echo;
  EXPECT_TRUE(EchoHas(echo, "H Content-Type: application/octet-stream")) << echo;

  Exchange put;
  echo = SendBody(put, "/echo", kWebMethodPut, "put body");
  EXPECT_TRUE(EchoHas(echo, "METHOD PUT")) << echo;
  EXPECT_TRUE(EchoHas(echo, "BODY 8 put body")) << echo;

  Exchange custom;
  Start(custom, "/echo");
  // Replaces the GET that Start chose. With an upload handler set, the body goes along under the
  // custom verb.
  EXPECT_EQ(custom.request->SetCustomMethod("PATCH"), 0);
  Upload(custom, "patch");
  EXPECT_EQ(SendAndWait(custom.request), 0);
  echo = BodyOf(custom.buffer);
  EXPECT_TRUE(EchoHas(echo, "METHOD PATCH")) << echo;
  EXPECT_TRUE(EchoHas(echo, "BODY 5 patch")) << echo;

  Exchange head;
  Start(head, "/text", kWebMethodHead);
  EXPECT_EQ(SendAndWait(head.request), 0);
  EXPECT_EQ(head.request->GetResponseCode(), 200);
  // A HEAD answer carries headers only, so the buffer stays empty although /text has a body for
  // GET.
  EXPECT_EQ(head.buffer->GetDataLength(), 0u);

  // Response headers: two Set-X lines become one value.
  const WebRequestHeaderMap* received = custom.request->GetResponseHeaders();
  // The map belongs to the request of the custom exchange above, which is still in scope.
  ASSERT_NE(received, nullptr);
  ASSERT_NE(received->Find("set-x"), nullptr);
  EXPECT_STREQ(received->Find("set-x")->CStr(), "one, two");
}

TEST_F(WebTransferTest, TimeOutsInMilliseconds) {
  // 1,900 ms covers a 1,200 ms answer; a time-out cut to whole seconds would not.
  Exchange late;
  Start(late, "/slow?ms=1200");
  EXPECT_EQ(late.request->SetTimeout(1900), 0);
  EXPECT_EQ(SendAndWait(late.request), 0);
  EXPECT_EQ(BodyOf(late.buffer), "late answer");

  Exchange stalled;
  Start(stalled, "/stall");
  EXPECT_EQ(stalled.request->SetTimeout(1900), 0);
  // The server never finishes this answer, so the limit runs out and the request ends with 14.
  EXPECT_EQ(SendAndWait(stalled.request), 14);
  EXPECT_EQ(stalled.request->GetState(), kWebRequestStateFailed);
}

// The stop tells the requests in flight to abort and leaves every request listed: their owners still
// hold them, and a request not yet sent is left as it is.
TEST_F(WebTransferTest, AStopAbortsTheRequestsInFlightAndKeepsEveryRequestListed) {
  Exchange stalled;
  Start(stalled, "/stall");
  Exchange unsent;
  Start(unsent, "/body?n=10");
  // Only this request is sent; the other stays in its created state to show that the stop passes
  // it by.
  ASSERT_EQ(stalled.request->Send(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The stop must meet a request that is really in transfer, not one still waiting for a worker.
  // The deadline turns a hang into the failed assertion below.
  while (stalled.request->GetState() != kWebRequestStateSending && std::chrono::steady_clock::now() < deadline) {
    OsSleepMilliseconds(1);
  }
  ASSERT_EQ(stalled.request->GetState(), kWebRequestStateSending);
  EXPECT_FALSE(stalled.request->IsAbortRequested());
  WebRequestSystem::Stop();
  EXPECT_FALSE(WebRequestSystem::IsInitialized());
  EXPECT_TRUE(stalled.request->IsAbortRequested());
  EXPECT_FALSE(unsent.request->IsAbortRequested());
  EXPECT_EQ(unsent.request->GetState(), kWebRequestStateCreated);
  // Both exchanges still hold their requests here, so the stop has removed neither from the list.
  EXPECT_EQ(WebRequestSystem::GetLiveRequestCount(), 2u);
}

TEST_F(WebTransferTest, MalformedResponsesEndWithACodeAndNoLargeReservation) {
  const char* paths[] = {"/truncated-chunked", "/huge-length", "/long-header"};
  for (const char* path : paths) {
    Exchange exchange;
    Start(exchange, path);
    // The exact code is left open, since each path breaks in a different way. What must hold is a
    // non-zero code with a message and the failed state.
    WebRequestError code = SendAndWait(exchange.request);
    EXPECT_NE(code, 0) << path;
    EXPECT_NE(GetWebRequestErrorMessage(code), nullptr) << path;
    EXPECT_EQ(exchange.request->GetState(), kWebRequestStateFailed) << path;
    // The length a server declares is not taken at its word: the expected length stays within the
    // cap, however large the header's number.
    EXPECT_LE(exchange.buffer->GetExpectedLength(), kWebDownloadReserveCap) << path;
  }
}

// A script object's stand-in: what the bindings do with a managed handler's methods.
class RecordingReceiver final : public ScriptDownloadReceiver {
 public:
  // The vector itself serves as the opaque array object, and its storage is what gets filled. Each
  // one sits behind a unique_ptr, so its address stays the same when the outer list grows, and
  // seenArrays can be compared later.
  void* NewByteArray(uint32_t length, uint8_t** bytes) override {
    arrays.emplace_back(new std::vector<uint8_t>(length));
    *bytes = arrays.back()->data();
    return arrays.back().get();
  }
  // The array is either one from NewByteArray or the test's preallocated vector; both are
  // std::vector<uint8_t>, which the cast relies on. Only the first count bytes belong to this
  // chunk. The chunk is recorded before the answer is worked out, so with refuseAfter 1 the size
  // is 1, 1 < 1 is false, and the first chunk is kept but refused.
  ScriptCallOutcome ReceiveData(void* array, int32_t count, bool* keepGoing) override {
    auto* bytes = static_cast<std::vector<uint8_t>*>(array);
    seenArrays.push_back(array);
    chunkSizes.push_back(count);
    received.append(reinterpret_cast<const char*>(bytes->data()), static_cast<size_t>(count));
    *keepGoing = refuseAfter < 0 || static_cast<int32_t>(chunkSizes.size()) < refuseAfter;
    return ScriptCallOutcome::kReturned;
  }
  ScriptCallOutcome ReceiveContentLength(uint64_t length) override {
    contentLength = length;
    return ScriptCallOutcome::kReturned;
  }
  // Counts calls instead of setting a flag, so a second completion would show up.
  ScriptCallOutcome CompleteContent() override {
    ++completions;
    return ScriptCallOutcome::kReturned;
  }
  // Answers like a script class that has no such method, and leaves the float unwritten.
  ScriptCallOutcome GetProgress(float*) override { return ScriptCallOutcome::kAbsent; }

  // Owns every array handed out until the receiver goes, so no address is used twice within a
  // test.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> arrays;
  std::vector<void*> seenArrays;
  std::vector<int32_t> chunkSizes;
  std::string received;
  uint64_t contentLength = 0;
  int completions = 0;
  // A negative number never refuses. It has to be set before the send.
  int32_t refuseAfter = -1;
};

class WebScriptHandlerTest : public WebRequestTest {
 protected:
  // Connects the parts but does not send. The caller gets one reference to the handler and one to
  // the request and must release both. The receiver is only borrowed, so Unbind has to come before
  // it leaves scope.
  WebRequest* StartScript(const std::string& path, RecordingReceiver& receiver, ScriptDownloadHandler** out) {
    WebRequest* request = NewRequest(path);
    ScriptDownloadHandler* handler = ScriptDownloadHandler::Create();
    handler->Bind(&receiver);
    EXPECT_EQ(request->SetDownloadHandler(handler), 0);
    *out = handler;
    return request;
  }
};

TEST_F(WebScriptHandlerTest, ChunksIntoThePreallocatedArrayAndAcrossFrames) {
  RecordingReceiver small;
  std::vector<uint8_t> preallocated(1000);
  ScriptDownloadHandler* handler = nullptr;
  WebRequest* request = StartScript("/body?n=2500", small, &handler);
  // The vector's address plays the array object and data() its bytes, 1000 of them. The vector
  // must outlive the transfer and keep its size, or the pointer goes stale.
  handler->SetPreallocatedBuffer(&preallocated, preallocated.data(), 1000);
  EXPECT_EQ(SendAndWait(request), 0);
  EXPECT_EQ(small.received, WebTestPattern(2500));
  // 2500 bytes in pieces of at most 1000 take three calls or more.
  EXPECT_GE(small.chunkSizes.size(), 3u);
  for (size_t i = 0; i < small.chunkSizes.size(); ++i) {
    EXPECT_LE(small.chunkSizes[i], 1000);
    // Every chunk must come in the very same array; a new one would have another address.
    EXPECT_EQ(small.seenArrays[i], &preallocated);
  }
  EXPECT_EQ(small.contentLength, 2500u);
  EXPECT_EQ(small.completions, 1);
  EXPECT_TRUE(handler->IsDone());
  handler->Unbind();
  handler->Release();
  request->Release();

  // Larger than the ring: in order over several frames, each chunk in a new array.
  RecordingReceiver large;
  // The handler variable is used again; its earlier object has already been released above.
  request = StartScript("/body?n=307200", large, &handler);
  EXPECT_EQ(SendAndWait(request), 0);
  EXPECT_EQ(large.received, WebTestPattern(307200));
  // Only a lower bound, because how many bytes are waiting at each frame depends on timing.
  EXPECT_GT(large.chunkSizes.size(), 4u);
  EXPECT_EQ(request->GetDownloadedBytes(), 307200u);
  handler->Unbind();
  handler->Release();
  request->Release();
}

TEST_F(WebScriptHandlerTest, ARefusingCallbackEndsWithWriteError) {
  RecordingReceiver refusing;
  // The first call already answers false, so one chunk is recorded and the transfer ends with 11.
  refusing.refuseAfter = 1;
  ScriptDownloadHandler* handler = nullptr;
  WebRequest* request = StartScript("/body?n=307200", refusing, &handler);
  EXPECT_EQ(SendAndWait(request), 11);
  EXPECT_EQ(request->GetState(), kWebRequestStateFailed);
  EXPECT_EQ(refusing.chunkSizes.size(), 1u);
  EXPECT_EQ(refusing.completions, 0);
  // The bytes still waiting in the ring are dropped on failure, not kept for a later frame.
  EXPECT_FALSE(handler->HasUnconsumedData());
  handler->Unbind();
  handler->Release();
  request->Release();
}

TEST_F(WebScriptHandlerTest, StoppingTheModuleMidTransferFreesEveryWorker) {
  // Nobody pumps: the endless body fills the ring and the worker waits for space.
  RecordingReceiver receiver;
  ScriptDownloadHandler* handler = nullptr;
  WebRequest* request = StartScript("/endless", receiver, &handler);
  // A second endless transfer without a handler. It never waits for ring space, so the stop has to
  // end a worker that is waiting and one that is receiving.
  WebRequest* plain = NewRequest("/endless");
  ASSERT_EQ(request->Send(), 0);
  ASSERT_EQ(plain->Send(), 0);
  // Waits for the first bytes in the ring, proof that the script transfer is under way before the
  // stop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!handler->HasUnconsumedData() && std::chrono::steady_clock::now() < deadline) OsSleepMilliseconds(1);
  ASSERT_TRUE(handler->HasUnconsumedData());
  EXPECT_EQ(WebRequestSystem::GetRequestsInFlight(), 2u);
  WebRequestSystem::Stop();  // returns only once every worker has finished its job
  for (WebRequest* r : {request, plain}) {
    // Checked without further waiting, since both requests must have reached their end state when
    // Stop returns.
    EXPECT_EQ(r->GetState(), kWebRequestStateFailed);
    WebRequestError code = r->GetResult();
    // The code depends on where the stop caught each worker, so three are accepted.
    EXPECT_TRUE(code == 17 || code == 11 || code == 12) << code;
  }
  EXPECT_FALSE(handler->HasUnconsumedData());
  handler->Unbind();
  handler->Release();
  request->Release();
  plain->Release();
  // Requests leave the list when their last reference goes, also after the module has stopped.
  EXPECT_EQ(WebRequestSystem::GetLiveRequestCount(), 0u);
  EXPECT_EQ(WebRequest::Create(), nullptr);  // the module is no longer running
}

TEST_F(WebRequestTest, OperationCompletesOnceAndReportsProgress) {
  WebRequest* request = NewRequest("/text");
  // The test keeps this reference until the end, so the operation can still be questioned after
  // the request has finished.
  WebRequestOperation* operation = WebRequestOperation::Create(request);
  ASSERT_NE(operation, nullptr);
  // Static because a lambda without captures is needed for the plain clean-up callback, and atomic
  // because that call may come from another thread while the test reads the count.
  static std::atomic<int> cleanUps{0};
  operation->cleanUp = [](void*) { cleanUps.fetch_add(1); };
  ASSERT_EQ(request->SetOperation(operation), 0);
  EXPECT_FLOAT_EQ(operation->GetProgress(), 0.0f);  // no handlers
  ASSERT_EQ(request->Send(), 0);
  ASSERT_TRUE(WaitFinished(request));
  // The request can count as finished shortly before the operation's clean-up has run, so the test
  // waits for the clean-up separately.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (cleanUps.load() == 0 && std::chrono::steady_clock::now() < deadline) OsSleepMilliseconds(1);
  EXPECT_EQ(cleanUps.load(), 1);
  EXPECT_TRUE(operation->IsDone());
  EXPECT_FLOAT_EQ(operation->GetProgress(), 1.0f);
  operation->Release();
  request->Release();
}

TEST(WebRequestModuleTest, AStopWithoutAStartDoesNothingAndEachStartTakesTheLibraryAgain) {
  // The counts below only make sense if no earlier test has left the library in use.
  ASSERT_EQ(GetWebRequestLibraryUsers(), 0);
  // The cycle counters run on through the whole process, so the test compares differences and not
  // totals.
  const WebRequestLibraryCycles before = GetWebRequestLibraryCycles();
  StopWebRequestModule(nullptr);
  EXPECT_EQ(GetWebRequestLibraryCycles().cleanups, before.cleanups);
  StartWebRequestModule(nullptr);
  StopWebRequestModule(nullptr);
  StartWebRequestModule(nullptr);
  const WebRequestLibraryCycles after = GetWebRequestLibraryCycles();
  // Start, stop, start makes two initialisations but only one clean-up up to this point; the last
  // stop brings the second.
  EXPECT_EQ(after.initialisations - before.initialisations, 2u);
  EXPECT_EQ(after.cleanups - before.cleanups, 1u);
  EXPECT_TRUE(WebRequestSystem::IsInitialized());
  StopWebRequestModule(nullptr);
  EXPECT_EQ(GetWebRequestLibraryCycles().cleanups - before.cleanups, 2u);
}

// After a stop the frame step stays: a download let go of afterwards is still released on a frame.
TEST(WebRequestModuleTest, TheFrameStepOutlivesAStopAndStillReleasesLetGoDownloads) {
  StartWebRequestModule(nullptr);
  StopWebRequestModule(nullptr);
  // Fetched after the stop on purpose: the slot must still hold the step.
  FrameHook step = GetFrameHook(kWebRequestFrameHookSlot);
  ASSERT_NE(step, nullptr);
  // Lives on the stack, so its release only adds to a counter the test can read. The step has to
  // run before the object leaves scope, or the queue would keep a dead pointer.
  FinishedStream download({}, true);
  QueueDownloadRelease(&download);
  // Called directly in place of a frame. It must work through the queue although the request
  // system is not running.
  step();
  EXPECT_EQ(download.releases, 1);
  EXPECT_EQ(GetQueuedDownloadReleaseCount(), 0u);
  EXPECT_FALSE(WebRequestSystem::IsInitialized());
}

TEST(WebRequestModuleTest, StartListTwelveAndStop) {
  EXPECT_EQ(WebRequest::Create(), nullptr);  // before the module starts
  // The global scheduler is set up before the module starts and taken down after it stops.
  ASSERT_TRUE(CreateGlobalJobScheduler("web.test", "web.test.worker", 2));
  StartWebRequestModule(nullptr);
  EXPECT_TRUE(WebRequestSystem::IsInitialized());
  // Starting alone creates no workers. The web scheduler appears only when the graphics-ready list
  // is invoked below.
  EXPECT_EQ(WebRequestSystem::GetScheduler(), nullptr);
  GetEngineEventList(kEventListGraphicsReady).InvokeAll();
  ASSERT_NE(WebRequestSystem::GetScheduler(), nullptr);
  EXPECT_EQ(WebRequestSystem::GetScheduler()->GetWorkerCount(), kWebRequestWorkerCount);
  EXPECT_GE(GetWebRequestLibraryUsers(), 1);
  StopWebRequestModule(nullptr);
  EXPECT_FALSE(WebRequestSystem::IsInitialized());
  // The stop gives back the library use that the start took.
  EXPECT_EQ(GetWebRequestLibraryUsers(), 0);
  DestroyGlobalJobScheduler();
}

}  // namespace

namespace {

// A download handler whose content is there before any transfer.
class ReadyDownloadHandler final : public DownloadHandler {
 public:
  // Built by placement new in a block from the engine's allocator, so plain delete must not be
  // used on it; it goes through Release. Null when the memory cannot be had.
  static ReadyDownloadHandler* Create() {
    void* memory = AllocateAligned(sizeof(ReadyDownloadHandler), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
    return memory == nullptr ? nullptr : new (memory) ReadyDownloadHandler();
  }
  // Claims every byte so that an unexpected call would not end the transfer by itself, and leaves
  // its mark in received.
  size_t ReceiveData(const uint8_t*, size_t length) override {
    received = true;
    return length;
  }
  WebRequestError CheckBeforeTransfer() override { return kWebRequestSatisfiedWithoutTransfer; }
  bool received = false;
};

// An upload handler announcing a body whose reader then gives up.
class FailingUploadHandler final : public UploadHandler {
 public:
  static FailingUploadHandler* Create() {
    void* memory = AllocateAligned(sizeof(FailingUploadHandler), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
    return memory == nullptr ? nullptr : new (memory) FailingUploadHandler();
  }
  void Prepare() override {}
  // The marker gives up the whole transfer, unlike a count, which would say how many bytes were
  // written.
  size_t Read(void*, size_t, size_t) override { return kAbortMarker; }
  // A size above zero announces a body, so the transfer has a reason to call Read.
  uint64_t GetSize() const override { return 100; }
  const uint8_t* GetData() const override { return nullptr; }
  uint64_t GetBytesSent() const override { return 0; }
  float GetProgress() const override { return 0.0f; }
};

// Satisfied before the transfer: the request is done with result 1 and nothing was fetched.
TEST_F(WebTransferTest, AHandlerSatisfiedBeforeTheTransferEndsWithResultOne) {
  Exchange exchange;
  Start(exchange, "/body?n=100", kWebMethodGet, false);
  // The reference is kept until the end of the test because received is read after the request is
  // done.
  ReadyDownloadHandler* ready = ReadyDownloadHandler::Create();
  ASSERT_EQ(exchange.request->SetDownloadHandler(ready), 0);
  // A non-zero result that is not a failure: the state is done, so callers cannot treat every code
  // other than 0 as an error.
  EXPECT_EQ(SendAndWait(exchange.request), kWebRequestSatisfiedWithoutTransfer);
  EXPECT_EQ(exchange.request->GetState(), kWebRequestStateDone);
  EXPECT_FALSE(ready->received);
  ready->Release();
}

// A body reader that fails ends the upload as a read error, for a put and for a post.
TEST_F(WebTransferTest, AFailingBodyReaderEndsWithTheReadError) {
  // A put and a post must agree on the outcome, so each gets its own request and its own handler.
  for (const int32_t method : {kWebMethodPut, kWebMethodPost}) {
    // Adds the method number to a failure message, which would otherwise not tell the two rounds
    // apart.
    SCOPED_TRACE(method);
    Exchange exchange;
    Start(exchange, "/echo", method);
    FailingUploadHandler* upload = FailingUploadHandler::Create();
    ASSERT_EQ(exchange.request->SetUploadHandler(upload), 0);
    upload->Release();
    EXPECT_EQ(SendAndWait(exchange.request), kWebRequestReadError);
  }
}

TEST_F(WebTransferTest, ContentHandlersWithoutTheirServices) {
  // No audio module: the clip is null, the bytes still arrive.
  Exchange audio;
  Start(audio, "/body?n=5000", kWebMethodGet, false);
  // Set in place of the buffer, which is why Start was told to make none.
  AudioDownloadHandler* sound = AudioDownloadHandler::Create(server_.Url("/body?n=5000").c_str(), 2);
  ASSERT_EQ(audio.request->SetDownloadHandler(sound), 0);
  EXPECT_EQ(SendAndWait(audio.request), 0);
  EXPECT_EQ(sound->GetDataLength(), 5000u);
  // The expected length comes from the server's answer and matches the bytes received.
  EXPECT_EQ(sound->GetExpectedLength(), 5000u);
  EXPECT_EQ(sound->GetClip(), nullptr);
  sound->Release();

  // An archive download that receives nothing ends with 19.
  CreateStreamedArchiveLoadList();
  Exchange archive;
  Start(archive, "/body?n=0", kWebMethodGet, false);
  ArchiveDownloadHandler* pack = ArchiveDownloadHandler::Create(server_.Url("/body?n=0").c_str(), 0, Hash128{});
  ASSERT_EQ(archive.request->SetDownloadHandler(pack), 0);
  // The transfer itself succeeds with zero bytes; the archive handler turns the empty content into
  // 19 and moves to its failed state, with 0 for no archive.
  EXPECT_EQ(SendAndWait(archive.request), 19);
  EXPECT_EQ(pack->GetState(), kArchiveDownloadFailed);
  EXPECT_EQ(pack->GetArchive(), 0u);
  pack->Release();
  DestroyStreamedArchiveLoadList();
}

}  // namespace
