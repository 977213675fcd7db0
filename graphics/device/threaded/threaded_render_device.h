// ThreadedRenderDevice: the recording device. Every operation that travels as a record is written
// into a command ring (the worker ring of its RenderWorker, or a ring the caller gives); operations
// without a record are answered from the base state kept on the recording thread. State objects are
// made once per distinct description on the recording thread and filled in by the replay.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/reporting/report.h"
#include "graphics/device/programs/command_patch.h"
#include "graphics/device/render_device.h"
#include "graphics/device/threaded/command_stream.h"
#include "graphics/device/threaded/device_command_ids.h"
#include "graphics/device/threaded/device_command_macros.h"
#include "graphics/device/threaded/finished_frame_statistics.h"
#include "graphics/device/threaded/recording_vertex_layouts.h"

class RenderWorker;
class RecordingDevicePool;


class ThreadedRenderDevice final : public RenderDevice {
  friend class ThreadedDynamicVertexBuffer;

 public:
  // Records into the worker's ring; the device does not own the worker.
  explicit ThreadedRenderDevice(RenderWorker* worker);
  // Records into the caller's ring, with nobody waiting at the other end (the caller replays it).
  explicit ThreadedRenderDevice(ThreadedRingBuffer* ring);
  // A pooled device of parallel recording: it shares the worker and back-end of the main device and
  // records into an 8 MiB ring of its own, which the worker reads when the main ring sends it there.
  ThreadedRenderDevice(RenderWorker* worker, RecordingDevicePool* pool);
  // A recording device without a worker thread: it records into a growing ring of its own and
  // replays it through the thread-less worker on the recording thread whenever a record is published
  // or an answer is waited for. The device owns the worker and destroys the back-end with itself.
  ThreadedRenderDevice(RenderWorker* worker, RenderDevice* backend);
  ~ThreadedRenderDevice() override;

#define ENGINE_THREADED_LOCAL_CALL_S_Body(name, arguments) \
  {                                                        \
    LocalScope scope(this);                                \
    RenderDevice::name arguments;                          \
  }
#define ENGINE_THREADED_LOCAL_CALL_F_Body ENGINE_THREADED_LOCAL_CALL_S_Body
#define ENGINE_THREADED_LOCAL_CALL_Q_Body(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_C_Body(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_R_Body(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_D_Body(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_T_Body(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_S_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_F_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_Q_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_C_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_R_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_D_Default(name, arguments)
#define ENGINE_THREADED_LOCAL_CALL_T_Default(name, arguments)
#define ENGINE_THREADED_OPERATION_Local(kind, result, name, parameters, arguments, base, command)
#define ENGINE_THREADED_OPERATION_Args(kind, result, name, parameters, arguments, base, command)               \
  result name parameters override {                                                                            \
    OperationScope finish(this);                                                                               \
    ENGINE_THREADED_LOCAL_CALL_##kind##_##base(name, arguments)                                                  \
    ArgumentRecorder{this, kDeviceCommand##name, ENGINE_DEVICE_COMMAND_PUBLISH_WRITE command} arguments;         \
    return DefaultAnswer<result>();                                                                            \
  }
// Named and Fill payloads: a writer of their own (threaded_device_commands.cpp), mirrored by the
// worker's reader.
#define ENGINE_THREADED_OPERATION_Named(kind, result, name, parameters, arguments, base, command) \
  result name parameters override {                                                              \
    OperationScope finish(this);                                                                 \
    ENGINE_THREADED_LOCAL_CALL_##kind##_##base(name, arguments)                                    \
    return Write##name arguments;                                                                \
  }                                                                                              \
  result Write##name parameters;
#define ENGINE_THREADED_OPERATION_Fill ENGINE_THREADED_OPERATION_Named
// Drop payloads are recorded as their arguments; only the worker's replay differs.
#define ENGINE_THREADED_OPERATION_Drop ENGINE_THREADED_OPERATION_Args
#define ENGINE_THREADED_OPERATION_Client(kind, result, name, parameters, arguments, base, command) \
  result name parameters override {                                                               \
    OperationScope finish(this);                                                                   \
    return Write##name arguments;                                                                  \
  }                                                                                                \
  result Write##name parameters;
#define ENGINE_THREADED_OPERATION(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_DEVICE_COMMAND_CAT(ENGINE_THREADED_OPERATION_, ENGINE_DEVICE_COMMAND_PAYLOAD command)     \
  (kind, result, name, parameters, arguments, base, command)
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_THREADED_OPERATION)
#undef ENGINE_THREADED_OPERATION

