// The drawing of the GI debug view, on the current device after a camera rendered: a preview of a
// texture in the screen's top-left corner inside a one-pixel border, the lightmap charts of a mesh
// renderer or a terrain in wireframe over the preview, and a wire box around an object. Three
// built-in materials made on first use from built-in shaders; a missing shader draws nothing and is
// looked for again at the next call. Every call leaves the device's viewport, matrices and
// wireframe state as it found them. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/device_types.h"

class Material;
class MeshRenderComponent;
class Object;
class RenderDevice;
class Texture;

// Our built-in shaders, written by the content tool.
constexpr const char* kGiPreviewShaderName = "GI/Texture Preview";
constexpr const char* kGiWireShaderName = "GI/Wire Colour";
constexpr const char* kGiUvOverlayShaderName = "GI/Chart Overlay";
// The values the three shaders read.
constexpr const char* kGiPreviewTextureName = "_MainTex";
constexpr const char* kGiPreviewDecodeName = "_GiPreviewDecode";
constexpr const char* kGiPreviewRangeName = "_GiPreviewRange";
constexpr const char* kGiPreviewGammaName = "_GiPreviewGamma";
constexpr const char* kGiWireColourName = "_Color";
constexpr const char* kGiOverlayStoredUvName = "_GiOverlayStoredUv";

// The built-in materials, or null while their shader is missing.
Material* GetGiPreviewMaterial();
Material* GetGiWireMaterial();
Material* GetGiUvOverlayMaterial();
// Forgets the three materials without destroying them (tests, whose object system goes).
void ForgetGiDebugMaterials();

// Saves the device's viewport, view, world and projection matrices; puts them back on every exit
// (viewport first, then projection, view and world).
class ViewportMatrixScope {
 public:
  explicit ViewportMatrixScope(RenderDevice& device);
  ~ViewportMatrixScope();
  ViewportMatrixScope(const ViewportMatrixScope&) = delete;
  ViewportMatrixScope& operator=(const ViewportMatrixScope&) = delete;

 private:
  RenderDevice& device_;
  RectInt viewport_{};
  Matrix44 view_;
  Matrix44 world_;
  Matrix44 projection_;
};

struct GiPreviewRects {
  RectInt inner;  // the texture
  RectInt outer;  // the border around it
};
// The preview's rectangles on the screen rectangle: zoom <= 0 keeps the texture's size, a positive
// zoom scales the screen's free height (or width, by the texture's aspect) by it.
GiPreviewRects ComputePreviewRects(const RectInt& screen, float zoom, int32_t textureWidth, int32_t textureHeight);

// The whole overlay: the preview, and with a positive zoom the renderer's charts over it (overlay
// kind 0 the stored lightmap placement, 1 the realtime one, -1 none). Nothing without a texture.
void DrawGiDebugView(Texture* texture, int32_t overlayKind, Object* renderer, int32_t previewKind, float zoom);
bool DrawTexturePreview(RenderDevice& device, Texture& texture, float zoom, const FloatColor& borderColour,
                        int32_t previewKind);
void DrawRendererUvOverlay(MeshRenderComponent& renderer, int32_t overlayKind);
void DrawTerrainUvOverlay(Object& terrain, int32_t overlayKind);
// The box a little enlarged, in world space, in the box colour.
void DrawObjectBoundsBox(const AABB& box);
void DrawWireBox(RenderDevice& device, const AABB& box);
// The unit square, texture coordinates equal to the corners, as one immediate quad.
void DrawUnitQuad(RenderDevice& device, const uint32_t* appliedPass);

// Each applies pass 0 of its material with the global values and answers the pass's channels, or
// null (no material, or overlay kind -1).
const uint32_t* SetupPreviewPass(const Texture* texture, bool decode, float rangeValue, bool gamma,
                                 const float scaleOffset[4]);
const uint32_t* SetupPreviewPassForKind(const Texture* texture, int32_t previewKind, const float scaleOffset[4]);
const uint32_t* SetupWirePass(const FloatColor& colour);
const uint32_t* SetupUvOverlayPass(const FloatColor& colour, const float scaleOffset[4], int32_t overlayKind);
// Both built-in lightmap scale-offset vectors of the current device.
void SetLightmapScaleOffsetBuiltins(const float scaleOffset[4]);
