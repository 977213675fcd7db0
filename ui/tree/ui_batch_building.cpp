/*
 * Cuts a sorted run of UI records into groups by material and batches by render state, and writes
 * the upload list that later fills the vertex and index buffers. BuildBatchesFromSorted allocates
 * that list and calls BuildBatches, which walks the records through BuildBatchGroup and
 * BuildBatch; each returns how many records it consumed. UiBatchContext carries the running
 * vertex, index and upload cursors across all batches, so records must be handled in order. Once
 * sheetRefused is set every loop stops. Without a refusal each record produces exactly one upload
 * record, so an array of the record count is large enough.
 */
#include "ui/tree/ui_batch_building.h"

#include <new>

#include "foundation/math/color_space.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

constexpr int32_t kUiSheetProperties = 6;
constexpr int32_t kTextureDimension2D = 2;

// Compared with the batch's first record, not the previous one, because FillSheet takes the whole
// batch's values from the first. Clip rectangles matter only when clipping is on for both.
bool BreaksBatch(const UiSortRecord& first, const UiSortRecord& record) {
  if (record.isPlaceholder != 0) return true;
  if (record.material != first.material || record.clipEnabled != first.clipEnabled ||
      record.texture != first.texture || record.alphaTexture != first.alphaTexture) {
    return true;
  }
  return first.clipEnabled != 0 && !RectsNearlyEqual(first.clipRect, record.clipRect);
}

void FillSheet(ShaderValueSheet& sheet, const UiSortRecord& first) {
  const UiBatchPropertyIds& ids = GetUiBatchPropertyIds();
  sheet.Clear(true);
  sheet.Reserve(kUiSheetProperties);
  sheet.SetTextureRaw(ids.mainTexture, static_cast<uint32_t>(first.texture), kTextureDimension2D, 0);
  const Float4& p = first.textureParams;
  sheet.SetVector(ids.textureParams, {p.x, p.y, p.z, p.w});
  sheet.SetTextureRaw(ids.secondaryTexture, static_cast<uint32_t>(first.secondaryTexture), kTextureDimension2D, 0);
  sheet.SetVector(ids.alphaTexture, first.alphaTexture != 0 ? ShaderVector{1, 1, 1, 0} : ShaderVector{0, 0, 0, 0});
  sheet.SetFloat(ids.clipEnabled, first.clipEnabled != 0 ? 1.0f : 0.0f);
  const FloatRect& c = first.clipRect;
  // The shader gets corners, not a size: a rectangle at 10, 20 of 100 by 50 becomes 10, 20, 110,
  // 70. Without clipping the corners lie at the unclipped extent on every side.
  sheet.SetVector(ids.clipRect, first.clipEnabled != 0
                                    ? ShaderVector{c.x, c.y, c.x + c.width, c.y + c.height}
                                    : ShaderVector{-kUiUnclippedExtent, -kUiUnclippedExtent, kUiUnclippedExtent,
                                                   kUiUnclippedExtent});
}

// An upload record that writes nothing: a placeholder, a record not drawn or one too large.
void AppendSkippedRecord(UiBatchContext& context) {
  UiUploadRecord& upload = context.uploads[context.uploadCount++];
  upload = UiUploadRecord{};
  // There is no mesh data to drop after writing: the sort record keeps its own pointer, as only
  // AppendUploadRecord takes it over.
  upload.holdsReference = 0;
}

float ToWorkingSpace(float value, bool linear) { return linear ? SrgbToLinear(value) : value; }

}  // namespace

