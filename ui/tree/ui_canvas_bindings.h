// The hand bodies of the canvas and geometry-renderer bindings: the setters only a root canvas may
// use, the batch values, and the conversions between the UI vertex and its separate streams, which
// check every index against the streams before anything is written.
#pragma once

#include <cstdint>

#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/texture.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/text/glyph_table.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

struct ManagedObject;

// The two batch values of a renderer: -1 while it is not batched.
int32_t UiBatchDepthOf(const UiGeometryRenderer& renderer);
int32_t UiBatchOrderOf(const UiGeometryRenderer& renderer);

// The canvas's place in the UI system's list of canvases; the list's length when it is not listed.
int32_t UiRootRegistryIndex(const UiRoot& root);

// The streams of one list of UI vertices, as separate managed lists.
struct UiVertexStreamLists {
  ManagedObject* positions;
  ManagedObject* colours;
  ManagedObject* uv0;
  ManagedObject* uv1;
  ManagedObject* normals;
  ManagedObject* tangents;
};
// Each stream list made as long as the vertex list and filled from it; false (reported) when a list
// is missing or cannot be filled.
bool SplitUiVertices(ManagedObject* vertices, const UiVertexStreamLists& streams);
// 0 to count - 1 of the source list's count into the index list.
bool FillSequentialUiIndices(ManagedObject* source, ManagedObject* indices);
// Vertex i assembled from the streams at index i of the index list. An index past any stream's
// length is reported and nothing is written.
bool MergeUiVertices(ManagedObject* vertices, const UiVertexStreamLists& streams, ManagedObject* indices);

// The UI tree module's binding callback: registers both canvas tables.
int32_t RegisterUiCanvasBindingsEntry(void* argument);
