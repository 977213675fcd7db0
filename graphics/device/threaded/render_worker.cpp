#include "graphics/device/threaded/render_worker.h"

#include <tuple>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/device_command_ids.h"
#include "graphics/device/threaded/threaded_device_records.h"

namespace {
// The queue's own nodes and the requests' nodes change places as they pass through it: one tag.
constexpr MemoryTag kRequestNodeTag = 10;

// How long the worker polls an empty ring before it sleeps on the writer's wake-up (a pause takes
// some 10-40 ns). Inside a frame the next records come soon, and a worker that stays awake spares
// the recording thread the wake-up's system call on its flushes; once the frame is presented the
// worker soon gives its core back, and the first flush of the next frame wakes it.
constexpr uint32_t kInFrameSpins = ThreadedRingBuffer::kDefaultSpinCount;
constexpr uint32_t kAfterPresentSpins = 512;

template <typename Member>
struct MemberArguments;
template <typename Result, typename... Arguments>
struct MemberArguments<Result (RenderDevice::*)(Arguments...)> {
  using Values = std::tuple<std::remove_cvref_t<Arguments>...>;
};

// The replay hands the back-end its own objects where the client kept records: a state record
// carries the back-end's state behind its description.
template <typename Value>
Value Resolve(Value value) {
  return value;
}
template <typename State>
const State* ResolveState(const State* record) {
  return record != nullptr ? static_cast<const State*>(record->backendHandle) : nullptr;
}
const BlendState* Resolve(const BlendState* record) { return ResolveState(record); }
const DepthState* Resolve(const DepthState* record) { return ResolveState(record); }
const StencilState* Resolve(const StencilState* record) { return ResolveState(record); }
const RasterState* Resolve(const RasterState* record) { return ResolveState(record); }
// Surfaces, buffers and skin buffers: the client's records carry the back-end's objects.
RenderSurface* Resolve(RenderSurface* record) { return BackendSurfaceOf(record); }
DeviceBuffer* Resolve(DeviceBuffer* record) { return BackendBufferOf(record); }
SkinBuffer* Resolve(SkinBuffer* record) { return BackendSkinOf(record); }
}  // namespace

RenderWorker::RenderWorker() = default;

RenderWorker::~RenderWorker() {
  Join();
  if (requests_ != nullptr) {
    ServeProgramRequests();
    LockFreeQueue::Destroy(requests_);
  }
  for (LockFreeQueueNode* node : spentNodes_) ENGINE_FREE(node, kRequestNodeTag);
  spentNodes_.FreeStorage();
  for (DynamicArray<uint8_t, 16>& storage : sheetStorage_) storage.FreeStorage();
  if (signalsReady_) {
    OsSemaphoreDestroy(&commandDone_);
    OsSemaphoreDestroy(&presentEvent_);
    OsSemaphoreDestroy(&fenceEvent_);
    OsSemaphoreDestroy(&startEvent_);
  }
}

bool RenderWorker::Start(BackendCreator creator, void* userData, bool destroyBackend) {
  ownsBackend_ = destroyBackend;
  if (!ring_.Initialize(ThreadedRingBuffer::kThreaded, kWorkerRingSize)) return false;
  if (!OsSemaphoreInitialize(&commandDone_, 0) || !OsSemaphoreInitialize(&presentEvent_, 0) ||
      !OsSemaphoreInitialize(&fenceEvent_, 0) || !OsSemaphoreInitialize(&startEvent_, 0)) {
    ENGINE_ERROR("render worker: the signals could not be created");
    return false;
  }
  signalsReady_ = true;
  requests_ = LockFreeQueue::Create();
  if (requests_ == nullptr) {
    ENGINE_ERROR("render worker: the program request queue could not be created");
    return false;
  }
  ring_.SetReaderIdlePoll(&RenderWorker::ServeRequestsWhileIdle, this);
  ring_.SetReaderSpinCount(kInFrameSpins);
  ring_.SetReaderWaitCallback(&RenderWorker::OnReaderWait, this);
  creator_ = creator;
  creatorData_ = userData;
  if (!OsCreateThread(&RenderWorker::ThreadMain, this, 0, &thread_, &threadId_)) {
    ENGINE_ERROR("render worker: the thread could not be started");
    return false;
  }
  OsSetThreadName(threadId_, "RenderWorker");
  OsSemaphoreWait(&startEvent_);
  if (!started_.load(std::memory_order_acquire)) {
    Join();
    return false;
  }
  return true;
}

