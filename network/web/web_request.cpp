/*
 * Runs HTTP requests from configuration to completion on a pool of workers of its own. The setters
 * work only before Send, which moves the state on and gives a worker job its own reference; the
 * job then prepares, loops over transfers and redirects, settles the result and publishes the
 * final state, after which the operation's callbacks run. The module must be initialized before a
 * request can be created, and its scheduler must exist before one can be sent. A registry under a
 * mutex lets the stop abort whatever is still sending.
 */
#include "network/web/web_request.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "network/web/web_request_handlers.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "platform/os/os_time.h"

namespace {

struct WebRequestModuleState {
  bool initialized = false;
  JobScheduler* scheduler = nullptr;
  Mutex registryMutex;
  // Plain pointers without references: an entry stays valid because the destructor takes it out
  // under registryMutex before anything else is torn down. The mutex covers this vector only, not
  // initialized or scheduler.
  std::vector<WebRequest*> registry;
};

WebRequestModuleState& State() {
  static WebRequestModuleState state;
  return state;
}

// How long Finish sleeps between looks at a script handler's drain.
constexpr uint32_t kDrainSleepMilliseconds = 1;

// A named function, so that Stop can remove from the event list the same address that Initialize
// added.
void CreateJobSchedulerCallback() { WebRequestSystem::CreateJobScheduler(); }

}  // namespace

// --- the request ---

WebRequest::WebRequest() { transfer_.SetUp(); }

WebRequest::~WebRequest() {
  // Out of the registry first, so that the module's stop never touches a request being destroyed.
  if (registered_) WebRequestSystem::Unregister(this);
  if (download_ != nullptr) download_->Release();
  if (upload_ != nullptr) upload_->Release();
  url_.Reset();
  customMethod_.Reset();
  responses_.clear();
  headers_.Clear();
  transfer_.TearDown();
}

WebRequest* WebRequest::Create() {
  if (!WebRequestSystem::IsInitialized()) {
    ENGINE_REPORT(kReportError | 0x10, "A web request was made before the web-request module started");
    return nullptr;
  }
  void* memory = AllocateAligned(sizeof(WebRequest), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  // The count starts at 1, and that reference belongs to the caller. The object lives in tagged
  // aligned memory, so Release runs the destructor by hand and frees with the same tag instead of
  // using delete.
  WebRequest* request = new (memory) WebRequest();
  WebRequestSystem::Register(request);
  request->registered_ = true;
  return request;
}

void WebRequest::Release() {
  // fetch_sub returns the old count, so only the caller that saw 1 goes on to destroy. The
  // acquire-release order makes the other holders' earlier writes visible to the destructor.
  // Dropping a reference while the job still holds its own does not abort the transfer.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  transfer_.SetAbort();
  this->~WebRequest();
  FreeTagged(this, kMemoryTagWebRequest);
}

float WebRequest::GetUploadProgress() const {
  // Finished includes failed, so a failed request also reports 1.
  if (IsFinished()) return 1.0f;
  return upload_ != nullptr ? upload_->GetProgress() : 0.0f;
}

uint64_t WebRequest::GetUploadedBytes() const { return upload_ != nullptr ? upload_->GetBytesSent() : 0; }

float WebRequest::GetDownloadProgress() const {
  if (IsFinished()) return 1.0f;
  return download_ != nullptr ? download_->GetProgress() : 0.0f;
}

uint64_t WebRequest::GetDownloadedBytes() const { return download_ != nullptr ? download_->GetReceivedBytes() : 0; }

WebRequestError WebRequest::SetUrl(const char* url) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  url_ = url != nullptr ? url : "";
  return kWebRequestOk;
}

WebRequestError WebRequest::SetMethod(int32_t method) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  method_ = method;
  // A verb left from SetCustomMethod must not survive a change to a numbered method;
  // SetCustomMethod in turn sets both fields.
  customMethod_.Reset();
  return kWebRequestOk;
}

WebRequestError WebRequest::SetCustomMethod(const char* verb) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  customMethod_ = verb != nullptr ? verb : "";
  method_ = kWebMethodCustom;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetRedirectLimit(int32_t limit) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  return redirects_.SetLimit(limit);
}

