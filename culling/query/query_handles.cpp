/*
 * Allocates, resets and frees the handles that callers hold between query calls. A query context
 * is five separate blocks plus the object indices, which come from the caller or are allocated
 * here; creation delivers all of them or returns null. A shadow workspace is a single block that
 * gets the same starting state on creation and on reset.
 */
#include "culling/query/query_handles.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"

const float kShadowWorkspaceVectors[3][4] = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, -1.0f, 0.0f}};

// The list only refers to data and leaves its contents alone; capacity counts entries, not bytes.
void InitIndexList(VisibleIndexList* list, uint32_t* data, uint32_t capacity) {
  list->indices = data;
  list->capacity = capacity;
  list->count = 0;
}

void ResetOcclusionBuffer(OcclusionBuffer* buffer) {
  ResetViewState(&buffer->view);
  // The raster keeps its old floats. The null depth marks it as unfilled, so readers must test
  // depth first.
  buffer->depth = nullptr;
  buffer->valid = 0;
  buffer->farthestOpenDepth = 0.0f;
}

VisibilityQueryContext* CreateQueryContext(const VisibilityDataBlock* block, uint32_t* objectBuffer, MemoryTag tag) {
  const uint32_t cells = block != nullptr ? BlockWord(block, kBlockWordCellCount) : 0;
  // A negative count becomes 0 here; the cast alone would turn it into a huge one.
  const uint32_t objects = static_cast<uint32_t>(std::max(GetBlockStaticObjectCount(block), 0));
  // A buffer from the caller must have room for one index per static object, since that count
  // becomes the list's capacity.
  const bool ownBuffer = objectBuffer == nullptr;
  if (ownBuffer) {
    objectBuffer = static_cast<uint32_t*>(
        AllocateTagged(static_cast<size_t>(objects) * 4, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  }
  auto* cellIndices = static_cast<uint32_t*>(AllocateAligned(static_cast<size_t>(cells) * 4, tag, 16, __FILE__, __LINE__));
  auto* objectList = static_cast<VisibleIndexList*>(AllocateAligned(kIndexListBlockSize, tag, 16, __FILE__, __LINE__));
  auto* buffer = static_cast<OcclusionBuffer*>(AllocateAligned(kOcclusionBufferSize, tag, 16, __FILE__, __LINE__));
  auto* context = static_cast<VisibilityQueryContext*>(AllocateAligned(kQueryContextBlockSize, tag, 16, __FILE__, __LINE__));
  auto* cellList = static_cast<VisibleIndexList*>(AllocateAligned(kIndexListBlockSize, tag, 16, __FILE__, __LINE__));
  // Empty lists may come back null; every block must be there.
  const bool complete = (objectBuffer != nullptr || objects == 0) && (cellIndices != nullptr || cells == 0) &&
                        objectList != nullptr && buffer != nullptr && context != nullptr && cellList != nullptr;
  // All allocations are tried before this one test, so a single cleanup covers each failure. A
  // buffer passed in stays with the caller.
  if (!complete) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a visibility query context (%u objects, %u cells)", objects, cells);
    if (ownBuffer && objectBuffer != nullptr) FreeTagged(objectBuffer, kMemoryTagFrame);
    for (void* part : {static_cast<void*>(cellIndices), static_cast<void*>(objectList), static_cast<void*>(buffer),
                       static_cast<void*>(context), static_cast<void*>(cellList)}) {
      if (part != nullptr) FreeTagged(part, tag);
    }
    return nullptr;
  }
  InitIndexList(objectList, objectBuffer, objects);
  ResetOcclusionBuffer(buffer);
  // Makes the optional pointers, such as candidates and previousBuffer, null. It has to run before
  // the fields below are set.
  std::memset(context, 0, kQueryContextBlockSize);
  context->objects = objectList;
  context->buffer = buffer;
  InitIndexList(cellList, cellIndices, cells);
  context->cells = cellList;
  return context;
}

void DestroyQueryContext(VisibilityQueryContext* context, uint8_t freeObjectBuffer, MemoryTag tag) {
  if (context == nullptr) return;
  // The context does not record who owns the object indices, so the caller decides. Index arrays
  // go before their lists, and the context last, because each address is read from the block freed
  // later.
  if (freeObjectBuffer != 0) FreeTagged(context->objects->indices, tag);
  FreeTagged(context->cells->indices, tag);
  FreeTagged(context->objects, tag);
  FreeTagged(context->buffer, tag);
  FreeTagged(context->cells, tag);
  FreeTagged(context, tag);
}

void ResetShadowWorkspace(ShadowWorkspace* workspace) {
  // Clears the whole block rather than sizeof, as objectBits runs on past its one declared byte.
  // The workspace must therefore be a full kShadowWorkspaceSize allocation.
  std::memset(static_cast<void*>(workspace), 0, kShadowWorkspaceSize);
  for (auto& matrix : workspace->matrices) {
    // Elements 0, 5, 10 and 15 are the diagonal, so each matrix becomes the identity.
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  }
  std::memcpy(workspace->vectors, kShadowWorkspaceVectors, sizeof(workspace->vectors));
  // The views are reset after the clearing, which would otherwise wipe their starting values.
  ResetViewState(&workspace->view);
  for (ViewState& split : workspace->splits) ResetViewState(&split);
}

ShadowWorkspace* CreateShadowWorkspace() {
  void* block = AllocateAligned(kShadowWorkspaceSize, kMemoryTagShadowWorkspace, 16, __FILE__, __LINE__);
  if (block == nullptr) return nullptr;
  auto* workspace = static_cast<ShadowWorkspace*>(block);
  ResetShadowWorkspace(workspace);
  return workspace;
}

void DestroyShadowWorkspace(ShadowWorkspace* workspace) {
  if (workspace != nullptr) FreeTagged(workspace, kMemoryTagShadowWorkspace);
}
