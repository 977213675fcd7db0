/*
 * Draws a texture as a bordered quad near the screen's corner and, when zoomed, the wireframe of a
 * renderer's or terrain's mesh over it; a separate entry draws a bounds box in the scene. The
 * setup functions fill a cached material, apply its first pass and return that pass, and a null
 * pass means that nothing can be drawn with it. Setup therefore comes directly before the drawing
 * it serves. The overlay relies on the viewport and matrices the preview leaves on the device,
 * which are put back only when the whole view is done.
 */
#include "gi/integration/debug/gi_debug_drawing.h"

#include <algorithm>
#include <cstring>

#include "app/window/display_manager.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"

namespace {

// One pixel of border and four of margin from the screen's corner.
constexpr int32_t kGiPreviewBorder = 1;
constexpr int32_t kGiPreviewMargin = 4;
// Scale 1 and offset 0: the preview shows the whole texture, unmoved.
constexpr float kUnitScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};

RenderDevice* GiDebugDevice() { return GetCurrentOrMainRenderDevice(); }

// Created on first use and shared by all later draws. The pointers are not owned here in any
// checked way: once the object system is replaced they must be cleared through
// ForgetGiDebugMaterials before the next draw.
Material* gGiMaterials[3] = {nullptr, nullptr, nullptr};

// The cache is looked up by slot alone, so a slot must always be used with the same shader name. A
// missing shader leaves the slot null, which means the lookup and the error report are repeated on
// each call.
Material* GetGiMaterial(int32_t slot, const char* shaderName) {
  if (gGiMaterials[slot] != nullptr) return gGiMaterials[slot];
  Shader* shader = FindBuiltinShaderByName(shaderName);
  if (shader == nullptr) {
    ENGINE_ERROR("The built-in GI debug shader '%s' is missing; the GI debug view draws nothing", shaderName);
    return nullptr;
  }
  gGiMaterials[slot] = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  return gGiMaterials[slot];
}

struct GiDebugNames {
  int32_t texture = ShaderPropertyName::IdFromString(kGiPreviewTextureName);
  int32_t decode = ShaderPropertyName::IdFromString(kGiPreviewDecodeName);
  int32_t range = ShaderPropertyName::IdFromString(kGiPreviewRangeName);
  int32_t gamma = ShaderPropertyName::IdFromString(kGiPreviewGammaName);
  int32_t colour = ShaderPropertyName::IdFromString(kGiWireColourName);
  int32_t storedUv = ShaderPropertyName::IdFromString(kGiOverlayStoredUvName);
};
// The property ids are resolved at the first call, not during static initialization, so nothing is
// asked of the property name table before something is drawn.
const GiDebugNames& Names() {
  static const GiDebugNames names;
  return names;
}

ShaderVector VectorOf(const FloatColor& colour) { return ShaderVector{colour.r, colour.g, colour.b, colour.a}; }

// Material properties and device builtins must be set before this call, since the pass is applied
// here. Null when there is no global render state.
const uint32_t* ApplyFirstPass(Material& material) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  return state != nullptr ? material.ApplyPass(0, state) : nullptr;
}

// The scale-offset the scene's lighting data places the renderer's realtime charts by; false when
// the renderer has no record.
bool RealtimeScaleOffset(GlobalObjectId renderer, float out[4]) {
  // On false the output is left as it was, so callers fill it with a default first and may ignore
  // the result.
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  const LightingEntry* entry = holder != nullptr ? holder->GetGiSceneData().FindEntry(renderer) : nullptr;
  if (entry == nullptr) return false;
  std::memcpy(out, entry->scaleOffset, sizeof entry->scaleOffset);
  return true;
}

// One edge of a line list; valid only between ImmediateBegin with kTopologyLines and ImmediateEnd.
void Line(RenderDevice& device, const Float3& a, const Float3& b) {
  device.ImmediateVertex(a.x, a.y, a.z);
  device.ImmediateVertex(b.x, b.y, b.z);
}

}  // namespace

