// The ids of the device command stream: one per operation that travels as a record (expanded from
// the operation list), and the short table of records that are no operation of the interface.
#pragma once

#include <cstdint>

#include "graphics/device/render_device_operations.h"

#define ENGINE_DEVICE_COMMAND_ID(id, publishWrite, publishRead, payload) id

// kDeviceCommand<Operation>: the operation's id, 0 for an operation answered on the recording thread.
enum DeviceCommandId : int32_t {
#define ENGINE_DEVICE_COMMAND_ENUMERATE(kind, result, name, parameters, arguments, base, null, command) \
  kDeviceCommand##name = ENGINE_DEVICE_COMMAND_ID command,
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_DEVICE_COMMAND_ENUMERATE)
#undef ENGINE_DEVICE_COMMAND_ENUMERATE
};

constexpr int32_t kFirstDeviceCommandId = 10001;
// Past the fixed range: the render-target surface operations this device layer adds, the in-place
// resolve of camera render support, the deferred release of records, command-buffer events, the
// per-camera render switch, the depth pre-pass mode, the GUI clip matrix, the values compute
// kernels take directly, the two stereo eye selections and, after the frame-statistics record, the
// depth read-back.
constexpr int32_t kLastDeviceCommandId = 10195;

// Records that are no operation of the interface.
constexpr int32_t kDeviceCommandDynamicGeometryFill = 10115;
constexpr int32_t kDeviceCommandDynamicGeometryDraw = 10116;
constexpr int32_t kDeviceCommandQuit = 10107;
constexpr int32_t kDeviceCommandExecuteList = 10118;
constexpr int32_t kDeviceCommandEndList = 10119;
constexpr int32_t kDeviceCommandTakeDevice = 10129;
constexpr int32_t kDeviceCommandReleaseDevice = 10130;
constexpr int32_t kDeviceCommandSwitchRing = 10170;
constexpr int32_t kDeviceCommandReturnPooledDevice = 10171;
constexpr int32_t kDeviceCommandServeRequests = 10172;
// The back-end's figures as they stand, kept as those of a frame the recording thread names.
constexpr int32_t kDeviceCommandKeepFrameStatistics = 10194;

// One run of ids that is no operation; unused runs have no name and take the unknown-command path.
struct DeviceCommandRange {
  int32_t first;
  int32_t last;
  const char* name;  // null: unused
};
extern const DeviceCommandRange kNonOperationCommands[];
extern const int32_t kNonOperationCommandCount;

// The operation of an id (its position in the operation list), or -1.
int32_t GetDeviceCommandOperation(int32_t id);
// The id's operation name or non-operation name; "unused" for ids without a meaning.
const char* GetDeviceCommandName(int32_t id);
// Entry point for tests' checks: whether an id has a meaning; game has no reader.
bool IsUsedDeviceCommand(int32_t id);
// Records that must not run twice: resource creation, uploads, deletions and reference drops, read-
// backs, names, compute data, dynamic geometry, fences and presents. A command list that holds one
// runs once and is not kept.
bool IsOneShotCommand(int32_t id);
// The records of the operations a device without a worker thread performs at once even while it
// records a command list: draws, geometry jobs, dynamic batches, skinning, the release of shared data,
// fences and the frame's recycling of dynamic vertices.
bool IsWorkerGroupCommand(int32_t id);
