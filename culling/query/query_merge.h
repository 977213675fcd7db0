// The merge of a camera query run as several jobs: each job's context holds what it saw of its part
// of the screen; the merge appends the later jobs' objects and cells to the first context (each
// once, in the order they first appear) and folds their occlusion buffers into its buffer.
#pragma once

#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "culling/query/query_handles.h"
#include "render/pipeline/culling/culling_records.h"

// Source invalid: nothing. Target invalid: the source copied whole. Otherwise the larger value per
// pixel over the source's rectangle, the larger farthest open depth and the union of the rectangles.
void FoldOcclusionBuffer(OcclusionBuffer* target, const OcclusionBuffer* source);
// output->lists[0] is the data of contexts[0]'s object list; afterwards both hold the union.
void MergeJobQueryContexts(CullingVisibleLists* output, const VisibilityDataBlock* block,
                           VisibilityQueryContext* const* contexts, int32_t count);