WebRequestError WebRequest::SetChunkedTransfer(bool chunked) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  chunked_ = chunked ? 1 : 0;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetUseContinue(bool useContinue) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  useContinue_ = useContinue ? 1 : 0;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetTimeout(int32_t milliseconds) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  // Negative values become 0, the field's default: -5 is stored as 0.
  timeout_ = milliseconds < 0 ? 0 : milliseconds;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetRequestHeader(const char* name, const char* value) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  return ::SetRequestHeader(headers_, name, value, true);
}

WebRequestError WebRequest::SetUploadHandler(UploadHandler* handler) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  // The new handler gains its reference before the old one loses its own, so setting the same
  // handler again cannot destroy it in between. Null just detaches the old one.
  if (handler != nullptr) handler->AddReference();
  if (upload_ != nullptr) upload_->Release();
  upload_ = handler;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetDownloadHandler(DownloadHandler* handler) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  if (handler != nullptr) handler->AddReference();
  if (download_ != nullptr) download_->Release();
  download_ = handler;
  return kWebRequestOk;
}

WebRequestError WebRequest::SetOperation(WebRequestOperation* operation) {
  if (!Modifiable()) return kWebRequestNotModifiable;
  // This reference is not dropped by the request when it finishes: Finish hands it on to
  // CompleteJob, which releases it.
  if (operation != nullptr) operation->AddReference();
  if (operation_ != nullptr) operation_->Release();
  operation_ = operation;
  return kWebRequestOk;
}

WebRequestError WebRequest::Send() {
  if (GetState() != kWebRequestStateCreated) return kWebRequestAlreadySent;
  JobScheduler* scheduler = WebRequestSystem::GetScheduler();
  // Checked before the state moves, so a request refused here stays modifiable and can be sent
  // again once the workers exist.
  if (scheduler == nullptr) {
    ENGINE_ERROR("A web request was sent before the web-request workers exist");
    return kWebRequestNoTransferHandle;
  }
  // Stored before the job is scheduled: a fast worker could otherwise publish its final state
  // first and have it overwritten with Sending. From here on the setters refuse changes, leaving
  // the fields to the job.
  state_.store(kWebRequestStateSending, std::memory_order_release);
  // The job's own reference, dropped at the end of RunJob, keeps the request alive even if the
  // caller releases it at once.
  AddReference();
  job_ = scheduler->ScheduleSingle(&RunJob, this, JobHandle{}, kJobModeDeferred);
  // A transfer blocks its worker for the whole exchange, so the scheduler's habit of leaving a
  // stream of single jobs to the workers already awake would run the requests one after another:
  // each request wakes a sleeping worker of its own.
  WorkerSemaphore& wake = scheduler->GetWakeSemaphore();
  if (wake.GetCount() < 0) wake.Signal(1);
  return kWebRequestOk;
}

int64_t WebRequest::GetResponseCode() const {
  // The worker appends to responses_ until the final state is published, so the vector is not read
  // before then.
  if (!IsFinished()) return -1;
  if (responses_.empty()) return 0;
  return responses_.back().GetStatus();
}

const WebRequestHeaderMap* WebRequest::GetResponseHeaders() const {
  if (!IsFinished() || responses_.empty()) return nullptr;
  return &responses_.back().GetHeaders();
}

void WebRequest::RunJob(void* data) {
  WebRequest* request = static_cast<WebRequest*>(data);
  request->RunTransfers();
  // May be the last reference, in which case the request is destroyed here on the worker and takes
  // the registry mutex to unregister.
  request->Release();
}

void WebRequest::RunTransfers() {
  WebRequestError code = PrepareTransfers();
  // Any code but kWebRequestOk skips the loop. That includes kWebRequestSatisfiedWithoutTransfer
  // from the download handler's check, which Finish still counts as a success.
  result_.store(code, std::memory_order_release);
  while (code == kWebRequestOk) {
    // A 302 followed by a 200 takes two rounds: the first follows the redirect, the second adds a
    // final response, and the check at the top of the third ends the loop with kWebRequestOk.
    if (!responses_.empty() && responses_.back().IsFinal()) break;
    code = PerformTransfer();
    result_.store(code, std::memory_order_release);
    if (code != kWebRequestOk && code != kWebRequestSatisfiedWithoutTransfer) break;
    code = AfterTransfer();
    result_.store(code, std::memory_order_release);
  }
  Finish();
}