Material* GetGiPreviewMaterial() { return GetGiMaterial(0, kGiPreviewShaderName); }
Material* GetGiWireMaterial() { return GetGiMaterial(1, kGiWireShaderName); }
Material* GetGiUvOverlayMaterial() { return GetGiMaterial(2, kGiUvOverlayShaderName); }
// Tests replace the object system here and forget the materials; `game` keeps them for the run.
void ForgetGiDebugMaterials() {
  // Only the pointers are dropped, the materials are not destroyed; the next request for a slot
  // creates a new one.
  for (Material*& material : gGiMaterials) material = nullptr;
}

// The matrices are copied, not kept as the pointers the device returns, so the destructor still
// has the earlier values after the device's matrices have been changed.
ViewportMatrixScope::ViewportMatrixScope(RenderDevice& device) : device_(device) {
  device.GetViewport(&viewport_);
  view_ = *device.GetViewMatrix();
  world_ = *device.GetWorldMatrix();
  projection_ = *device.GetProjectionMatrix();
}

ViewportMatrixScope::~ViewportMatrixScope() {
  device_.SetViewport(viewport_);
  device_.SetProjectionMatrix(projection_);
  device_.SetViewMatrix(view_);
  device_.SetWorldMatrix(world_);
}

// A zoom of 0 or less, or a texture without width, keeps the texture's own size. Otherwise the
// picture is fitted into the zoomed screen less 5 pixels on each side. Leaving
// kGiPreviewRoundOffset aside, an 810 x 610 screen at zoom 0.5 offers 400 x 300; a 200 x 100
// texture is then limited by the width and becomes 400 x 200.
GiPreviewRects ComputePreviewRects(const RectInt& screen, float zoom, int32_t textureWidth, int32_t textureHeight) {
  int32_t w = textureWidth, h = textureHeight;
  if (zoom > 0.0f && textureWidth > 0) {
    const int32_t t = 2 * (kGiPreviewMargin + kGiPreviewBorder);
    const float aspect = static_cast<float>(textureHeight) / static_cast<float>(textureWidth);
    const auto h1 = static_cast<int32_t>((static_cast<float>(screen.height - t) + kGiPreviewRoundOffset) * zoom);
    const auto widthAvailable =
        static_cast<int32_t>((static_cast<float>(screen.width - t) + kGiPreviewRoundOffset) * zoom);
    const auto h2 = static_cast<int32_t>(static_cast<float>(widthAvailable) * aspect);
    // The smaller height fits both limits. The width is then derived from it to keep the
    // proportions; a texture of height 0 has aspect 0 and gets width 0 without the division.
    h = std::min(h1, h2);
    w = aspect > 0.0f ? static_cast<int32_t>(static_cast<float>(h) / aspect) : 0;
  }
  // For a 400 x 200 picture on a screen starting at 0, the inner rectangle is at 5, 5 and the
  // outer one at 4, 4 with 402 x 202, which leaves one pixel of border on every side.
  const int32_t inset = kGiPreviewMargin + kGiPreviewBorder;
  return {RectInt{screen.x + inset, inset, w, h},
          RectInt{screen.x + kGiPreviewMargin, kGiPreviewMargin, w + 2 * kGiPreviewBorder, h + 2 * kGiPreviewBorder}};
}

// Both builtins get the same values, so a pass finds the same placement whichever of the two it
// reads. Call it before the pass is applied.
void SetLightmapScaleOffsetBuiltins(const float scaleOffset[4]) {
  RenderDevice* device = GiDebugDevice();
  if (device == nullptr) return;
  std::memcpy(device->builtins.vectors[kBuiltinLightmapScaleOffset], scaleOffset, 4 * sizeof(float));
  std::memcpy(device->builtins.vectors[kBuiltinRealtimeLightmapScaleOffset], scaleOffset, 4 * sizeof(float));
}

const uint32_t* SetupPreviewPass(const Texture* texture, bool decode, float rangeValue, bool gamma,
                                 const float scaleOffset[4]) {
  Material* material = GetGiPreviewMaterial();
  if (material == nullptr) return nullptr;
  const GiDebugNames& names = Names();
  material->SetTexture(names.texture, texture);
  material->SetFloat(names.decode, decode ? 1.0f : 0.0f);
  material->SetVector(names.range, ShaderVector{rangeValue, 1.0f, 0.0f, 0.0f});
  material->SetFloat(names.gamma, gamma ? 1.0f : 0.0f);
  SetLightmapScaleOffsetBuiltins(scaleOffset);
  return ApplyFirstPass(*material);
}

