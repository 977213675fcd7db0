// An asset archive served on loopback goes through the real stream download: the download feeds an
// archive load while it arrives, and the asset download operation completes with the archive's
// objects. A body that does not begin as an archive makes no load (and no archive). A completion call
// on a live target runs once the download is done.
#include "network/web/stream_download.h"

#include "foundation/jobs/job_scheduler.h"
#include "network/web/web_content_handlers.h"
#include "network/web/web_request.h"

#include "app/content/archive_unloading.h"
#include "app/content/asset_download_operation.h"
#include "app/content/streamed_archive_load.h"
#include "app/tests/content/content_fixture.h"
#include "app/tests/content/loopback_http_server.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

// The real service, keeping a reference on each download it started.
class RecordingStreamService final : public WebRequestService {
 public:
  // Gives back the references taken in StartWebRequest. gtest destroys the fixture after TearDown,
  // so the streams can be inspected until the test has ended.
  ~RecordingStreamService() override {
    for (StreamBase* stream : started) ReleaseStreamReference(stream);
  }
  StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                              const WebRequestHeaders& headers, const WebRequestArchiveOptions& options) override {
    StreamBase* stream = real.StartWebRequest(url, body, bodyLength, headers, options);
    // The extra reference keeps the stream valid for the test's checks whatever the operation does
    // with its own.
    AcquireStreamReference(stream);
    started.push_back(stream);
    return stream;
  }
  StreamDownloadService real;
  std::vector<StreamBase*> started;
};

class StreamArchiveTest : public ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    hash.bytes[0] = 0x42;
    // The global service is a pointer to a member of this fixture, so TearDown has to clear it
    // before the fixture goes away.
    SetWebRequestService(&service);
  }
  void TearDown() override {
    SetWebRequestService(nullptr);
    ContentFixture::TearDown();
  }
  LoopbackHttpServer server;
  RecordingStreamService service;
  Hash128 hash;
};

TEST_F(StreamArchiveTest, AnArchiveBodyIsLoadedWhileItArrivesAndTheOperationGetsItsObjects) {
  LoopbackHttpServer::Response response;
  response.body = pack;
  server.Set("/sample.pack", response);
  auto* download = new CachedAssetDownloadOperation(CoreString(server.Url("/sample.pack").c_str()), hash, 0);
  bool ready = false;
  // Pumping ends on success or failure. Keeping Update's answer in ready tells them apart: a
  // failed download finishes with ready false, and the next line prints its error text.
  ASSERT_TRUE(PumpUntil([&] { return (ready = download->Update()) || download->IsFinished(); }));
  ASSERT_TRUE(ready) << download->GetErrorText().CStr();
  ASSERT_EQ(service.started.size(), 1u);
  auto* stream = static_cast<StreamDownload*>(service.started[0]);
  ASSERT_NE(stream->GetArchiveNode(), nullptr);
  // The bytes fed equal the size of the pack, so the whole body went through the archive load,
  // including what arrived before it was recognized.
  EXPECT_EQ(static_cast<size_t>(stream->GetArchiveNode()->GetBytesFed()), pack.size());
  EXPECT_TRUE(stream->IsSucceeded());
  ContentPackage* package = download->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  EXPECT_NE(MarkerOf(2), nullptr);
  EXPECT_NE(MarkerOf(3), nullptr);
  EXPECT_TRUE(download->ReportErrorIfAny());
  // The archive stays loaded after the operation is released, so its pointer is taken earlier and
  // the test unloads it itself.
  download->Release();
  UnloadArchiveObject(package, true);
}

TEST_F(StreamArchiveTest, AWebRequestsArchiveHandlerLoadsTheArchiveItReceives) {
  LoopbackHttpServer::Response response;
  response.body = pack;
  server.Set("/handler.pack", response);
  // The global job scheduler comes up before the web request system and is destroyed after that
  // system stops.
  ASSERT_TRUE(CreateGlobalJobScheduler("web.test", "web.test.worker", 2));
  WebRequestSystem::Initialize();
  WebRequestSystem::CreateJobScheduler();
  const std::string url = server.Url("/handler.pack");
  WebRequest* request = WebRequest::Create();
  ASSERT_NE(request, nullptr);
  // For the setters, Send and GetResult, 0 means success.
  ASSERT_EQ(request->SetUrl(url.c_str()), 0);
  ArchiveDownloadHandler* handler = ArchiveDownloadHandler::Create(url.c_str(), 0, Hash128{});
  ASSERT_NE(handler, nullptr);
  ASSERT_EQ(request->SetDownloadHandler(handler), 0);
  EXPECT_EQ(handler->GetState(), kArchiveDownloadNew);
  ASSERT_EQ(request->Send(), 0);
  ASSERT_TRUE(PumpUntil([&] {
    // The request advances through this call, so it is made on every turn of the pump before the
    // finished state is read.
    WebRequestSystem::PumpFrame();
    return request->IsFinished();
  }));
  EXPECT_EQ(request->GetResult(), 0);
  EXPECT_EQ(request->GetResponseCode(), 200);
  EXPECT_TRUE(handler->IsDone());
  EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);
  // Receiving and loading are separate steps: the state goes from new to received during the
  // transfer, and to loaded only when GetArchive is called.
  EXPECT_EQ(handler->GetState(), kArchiveDownloadReceived);
  // The first ask loads the archive; later ones give the same one.
  const GlobalObjectId archive = handler->GetArchive();
  ASSERT_NE(archive, 0u);
  EXPECT_EQ(handler->GetState(), kArchiveDownloadLoaded);
  EXPECT_EQ(handler->GetArchive(), archive);
  EXPECT_NE(MarkerOf(2), nullptr);
  EXPECT_NE(MarkerOf(3), nullptr);
  // GetArchive gives an id, not a pointer. It is resolved here so that the archive can be unloaded
  // after handler and request are gone.
  auto* package = static_cast<ContentPackage*>(FindRegisteredObjectById(archive));
  ASSERT_NE(package, nullptr);
  handler->Release();
  request->Release();
  WebRequestSystem::Stop();
  DestroyGlobalJobScheduler();
  UnloadArchiveObject(package, true);
}

