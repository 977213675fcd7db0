// CommandBufferEventTable: the command buffers attached to the fixed points ("events") of one
// camera's (23 events) or one light's (4 events) rendering. The table holds one reference on every
// attachment (a buffer attached twice is held twice); firing an event prepares, then executes, the
// event's buffers in the order they were attached. What an event index means is fixed by the code
// that fires it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Camera;
class CommandBuffer;
class RenderNodeQueue;
struct ShaderRenderState;

// Long-lived arrays: the slot block and each slot's storage.
constexpr MemoryTag kMemoryTagEventTableSlots = 68;

struct CommandBufferEventTable {
  DynamicArray<CommandBuffer*>* slots;
  int32_t count;

  // N empty slots; false (reported, the table left empty) when memory runs out.
  bool Create(int32_t eventCount);
  DynamicArray<CommandBuffer*>& GetSlot(int32_t event) { return slots[event]; }
  const DynamicArray<CommandBuffer*>& GetSlot(int32_t event) const { return slots[event]; }
  int32_t GetTotalCount() const;

  // Events must be below count: callers keep to their own event lists.
  bool Add(int32_t event, CommandBuffer* buffer);
  void Remove(int32_t event, CommandBuffer* buffer);
  void RemoveAllAt(int32_t event);
  void ReleaseAll();

  void PrepareEvent(int32_t event, ShaderRenderState* renderState, RenderNodeQueue* queue);
  void ExecuteEvent(int32_t event, ShaderRenderState* renderState, RenderNodeQueue* queue);
  void ApplyGlobalValues(int32_t event, ShaderRenderState* renderState);
  // After the camera or light finished rendering.
  void ReleaseFrameResources();

  // Frees the slots (their buffers released before) and the slot block.
  void DestroyStorage();
  // This table takes the source's buffers; the source gets deep copies (reference count 1). False
  // (reported) when memory runs out: then this table is empty and the source unchanged.
  bool CopyConstruct(CommandBufferEventTable& source);
};

// A table on the heap, for the owners that keep a pointer (cameras, light render data); null
// (reported) when memory runs out. Destroy releases every buffer first; null is ignored.
CommandBufferEventTable* NewCommandBufferEventTable(int32_t eventCount);
void DeleteCommandBufferEventTable(CommandBufferEventTable* table);
// A heap table of deep copies (reference count 1 each) of every buffer of source, in the same
// events and order; null for null, or (reported) when memory runs out.
CommandBufferEventTable* CloneCommandBufferEventTable(const CommandBufferEventTable* source);

// Fires one event of a table: a node queue made for it (temporary memory) or the caller's, prepare
// then execute, then the made queue is destroyed. Nothing at all happens for an event without
// buffers, or for a null table or an event outside it.
void FireCommandBufferEvent(CommandBufferEventTable* table, int32_t event, ShaderRenderState* renderState,
                            RenderNodeQueue* queue);
// A camera's event with the global render state.
void FireCameraCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue* queue);
// What runs after each camera: the temporary targets and material data of the camera's buffers go
// back.
void ReleaseCameraCommandBufferResources(Camera& camera);
