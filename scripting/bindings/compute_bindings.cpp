// GameEngine.ComputeProgram and GameEngine.ComputeDataBuffer: the hand bodies of the compute block.
// A buffer's record is a plain native record in its managed object's pointer word. Transfers never
// pass the array's true byte size, whatever element size the caller claims; the finaliser, which
// the runtime runs on its own thread, only queues the record for the main thread to release.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/jobs/background_job_queue.h"
#include "foundation/system/platform_services.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/managed_string_ref.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/compute_bindings.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

// Every buffer record a script made that no release has taken yet: the process-wide list the
// shutdown sweep walks. It lives for the whole process, so records still listed at exit stay
// reachable. Finalisers take records out from the runtime's own thread, hence the lock.
struct ScriptComputeBufferList {
  std::mutex lock;
  std::unordered_set<ComputeDataBuffer*> records;
};

ScriptComputeBufferList& GetScriptComputeBufferList() {
  static auto* list = new ScriptComputeBufferList();
  return *list;
}

void LinkScriptComputeBuffer(ComputeDataBuffer* buffer) {
  ScriptComputeBufferList& list = GetScriptComputeBufferList();
  std::lock_guard<std::mutex> guard(list.lock);
  list.records.insert(buffer);
}

// False when the record is not listed (a sweep took it): nobody may free it again.
bool UnlinkScriptComputeBuffer(ComputeDataBuffer* buffer) {
  ScriptComputeBufferList& list = GetScriptComputeBufferList();
  std::lock_guard<std::mutex> guard(list.lock);
  return list.records.erase(buffer) != 0;
}

void ReleaseAndFree(void* record) {
  auto* buffer = static_cast<ComputeDataBuffer*>(record);
  buffer->Release();
  delete buffer;
}

ShaderPropertyName KernelName(ManagedObject* name) {
  ShaderPropertyName property;
  property.id = ShaderPropertyName::FromManagedString(ManagedStringRef{name});
  return property;
}

// The bytes a transfer may touch: the claimed element size times the length, never more than the
// array holds.
uint32_t TransferByteCount(ManagedObject* values, int32_t elementSize) {
  const uint64_t length = GetManagedArrayLength(values);
  const uint64_t claimed = static_cast<uint64_t>(std::max(elementSize, 0)) * length;
  const uint64_t actual = static_cast<uint64_t>(GetManagedArrayElementSize(values)) * length;
  return static_cast<uint32_t>(std::min<uint64_t>({claimed, actual, UINT32_MAX}));
}

}  // namespace

void Body_ComputeDataBuffer_CreateForManaged(ManagedObject* self, int32_t count, int32_t stride, uint32_t type) {
  if (self == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The compute buffer object is null");
    return;
  }
  auto* buffer = new ComputeDataBuffer();
  buffer->Construct(count, stride, type);
  LinkScriptComputeBuffer(buffer);
  WriteWrapperRecord(self, buffer);
}

int32_t Body_ComputeProgram_FindKernel(ComputeProgram& native, ManagedObject* name) {
  const int32_t kernel = native.FindKernel(KernelName(name));
  if (kernel < 0) {
    const CoreString text = ManagedStringToUtf8(name);
    SetPendingBindingException(kBindingRaiseEngine, "Compute program '%s' has no kernel '%s'", native.GetName(),
                               text.CStr());
  }
  return kernel;
}

bool Body_ComputeProgram_HasKernel(ComputeProgram& native, ManagedObject* name) {
  return name != nullptr && native.HasKernel(KernelName(name));
}

void Body_ComputeProgram_GetKernelThreadGroupSizes(ComputeProgram& native, int32_t kernel, uint32_t* x, uint32_t* y,
                                                   uint32_t* z) {
  *x = *y = *z = 0;
  if (kernel < 0 || !native.GetKernelThreadGroupSize(static_cast<uint32_t>(kernel), x, y, z)) {
    *x = *y = *z = 0;
    SetPendingBindingException(kBindingRaiseEngine, "Compute program '%s' has no kernel %d", native.GetName(), kernel);
  }
}

