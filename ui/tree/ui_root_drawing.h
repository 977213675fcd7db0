// Drawing a root's batches: directly over a display (overlay roots), or as one-frame renderables of
// the cameras that see it (camera and world roots). Every path waits for the root's batch job and
// upload first. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "ui/tree/ui_batch_output.h"

class Camera;
class Material;
class UiRoot;
struct UiBatch;

// The overlay projection's near and far planes.
constexpr float kUiOverlayNear = -100.0f;
constexpr float kUiOverlayFar = 100.0f;

// The global shader float that tells the UI shaders whether they draw over a display or in a camera.
constexpr const char* kUiDrawModeName = "_UiDrawInCamera";
constexpr float kUiDrawModeOverlay = 0.0f;
constexpr float kUiDrawModeCamera = 1.0f;
void SetUiDrawMode(float value);

// The sort key of a root's camera renderables: (layer << 16) + order - 0x7FFF8000 in 32-bit
// unsigned arithmetic, so that no value overflows.
uint32_t ComputeUiSortKey(int32_t sortingLayerValue, int32_t sortingOrder);

// What one camera renderable of a batch group is made of: the root's buffers, its matrix, bounds and
// sort key, the group's material and its batches (draw range and sheet each).
struct UiGroupRenderable {
  UiRoot* owner;
  DeviceBuffer* vertexBuffer;
  DeviceBuffer* indexBuffer;
  VertexLayoutEntry* vertexDeclaration;
  int32_t vertexStride;
  Matrix44 matrix;
  int32_t sequence;
  Float3 boundsCentre;
  Float3 boundsExtent;
  int32_t material;
  int32_t layer;
  Camera* camera;
  uint32_t sortKey;
  const UiBatch* batches;
  int32_t batchCount;
};

// The renderer's side: adds one one-frame renderable (and a reference to each batch's sheet) to the
// camera's temporary renderers. Until one is installed nothing is added.
using UiTemporaryRenderableFactory = bool (*)(const UiGroupRenderable& renderable);
void SetUiTemporaryRenderableFactory(UiTemporaryRenderableFactory factory);