  // Operations without a record that the recording side answers itself.
  void Flush() override;
  // The present without an argument: recorded as PresentFrame with none.
  void PresentFrameDefault() override {
    OperationScope finish(this);
    WritePresentFrame(nullptr);
  }
  GpuProgramBindings* CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) override;
  uint32_t GetNextFenceValue() override;
  void WaitForFence(uint32_t fence) override;
  void AcquireThreadOwnership() override;
  void ReleaseThreadOwnership() override;
  bool IsScissorEnabled() override { return scissorEnabled_; }
  RectInt* GetViewport(RectInt* out) override;
  RectInt* GetScissorRect(RectInt* out) override;
  int32_t GetRenderSurfaceRecordSize(bool color) override;
  void* MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override;
  // The recording devices' shared record of the layout (null without the shared cache).
  void* CreateVertexLayout(const VertexLayoutDesc* desc) override;
  DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
  RenderSurface** GetActiveColorSurface(RenderSurface** out, int32_t index) override;
  RenderSurface** GetActiveDepthSurface(RenderSurface** out) override;
  int32_t GetActiveColorSurfaceCount() override { return activeColorCount_; }
  int32_t GetActiveTargetWidth() override;
  int32_t GetActiveTargetHeight() override;
  bool IsDeviceReady() override;
  bool HasProgramForStage(int32_t stage) override;
  // Command lists: one level of recording into the list ring; the list ends with its end record.
  bool BeginCommandListRecording() override;
  bool EndCommandListRecording(DeviceCommandList** out, const ShaderValueSheet* values) override;
  // Records the execution of a list with the values its patches take from the sheet.
  void WriteExecuteList(DeviceCommandList* list, const ShaderValueSheet* values);
  // The program stages a list left bound.
  void AdoptStageFlags(const uint8_t flags[6]);
  bool IsRecordingList() const { return listDepth_ > 0; }
  // Parallel recording (with a worker and the setting on): each item on a job thread, into a pooled
  // device; otherwise in order on this thread. The items and user data are the caller's and must stay
  // valid until WaitForParallelJobs.
  void RunParallelCallbacks(int32_t count, ParallelCallback callback, void* const* items, void* userData,
                            const JobHandle* dependency) override;
  void CopyStateFrom(const RenderDevice* source) override;
  // A pooled device takes the main device's renderer kind and back-buffer binding, so that the
  // back-end is never asked from the recording thread.
  void ShareBackBuffersOf(const ThreadedRenderDevice& main);
  bool GetSRGBWrite() override { return srgbWrite_; }
  // Records the state a pooled device's records start from: projection inversion, culling, depth
  // bias and sRGB writes.
  void ResendCachedState();
  // A pooled device: the end record of its item, and its return to the pool when that is replayed.
  void WriteJobEnd();
  void ReturnToPool();
  bool HasOwnRing() const { return ring_ == &ownRing_; }
  // How many pooled devices the main device has made.
  size_t GetPooledDeviceCount() const;

  // Makes backend the device behind the stream: its renderer kind, and its back-buffer surfaces as
  // the back-end objects of this device's back-buffer records. Null: no back-end (the null kind).
  void BindBackendDevice(RenderDevice* backend);
  RenderDevice* GetBackendDevice() const { return backend_; }
  // Whether operations travel as records to a worker thread (false while the recording thread owns
  // the back-end: each call then reaches the back-end before it returns).
  bool IsRecording() const { return !ownedDirect_; }

  // Ends the stream with the quit record and waits for the worker to take it.
  void WriteQuit();
  // The device ends, joins and destroys the worker with itself.
  void AdoptWorker() { ownsWorker_ = true; }
  // The ring's data-block counters and the command-list flag (every block inline while set).
  CommandDataWriter& GetDataWriter() { return data_; }
  ThreadedRingBuffer& GetRing() { return *ring_; }
  RenderWorker* GetWorker() const { return worker_; }
  // The number of presents written.
  uint32_t GetPresentCount() const { return presentCount_; }
  // Asks the replay to keep the back-end's figures as they stand at this point of the stream (after
  // the frame's EndFrameStatistics) as the frame's, so that they can be read later without waiting
  // for the replay. False inside a list and on a pooled device, whose records replay out of order.
  bool KeepFrameStatistics(uint64_t frame);
  // The kept figures of the frame into out's counters once the replay has passed the point; false
  // until then (and for a frame never kept or long since replaced by newer ones).
  bool FindFinishedFrameStatistics(uint64_t frame, FrameStatistics& out) const {
    return finishedFrames_.Find(frame, out);
  }

 private:
  // Every operation: when the device performs calls at once (it owns the back-end, or a call of the
  // worker group runs outside the list being recorded), what the call recorded is replayed as it ends.
  struct OperationScope {
    explicit OperationScope(ThreadedRenderDevice* device) : device(device) { ++device->operationDepth_; }
    ~OperationScope() {
      if (--device->operationDepth_ == 0) device->FinishOperation();
    }
    ThreadedRenderDevice* device;
  };
  struct LocalScope {
    explicit LocalScope(ThreadedRenderDevice* device) : device(device) { ++device->localDepth_; }
    ~LocalScope() { --device->localDepth_; }
    ThreadedRenderDevice* device;
  };
  struct ArgumentRecorder {
    ThreadedRenderDevice* device;
    int32_t id;
    bool publish;
    template <typename... Values>
    void operator()(const Values&... values) {
      if (device->BeginRecord(id)) {
        (WriteCommandItem(*device->ring_, values), ...);
        device->EndRecord(publish);
      }
      // The frame's end: no lookup runs on this device now, so its new layouts move to the map that
      // is read without a lock.
      if (id == kDeviceCommandEndFrame) device->PublishVertexLayouts();
    }
  };

  // False while the base's own body runs on the recording side (its inner calls are not records).
  bool BeginRecord(int32_t id);
  void EndRecord(bool publish);
  // Without a worker thread or while owning the back-end: replays what was recorded since the last
  // replay, on this thread.
  void ReplayRecorded();
  void FinishOperation();
  // Performs calls on this thread: no worker thread, or the recording thread owns the back-end.
  bool IsDirect() const { return replaysHere_ || ownedDirect_; }
  // The ring whose records this thread replays itself, and the replayer that runs them: the device's
  // own thread-less worker, or, while this thread owns the back-end of a worker thread, a replayer
  // of its own (the worker thread's replay state stays the worker thread's).
  ThreadedRingBuffer* DirectRing() { return replaysHere_ ? &ownRing_ : &directRing_; }
  RenderWorker* DirectReplayer() { return replaysHere_ ? worker_ : directReplayer_; }
  // The ring records go to outside a list (the list keeps it aside while it records).
  ThreadedRingBuffer*& BaseRing() { return listDepth_ > 0 ? baseRing_ : ring_; }
  bool& BaseListRecording() { return listDepth_ > 0 ? baseListRecording_ : data_.listRecording; }
  bool WaitForDone();
  // A read-back of a rectangle of the target drawn to into out: the client waits for the worker's
  // answer in a cell of its own.
  template <typename Pixel>
  bool WriteRectangleRead(int32_t command, int32_t x, int32_t y, int32_t width, int32_t height, Pixel* out);
  void PublishVertexLayouts();
  // The state record for the description, made on first use; null on a failed allocation.
  template <typename Record, typename Desc>
  const Record* FindStateRecord(std::map<std::string, void*>& cache, const Desc* desc, int32_t id, bool* created);

  // A shader value sheet's record: its size (0 for none), then its flat form.
  void WriteSheet(const ShaderValueSheet* values);
  // The built-in values' record: whether they changed since they last travelled, then the block if so.
  void WriteBuiltinsIfChanged();
  // The records of the base's back-buffer surfaces; created with the device.
  bool CreateBackBufferRecords();

  RenderWorker* worker_ = nullptr;
  RenderDevice* backend_ = nullptr;
  ThreadedRingBuffer* ring_ = nullptr;
  // The client's copies of the bound targets, written by ApplyRenderTargets.
  RenderSurface* activeColor_[kMaxColorSurfaces] = {};
  RenderSurface* activeDepth_ = nullptr;
  int32_t activeColorCount_ = 1;
  // The sheet whose values the next program binding sends (the last one set).
  const ShaderValueSheet* currentValues_ = nullptr;
  // The program stages bound by the last binding (answered by HasProgramForStage).
  uint8_t stageFlags_[6] = {};
  // The list being recorded: its ring, the ring it replaced, its patches, and whether something was
  // recorded that must not run twice.
  ThreadedRingBuffer listRing_{ThreadedRingBuffer::kGrowable, 0};
  ThreadedRingBuffer* baseRing_ = nullptr;
  bool baseListRecording_ = false;
  int32_t listDepth_ = 0;
  bool listNotReusable_ = false;
  bool listProgramsSet_ = false;
  bool listReadsRunValues_ = false;
  uint8_t savedStageFlags_[6] = {};
  CommandPatchTables listPatches_;
  bool srgbWrite_ = false;
  // Parallel recording: the pool of a main device (made on first use), the pool a pooled device
  // belongs to, and a pooled device's own ring.
  RecordingDevicePool* ownPool_ = nullptr;
  RecordingDevicePool* pool_ = nullptr;
  ThreadedRingBuffer ownRing_;
  CommandDataWriter data_;
  int32_t localDepth_ = 0;
  int32_t ownershipDepth_ = 0;
  bool scissorEnabled_ = false;
  RectInt viewport_{0, 0, 0, 0};
  // The built-in values as the last SetShaderVariants record carried them.
  BuiltinShaderValues sentBuiltins_{};
  bool builtinsSent_ = false;
  RectInt scissor_{0, 0, 0, 0};
  bool ownsWorker_ = false;
  bool quitWritten_ = false;
  bool replaysHere_ = false;
  bool replaying_ = false;
  // Ownership with a worker thread: the records of this thread's calls, replayed as each call ends,
  // and the worker's ring with its data-block mode, kept aside until the release.
  ThreadedRingBuffer directRing_{ThreadedRingBuffer::kGrowable, 0};
  RenderWorker* directReplayer_ = nullptr;
  bool ownedDirect_ = false;
  ThreadedRingBuffer* ownedRingAside_ = nullptr;
  bool ownedListRecordingAside_ = false;
  // A worker-group call of a device without a worker thread made while a list records: its records
  // go to the own ring, replayed as the call ends, and the list ring comes back.
  bool workerGroupDirect_ = false;
  int32_t operationDepth_ = 0;
  bool presentSignalPending_ = false;
  uint32_t presentCount_ = 0;
  uint32_t fenceCounter_ = 0;
  FinishedFrameStatistics finishedFrames_;
  std::map<std::string, void*> stateRecords_[4];
  // Counted in by every constructor, out by the destructor.
  RecordingVertexLayouts* vertexLayouts_ = RecordingVertexLayouts::Acquire();
};

// The recording-device creator of device selection: a threaded device with a worker over the
// back-end of the kind (made on the worker thread); without the worker flag a threaded device that
// replays on the recording thread over a back-end made there.
RenderDevice* CreateThreadedRenderDevice(int32_t kind, uint32_t flags);
// Installs CreateThreadedRenderDevice as the recording-device creator.
void InstallThreadedRenderDevice();
