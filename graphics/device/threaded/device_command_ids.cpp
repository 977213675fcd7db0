/*
 * Answers questions about a command id: which operation it stands for, what it is called and how a
 * command list must treat it. Operations are looked up in a table computed at compile time from
 * the operation list, and ids not found there fall back to a short table of ranges. The name and
 * usage queries go through both, in that order, so an operation wins over a range that covers the
 * same id. Everything here is constant data, so the functions need no lock or set-up.
 */
#include "graphics/device/threaded/device_command_ids.h"

#include "graphics/device/render_device.h"

// Ranges are inclusive at both ends and searched from the top, so the first match counts. A null
// name marks ids that are set aside without a meaning.
const DeviceCommandRange kNonOperationCommands[] = {
    {10002, 10002, nullptr},
    {kDeviceCommandQuit, kDeviceCommandQuit, "quit"},
    {kDeviceCommandDynamicGeometryFill, kDeviceCommandDynamicGeometryFill, "dynamic geometry fill"},
    {kDeviceCommandDynamicGeometryDraw, kDeviceCommandDynamicGeometryDraw, "dynamic geometry draw"},
    {kDeviceCommandExecuteList, kDeviceCommandExecuteList, "execute command list"},
    {kDeviceCommandEndList, kDeviceCommandEndList, "end of command list"},
    {10121, 10125, nullptr},
    {kDeviceCommandTakeDevice, kDeviceCommandTakeDevice, "take the device on the worker"},
    {kDeviceCommandReleaseDevice, kDeviceCommandReleaseDevice, "release the device on the worker"},
    {10131, 10139, nullptr},
    {10165, 10165, nullptr},
    {kDeviceCommandSwitchRing, kDeviceCommandSwitchRing, "switch to a job ring"},
    {kDeviceCommandReturnPooledDevice, kDeviceCommandReturnPooledDevice, "return a pooled device"},
    {kDeviceCommandServeRequests, kDeviceCommandServeRequests, "serve synchronous requests"},
    {kDeviceCommandKeepFrameStatistics, kDeviceCommandKeepFrameStatistics, "keep a frame's statistics"},
};
const int32_t kNonOperationCommandCount = sizeof(kNonOperationCommands) / sizeof(kNonOperationCommands[0]);

namespace {
// Both ends count: 10195 - 10001 + 1 gives 195 slots.
constexpr int32_t kIdCount = kLastDeviceCommandId - kFirstDeviceCommandId + 1;

// The operation list turned round: slot id - kFirstDeviceCommandId holds the operation's position
// in the list. Positions are 16-bit, which bounds the list at 32768 operations.
struct OperationById {
  int16_t operation[kIdCount];
  constexpr OperationById() : operation{} {
    // Zero is the position of the first operation, so empty slots need -1 to be told apart from
    // it.
    for (int16_t& entry : operation) entry = -1;
    int16_t index = 0;
#define ENGINE_DEVICE_COMMAND_INDEX(kind, result, name, parameters, arguments, base, null, command) \
  Place(kDeviceCommand##name, index++);
    ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_DEVICE_COMMAND_INDEX)
#undef ENGINE_DEVICE_COMMAND_INDEX
  }
  // Operations with id 0 have no record and are dropped by the range test. The caller's index
  // still advances past them, so that positions agree with the whole operation list: if the third
  // operation has id 0, the fourth is still stored as 3.
  constexpr void Place(int32_t id, int16_t index) {
    if (id >= kFirstDeviceCommandId && id <= kLastDeviceCommandId) operation[id - kFirstDeviceCommandId] = index;
  }
};
constexpr OperationById kOperationById;

const DeviceCommandRange* FindNonOperation(int32_t id) {
  for (const DeviceCommandRange& range : kNonOperationCommands) {
    if (id >= range.first && id <= range.last) return &range;
  }
  return nullptr;
}
}  // namespace

int32_t GetDeviceCommandOperation(int32_t id) {
  // The range test must come before the subtraction is used as an index: 10001 reads slot 0, 10195
  // slot 194, and 0 or 10196 would fall outside the table.
  if (id < kFirstDeviceCommandId || id > kLastDeviceCommandId) return -1;
  return kOperationById.operation[id - kFirstDeviceCommandId];
}

const char* GetDeviceCommandName(int32_t id) {
  const int32_t operation = GetDeviceCommandOperation(id);
  // The name table is indexed by list position, not by id, which is why skipped operations must
  // keep their place in the count.
  if (operation >= 0) return kRenderDeviceOperationNames[operation];
  const DeviceCommandRange* range = FindNonOperation(id);
  // Two cases end as "unused": an id in no range, and one in a range without a name. With no
  // operation on it, 10122 lies in the run 10121 to 10125 and takes the second way. The result is
  // not null in either case.
  return range != nullptr && range->name != nullptr ? range->name : "unused";
}

bool IsUsedDeviceCommand(int32_t id) {
  if (GetDeviceCommandOperation(id) >= 0) return true;
  const DeviceCommandRange* range = FindNonOperation(id);
  return range != nullptr && range->name != nullptr;
}