TEST_F(StreamArchiveTest, ABodyThatDoesNotBeginAsAnArchiveMakesNoLoadAndYieldsNoArchive) {
  LoopbackHttpServer::Response response;
  // A complete archive follows 100 bytes of filler, so a search beyond the start of the body would
  // find one and fail this test.
  response.body.assign(100, 0x33);
  response.body.insert(response.body.end(), pack.begin(), pack.end());
  server.Set("/late.pack", response);
  auto* download = new CachedAssetDownloadOperation(CoreString(server.Url("/late.pack").c_str()), hash, 0);
  ASSERT_TRUE(PumpUntil([&] { return download->Update() || download->IsFinished(); }));
  ASSERT_FALSE(service.started.empty());
  // The number of downloads is left open; whatever was started must have made no archive node.
  for (StreamBase* stream : service.started) EXPECT_EQ(static_cast<StreamDownload*>(stream)->GetArchiveNode(), nullptr);
  EXPECT_EQ(download->GetLoadedArchive(), nullptr);
  download->Release();
}

// Frame time that moves on by a tenth of a second per frame.
class SteppingClock final : public TimedCallClock {
 public:
  // All three times derive from the frame number, so they agree with each other and move only when
  // the test raises it: frame 5 gives 0.5 seconds.
  double GetCurrentTime() override { return frame * 0.1; }
  double GetFixedStepTime() override { return frame * 0.1; }
  double GetFrameTime() override { return frame * 0.1; }
  int32_t GetFrameCount() override { return frame; }
  int32_t frame = 0;
};

// Record the callbacks write to through their data pointer. It must outlive the registration, and
// its stream must be set before the call can run.
struct Completion {
  int calls = 0;
  int cleanUps = 0;
  Object* target = nullptr;
  bool doneWhenCalled = false;
  StreamBase* stream = nullptr;
};

TEST_F(StreamArchiveTest, ACompletionCallRunsOnceWhenTheDownloadIsDoneAndThenLetsGo) {
  SteppingClock clock;
  // The clock is in place before the scheduler is created, and is a local, so it is unset at the
  // end of the test.
  SetTimedCallClock(&clock);
  auto* scheduler = static_cast<TimedCallScheduler*>(
      CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(scheduler, nullptr);
  SetGlobalSlot(kSlotTimedCallScheduler, scheduler);
  Object* target = RegisterNewObject(NewMarker(9));
  ASSERT_NE(target, nullptr);
  LoopbackHttpServer::Response response;
  response.body.assign(5000, 0x21);
  server.Set("/plain", response);

  Completion completion;
  StreamBase* stream = StartWebRequest(CoreString(server.Url("/plain").c_str()), nullptr, 0, {}, {});
  ASSERT_NE(stream, nullptr);
  completion.stream = stream;
  auto callback = [](Object* object, void* data) {
    auto* record = static_cast<Completion*>(data);
    ++record->calls;
    record->target = object;
    // Sampled inside the call, because checking after the loop could not show that the download
    // was done by then.
    record->doneWhenCalled = record->stream->IsDone();
  };
  auto cleanUp = [](void* data) { ++static_cast<Completion*>(data)->cleanUps; };
  // A refused registration still runs the clean-up, at once, so the caller must not free the data
  // a second time. cleanUps is 1 from here on.
  EXPECT_FALSE(WhenStreamDone(stream, callback, nullptr, &completion, cleanUp));  // no target
  EXPECT_EQ(completion.cleanUps, 1);
  ASSERT_TRUE(WhenStreamDone(stream, callback, target, &completion, cleanUp));
  // The second condition ends the wait if the call is dropped and only cleaned up; the check for
  // one call then fails without waiting for the pump to give up.
  ASSERT_TRUE(PumpUntil([&] {
    ++clock.frame;
    scheduler->Tick(kTimedCallFramePhase);
    return completion.calls > 0 || completion.cleanUps > 1;
  }));
  // Five more frames would expose a call that stays scheduled and runs again.
  for (int i = 0; i < 5; ++i) {
    ++clock.frame;
    scheduler->Tick(kTimedCallFramePhase);
  }
  EXPECT_EQ(completion.calls, 1);
  EXPECT_TRUE(completion.doneWhenCalled);
  EXPECT_EQ(completion.target, target);
  // One clean-up from the refused registration and one from the completed call.
  EXPECT_EQ(completion.cleanUps, 2);
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
  ReleaseStreamReference(stream);  // the record's reference is gone: this is the last

  scheduler->CleanupBeforeDestroy();
  DestroyObjectNow(scheduler);
  SetTimedCallClock(nullptr);
  DestroyObjectNow(target);
}

}  // namespace
