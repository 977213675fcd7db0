/*
 * Runs command buffers at numbered events, keeping them in one allocated block of arrays, one
 * array per event. Reference counts follow the entries: Add takes a reference, Remove and
 * RemoveAllAt give one back for each entry they drop. Create sets up both fields and so comes
 * first; ReleaseAll must come before DestroyStorage, which frees memory without touching any
 * count. Rendering enters through the fire functions, which check the table and the event, then
 * prepare and execute one slot with one queue.
 */
#include "render/pipeline/loop/command_buffer_event_table.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {
constexpr MemoryTag kMemoryTagTemporary = 1;
}  // namespace

// Overwrites both fields without freeing what they held, so it is meant for a table that owns no
// storage. The new block is stored last, which keeps a failed call from leaving anything half
// built. A count of zero or less succeeds without a block, and the loops over count then do
// nothing.
bool CommandBufferEventTable::Create(int32_t eventCount) {
  slots = nullptr;
  count = 0;
  if (eventCount <= 0) return true;
  auto* block = static_cast<DynamicArray<CommandBuffer*>*>(
      AllocateTagged(sizeof(DynamicArray<CommandBuffer*>) * static_cast<size_t>(eventCount), 16,
                     kMemoryTagEventTableSlots, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "CommandBufferEventTable: no memory for %d events", eventCount);
    return false;
  }
  // The block is raw memory, so each array must be constructed in place before its tag or size may
  // be touched.
  for (int32_t i = 0; i < eventCount; ++i) {
    new (block + i) DynamicArray<CommandBuffer*>();
    block[i].tag = kMemoryTagEventTableSlots;
  }
  slots = block;
  count = eventCount;
  return true;
}

int32_t CommandBufferEventTable::GetTotalCount() const {
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += static_cast<int32_t>(slots[i].size);
  return total;
}

bool CommandBufferEventTable::Add(int32_t event, CommandBuffer* buffer) {
  if (buffer == nullptr) return false;
  // Pushed first, referenced second: a failed push leaves the reference count as it was, with
  // nothing to undo.
  if (slots[event].PushBack(buffer) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "CommandBufferEventTable: no memory to attach '%s'", buffer->GetName());
    return false;
  }
  buffer->AddReference();
  return true;
}

void CommandBufferEventTable::Remove(int32_t event, CommandBuffer* buffer) {
  DynamicArray<CommandBuffer*>& slot = slots[event];
  // Kept entries slide forward over dropped ones, so their order survives. Removing A from A, B,
  // A, C releases A twice and leaves B, C with a size of 2; the storage stays.
  size_t kept = 0;
  for (size_t i = 0; i < slot.size; ++i) {
    if (slot[i] == buffer) {
      buffer->Release();
    } else {
      slot[kept++] = slot[i];
    }
  }
  slot.size = kept;
}

void CommandBufferEventTable::RemoveAllAt(int32_t event) {
  DynamicArray<CommandBuffer*>& slot = slots[event];
  for (CommandBuffer* buffer : slot) buffer->Release();
  // Clearing size and capacity as well lets the slot be filled again, and a second call finds no
  // entries to release.
  slot.FreeStorage();
  slot.size = 0;
  slot.capacity = 0;
}

void CommandBufferEventTable::ReleaseAll() {
  for (int32_t i = 0; i < count; ++i) RemoveAllAt(i);
}

void CommandBufferEventTable::PrepareEvent(int32_t event, ShaderRenderState* renderState, RenderNodeQueue* queue) {
  for (CommandBuffer* buffer : slots[event]) buffer->Prepare(renderState, queue);
}

void CommandBufferEventTable::ExecuteEvent(int32_t event, ShaderRenderState* renderState, RenderNodeQueue* queue) {
  for (CommandBuffer* buffer : slots[event]) buffer->Execute(renderState, queue);
}

void CommandBufferEventTable::ApplyGlobalValues(int32_t event, ShaderRenderState* renderState) {
  for (CommandBuffer* buffer : slots[event]) buffer->ApplyGlobalValues(renderState);
}

void CommandBufferEventTable::ReleaseFrameResources() {
  for (int32_t i = 0; i < count; ++i) {
    for (CommandBuffer* buffer : slots[i]) buffer->ReleaseFrameResources();
  }
}

void CommandBufferEventTable::DestroyStorage() {
  if (slots == nullptr) return;
  for (int32_t i = 0; i < count; ++i) slots[i].FreeStorage();
  // This frees only the block itself, which is why each slot's storage was freed in the loop
  // above.
  FreeTagged(slots, kMemoryTagEventTableSlots);
  slots = nullptr;
  count = 0;
}

