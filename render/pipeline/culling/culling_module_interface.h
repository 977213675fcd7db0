// What the engine asks of the visibility culling kit: its data blocks, the static objects they know,
// shadow workspaces, query contexts and their jobs, portal states, light and shadow-caster culling,
// the merge of job results and the box and sphere tests against an occlusion buffer. Reached through
// GetCullingModuleInterface(), which answers null while the kit is absent; every caller then culls
// without it.
//
// The operations are written once, in dispatch order, in CULLING_KIT_OPERATIONS; the interface, the
// kit's implementation and the table of names are expansions of it. Every operation has a body
// that answers "nothing" (null, 0, no change), so a partial kit in a test states only what it does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/pipeline/culling/culling_records.h"

// The kit's handles; their layouts are the kit's own.
struct OcclusionBuffer;
struct ShadowWorkspace;

// X(result, name, parameters), in dispatch order.
#define CULLING_KIT_OPERATIONS(X)                                                                                 \
  X(void*, LoadData, (const void* bytes, size_t count))                                                            \
  X(void, ReleaseData, (void* block))                                                                              \
  X(size_t, GetDataSize, (const void* block))                                                                      \
  X(int32_t, GetStaticObjectCount, (const void* block))                                                            \
  X(int32_t, GetStaticObjectUserIndex, (const void* block, int32_t object))                                        \
  X(ShadowWorkspace*, CreateShadowWorkspace, ())                                                                   \
  X(void, DestroyShadowWorkspace, (ShadowWorkspace * workspace))                                                   \
  X(OcclusionBuffer*, GetOcclusionBuffer, (void* context))                                                         \
  X(void*, CreateQueryContext, (const void* block, uint32_t* objectBuffer, MemoryTag tag))                         \
  X(void, DestroyQueryContext, (void* context, uint8_t freeObjectBuffer, MemoryTag tag))                           \
  X(void, SetPortalOpen, (const void* block, void* portalBits, int32_t portal, uint8_t open))                      \
  X(void*, CreatePortalStates, (const void* block))                                                                \
  X(void, CullLights, (void* jobRecord, JobRange* range))                                                          \
  X(int32_t, CullShadowCasters, (void* jobRecord, JobRange* range, int32_t jobIndex))                              \
  X(void, MergeQueryContexts, (CullingVisibleLists * output, const void* block, void* const* contexts, int32_t count)) \
  X(uint8_t, QueryCameraVisibility,                                                                                \
    (void* context, const CullingParameters& parameters, uint32_t flags, int32_t jobIndex, int32_t jobCount))      \
  X(int32_t, PrepareShadowWorkspace,                                                                               \
    (ShadowWorkspace * workspace, void* cameraContext, void* lightRecord, const Float3& direction,                 \
     const AABB* receivers, int32_t receiverCount))                                                                \
  X(uint32_t, FilterVisibleBoxes, (const AABB* boxes, const OcclusionBuffer* buffer, VisibleIndexList* list))      \
  X(void, MarkVisibleSpheres,                                                                                      \
    (const Sphere* spheres, const OcclusionBuffer* buffer, int32_t first, int32_t end, uint8_t* flags,            \
     uint8_t bit, uint8_t clearWhenHidden))

// The answer of an operation the kit does not carry out.
template <class Result>
Result CullingKitNothing() {
  return Result();
}

class CullingModuleInterface {
 public:
  virtual ~CullingModuleInterface() = default;

// The bodies answer "nothing" whatever they are given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define CULLING_KIT_DECLARE_OPERATION(result, name, parameters) \
  virtual result name parameters { return CullingKitNothing<result>(); }
  CULLING_KIT_OPERATIONS(CULLING_KIT_DECLARE_OPERATION)
#undef CULLING_KIT_DECLARE_OPERATION
#pragma GCC diagnostic pop
};

#define CULLING_KIT_OPERATION_NAME(result, name, parameters) #name,
inline constexpr const char* kCullingKitOperationNames[] = {CULLING_KIT_OPERATIONS(CULLING_KIT_OPERATION_NAME)};
#undef CULLING_KIT_OPERATION_NAME
constexpr int32_t kCullingKitOperationCount = 19;
static_assert(sizeof(kCullingKitOperationNames) / sizeof(kCullingKitOperationNames[0]) == kCullingKitOperationCount);

constexpr MemoryTag kMemoryTagCullingData = 60;