WebRequestError WebRequest::PrepareTransfers() {
  if (upload_ != nullptr) {
    upload_->Prepare();
    // A type the script set itself wins; otherwise the handler's type is used, or the generic
    // binary type when that is empty. Prepare runs before the type is asked for.
    if (headers_.Find("Content-Type") == nullptr) {
      const CoreString& type = upload_->GetContentType();
      ::SetRequestHeader(headers_, "Content-Type", type.Size() != 0 ? type.CStr() : "application/octet-stream", true);
    }
  }
  headers_.Set(kWebDefaultHeaderName, kWebDefaultHeaderValue, true);
  if (download_ != nullptr) {
    WebRequestError code = download_->CheckBeforeTransfer();
    if (code != kWebRequestOk) return code;
  }
  // An abort made between Send and the start of this job ends the request here, before any
  // transfer.
  return transfer_.IsAborted() ? kWebRequestAborted : kWebRequestOk;
}

WebRequestError WebRequest::PerformTransfer() {
  if (upload_ != nullptr) upload_->Prepare();
  // The body goes with the first hop and after a 307 only.
  bool sendBody = responses_.empty() || !responses_.back().IsRedirect() || responses_.back().GetStatus() == 307;
  // Each hop gets its own entry, added after sendBody has looked at the previous one. The pointer
  // to the new entry is taken only after the vector has grown, since growing may move the
  // elements.
  responses_.emplace_back();
  return transfer_.Perform(url_, timeout_, method_, customMethod_, chunked_ != 0, useContinue_ != 0, headers_,
                           sendBody ? upload_ : nullptr, download_, &responses_.back());
}

WebRequestError WebRequest::AfterTransfer() {
  WebRequestResponse& response = responses_.back();
  response.SetStatus(transfer_.GetResponseCode());
  if (response.IsRedirect()) {
    // The redirect is counted before its Location is looked at, so going over the limit is
    // reported ahead of a missing or malformed address.
    WebRequestError code = redirects_.Count(response.GetStatus());
    if (code != kWebRequestOk) return code;
    const CoreString* location = response.GetHeaders().Find("Location");
    if (location == nullptr) return kWebRequestRedirectWithoutLocation;
    // Built as a separate string because the scheme and origin checks below still need the old
    // url_, which is replaced only once they have passed.
    CoreString next = ResolveRedirectUrl(url_, *location);
    if (next.Size() == 0) return kWebRequestMalformedAddress;
    // A redirect may not take a secure request onto plain http.
    CoreString currentScheme = GetUrlScheme(url_);
    CoreString nextScheme = GetUrlScheme(next);
    // Only the step down is refused: https to http fails, while http to https goes on.
    if (std::string_view(currentScheme.CStr()) == "https" && std::string_view(nextScheme.CStr()) == "http") {
      return kWebRequestTlsConnectError;
    }
    // Credentials stay with the origin they were set for.
    if (!IsSameUrlOrigin(url_, next)) {
      // Removed from the request's own map, so they stay gone for later hops, even one that leads
      // back to the first origin.
      headers_.Remove("Authorization");
      headers_.Remove("Cookie");
    }
    url_ = next;
    // The change lasts for all later hops. Other redirects keep the method and any custom verb.
    if (IsWebMethodChangingStatus(response.GetStatus())) {
      method_ = kWebMethodGet;
      customMethod_.Reset();
      if (download_ == nullptr) ENGINE_WARNING("A redirect to %s goes on as GET with nothing to receive it", url_.CStr());
    }
  }
  transfer_.EndHop();
  return kWebRequestOk;
}

