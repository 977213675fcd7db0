#include "scripting/bindings/command_buffer_handle_arrays.h"

#include "render/pipeline/loop/command_buffer.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager_base.h"

ManagedObject* NewCommandBufferHandleArray(const CommandBufferEventTable* table, int32_t event) {
  ManagedClass* klass = FindEngineManagedClass("CommandBuffer");
  const size_t count = table != nullptr ? table->GetSlot(event).size : 0;
  ManagedObject* array = klass != nullptr ? NewManagedArray(klass, sizeof(void*), count) : nullptr;
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    CommandBuffer* buffer = table->GetSlot(event)[i];
    buffer->AddReference();
    ManagedObject* handle = NewNativePointerHandle(klass, "native", buffer);
    if (handle == nullptr) buffer->Release();
    ManagedArraySetReference(array, i, handle);
  }
  return array;
}