// An id that is not listed gives false, so a new operation of this group has to be added by hand.
// Case labels must differ, so the listed operations need distinct ids, and at most one of them
// could have id 0.
bool IsWorkerGroupCommand(int32_t id) {
  switch (id) {
    case kDeviceCommandDrawBuffers:
    case kDeviceCommandScheduleGeometryJobs:
    case kDeviceCommandScheduleDynamicGeometryJob:
    case kDeviceCommandEndGeometryJob:
    case kDeviceCommandEndAllGeometryJobs:
    case kDeviceCommandBeginDynamicBatch:
    case kDeviceCommandAddToDynamicBatch:
    case kDeviceCommandEndDynamicBatch:
    case kDeviceCommandReservedOperation1:
    case kDeviceCommandReleaseSharedMeshData:
    case kDeviceCommandReleaseSharedTextureData:
    case kDeviceCommandReleaseSharedFrameData:
    case kDeviceCommandCreateSkinBuffer:
    case kDeviceCommandDeleteSkinBuffer:
    case kDeviceCommandUpdateSkinBones:
    case kDeviceCommandSkinMesh:
    case kDeviceCommandRecycleDynamicVertexBuffer:
    case kDeviceCommandInsertFence:
    case kDeviceCommandFetchFrameStatistics:
    case kDeviceCommandDynamicGeometryFill:
    case kDeviceCommandDynamicGeometryDraw:
      return true;
    default:
      return false;
  }
}

// This set overlaps the worker group but is not the same. The dynamic geometry fill is in both,
// while the dynamic geometry draw, DrawBuffers and SkinMesh are in the worker group alone and may
// be repeated by a kept list. Here too an unlisted id gives false, which means the record counts
// as repeatable.
bool IsOneShotCommand(int32_t id) {
  switch (id) {
    case kDeviceCommandCreateBlendState:
    case kDeviceCommandCreateDepthState:
    case kDeviceCommandCreateStencilState:
    case kDeviceCommandCreateRasterState:
    case kDeviceCommandSetSharedShaderValues:
    case kDeviceCommandDestroyGpuProgram:
    case kDeviceCommandDestroyShaderVariant:
    case kDeviceCommandGetConstantBuffer:
    case kDeviceCommandScheduleGeometryJobs:
    case kDeviceCommandScheduleDynamicGeometryJob:
    case kDeviceCommandBeginDynamicBatch:
    case kDeviceCommandAddToDynamicBatch:
    case kDeviceCommandEndDynamicBatch:
    case kDeviceCommandReleaseSharedMeshData:
    case kDeviceCommandReleaseSharedTextureData:
    case kDeviceCommandReleaseSharedFrameData:
    case kDeviceCommandCreateSkinBuffer:
    case kDeviceCommandDeleteSkinBuffer:
    case kDeviceCommandUpdateSkinBones:
    case kDeviceCommandCreateColorSurfaceResource:
    case kDeviceCommandCreateDepthSurfaceResource:
    case kDeviceCommandSetRenderSurfaceTextureId:
    case kDeviceCommandReleaseRenderSurfaceResource:
    case kDeviceCommandUploadTexture2D:
    case kDeviceCommandUpdateTextureRegion:
    case kDeviceCommandUploadTextureCube:
    case kDeviceCommandUploadTexture3D:
    case kDeviceCommandUploadTexture2DArray:
    case kDeviceCommandUploadTextureCubeArray:
    case kDeviceCommandDeleteTexture:
    case kDeviceCommandCreateSparseTexture:
    case kDeviceCommandUpdateSparseTextureTile:
    case kDeviceCommandPresentFrame:
    case kDeviceCommandInsertFence:
    case kDeviceCommandReadPixelsRGBA32:
    case kDeviceCommandReadDepthPixels:
    case kDeviceCommandReadPixels:
    case kDeviceCommandRefreshBackBufferSurfaces:
    case kDeviceCommandCreateIndexBuffer:
    case kDeviceCommandCreateVertexBuffer:
    case kDeviceCommandDeleteBuffer:
    case kDeviceCommandUpdateBuffer:
    case kDeviceCommandUnmapBuffer:
    case kDeviceCommandDynamicGeometryFill:
    case kDeviceCommandCreateRenderSurface:
    case kDeviceCommandDestroyRenderSurface:
    case kDeviceCommandSetComputeBufferData:
    case kDeviceCommandReadComputeBufferData:
    case kDeviceCommandCreateComputeProgram:
    case kDeviceCommandCreateComputeConstantBuffers:
    case kDeviceCommandDestroyComputeConstantBuffers:
    case kDeviceCommandSetComputeConstantBuffers:
    case kDeviceCommandSetComputeUniform:
    case kDeviceCommandSetTextureName:
    case kDeviceCommandSetSurfaceName:
    case kDeviceCommandSetBufferName:
    case kDeviceCommandSetObjectName:
    case kDeviceCommandQuit:
      return true;
    default:
      return false;
  }
}
