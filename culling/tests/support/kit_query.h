// A camera's kit query for the light tests: the culling parameters naming the loaded block and the
// portal states, and the camera's kit lists that use its query context.
#pragma once

#include <cstdint>
#include <cstring>

#include "culling/data/visibility_data_block.h"
#include "culling/query/query_handles.h"
#include "render/pipeline/culling/culling_records.h"

// parameters and kit are set afresh; portalBits is read at each query, so a test may change it later.
inline void UseKitQuery(VisibilityDataBlock* block, VisibilityQueryContext* context, uint32_t* portalBits,
                        CullingParameters& parameters, CullingVisibleLists& kit) {
  std::memset(static_cast<void*>(&parameters), 0, sizeof parameters);
  parameters.kitDataSet = block;
  parameters.portalStateBits = portalBits;
  kit = CullingVisibleLists{};
  kit.kitUse = 1;
  kit.kitContext = context;
}