bool CommandBufferEventTable::CopyConstruct(CommandBufferEventTable& source) {
  if (!Create(source.count)) return false;
  // Every copy is made first, so that a failure changes nothing of the source.
  DynamicArray<CommandBuffer*> copies{};
  copies.tag = kMemoryTagTemporary;
  // Room for all copies is reserved here and room in each slot below, so the pushes need no check
  // of their own.
  bool ok = copies.ReserveElements(static_cast<size_t>(source.GetTotalCount()));
  for (int32_t i = 0; ok && i < source.count; ++i) {
    ok = slots[i].ReserveElements(source.slots[i].size);
    for (size_t j = 0; ok && j < source.slots[i].size; ++j) {
      CommandBuffer* copy = CommandBuffer::CopyConstruct(*source.slots[i][j]);
      ok = copy != nullptr;
      if (ok) copies.PushBack(copy);
    }
  }
  if (!ok) {
    // One release drops each copy. The slots have reserved storage but no entries yet, so
    // DestroyStorage needs no ReleaseAll before it.
    for (CommandBuffer* copy : copies) copy->Release();
    copies.FreeStorage();
    DestroyStorage();
    ENGINE_REPORT(kReportMemoryError, "CommandBufferEventTable: no memory to copy a table of %d events", source.count);
    return false;
  }
  // This walk has the same order as the one that made the copies, so next finds the right one:
  // with slots of 2 and 1 buffers, copies 0 and 1 go to event 0 and copy 2 to event 1. No count
  // changes, as the source's reference moves along with the pointer.
  size_t next = 0;
  for (int32_t i = 0; i < source.count; ++i) {
    for (size_t j = 0; j < source.slots[i].size; ++j) {
      slots[i].PushBack(source.slots[i][j]);
      source.slots[i][j] = copies[next++];
    }
  }
  copies.FreeStorage();
  return true;
}

CommandBufferEventTable* NewCommandBufferEventTable(int32_t eventCount) {
  auto* table = NewTagged<CommandBufferEventTable>(kMemoryTagEventTableSlots);
  if (table == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "CommandBufferEventTable: no memory for a table");
    return nullptr;
  }
  if (!table->Create(eventCount)) {
    DeleteTagged(table, kMemoryTagEventTableSlots);
    return nullptr;
  }
  return table;
}

void DeleteCommandBufferEventTable(CommandBufferEventTable* table) {
  if (table == nullptr) return;
  table->ReleaseAll();
  table->DestroyStorage();
  DeleteTagged(table, kMemoryTagEventTableSlots);
}

CommandBufferEventTable* CloneCommandBufferEventTable(const CommandBufferEventTable* source) {
  if (source == nullptr) return nullptr;
  CommandBufferEventTable* table = NewCommandBufferEventTable(source->count);
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < source->count; ++i) {
    for (CommandBuffer* buffer : source->slots[i]) {
      CommandBuffer* copy = CommandBuffer::CopyConstruct(*buffer);
      if (copy == nullptr || table->slots[i].PushBack(copy) == nullptr) {
        // A copy that reached no slot has to be released here; those already stored are released
        // when the table is deleted.
        if (copy != nullptr) copy->Release();
        ENGINE_REPORT(kReportMemoryError, "CommandBufferEventTable: no memory to copy a table of %d events",
                      source->count);
        DeleteCommandBufferEventTable(table);
        return nullptr;
      }
    }
  }
  return table;
}

void FireCommandBufferEvent(CommandBufferEventTable* table, int32_t event, ShaderRenderState* renderState,
                            RenderNodeQueue* queue) {
  if (table == nullptr || event < 0 || event >= table->count || table->slots[event].size == 0) return;
  RenderNodeQueue own;
  RenderNodeQueue* used = queue;
  if (used == nullptr) {
    // The local queue is constructed only when the caller brought none, so Destroy below runs
    // under the matching condition.
    own.Construct(kMemoryTagTemporary);
    used = &own;
  }
  // Prepare fills the resolved slots in the command payloads, so it must run before Execute.
  table->PrepareEvent(event, renderState, used);
  table->ExecuteEvent(event, renderState, used);
  if (used == &own) own.Destroy();
}

void FireCameraCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue* queue) {
  FireCommandBufferEvent(camera.commandBufferEvents, event, GetGlobalShaderRenderState(), queue);
}

void ReleaseCameraCommandBufferResources(Camera& camera) {
  if (camera.commandBufferEvents != nullptr) camera.commandBufferEvents->ReleaseFrameResources();
}