void RenderWorker::Join() {
  if (thread_ == 0) return;
  OsJoinThread(thread_, nullptr);
  thread_ = 0;
}

uint32_t RenderWorker::ThreadMain(void* userData) {
  auto* worker = static_cast<RenderWorker*>(userData);
  worker->backend_ = worker->creator_(worker->creatorData_);
  if (worker->backend_ == nullptr) {
    ENGINE_ERROR("render worker: the back-end device could not be created");
    worker->failed_.store(true, std::memory_order_release);
    OsSemaphoreRelease(&worker->startEvent_);
    return 1;
  }
  worker->started_.store(true, std::memory_order_release);
  OsSemaphoreRelease(&worker->startEvent_);
  worker->RunLoop();
  return worker->HasFailed() ? 1 : 0;
}

void RenderWorker::RunLoop() {
  SetCurrentRenderDevice(backend_);
  while (ExecuteCommand(ring_)) {
  }
  if (ownsBackend_) {
    backend_->ReleaseCommonResources();
    ForgetBackendRenderDevice(backend_);
    DeleteTagged(backend_, kMemoryTagDeviceObject);
    backend_ = nullptr;
    ownsBackend_ = false;
  }
  SetCurrentRenderDevice(nullptr);
}

void RenderWorker::ReplayUntilQuit(ThreadedRingBuffer& ring, RenderDevice* device, bool nested) {
  backend_ = device;
  nested_ = nested;
  data_.nested = nested;
  quit_ = false;
  while (ExecuteCommand(ring)) {
  }
}

void RenderWorker::Fail() {
  failed_.store(true, std::memory_order_seq_cst);
  if (!signalsReady_) return;
  // Whoever waits now, or later, is let go; later waits see the flag first.
  OsSemaphoreRelease(&commandDone_);
  OsSemaphoreRelease(&presentEvent_);
  OsSemaphoreRelease(&fenceEvent_);
}

template <typename Member>
void RenderWorker::ReplayArguments(ThreadedRingBuffer& ring, Member member) {
  using Values = typename MemberArguments<Member>::Values;
  // A braced list reads the items from left to right, in the record's order.
  Values values = std::apply([&](auto... none) { return Values{ReadCommandItem<decltype(none)>(ring)...}; }, Values{});
  std::apply([&](auto... value) { (backend_->*member)(Resolve(value)...); }, values);
}

void RenderWorker::OnReaderWait(void* userData, bool starting) {
  // Woken: the recording thread has started on more records, as a rule the next frame's.
  if (!starting) static_cast<RenderWorker*>(userData)->ring_.SetReaderSpinCount(kInFrameSpins);
}

bool RenderWorker::ServeRequestsWhileIdle(void* userData) {
  return static_cast<RenderWorker*>(userData)->ServeProgramRequests();
}

bool RenderWorker::ServeProgramRequests() {
  if (requests_ == nullptr || requests_->IsEmpty()) return false;
  bool served = false;
  while (LockFreeQueueNode* node = requests_->Pop()) {
    auto* request = reinterpret_cast<ProgramRequest*>(node->payload[0]);
    request->result = backend_ != nullptr && !HasFailed()
                          ? backend_->CreateGpuProgram(request->type, *request->source, request->extra)
                          : nullptr;
    request->done.store(1, std::memory_order_release);
    if (spentNodes_.PushBack(node) == nullptr) ENGINE_FREE(node, kRequestNodeTag);
    served = true;
  }
  return served;
}