void WebRequest::Finish() {
  WebRequestError result = result_.load(std::memory_order_acquire);
  bool success = result == kWebRequestOk || result == kWebRequestSatisfiedWithoutTransfer;
  // The worker stays here until the handler has nothing left to consume. For script handlers that
  // needs the main thread's PumpFrame to keep running, or StopScriptDownloadHandlers to end the
  // wait.
  if (download_ != nullptr) {
    while (download_->HasUnconsumedData()) OsSleepMilliseconds(kDrainSleepMilliseconds);
    if (success) {
      download_->CompleteContent();
      // The handler's code replaces the result only when it has one: content found before any
      // transfer keeps its own success code.
      const WebRequestError handlerResult = download_->GetResultCode();
      // A handler can turn a finished transfer into a failure this way, so success is worked out
      // again from the merged result before the state is chosen.
      if (handlerResult != kWebRequestOk) result = handlerResult;
      result_.store(result, std::memory_order_release);
      success = result == kWebRequestOk || result == kWebRequestSatisfiedWithoutTransfer;
    } else {
      download_->OnFailure();
    }
  }
  // Taken out of the request before the state is published, so a finished request no longer points
  // at its operation. The reference goes along with the local pointer.
  WebRequestOperation* operation = operation_;
  operation_ = nullptr;
  // The state is published last: whoever sees it done may read everything above.
  state_.store(success ? kWebRequestStateDone : kWebRequestStateFailed, std::memory_order_release);
  if (operation != nullptr) {
    JobScheduler* global = GetJobScheduler();
    if (global != nullptr) {
      global->ScheduleSingle(&WebRequestOperation::CompleteJob, operation, job_, kJobModeDeferred);
    } else {
      // Without a global scheduler the callbacks run right here on the worker, so they must not
      // count on a particular thread.
      WebRequestOperation::CompleteJob(operation);
    }
  }
}

// --- the operation ---

WebRequestOperation::WebRequestOperation(WebRequest* request) : request_(request) { request_->AddReference(); }

// Balances the reference taken in the constructor: an operation a script still holds keeps its
// request readable after the job has let go.
WebRequestOperation::~WebRequestOperation() { request_->Release(); }

WebRequestOperation* WebRequestOperation::Create(WebRequest* request) {
  if (request == nullptr) return nullptr;
  void* memory = AllocateAligned(sizeof(WebRequestOperation), kMemoryTagWebRequest, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) WebRequestOperation(request);
}

void WebRequestOperation::Release() {
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~WebRequestOperation();
  FreeTagged(this, kMemoryTagWebRequest);
}

float WebRequestOperation::GetProgress() const {
  if (IsDone()) return 1.0f;
  int32_t handlers = (request_->GetUploadHandler() != nullptr ? 1 : 0) + (request_->GetDownloadHandler() != nullptr ? 1 : 0);
  if (handlers == 0) return 0.0f;
  // A missing handler adds 0 and is not counted: upload at 1.0 and download at 0.5 give 0.75, a
  // lone download at 0.5 gives 0.5. The clamp matters when the request finishes after the IsDone
  // check: both parts then read 1, and with one handler the sum would be 2.
  float progress = (request_->GetDownloadProgress() + request_->GetUploadProgress()) / static_cast<float>(handlers);
  return std::clamp(progress, 0.0f, 1.0f);
}

void WebRequestOperation::CompleteJob(void* data) {
  WebRequestOperation* operation = static_cast<WebRequestOperation*>(data);
  if (operation->completion != nullptr) {
    // The target is held by id and looked up only now, because the object may have been destroyed
    // during the transfer; the completion is then skipped.
    Object* target = ResolveObjectReference(&operation->target);
    if (target != nullptr) operation->completion(target, operation->userData);
  }
  // Runs whether or not the completion did, so userData can be freed here even when the target is
  // gone.
  if (operation->cleanUp != nullptr) operation->cleanUp(operation->userData);
  operation->completion = nullptr;
  // Drops the reference SetOperation took. The operation may be destroyed by this, and its request
  // with it, so nothing may touch it afterwards.
  operation->Release();
}

// --- the module's state ---

void WebRequestSystem::Initialize() {
  WebRequestModuleState& state = State();
  if (state.initialized) return;
  AcquireWebRequestLibrary();
  // The workers are not started here but when the event fires. Until then requests can be created
  // and configured, but Send refuses them.
  AddCallbackOnce(GetEngineEventList(kEventListGraphicsReady), &CreateJobSchedulerCallback);
  state.initialized = true;
}

