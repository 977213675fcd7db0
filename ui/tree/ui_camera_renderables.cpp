/*
 * Turns one UI batch group into a draw-entry renderable for its camera: it wraps the two buffers
 * as sources, creates the renderable over them and adds one entry per batch. Installing makes this
 * function the UI's factory for such renderables, and removing sets the factory to null.
 */
#include "ui/tree/ui_camera_renderables.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "ui/tree/ui_batch_output.h"
#include "ui/tree/ui_buffer_sources.h"

namespace {

void ReleaseSource(DrawEntrySource* source) {
  if (source != nullptr) source->Release();
}

}  // namespace

bool AddUiGroupToCamera(const UiGroupRenderable& group) {
  // The count test also covers the read of batches[0] further down.
  if (group.vertexBuffer == nullptr || group.indexBuffer == nullptr || group.batchCount <= 0 ||
      group.camera == nullptr) {
    return false;
  }
  DrawEntrySource* vertices = CreateUiBufferSource(group.vertexBuffer);
  DrawEntrySource* indices = CreateUiBufferSource(group.indexBuffer);
  // One source may have been made when the other was not, so both go through the release that
  // accepts null.
  if (vertices == nullptr || indices == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a UI root's camera draw");
    ReleaseSource(vertices);
    ReleaseSource(indices);
    return false;
  }
  const AABB bounds{group.boundsCentre, group.boundsExtent};
  // The batches of one build share a topology; the draw list passes one for all of them.
  const auto topology = static_cast<uint32_t>(group.batches[0].range.topology);
  DrawEntryRenderable* renderable = DrawEntryRenderable::Create(
      nullptr, vertices, topology, static_cast<uint32_t>(group.vertexStride), indices, group.matrix,
      static_cast<uint16_t>(group.sequence), bounds, group.material, group.layer, 0, 0, group.camera);
  // The renderable holds its own references now (or none, when it was refused).
  ReleaseSource(vertices);
  ReleaseSource(indices);
  if (renderable == nullptr) return false;
  renderable->SetVertexLayout(group.vertexDeclaration);
  renderable->block.sortKey = group.sortKey;
  for (int32_t b = 0; b < group.batchCount; ++b) {
    uint32_t parameters[8];
    // The range is copied byte for byte into eight 32-bit parameters, so DrawRange has to stay 32
    // bytes; a change in its size stops the build here.
    static_assert(sizeof parameters == sizeof(DrawRange));
    std::memcpy(parameters, &group.batches[b].range, sizeof parameters);
    // Entries already added are not taken back: a failure at the third of five batches leaves two
    // on the renderable.
    if (!renderable->AddEntry(parameters, group.batches[b].sheet)) return false;
  }
  return true;
}

void InstallUiCameraRenderables() { SetUiTemporaryRenderableFactory(&AddUiGroupToCamera); }
void RemoveUiCameraRenderables() { SetUiTemporaryRenderableFactory(nullptr); }