GpuProgramBindings* RenderWorker::RequestGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source,
                                                    int32_t extra) {
  if (requests_ == nullptr || HasFailed()) {
    ENGINE_ERROR("render worker: not running; no GPU program is made");
    return nullptr;
  }
  auto* node = static_cast<LockFreeQueueNode*>(ENGINE_ALLOCATE(sizeof(LockFreeQueueNode), kRequestNodeTag));
  if (node == nullptr) return nullptr;
  ProgramRequest request{type, extra, &source, nullptr, {0}};
  node->payload[0] = reinterpret_cast<uintptr_t>(&request);
  requests_->Push(node);
  // The worker serves the queue between records and while it waits for them; a worker asleep on an
  // empty ring is woken until it has made the program.
  while (request.done.load(std::memory_order_acquire) == 0) {
    if (HasFailed() || !started_.load(std::memory_order_acquire)) {
      ENGINE_ERROR("render worker: stopped before it made a GPU program");
      return nullptr;
    }
    ring_.WakeReader();
    OsYieldThread();
  }
  return request.result;
}

void RenderWorker::Signal(OsSemaphore& signal) {
  if (signalsReady_) OsSemaphoreRelease(&signal);
}

bool RenderWorker::ExecuteCommand(ThreadedRingBuffer& ring) {
  ServeProgramRequests();
  int32_t id = 0;
  if (!ring.ReadValue(&id)) {
    Fail();
    return false;
  }
  bool release = false;
  switch (id) {
#define ENGINE_RENDER_WORKER_CASE_Local(name, command)
#define ENGINE_RENDER_WORKER_CASE_Args(name, command)                \
  case kDeviceCommand##name:                                         \
    ReplayArguments(ring, &RenderDevice::name);                      \
    release = ENGINE_DEVICE_COMMAND_PUBLISH_READ command;            \
    break;
#define ENGINE_RENDER_WORKER_CASE_Named(name, command)               \
  case kDeviceCommand##name:                                         \
    Replay##name(ring);                                              \
    release = ENGINE_DEVICE_COMMAND_PUBLISH_READ command;            \
    break;
#define ENGINE_RENDER_WORKER_CASE_Fill ENGINE_RENDER_WORKER_CASE_Named
#define ENGINE_RENDER_WORKER_CASE_Client ENGINE_RENDER_WORKER_CASE_Named
// Shared data whose last holder was the recording side: the worker drops that reference itself (the
// base body), without the back-end's operation.
#define ENGINE_RENDER_WORKER_CASE_Drop(name, command)                \
  case kDeviceCommand##name:                                         \
    backend_->RenderDevice::name(ReadCommandItem<RefCounted*>(ring)); \
    release = ENGINE_DEVICE_COMMAND_PUBLISH_READ command;            \
    break;
#define ENGINE_RENDER_WORKER_CASE(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_DEVICE_COMMAND_CAT(ENGINE_RENDER_WORKER_CASE_, ENGINE_DEVICE_COMMAND_PAYLOAD command)(name, command)
    ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RENDER_WORKER_CASE)
#undef ENGINE_RENDER_WORKER_CASE
    case kDeviceCommandDynamicGeometryFill:
      ReplayDynamicGeometryFill(ring);
      release = true;
      break;
    case kDeviceCommandDynamicGeometryDraw:
      ReplayDynamicGeometryDraw(ring);
      release = true;
      break;
    case kDeviceCommandSwitchRing:
      ReplayJobRing(ring);
      break;
    case kDeviceCommandReturnPooledDevice:
      ReplayJobEnd(ring);
      break;
    case kDeviceCommandExecuteList:
      ReplayExecuteList(ring);
      break;
    case kDeviceCommandKeepFrameStatistics:
      ReplayKeepFrameStatistics(ring);
      break;
    case kDeviceCommandEndList:
      if (depth_ == 0) {
        ENGINE_ERROR("render worker: the end of a command list outside any list");
      } else {
        --depth_;
      }
      break;
    case kDeviceCommandQuit:
      quit_ = true;
      ring.ReleaseReads();
      Signal(commandDone_);
      previousId_ = id;
      return false;
    case kDeviceCommandReleaseDevice:
      // The recording thread takes the back-end over until the matching take record.
      backend_->OnRenderThreadChanged(false);
      Signal(commandDone_);
      release = true;
      break;
    case kDeviceCommandTakeDevice:
      backend_->OnRenderThreadChanged(true);
      Signal(commandDone_);
      release = true;
      break;
    default:
      // Nothing after an unknown id can be trusted: payload words would be taken for records.
      ENGINE_ERROR("render worker: unknown command %d (%s) after command %d (%s); the render worker stops", id,
                   GetDeviceCommandName(id), previousId_, GetDeviceCommandName(previousId_));
      previousId_ = id;
      Fail();
      return false;
  }
  // The scratch buffer of chunked blocks is kept for the next one until the frame ends: giving it
  // back after every block makes each large upload fault its pages in anew.
  if (id == kDeviceCommandEndFrame) data_.ReleaseScratch();
  if (id == kDeviceCommandRecycleDynamicVertexBuffer) ForgetFrameChunks();
  if (id == kDeviceCommandPresentFrame && &ring == &ring_) ring_.SetReaderSpinCount(kAfterPresentSpins);
  if (release) ring.ReleaseReads();
  previousId_ = id;
  return !HasFailed();
}