// Turns a preview kind into shader settings. Kind 3 is not decoded, uses range A and has gamma on
// when the colour space setting is 0; kind 5 is decoded, uses range A and never has gamma.
const uint32_t* SetupPreviewPassForKind(const Texture* texture, int32_t previewKind, const float scaleOffset[4]) {
  const bool decode = previewKind == 5 || previewKind == 6;
  const bool gamma = (previewKind == 2 || previewKind == 3) && GetColorSpaceSetting() == 0;
  // Kinds other than 2, 3 and 5 keep this value. The same constant is the near plane of the
  // preview's projection, so changing it affects both.
  float range = kGiInputOrthoNear;
  if (previewKind == 3 || previewKind == 5) range = kGiPreviewRangeA;
  if (previewKind == 2) range = kGiPreviewRangeB;
  return SetupPreviewPass(texture, decode, range, gamma, scaleOffset);
}

const uint32_t* SetupWirePass(const FloatColor& colour) {
  Material* material = GetGiWireMaterial();
  if (material == nullptr) return nullptr;
  material->SetVector(Names().colour, VectorOf(colour));
  return ApplyFirstPass(*material);
}

// Kind -1 stands for no overlay and gives null before any material is created or changed. Only
// kind 0 turns the stored UV switch on.
const uint32_t* SetupUvOverlayPass(const FloatColor& colour, const float scaleOffset[4], int32_t overlayKind) {
  if (overlayKind == -1) return nullptr;
  Material* material = GetGiUvOverlayMaterial();
  if (material == nullptr) return nullptr;
  material->SetVector(Names().colour, VectorOf(colour));
  material->SetFloat(Names().storedUv, overlayKind == 0 ? 1.0f : 0.0f);
  SetLightmapScaleOffsetBuiltins(scaleOffset);
  return ApplyFirstPass(*material);
}

// The corners serve as positions and as texture coordinates, so under a 0 to 1 projection the quad
// fills the viewport with the whole texture. Each texture coordinate is set before the vertex it
// belongs to.
void DrawUnitQuad(RenderDevice& device, const uint32_t* appliedPass) {
  static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  device.ImmediateBegin(kTopologyQuads, reinterpret_cast<const int32_t*>(appliedPass));
  for (const auto& corner : kCorners) {
    device.ImmediateTexCoord(corner[0], corner[1], 0.0f);
    device.ImmediateVertex(corner[0], corner[1], 0.0f);
  }
  device.ImmediateEnd();
}

// No pass is handed to the batches, so the caller must have applied one just before, as
// DrawObjectBoundsBox does. The margin grows with the extent: centre 10 and extent 2 end at 12
// plus twice kGiBoxMargin, while an axis of extent 0 stays flat.
void DrawWireBox(RenderDevice& device, const AABB& box) {
  const Float3 c = box.center, e = box.extent;
  const Float3 lo{c.x - e.x - e.x * kGiBoxMargin, c.y - e.y - e.y * kGiBoxMargin, c.z - e.z - e.z * kGiBoxMargin};
  const Float3 hi{c.x + e.x + e.x * kGiBoxMargin, c.y + e.y + e.y * kGiBoxMargin, c.z + e.z + e.z * kGiBoxMargin};
  // The face at minimum y, then the face at maximum y, each one batch of four edges.
  for (const float y : {lo.y, hi.y}) {
    // The corners run around the rectangle, so each neighbouring pair, and the last with the
    // first, is an edge.
    const Float3 a{lo.x, y, lo.z}, b{hi.x, y, lo.z}, d{hi.x, y, hi.z}, f{lo.x, y, hi.z};
    device.ImmediateBegin(kTopologyLines, nullptr);
    Line(device, a, b);
    Line(device, b, d);
    Line(device, d, f);
    Line(device, f, a);
    device.ImmediateEnd();
  }
  // The four upright edges join the two faces and complete the twelve edges of the box.
  const float corners[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}};
  for (const auto& corner : corners) {
    device.ImmediateBegin(kTopologyLines, nullptr);
    Line(device, Float3{corner[0], lo.y, corner[1]}, Float3{corner[0], hi.y, corner[1]});
    device.ImmediateEnd();
  }
}

