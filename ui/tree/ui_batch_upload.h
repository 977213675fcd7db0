// The upload of a root's batches into its own vertex and index buffers: one geometry job per root
// that waits for the root's batch job, then writes each upload record's vertices (transformed into
// root space, colours multiplied in the working colour space and packed in the device's byte order)
// and its indices rebased to its batch's base vertex. The job's handle is the root's upload fence.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "ui/tree/ui_batch_output.h"

struct UiVertex {
  float position[3];
  float normal[3];
  uint32_t color;
  float uv0[2];
  float uv1[2];
  float tangent[4];
};
static_assert(sizeof(UiVertex) == 60, "the UI vertex buffer's stride");
// Position, normal, colour, uv0, uv1 and tangent.
constexpr uint32_t kUiVertexChannelMask = 0x9f;

// What stands in for channels a source mesh lacks.
constexpr float kUiMissingNormalZ = -1.0f;
constexpr float kUiDefaultUv[2] = {0.0f, 0.0f};
// A matrix whose first column is shorter than this leaves normals and tangents unscaled.
constexpr float kUiNormalScaleEpsilon = 1e-5f;

// Writes the record's vertices at out (vertexCount of them) with the writer of (bgra, linear).
void WriteUploadVertices(const UiUploadRecord& record, UiVertex* out, bool bgra, bool linear);
// Writes every record of list into the mapped pointers (either may be null: nothing is written),
// then drops the list's references and frees it.
void WriteUploadList(UiUploadList* list, void* vertices, int32_t vertexBytes, void* indices, int32_t indexBytes,
                     bool bgra, bool linear);

// Makes or grows the root's buffers on device for the totals of a build (and the declaration on
// first use). False (reported) when the device gives no buffers.
bool EnsureGpuBuffers(UiBatchOutput& output, RenderDevice* device, int32_t vertexCount, int32_t indexCount);
// Schedules the upload of the build whose batch job is output.batchJob, its upload list read once
// that job is done; output.uploadFence becomes the job's handle. Without a device, buffers or a job
// handle the list is dropped once the build is done, and nothing is drawn.
void ScheduleUiUpload(UiBatchOutput& output, RenderDevice* device, int32_t vertexTotal, int32_t indexTotal);
