// RenderWorker: the reader of a device command stream. On its own thread it makes the back-end
// device, then reads records from the 8 MiB worker ring and performs them on the back-end until the
// quit record; the same replay also runs over a single-threaded ring on the caller's thread. An
// unknown id is fatal for the stream: it is reported, nothing after it is decoded, and every signal
// a client may wait for is released so that no caller hangs.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/threaded_ring_buffer.h"
#include "graphics/device/frame_statistics.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/render_device_operations.h"
#include "graphics/device/threaded/command_stream.h"
#include "graphics/device/threaded/device_command_macros.h"
#include "platform/os/os_thread.h"

class RenderDevice;
class GpuProgramBindings;

constexpr uint32_t kWorkerRingSize = 8u * 1024u * 1024u;
constexpr int32_t kMaxListNesting = 4;

class RenderWorker {
 public:
  // Makes the back-end device on the worker thread; null when it cannot.
  using BackendCreator = RenderDevice* (*)(void* userData);

  RenderWorker();
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // Creates the worker ring and the signals and starts the thread, which makes the back-end and
  // then runs the loop. False (reported) when the ring, a signal, the thread or the back-end failed;
  // the worker is then stopped and may be destroyed.
  // destroyBackend: the worker destroys the back-end on its thread when it stops (tests keep theirs).
  bool Start(BackendCreator creator, void* userData, bool destroyBackend = true);
  // Joins the thread after its quit record or its failure; the back-end is destroyed on it.
  void Join();

  // Replays records of the ring onto the device on the calling thread until a quit record or a
  // fatal record. nested: the ring is a recorded list (its data blocks are inline).
  // Tests replace the worker thread here (a ring replayed on the caller); `game` replays on the worker.
  void ReplayUntilQuit(ThreadedRingBuffer& ring, RenderDevice* device, bool nested);
  // Performs one record; false after the quit record and after a fatal one.
  bool ExecuteCommand(ThreadedRingBuffer& ring);
  // Replays the records of a recorded command list on the calling thread, in the ring of the next
  // nesting level, until the list's end record; false (reported) past four levels or when the list
  // ends without its end record.
  bool ExecuteNestedRing(const void* bytes, uint32_t size);
  // The device the calling thread's replays perform on (a worker thread has its back-end).
  void ReplayOnto(RenderDevice* device) { backend_ = device; }
  int32_t GetNestingDepth() const { return depth_; }

  // The worker's events by index.
  static constexpr int32_t kPresentEvent = 0;
  static constexpr int32_t kCommandDoneEvent = 1;
  static constexpr int32_t kFenceEvent = 2;
  // Takes the event when it is signalled within the time; false when it was not, and at once when
  // the worker has stopped on a fatal record.
  bool WaitForEventFor(int32_t eventIndex, uint32_t milliseconds);

  // Client side: waits for the command-done, present or fence signal; answers false at once, with a
  // report, when the worker has stopped on a fatal record.
  bool WaitForDone();
  bool WaitForPresent();
  // Waits until the worker's fence count has reached the fence (by signed 32-bit difference).
  bool WaitForFence(uint32_t fence);

  // Program creation from any thread: the request goes onto the worker's lock-free queue (never into
  // the ring, which has one writer) and the worker makes the program between records or while it
  // waits for records. Null, reported, when the worker has stopped.
  GpuProgramBindings* RequestGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);

  // The back-end's statistics as the last fetch record left them, copied into out's counters.
  void CopyFetchedStatistics(FrameStatistics& out);

  ThreadedRingBuffer& GetRing() { return ring_; }
  RenderDevice* GetBackend() const { return backend_; }
  // The geometry-job handles of the recording devices that feed this worker.
  SharedGeometryJobHandles* GetClientGeometryJobHandles() { return &clientJobHandles_; }
  bool HasFailed() const { return failed_.load(std::memory_order_acquire); }
  uint32_t GetFenceValue() const { return fenceValue_.load(std::memory_order_acquire); }
  uint32_t GetLastPresented() const { return lastPresented_.load(std::memory_order_acquire); }
  // Where the fence count stands: set while the worker thread counts none (at its start, and while
  // the recording thread owns the back-end and reaches its fences itself).
  void SetFenceValue(uint32_t value) { fenceValue_.store(value, std::memory_order_release); }

 private:
  struct ProgramRequest {
    int32_t type;
    int32_t extra;
    const DynamicArray<uint8_t, 4>* source;
    GpuProgramBindings* result;
    std::atomic<uint32_t> done;
  };
  static uint32_t ThreadMain(void* userData);
  static bool ServeRequestsWhileIdle(void* userData);
  // The worker ring's sleeps: a worker woken polls long again.
  static void OnReaderWait(void* userData, bool starting);
  // Makes the queued programs; true when there was one.
  bool ServeProgramRequests();
  void RunLoop();
  void Fail();
  // Releases a signal for the client (a worker without a thread has nobody to signal).
  void Signal(OsSemaphore& signal);
  template <typename Member>
  void ReplayArguments(ThreadedRingBuffer& ring, Member member);
  // The replay of WriteRectangleRead: the back-end's read, its answer in the client's cell.
  template <typename Pixel>
  void ReplayRectangleRead(ThreadedRingBuffer& ring,
                           bool (RenderDevice::*read)(int32_t, int32_t, int32_t, int32_t, Pixel*));