void DrawObjectBoundsBox(const AABB& box) {
  RenderDevice* device = GiDebugDevice();
  if (device == nullptr) return;
  // The box is drawn in world coordinates, so the object's world matrix is set aside while it is
  // drawn. The copy is put back even when the wire pass is unavailable.
  const Matrix44 world = *device->GetWorldMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  if (SetupWirePass(kGiBoxColour) != nullptr) DrawWireBox(*device, box);
  device->SetWorldMatrix(world);
}

// Changes the viewport and all three matrices and does not restore them; the caller keeps a
// ViewportMatrixScope around it. False when either pass is unavailable, and by the second failure
// the border quad has already been drawn.
bool DrawTexturePreview(RenderDevice& device, Texture& texture, float zoom, const FloatColor& borderColour,
                        int32_t previewKind) {
  DisplayManager* display = GetDisplayManager();
  const RectInt screen{0, 0, display != nullptr ? display->GetWidth() : 0, display != nullptr ? display->GetHeight() : 0};
  const GiPreviewRects rects = ComputePreviewRects(screen, zoom, texture.GetDataWidth(), texture.GetDataHeight());
  Matrix44 projection;
  // The projection spans the same 0 to 1 square as DrawUnitQuad's corners, so the viewport alone
  // decides where a quad lands.
  projection.SetOrtho(0.0f, 1.0f, 1.0f, 0.0f, kGiInputOrthoNear, 1.0f);
  device.SetProjectionMatrix(projection);
  Matrix44 identity;
  identity.SetIdentity();
  device.SetViewMatrix(identity);
  device.SetWorldMatrix(identity);
  // The border is a filled quad over the outer rectangle. It has to be drawn first: the preview
  // then covers all of it but the one-pixel rim.
  const uint32_t* wire = SetupWirePass(borderColour);
  if (wire == nullptr) return false;
  device.SetViewport(rects.outer);
  DrawUnitQuad(device, wire);
  const uint32_t* preview = SetupPreviewPassForKind(&texture, previewKind, kUnitScaleOffset);
  if (preview == nullptr) return false;
  device.SetViewport(rects.inner);
  DrawUnitQuad(device, preview);
  return true;
}

// Kind 0 places the mesh by its baked lightmap, kind 1 by its realtime charts. A renderer without
// a lightmap (index -1) or without a realtime record keeps the unit scale and zero offset.
void DrawRendererUvOverlay(MeshRenderComponent& renderer, int32_t overlayKind) {
  float scaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  if (overlayKind == 0 && renderer.GetLightmapIndex(0) != -1) {
    const Float4& stored = renderer.GetLightmapScaleOffset(0);
    scaleOffset[0] = stored.x, scaleOffset[1] = stored.y, scaleOffset[2] = stored.z, scaleOffset[3] = stored.w;
  } else if (overlayKind == 1) {
    RealtimeScaleOffset(renderer.GetObjectId(), scaleOffset);
  }
  RenderDevice* device = GiDebugDevice();
  Mesh* mesh = renderer.GetCachedMesh();
  if (device == nullptr || mesh == nullptr) return;
  // Wireframe before the pass is applied: back-ends take the raster state with the pass.
  const bool wireframe = device->GetWireframe();
  device->SetWireframe(true);
  const uint32_t* pass = SetupUvOverlayPass(kGiOverlayColour, scaleOffset, overlayKind);
  if (pass == nullptr) {
    // The wireframe state is not part of ViewportMatrixScope, so every way out after the change
    // has to restore it here.
    device->SetWireframe(wireframe);
    return;
  }
  // Each material slot's subset, as the renderer's node would draw it, with the overlay pass.
  const int32_t first = renderer.IsStaticallyBatched() ? renderer.block.staticBatch.firstSubmesh : 0;
  Mesh* secondMesh = renderer.GetCachedSecondaryMesh();
  // Material slots map to consecutive submeshes from first: a statically batched renderer with
  // firstSubmesh 5 and three materials draws 5, 6 and 7, an unbatched one 0, 1 and 2.
  for (int32_t i = 0; i < renderer.GetMaterialCount(); ++i) {
    MeshDrawBuffers buffers{};
    // With a secondary mesh the draw takes its extra streams from there. Without one, a slot whose
    // buffers cannot be had, or that come without an index buffer, is skipped and the loop goes
    // on.
    if (secondMesh != nullptr) {
      DrawMeshSubMeshWithExtraStreams(*pass, *mesh, first + i, *secondMesh);
    } else if (mesh->GetDrawBuffers(buffers, *pass, nullptr, false) && buffers.indexBuffer != nullptr) {
      DrawSubMeshNow(buffers, *mesh, *pass, first + i);
    }
  }
  device->SetWireframe(wireframe);
}

