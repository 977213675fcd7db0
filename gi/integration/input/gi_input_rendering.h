// The albedo and emission images of a GI system, drawn on the current device: every renderer of
// the system with its material's GI input pass into a pooled target, placed in the system's atlas
// region by its lightmap scale-offset (the pass's vertex stage reads it from the built-in
// "_DynamicLightmapScaleOffset"), drawn a second time in wireframe so that triangles thinner than a
// texel still leave texels, read back with row 0 at atlas v = 0 (atlas texel row y covers v from
// y / h, as the gather's sample rows and the output textures' rows count), rotated to R, G, B, A
// bytes, dilated and halved. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "gi/integration/input/gi_input_image_steps.h"
#include "objects/core/object_ids.h"
#include "render/pipeline/shaders/shader_data.h"

class Material;
class MeshRenderComponent;
class Object;
class RenderDevice;
struct ImageView;

// Pass flags.
constexpr uint32_t kGiInputAlbedo = 1;
constexpr uint32_t kGiInputRealtimeEmission = 2;
constexpr uint32_t kGiInputBakedEmission = 4;
constexpr uint32_t kGiInputFirstSelector = 8;
// Material emission flags (Material::flagsWord).
constexpr uint32_t kMaterialRealtimeEmission = 1;
constexpr uint32_t kMaterialBakedEmission = 2;
constexpr uint32_t kMaterialNoEmission = 4;

// Values of the input passes.
constexpr float kGiInputScaleNumerator = 1.0f;
constexpr float kGiInputFixedConstant = 1.0f;
// The unit square's projection spans z from 1 to -1 in front of the eye, so geometry at z 0 stays.
constexpr float kGiInputOrthoNear = -1.0f;
// The names the input passes read their five values by.
constexpr const char* kGiInputPassSelectorName = "_GiInputPassSelector";
constexpr const char* kGiInputPassRequestName = "_GiInputPassRequest";
constexpr const char* kGiInputSettingsRatioName = "_GiInputSettingsRatio";
constexpr const char* kGiInputFixedValueName = "_GiInputFixedValue";
constexpr const char* kGiInputLinearSpaceName = "_GiInputLinearSpace";

struct GiInputRendererRecord {
  GlobalObjectId renderer;       // a MeshRenderComponent or a TerrainComponent
  float lightmapScaleOffset[4];  // scale x, y, offset x, y into the system's atlas region
  float terrainScaleOffset[4];   // terrains only
};

// Image kinds.
constexpr int32_t kGiInputImageAlbedo = 0;
constexpr int32_t kGiInputImageEmission = 1;

bool MaterialHasRealtimeEmission(const Material* material);
// Whether an image of the kind draws the material: every material for the albedo, for the emission
// those marked for realtime emission (pass flag 2) or baked emission (pass flag 4).
bool GiInputPassDraws(int32_t imageKind, uint32_t passFlags, const Material* material);
bool MaterialHasBakedEmission(const Material* material);
// The last pass of the GI input kind in the material's active sub-shader, or -1.
int32_t FindInputPass(Material* material);
// The registered object of the id when its class is exactly that class (nothing is loaded).
MeshRenderComponent* FindMeshRendererById(GlobalObjectId id);
Object* FindTerrainById(GlobalObjectId id);

// One drawing of all renderers into the active target.
void DrawInputRenderers(uint32_t passFlags, const DynamicArray<GiInputRendererRecord>& renderers, int32_t imageKind);
// Draws and reads back one image of the image's size (R, G, B, A bytes afterwards); false without a
// target or when the read-back failed.
bool RenderInputPasses(int32_t imageKind, const DynamicArray<GiInputRendererRecord>& renderers, uint32_t passFlags,
                       ImageView& image);
// What draws an input image: called with the target active, cleared, the unit-square projection
// and identity view and world set, once solid and once in wireframe.
using GiInputDrawFunction = void (*)(void* context, int32_t imageKind);
// The active target read back into the image (four bytes per texel: R, G, B, A, or A, R, G, B which
// is then rotated); *rowsReversed tells that its last row is atlas v = 0 (a flipped target). False
// when the device read nothing.
bool ReadBackInputImage(RenderDevice& device, ImageView& image, bool* rowsReversed);
// RenderInputPasses with another drawing, its rows starting at atlas v = 0.
bool CaptureInputImage(int32_t imageKind, ImageView& image, GiInputDrawFunction draw, void* context);
bool CaptureInputImageRows(int32_t imageKind, ImageView& image, GiInputDrawFunction draw, void* context,
                           bool* rowsReversed);
// CaptureInputImage of width x height, then DilateAndDownsample into output; false without memory,
// a target or a read-back.
bool RenderInputImage(int32_t imageKind, int32_t width, int32_t height, GiInputDrawFunction draw, void* context,
                      uint8_t* output, int32_t levels, int32_t dilationPasses, bool dilate, const GiChartMask* mask);
// width x height drawn, then DilateAndDownsample into output. The albedo reports (error) a missing
// or null device; the emission, made only after an albedo, fails silently there.
bool RenderAlbedoInput(int32_t width, int32_t height, const DynamicArray<GiInputRendererRecord>& renderers,
                       uint8_t* output, int32_t levels, int32_t dilationPasses, uint32_t passFlags, bool dilate,
                       const GiChartMask* mask);
bool RenderEmissionInput(int32_t width, int32_t height, const DynamicArray<GiInputRendererRecord>& renderers,
                         uint8_t* output, int32_t levels, int32_t dilationPasses, uint32_t passFlags, bool dilate,
                         const GiChartMask* mask);