const UiBatchPropertyIds& GetUiBatchPropertyIds() {
  // Ids asked for before the registry starts are -1, and a registry started anew numbers its names
  // anew: the ids are looked up again then, not kept from the first call for good. One copy per
  // thread, as batches are built on job threads.
  static thread_local RegistryKeptValue<UiBatchPropertyIds> kept;
  return kept.Get([] {
    return UiBatchPropertyIds{
        ShaderPropertyName::IdFromString(kUiMainTextureName),     ShaderPropertyName::IdFromString(kUiTextureParamsName),
        ShaderPropertyName::IdFromString(kUiSecondaryTextureName), ShaderPropertyName::IdFromString(kUiAlphaTextureName),
        ShaderPropertyName::IdFromString(kUiClipEnabledName),     ShaderPropertyName::IdFromString(kUiClipRectName)};
  });
}

ShaderValueSheet* AcquireBatchSheet(UiBatchOutput& output) {
  for (ShaderValueSheet* sheet : output.sheetPool) {
    // A count of 1 or less means no batch holds the sheet. It is returned without a reference, so
    // the caller must add one before asking again or it would get the same sheet twice.
    if (sheet->referenceCount <= 1) return sheet;
  }
  // Room in the pool is secured before the sheet is made, so a constructed sheet always has a
  // place to go.
  if (!output.sheetPool.ReserveElements(output.sheetPool.size + 1)) {
    ENGINE_REPORT(kReportMemoryError, "No room to pool another UI property sheet (%zu pooled)", output.sheetPool.size);
    return nullptr;
  }
  void* memory = AllocateTagged(sizeof(ShaderValueSheet), alignof(ShaderValueSheet), kMemoryTagUiSheet, 0, __FILE__,
                                __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for a UI property sheet");
    return nullptr;
  }
  auto* sheet = new (memory) ShaderValueSheet;
  sheet->Construct(kMemoryTagUiSheetValues);
  output.sheetPool.PushBack(sheet);
  return sheet;
}

// Each channel is first rounded to one of 256 steps and only then converted. Alpha is never
// converted, as it is not a colour in sRGB.
FloatColor RootColorFactor(const FloatColor& rootColor, bool linear) {
  const float r = QuantizeUnitFloat(rootColor.r) / 255.0f;
  const float g = QuantizeUnitFloat(rootColor.g) / 255.0f;
  const float b = QuantizeUnitFloat(rootColor.b) / 255.0f;
  const float a = QuantizeUnitFloat(rootColor.a) / 255.0f;
  return {ToWorkingSpace(r, linear), ToWorkingSpace(g, linear), ToWorkingSpace(b, linear), a};
}

// The record's colour is converted without rounding. Alpha is a product of three: a root of 0.5, a
// colour alpha of 0.8 and a record alpha of 0.5 give 0.2.
FloatColor ApplyRootColorFactor(const FloatColor& factor, const UiSortRecord& record, bool linear) {
  return {factor.r * ToWorkingSpace(record.color.r, linear), factor.g * ToWorkingSpace(record.color.g, linear),
          factor.b * ToWorkingSpace(record.color.b, linear), factor.a * record.color.a * record.alpha};
}

FloatColor ComputeUploadColor(const FloatColor& rootColor, const UiSortRecord& record, bool linear) {
  return ApplyRootColorFactor(RootColorFactor(rootColor, linear), record, linear);
}

void AppendUploadRecord(UiSortRecord& record, UiBatchContext& context, const UiBatch& batch) {
  UiUploadRecord& upload = context.uploads[context.uploadCount++];
  // The record's mesh-data reference moves to the upload, which drops it once written.
  upload.meshData = record.meshData;
  record.meshData = nullptr;
  upload.sourceFirstVertex = static_cast<int32_t>(record.subMesh.firstVertex);
  upload.vertexCount = static_cast<int32_t>(record.subMesh.vertexCount);
  upload.sourceFirstIndexByte = static_cast<int32_t>(record.subMesh.firstByte);
  upload.indexCount = static_cast<int32_t>(record.subMesh.indexCount);
  upload.matrix = record.matrix;
  upload.colorMultiplier = ApplyRootColorFactor(context.rootFactor, record, context.linear);
  // Vertices of all batches share one buffer, while a batch's indices count from its own first
  // vertex.
  upload.batchFirstVertex = batch.range.baseVertex;
  upload.holdsReference = 1;
  context.vertexCursor += upload.vertexCount;
  context.indexCursor += upload.indexCount;
}