bool RenderWorker::ExecuteNestedRing(const void* bytes, uint32_t size) {
  if (bytes == nullptr) return false;
  if (depth_ >= kMaxListNesting) {
    ENGINE_ERROR("render worker: a command list nested more than %d deep is not replayed", kMaxListNesting);
    return false;
  }
  const int32_t level = depth_;
  ThreadedRingBuffer& ring = nestedRings_[level];
  ring.AttachExternalBuffer(const_cast<void*>(bytes), size);
  const bool nested = data_.nested;
  data_.nested = true;
  ++depth_;
  bool ended = true;
  // A deeper list makes its own ring the one read until its end record brings the depth back.
  while (depth_ > level) {
    ThreadedRingBuffer& current = nestedRings_[depth_ - 1];
    if (current.GetReadOffset() >= current.GetSize()) {
      ENGINE_ERROR("render worker: a command list of %u bytes ends without its end record", size);
      ended = false;
      break;
    }
    if (!ExecuteCommand(nestedRings_[depth_ - 1])) {
      ended = false;
      break;
    }
  }
  depth_ = level;
  data_.nested = nested;
  return ended;
}

bool RenderWorker::WaitForEventFor(int32_t eventIndex, uint32_t milliseconds) {
  // Without a thread nobody signals: the replay ran on the caller's thread already.
  if (!signalsReady_) return true;
  if (HasFailed()) return false;
  OsSemaphore* events[3] = {&presentEvent_, &commandDone_, &fenceEvent_};
  if (eventIndex < 0 || eventIndex > 2) return false;
  return OsSemaphoreTimedWait(events[eventIndex], milliseconds);
}

bool RenderWorker::WaitForDone() {
  if (!signalsReady_) return true;
  if (HasFailed()) {
    ENGINE_ERROR("render worker: stopped; a result it should have given is missing");
    return false;
  }
  OsSemaphoreWait(&commandDone_);
  if (HasFailed()) {
    ENGINE_ERROR("render worker: stopped; a result it should have given is missing");
    return false;
  }
  return true;
}

bool RenderWorker::WaitForPresent() {
  if (!signalsReady_) return true;
  if (HasFailed()) return false;
  OsSemaphoreWait(&presentEvent_);
  return !HasFailed();
}

bool RenderWorker::WaitForFence(uint32_t fence) {
  while (static_cast<int32_t>(GetFenceValue() - fence) < 0) {
    if (HasFailed() || !signalsReady_) {
      ENGINE_ERROR("render worker: stopped before fence %u", fence);
      return false;
    }
    OsSemaphoreWait(&fenceEvent_);
  }
  return true;
}
