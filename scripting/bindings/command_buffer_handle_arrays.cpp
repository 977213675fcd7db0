/*
 * Builds the managed array of command buffer handles for one event of a table. Each handle stores
 * the buffer pointer, and HoldCommandBuffer takes a reference for it first, so the buffer outlives
 * its removal from the table.
 */
#include "scripting/bindings/command_buffer_handle_arrays.h"

#include <cstring>

#include "render/pipeline/loop/command_buffer.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/manager/script_manager_base.h"

namespace {
// The handle holds the buffer and a reference of its own.
bool HoldCommandBuffer(const void* element, void* words) {
  CommandBuffer* buffer = *static_cast<CommandBuffer* const*>(element);
  buffer->AddReference();
  std::memcpy(words, &buffer, sizeof buffer);
  return true;
}
}  // namespace

ManagedObject* NewCommandBufferHandleArray(const CommandBufferEventTable* table, int32_t event) {
  // A null table counts as an empty slot and gives an array request of zero handles.
  const size_t count = table != nullptr ? table->GetSlot(event).size : 0;
  const void* buffers = count > 0 ? table->GetSlot(event).data : nullptr;
  return NewHandleArrayFromList(buffers, sizeof(CommandBuffer*), count, FindEngineManagedClass("CommandBuffer"),
                                "native", sizeof(CommandBuffer*), &HoldCommandBuffer);
}
