// Batch building: a root's sorted records become batch groups (runs sharing a material) and
// batches (runs sharing textures and clipping within the 16-bit index limit), each batch with one
// pooled property sheet and one draw range, plus one upload record per record for the upload.
// Runs on a job worker after the depth sort, on the root's batch output only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "ui/tree/ui_batch_output.h"
#include "ui/tree/ui_sort_records.h"

// The most vertices one batch addresses with 16-bit indices relative to its base vertex.
constexpr int32_t kUiMaxBatchVertices = 65535;
// The clip rectangle of a batch without clipping: far outside any screen.
constexpr float kUiUnclippedExtent = 1e7f;

// The six sheet properties every batch sets.
struct UiBatchPropertyIds {
  int32_t mainTexture;
  int32_t textureParams;
  int32_t secondaryTexture;
  int32_t alphaTexture;
  int32_t clipEnabled;
  int32_t clipRect;
};
const UiBatchPropertyIds& GetUiBatchPropertyIds();
// Their names, for the built-in UI shaders.
constexpr const char* kUiMainTextureName = "_MainTex";
constexpr const char* kUiTextureParamsName = "_UiTextureParams";
constexpr const char* kUiSecondaryTextureName = "_UiSecondaryTex";
constexpr const char* kUiAlphaTextureName = "_UiAlphaTexture";
constexpr const char* kUiClipEnabledName = "_UiClipEnabled";
constexpr const char* kUiClipRectName = "_UiClipRect";

struct UiBatchContext {
  int32_t vertexCursor;
  int32_t indexCursor;
  int32_t uploadCount;
  MinMaxBox bounds;
  bool linear;
  FloatColor color;  // the root's colour bytes as floats (/ 255)
  UiUploadRecord* uploads;
  FloatColor rootFactor;  // RootColorFactor(color, linear), made once for all the records
  bool oversizeReported;
  bool sheetRefused;
};

// Builds every group and batch of count sorted records into output (dropping the batches of the
// last build), one upload record per record into uploads (room for count); output.bounds becomes
// the union of the drawn records' bounds. A record of more vertices than one batch addresses is
// dropped, with one report per build. False only when a property sheet could not be had (reported;
// the batches built before it stay).
bool BuildBatches(UiBatchOutput& output, UiSortRecord* records, size_t count, UiUploadRecord* uploads,
                  const FloatColor& color, bool linear, int32_t* uploadCount);
size_t BuildBatchGroup(UiSortRecord* first, UiSortRecord* end, UiBatchOutput& output,
                       UiBatchContext& context);
size_t BuildBatch(UiBatchOutput& output, UiSortRecord* first, UiSortRecord* end, UiBatchContext& context);
void AppendUploadRecord(UiSortRecord& record, UiBatchContext& context, const UiBatch& batch);
// The root's colour (quantised back to bytes) times the record's colour, both in the working colour
// space, with alpha times the record's alpha.
FloatColor ComputeUploadColor(const FloatColor& rootColor, const UiSortRecord& record, bool linear);
// Its two steps: the root's part, the same for every record, and that times the record's colour.
FloatColor RootColorFactor(const FloatColor& rootColor, bool linear);
FloatColor ApplyRootColorFactor(const FloatColor& factor, const UiSortRecord& record, bool linear);
// The first pool sheet nobody else references, else a new one added to the pool; null (reported)
// without memory. The caller takes one reference.
ShaderValueSheet* AcquireBatchSheet(UiBatchOutput& output);

// Builds the batches of the output's sorted records and their upload list (the depth sort's
// successor on the worker). Without memory for the upload list the root draws nothing (reported).
void BuildBatchesFromSorted(UiBatchOutput& output, bool linear);