size_t BuildBatch(UiBatchOutput& output, UiSortRecord* first, UiSortRecord* end, UiBatchContext& context) {
  const size_t entry = static_cast<size_t>(output.batchCount);
  // Entries past batchCount are left from earlier builds and are reused; the array grows only when
  // none is left.
  if (entry == output.batches.size) {
    if (output.batches.PushBack(UiBatch{nullptr, {0, 0, 0, 0, 0, 0, 0, -1}}) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room for another UI batch (%zu batches)", output.batches.size);
      context.sheetRefused = true;
      // Claims all remaining records as consumed; the refusal flag is what tells the callers that
      // they were not built.
      return static_cast<size_t>(end - first);
    }
  }
  ShaderValueSheet* sheet = AcquireBatchSheet(output);
  if (sheet == nullptr) {
    context.sheetRefused = true;
    return static_cast<size_t>(end - first);
  }
  // Counted only once a sheet is in hand, so a refusal leaves no entry without one.
  ++output.batchCount;
  UiBatch& batch = output.batches[entry];
  ++sheet->referenceCount;
  batch.sheet = sheet;
  FillSheet(*sheet, *first);
  // Indices are two bytes each, so a cursor of 300 starts the batch at byte 600. The counts are
  // filled in after the loop from how far the cursors moved.
  batch.range = {0, context.indexCursor * 2, 0, context.vertexCursor, 0, 0, 0, 0};
  int32_t vertices = 0;
  UiSortRecord* record = first;
  for (; record != end; ++record) {
    // A record not drawn writes nothing, so it cannot break the batch.
    if (record->drawable == 0) {
      AppendSkippedRecord(context);
      continue;
    }
    if (record != first && BreaksBatch(*first, *record)) break;
    const int32_t own = static_cast<int32_t>(record->subMesh.vertexCount);
    if (own > kUiMaxBatchVertices) {
      // 16-bit indices relative to the base vertex cannot address it: dropped, so that it can never
      // leave every following batch empty.
      if (!context.oversizeReported) {
        ENGINE_REPORT(kReportWarning, "A UI mesh of %d vertices is more than one batch draws (%d); it is not drawn",
                      own, kUiMaxBatchVertices);
        context.oversizeReported = true;
      }
      AppendSkippedRecord(context);
      continue;
    }
    // The sum is still 0 at the first drawn record, so that record always fits. Each call
    // therefore consumes at least one record, and the loop in BuildBatchGroup cannot stall.
    if (vertices + own > kUiMaxBatchVertices) break;
    AppendUploadRecord(*record, context, batch);
    MinMaxBox::Merge(context.bounds, record->rootBounds);
    vertices += own;
  }
  batch.range.vertexCount = context.vertexCursor - batch.range.baseVertex;
  // Halving turns the byte offset back into an index: from byte 600 to a cursor of 360 makes 60
  // indices.
  batch.range.indexCount = context.indexCursor - batch.range.firstIndexByte / 2;
  // The cursors have not moved in this case, so the next batch starts at the same offsets.
  if (batch.range.vertexCount == 0) {
    // Nothing of it is drawn: the entry and its sheet go back for the next batch.
    --output.batchCount;
    ReleaseUiBatchSheet(batch.sheet);
    batch.sheet = nullptr;
  }
  return static_cast<size_t>(record - first);
}