bool Body_ComputeProgram_SetValues(ComputeProgram& native, int32_t nameId, ManagedObject* values) {
  const uintptr_t length = std::min<uintptr_t>(GetManagedArrayLength(values), INT32_MAX / 4);
  const void* data = length != 0 ? ManagedArrayElementAddress(values, 0, sizeof(float)) : nullptr;
  return native.SetValue(ShaderPropertyName{nameId}, static_cast<int32_t>(length * 4), data);
}

bool Body_ComputeProgram_SetBuffer(ComputeProgram& native, int32_t kernel, int32_t nameId, ManagedObject* buffer) {
  const ComputeDataBuffer* record = ReadHandleRecord<ComputeDataBuffer>(buffer);
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The compute buffer's native record is gone");
    return false;
  }
  return native.SetBuffer(static_cast<uint32_t>(kernel), ShaderPropertyName{nameId}, record->handle);
}

bool Body_ComputeProgram_DispatchIndirect(ComputeProgram& native, int32_t kernel, ManagedObject* arguments,
                                          int32_t byteOffset) {
  const ComputeDataBuffer* record = ReadHandleRecord<ComputeDataBuffer>(arguments);
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The argument buffer's native record is gone");
    return false;
  }
  return native.DispatchIndirect(static_cast<uint32_t>(kernel), record->handle, byteOffset);
}

uint32_t DeviceHandleOfScriptBuffer(ManagedObject* buffer) {
  const ComputeDataBuffer* record = buffer != nullptr ? ReadHandleRecord<ComputeDataBuffer>(buffer) : nullptr;
  return record != nullptr ? record->handle : 0;
}

void Body_ComputeDataBuffer_SetData(ComputeDataBuffer& native, ManagedObject* values, int32_t elementSize) {
  const uint32_t bytes = TransferByteCount(values, elementSize);
  if (bytes == 0) return;
  // The device copies before it returns, so the array's address is not kept beyond the call.
  native.SetData(ManagedArrayElementAddress(values, 0, 1), bytes);
}

void Body_ComputeDataBuffer_GetData(ComputeDataBuffer& native, ManagedObject* values, int32_t elementSize) {
  const uint32_t bytes = TransferByteCount(values, elementSize);
  if (bytes == 0) return;
  native.GetData(ManagedArrayElementAddress(values, 0, 1), bytes);
}

void* Body_ComputeDataBuffer_GetNativeHandle(ComputeDataBuffer& native) {
  RenderDevice* device = GetCurrentRenderDevice();
  return device != nullptr && native.handle != 0 ? device->GetNativeBuffer(static_cast<int32_t>(native.handle)) : nullptr;
}

void ReleaseComputeDataBufferOfScript(ManagedObject* self, ComputeDataBuffer* buffer, bool fromFinalizer) {
  WriteWrapperRecord(self, nullptr);
  // A queued record leaves the list at once, so a sweep before the main thread's turn never frees
  // it a second time.
  if (!UnlinkScriptComputeBuffer(buffer)) return;
  if (fromFinalizer && !IsMainThread()) {
    GetBackgroundJobQueue()->PostToMainThread(&ReleaseAndFree, buffer);
  } else {
    ReleaseAndFree(buffer);
  }
}

int32_t CountScriptComputeBuffers() {
  ScriptComputeBufferList& list = GetScriptComputeBufferList();
  std::lock_guard<std::mutex> guard(list.lock);
  return static_cast<int32_t>(list.records.size());
}

int32_t ReleaseRemainingScriptComputeBuffers() {
  std::vector<ComputeDataBuffer*> remaining;
  {
    ScriptComputeBufferList& list = GetScriptComputeBufferList();
    std::lock_guard<std::mutex> guard(list.lock);
    remaining.assign(list.records.begin(), list.records.end());
    list.records.clear();
  }
  for (ComputeDataBuffer* buffer : remaining) ReleaseAndFree(buffer);
  return static_cast<int32_t>(remaining.size());
}
