// ThreadedRenderDevice: the recording device. Every operation that travels as a record is written
// into a command ring (the worker ring of its RenderWorker, or a ring the caller gives); operations
// without a record are answered from the base state kept on the recording thread. State objects are
// made once per distinct description on the recording thread and filled in by the replay.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/threaded/command_stream.h"
#include "graphics/device/threaded/device_command_ids.h"
#include "graphics/device/threaded/device_command_macros.h"

class RenderWorker;


class ThreadedRenderDevice final : public RenderDevice {
 public:
  // Records into the worker's ring; the device does not own the worker.
  explicit ThreadedRenderDevice(RenderWorker* worker);
  // Records into the caller's ring, with nobody waiting at the other end (the caller replays it).
  explicit ThreadedRenderDevice(ThreadedRingBuffer* ring);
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
    ENGINE_THREADED_LOCAL_CALL_##kind##_##base(name, arguments)                                                  \
    ArgumentRecorder{this, kDeviceCommand##name, ENGINE_DEVICE_COMMAND_PUBLISH_WRITE command} arguments;         \
    return DefaultAnswer<result>();                                                                            \
  }
// Named and Fill payloads: a writer of their own (threaded_device_commands.cpp), mirrored by the
// worker's reader.
#define ENGINE_THREADED_OPERATION_Named(kind, result, name, parameters, arguments, base, command) \
  result name parameters override {                                                              \
    ENGINE_THREADED_LOCAL_CALL_##kind##_##base(name, arguments)                                    \
    return Write##name arguments;                                                                \
  }                                                                                              \
  result Write##name parameters;
#define ENGINE_THREADED_OPERATION_Fill ENGINE_THREADED_OPERATION_Named
#define ENGINE_THREADED_OPERATION_Pending(kind, result, name, parameters, arguments, base, command) \
  result name parameters override { return ReportNotCarried<result>(kDeviceCommand##name); }
#define ENGINE_THREADED_OPERATION(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_DEVICE_COMMAND_CAT(ENGINE_THREADED_OPERATION_, ENGINE_DEVICE_COMMAND_PAYLOAD command)     \
  (kind, result, name, parameters, arguments, base, command)
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_THREADED_OPERATION)
#undef ENGINE_THREADED_OPERATION

  // Operations without a record that the recording side answers itself.
  void Flush() override;
  GpuProgramBindings* CreateGpuProgram(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra) override;
  uint32_t GetNextFenceValue() override;
  void WaitForFence(uint32_t fence) override;
  void AcquireThreadOwnership() override;
  void ReleaseThreadOwnership() override;
  bool IsScissorEnabled() override { return scissorEnabled_; }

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

 private:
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
      if (!device->BeginRecord(id)) return;
      (WriteCommandItem(*device->ring_, values), ...);
      device->EndRecord(publish);
    }
  };

  template <typename Result>
  Result ReportNotCarried(int32_t id) {
    ENGINE_ERROR("threaded render device: %s (command %d) is not carried by the command stream yet",
                 GetDeviceCommandName(id), id);
    return DefaultAnswer<Result>();
  }
  // A linked client buffer record of the kind, with its create record written.
  DeviceBuffer* WriteCreateBuffer(int32_t kind, int32_t id);
  // False while the base's own body runs on the recording side (its inner calls are not records).
  bool BeginRecord(int32_t id);
  void EndRecord(bool publish);
  bool WaitForDone();
  // The state record for the description, made on first use; null on a failed allocation.
  template <typename Record, typename Desc>
  const Record* FindStateRecord(std::map<std::string, void*>& cache, const Desc* desc, int32_t id, bool* created);

  RenderWorker* worker_ = nullptr;
  ThreadedRingBuffer* ring_ = nullptr;
  CommandDataWriter data_;
  int32_t localDepth_ = 0;
  int32_t ownershipDepth_ = 0;
  bool scissorEnabled_ = false;
  bool ownsWorker_ = false;
  bool quitWritten_ = false;
  bool presentSignalPending_ = false;
  uint32_t presentCount_ = 0;
  uint32_t fenceCounter_ = 0;
  std::map<std::string, void*> stateRecords_[4];
};

// The recording-device creator of device selection: a threaded device with a worker over the
// back-end of the kind (made on the worker thread); without the worker flag the back-end itself.
RenderDevice* CreateThreadedRenderDevice(int32_t kind, uint32_t flags);
// Installs CreateThreadedRenderDevice as the recording-device creator.
void InstallThreadedRenderDevice();