size_t BuildBatchGroup(UiSortRecord* first, UiSortRecord* end, UiBatchOutput& output,
                       UiBatchContext& context) {
  if (output.groups.PushBack(UiBatchGroup{0, 0, 0, 0}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for another UI batch group (%zu groups)", output.groups.size);
    context.sheetRefused = true;
    return static_cast<size_t>(end - first);
  }
  const size_t groupIndex = output.groups.size - 1;
  // A placeholder gets a group of its own with no batches, which keeps its place in the drawing
  // order between the groups around it.
  if (first->isPlaceholder != 0) {
    output.groups[groupIndex].isPlaceholder = 1;
    AppendSkippedRecord(context);
    return 1;
  }
  output.groups[groupIndex].material = first->material;
  output.groups[groupIndex].firstBatch = output.batchCount;
  const int32_t batchesBefore = output.batchCount;
  UiSortRecord* record = first;
  // The first record is let in unconditionally; after it, a placeholder or a drawn record of
  // another material ends the group.
  while (record != end && !context.sheetRefused &&
         (record == first ||
          (record->isPlaceholder == 0 && (record->material == first->material || record->drawable == 0)))) {
    record += BuildBatch(output, record, end, context);
  }
  output.groups[groupIndex].batchCount = output.batchCount - batchesBefore;
  // A group left without batches (only records that are not drawn) draws nothing.
  if (output.groups[groupIndex].batchCount == 0) --output.groups.size;
  return static_cast<size_t>(record - first);
}

bool BuildBatches(UiBatchOutput& output, UiSortRecord* records, size_t count, UiUploadRecord* uploads,
                  const FloatColor& color, bool linear, int32_t* uploadCount) {
  // The last build's sheets go back first, so that the pool can hand them out again below. Entries
  // from batchCount on hold no sheet and need no visit.
  for (int32_t i = 0; i < output.batchCount; ++i) {
    ReleaseUiBatchSheet(output.batches[static_cast<size_t>(i)].sheet);
    output.batches[static_cast<size_t>(i)].sheet = nullptr;
  }
  output.batchCount = 0;
  // Only the size is reset; the storage is kept for this build.
  output.groups.size = 0;
  UiBatchContext context{0, 0, 0, EmptyMinMaxBox(), linear, color, uploads, RootColorFactor(color, linear), false,
                         false};
  UiSortRecord* end = records + count;
  for (UiSortRecord* record = records; record != end && !context.sheetRefused;) {
    record += BuildBatchGroup(record, end, output, context);
  }
  output.bounds = context.bounds;
  *uploadCount = context.uploadCount;
  // After a refusal the batches finished so far stay in the output, and the bounds and upload
  // count describe just those.
  return !context.sheetRefused;
}

void BuildBatchesFromSorted(UiBatchOutput& output, bool linear) {
  UiSortedRecords* sorted = output.sorted;
  if (sorted == nullptr) return;
  auto* list = static_cast<UiUploadList*>(ENGINE_ALLOCATE(sizeof(UiUploadList), kMemoryTagFrame));
  auto* records = list != nullptr ? static_cast<UiUploadRecord*>(
                                        ENGINE_ALLOCATE(sizeof(UiUploadRecord) * sorted->count, kMemoryTagFrame))
                                  : nullptr;
  if (records == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for the upload of %zu UI records; the root draws nothing", sorted->count);
    if (list != nullptr) ENGINE_FREE(list, kMemoryTagFrame);
    // With no groups nothing is drawn. The old batches keep their sheets until the next
    // BuildBatches releases them.
    output.groups.size = 0;
    output.bounds = EmptyMinMaxBox();
    return;
  }
  // Only alpha comes from the root here, over white: a byte of 51 gives 0.2.
  const float alpha = sorted->alphaByte / 255.0f;
  int32_t uploadCount = 0;
  BuildBatches(output, sorted->records, sorted->count, records, FloatColor{1, 1, 1, alpha}, linear, &uploadCount);
  // Totals over all uploads, stored with the list so that its reader need not add them up.
  int32_t vertices = 0, indices = 0;
  for (int32_t i = 0; i < uploadCount; ++i) {
    vertices += records[i].vertexCount;
    indices += records[i].indexCount;
  }
  *list = {records, uploadCount, vertices, indices};
  output.uploads = list;
}