#define ENGINE_RENDER_WORKER_REPLAY_Local(name)
#define ENGINE_RENDER_WORKER_REPLAY_Args(name)
#define ENGINE_RENDER_WORKER_REPLAY_Named(name) void Replay##name(ThreadedRingBuffer& ring);
#define ENGINE_RENDER_WORKER_REPLAY_Fill ENGINE_RENDER_WORKER_REPLAY_Named
#define ENGINE_RENDER_WORKER_REPLAY_Client ENGINE_RENDER_WORKER_REPLAY_Named
#define ENGINE_RENDER_WORKER_REPLAY_Drop(name)
#define ENGINE_RENDER_WORKER_REPLAY(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_DEVICE_COMMAND_CAT(ENGINE_RENDER_WORKER_REPLAY_, ENGINE_DEVICE_COMMAND_PAYLOAD command)(name)
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_RENDER_WORKER_REPLAY)
#undef ENGINE_RENDER_WORKER_REPLAY
  // The recording device's dynamic vertex buffer: its chunks' bytes into a chunk of the back-end's
  // buffer, and their draws.
  void ReplayDynamicGeometryFill(ThreadedRingBuffer& ring);
  void ReplayDynamicGeometryDraw(ThreadedRingBuffer& ring);
  // The back-end's figures into the recording device's store of finished frames.
  void ReplayKeepFrameStatistics(ThreadedRingBuffer& ring);
  // A command list: its patch values into its bytes, then its records in the next nesting ring.
  void ReplayExecuteList(ThreadedRingBuffer& ring);
  // A sheet written by the device's WriteSheet, as a view of a copy in the slot's storage (one slot
  // per sheet of a record); null for none. The view is deleted before the slot is read into again.
  ShaderValueSheet* ReadSheet(ThreadedRingBuffer& ring, int32_t slot);
  void DeleteSheet(ShaderValueSheet* sheet);
  void ReadBuiltins(ThreadedRingBuffer& ring);
  // Parallel recording: the main ring sends the worker into an item's ring until its end record.
  void ReplayJobRing(ThreadedRingBuffer& ring);
  void ReplayJobEnd(ThreadedRingBuffer& ring);
  // The back-end chunk that stands for a chunk handle made on the recording thread.
  void RememberChunk(const ChunkHandle& client, const ChunkHandle& backend);
  void ForgetFrameChunks();
  // The back-end's handle of a geometry job recorded under a client handle, made on first use; 0
  // when the back-end has none left.
  uint32_t BackendGeometryJob(uint32_t client);
  // Ends the job: the back-end waits for it, and both handles are given back.
  void EndBackendGeometryJob(uint32_t client);

  ThreadedRingBuffer ring_;
  RenderDevice* backend_ = nullptr;
  BackendCreator creator_ = nullptr;
  void* creatorData_ = nullptr;
  OsThreadHandle thread_ = 0;
  uint32_t threadId_ = 0;
  bool signalsReady_ = false;
  bool ownsBackend_ = false;
  bool nested_ = false;
  OsSemaphore commandDone_;
  OsSemaphore presentEvent_;
  OsSemaphore fenceEvent_;
  OsSemaphore startEvent_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> started_{false};
  bool quit_ = false;
  std::atomic<uint32_t> fenceValue_{0};
  std::atomic<uint32_t> lastPresented_{0};
  int32_t previousId_ = 0;
  CommandDataReader data_;
  ThreadedRingBuffer nestedRings_[kMaxListNesting];
  int32_t depth_ = 0;
  bool jobEnded_ = false;
  std::unordered_map<uint64_t, ChunkHandle> dynamicChunks_;
  SharedGeometryJobHandles clientJobHandles_;
  // Client handle -> the back-end's.
  std::unordered_map<uint32_t, uint32_t> geometryJobs_;
  // The back-end's figures at the last fetch record: written by the replay, read by the recording
  // thread, both under the lock.
  Mutex statisticsLock_;
  FrameStatistics fetchedStatistics_;
  // The copies of the sheets of the record being replayed, their buffers kept from record to record.
  DynamicArray<uint8_t, 16> sheetStorage_[2];
  // The global sheet of the command list being run, which its shader bindings read.
  ShaderValueSheet* runSheet_ = nullptr;
  LockFreeQueue* requests_ = nullptr;
  // Popped queue nodes: they must stay readable while the queue lives, so they are kept until then.
  DynamicArray<LockFreeQueueNode*> spentNodes_;
};