void DrawTerrainUvOverlay(Object& terrain, int32_t overlayKind) {
  float scaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  RenderDevice* device = GiDebugDevice();
  TerrainModuleInterface* terrains = GetTerrainModuleInterface();
  if (device == nullptr || terrains == nullptr) return;
  // Placed as the renderers' overlays are: the baked lightmap's scale-offset, or the realtime one.
  if (overlayKind == 0) {
    terrains->GetTerrainLightmapScaleOffset(&terrain, scaleOffset);
  } else if (overlayKind == 1) {
    RealtimeScaleOffset(terrain.GetObjectId(), scaleOffset);
  }
  Object* geometry = terrains->GetGiInputGeometry(&terrain);
  // The terrain module answers a plain Object, so the type is checked before the cast. Leaving
  // here needs no clean-up because the wireframe state has not been touched yet.
  if (geometry == nullptr || !IsA(geometry, &Mesh::typeInfo)) return;
  Mesh& mesh = *static_cast<Mesh*>(geometry);
  const bool wireframe = device->GetWireframe();
  device->SetWireframe(true);
  const uint32_t* pass = SetupUvOverlayPass(kGiOverlayColour, scaleOffset, overlayKind);
  MeshDrawBuffers buffers{};
  // The null test must stay first, as the pass is dereferenced later in the same condition. A
  // failure only skips the draw and still reaches the restore below. Only submesh 0 is drawn.
  if (pass != nullptr && mesh.GetDrawBuffers(buffers, *pass, nullptr, false) && buffers.indexBuffer != nullptr) {
    DrawSubMeshNow(buffers, mesh, *pass, 0);
  }
  device->SetWireframe(wireframe);
}

void DrawGiDebugView(Texture* texture, int32_t overlayKind, Object* renderer, int32_t previewKind, float zoom) {
  RenderDevice* device = GiDebugDevice();
  if (texture == nullptr || device == nullptr) return;
  // Lives until the function returns, so the overlay is drawn with the inner viewport and the
  // projection the preview has set and lands on top of the picture; the destructor then restores
  // the device on each return path.
  ViewportMatrixScope scope(*device);
  const FloatColor& border = zoom <= 0.0f ? kGiPreviewBorderColourNatural : kGiPreviewBorderColourZoomed;
  // At natural size (zoom 0 or less) only the preview is drawn, and without a completed preview
  // there is nothing to lay the overlay on.
  if (!DrawTexturePreview(*device, *texture, zoom, border, previewKind) || zoom <= 0.0f || renderer == nullptr) return;
  // The object is looked up by its id, first among the mesh renderers and then among the terrains,
  // instead of being cast; an id found in neither draws no overlay.
  if (MeshRenderComponent* mesh = FindMeshRendererById(renderer->GetObjectId())) {
    DrawRendererUvOverlay(*mesh, overlayKind);
  } else if (Object* terrain = FindTerrainById(renderer->GetObjectId())) {
    DrawTerrainUvOverlay(*terrain, overlayKind);
  }
}