void WebRequestSystem::CreateJobScheduler() {
  WebRequestModuleState& state = State();
  if (state.scheduler != nullptr) return;
  void* memory = AllocateAligned(sizeof(JobScheduler), kMemoryTagWebRequest, alignof(JobScheduler), __FILE__, __LINE__);
  if (memory == nullptr) return;
  JobScheduler* scheduler = new (memory) JobScheduler();
  if (!scheduler->Construct(kWebRequestWorkerCount, kWebRequestWorkerHeapSize, -1, 2, "WebRequest",
                            "WebRequest.Worker")) {
    ENGINE_ERROR("The web-request workers could not start");
    // Placement new calls for a destructor call and a tagged free by hand. state.scheduler stays
    // null, so Send keeps refusing and a later call may try again.
    scheduler->~JobScheduler();
    FreeTagged(memory, kMemoryTagWebRequest);
    return;
  }
  scheduler->SetWorkerPriority(kThreadPriorityNormal);
  // Stored last, so GetScheduler does not hand out a scheduler that failed to construct.
  state.scheduler = scheduler;
}

void WebRequestSystem::Stop() {
  WebRequestModuleState& state = State();
  if (!state.initialized) return;
  {
    // The lock is held for this loop only. During the shutdown below a worker may drop a request's
    // last reference, and its destructor takes the same mutex in Unregister; holding it until then
    // would deadlock.
    MutexLock lock(state.registryMutex);
    for (WebRequest* request : state.registry) {
      // Abort only sets a flag here; the request's job notices it and ends by itself.
      if (request->GetState() == kWebRequestStateSending) request->Abort();
    }
  }
  // A transfer waiting for the main thread to drain a script handler must not wait for a pump that
  // no longer runs.
  StopScriptDownloadHandlers();
  GetEngineEventList(kEventListGraphicsReady).Remove(&CreateJobSchedulerCallback);
  if (state.scheduler != nullptr) {
    // The aborted jobs still run to their end, so every request passes through its Finish.
    state.scheduler->Shutdown(2);
    state.scheduler->~JobScheduler();
    FreeTagged(state.scheduler, kMemoryTagWebRequest);
    state.scheduler = nullptr;
  }
  // Comes after the workers are gone, since their transfers use the library to the end.
  ReleaseWebRequestLibrary();
  state.initialized = false;
}

bool WebRequestSystem::IsInitialized() { return State().initialized; }

JobScheduler* WebRequestSystem::GetScheduler() { return State().scheduler; }

uint32_t WebRequestSystem::GetLiveRequestCount() {
  WebRequestModuleState& state = State();
  // Workers can unregister requests at any moment, so even reading the size needs the lock.
  MutexLock lock(state.registryMutex);
  return static_cast<uint32_t>(state.registry.size());
}

uint32_t WebRequestSystem::GetRequestsInFlight() {
  WebRequestModuleState& state = State();
  MutexLock lock(state.registryMutex);
  uint32_t count = 0;
  // Created and finished requests stay registered while someone holds them, hence the filter by
  // state. The number may be out of date as soon as the lock is dropped.
  for (WebRequest* request : state.registry) count += request->GetState() == kWebRequestStateSending ? 1 : 0;
  return count;
}

void WebRequestSystem::PumpFrame() { PumpScriptDownloadHandlers(); }

void WebRequestSystem::Register(WebRequest* request) {
  WebRequestModuleState& state = State();
  MutexLock lock(state.registryMutex);
  state.registry.push_back(request);
}

void WebRequestSystem::Unregister(WebRequest* request) {
  WebRequestModuleState& state = State();
  // Waits while Stop walks the registry, which keeps a request being destroyed in memory until
  // that loop is done with it.
  MutexLock lock(state.registryMutex);
  auto found = std::find(state.registry.begin(), state.registry.end(), request);
  // A request that is not found is ignored; erasing keeps the order of the others.
  if (found != state.registry.end()) state.registry.erase(found);
}
