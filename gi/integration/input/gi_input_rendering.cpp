/*
 * Draws renderers into an atlas-shaped target through their materials' GI input pass and hands the
 * pixels on as bytes. RenderAlbedoInput and RenderEmissionInput go through RenderInputImage to
 * CaptureInputImageRows, which sets up the device, has the renderers drawn twice and reads the
 * target back; DilateAndDownsample then finishes the image. RenderInputPasses takes a shorter way
 * and stops at the upright image. The capture knows its drawing only as a function and a context
 * pointer, which it uses during the call alone.
 */
#include "gi/integration/input/gi_input_rendering.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "serialization/shader/shader.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "terrain/components/terrain_component.h"

namespace {

constexpr uint32_t kClearAll = 7;
constexpr int32_t kNoDepth = 0;
constexpr int32_t kByteTargetFormat = 0;
// Colour-space requests of the pool: 0 its default (sRGB writes in a linear project), 1 linear.
constexpr int32_t kPoolDefaultColorSpace = 0;
constexpr int32_t kLinearColorSpace = 1;
constexpr float kTerrainDefaultScale = 1.0f;
constexpr float kTerrainDefaultOffset = 0.0f;

// One draw of a renderer: its material, which may be null until the fallback takes its place, and
// the submesh it covers.
struct DrawPair {
  Material* material;
  int32_t subset;
};

// Both lightmap transforms get the same value, so a pass lands in the record's place in the atlas
// whichever of the two its shader reads.
void SetBuiltinScaleOffsets(RenderDevice& device, const float (&scaleOffset)[4]) {
  std::memcpy(device.builtins.vectors[kBuiltinLightmapScaleOffset], scaleOffset, sizeof scaleOffset);
  std::memcpy(device.builtins.vectors[kBuiltinRealtimeLightmapScaleOffset], scaleOffset, sizeof scaleOffset);
}

// Fills the global sheet with what holds for a whole list of renderers; DrawInputRenderers calls
// it once, before the first material pass is applied with that state.
void SetInputPassValues(ShaderRenderState& state, uint32_t passFlags, int32_t imageKind) {
  ShaderValueSheet& sheet = state.globalValues;
  const bool first = (passFlags & kGiInputFirstSelector) != 0;
  sheet.SetVector(ShaderPropertyName::IdFromString(kGiInputPassSelectorName),
                  first ? ShaderVector{1, 0, 0, 0} : ShaderVector{0, 1, 0, 0});
  // The image kind alone is enough to ask for albedo, but emission needs one of its flags. An
  // emission image without them requests neither, and GiInputPassDraws then refuses each draw as
  // well.
  const float albedo = (passFlags & kGiInputAlbedo) != 0 || imageKind == kGiInputImageAlbedo ? 1.0f : 0.0f;
  const float emission = (passFlags & (kGiInputRealtimeEmission | kGiInputBakedEmission)) != 0 ? 1.0f : 0.0f;
  sheet.SetVector(ShaderPropertyName::IdFromString(kGiInputPassRequestName), ShaderVector{albedo, emission, 0, 0});
  float ratio = kGiInputScaleNumerator;
  if (LightingDataHolder* holder = GetActiveLightingDataHolder()) {
    // A value of 0, like a missing holder, leaves the ratio at the numerator and avoids dividing
    // by zero; a value of 2 halves it.
    const float value = holder->GetSettings().values[2];
    if (value != 0.0f) ratio = kGiInputScaleNumerator / value;
  }
  sheet.SetFloat(ShaderPropertyName::IdFromString(kGiInputSettingsRatioName), ratio);
  sheet.SetFloat(ShaderPropertyName::IdFromString(kGiInputFixedValueName), kGiInputFixedConstant);
  sheet.SetFloat(ShaderPropertyName::IdFromString(kGiInputLinearSpaceName), GetColorSpaceSetting() == 1 ? 1.0f : 0.0f);
}

// A zero reference, one that resolves to nothing and one to an object of another type all give
// null, which DrawRecord answers with the fallback material.
Material* ResolveMaterial(GlobalObjectId reference) {
  Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

// Draws one record, whose id is tried as a mesh renderer first and as a terrain second. An id that
// finds neither leaves pairCount at 0 and draws nothing.
void DrawRecord(RenderDevice& device, ShaderRenderState& state, const GiInputRendererRecord& record,
                uint32_t passFlags, int32_t imageKind, Material* fallback, int32_t fallbackPass) {
  DrawPair pairs[16];
  int32_t pairCount = 0;
  Mesh* geometry = nullptr;
  Mesh* secondMesh = nullptr;
  const ShaderValueSheet* propertyBlock = nullptr;
  Material* terrainMaterial = nullptr;
  int32_t terrainProperty = -1;
  TerrainModuleInterface* terrains = nullptr;
  if (MeshRenderComponent* renderer = FindMeshRendererById(record.renderer)) {
    // A statically batched renderer's submeshes start at firstSubmesh in its mesh: with 5 there,
    // its material 1 draws submesh 6.
    const int32_t first = renderer->IsStaticallyBatched() ? renderer->block.staticBatch.firstSubmesh : 0;
    // The pair array sets the limit: materials after the sixteenth are not drawn.
    for (int32_t i = 0; i < renderer->GetMaterialCount() && pairCount < 16; ++i) {
      pairs[pairCount++] = {ResolveMaterial(renderer->GetMaterialReference(i)), first + i};
    }
    geometry = renderer->GetCachedMesh();
    secondMesh = renderer->GetCachedSecondaryMesh();
    propertyBlock = renderer->block.propertySheet;
  } else if (Object* terrain = FindTerrainById(record.renderer)) {
    terrains = GetTerrainModuleInterface();
    Object* material = terrains != nullptr ? terrains->GetGiInputMaterial(terrain) : nullptr;
    if (material != nullptr && IsA(material, &Material::typeInfo)) {
      terrainMaterial = static_cast<Material*>(material);
      terrainProperty = terrains->GetGiInputScaleOffsetProperty();
      // This changes the terrain's material itself, not a copy, so the end of the function has to
      // put the defaults back.
      terrainMaterial->SetTextureScaleOffset(terrainProperty, record.terrainScaleOffset[0],
                                             record.terrainScaleOffset[1], record.terrainScaleOffset[2],
                                             record.terrainScaleOffset[3]);
      pairs[pairCount++] = {terrainMaterial, 0};
      Object* mesh = terrains->GetGiInputGeometry(terrain);
      geometry = mesh != nullptr && IsA(mesh, &Mesh::typeInfo) ? static_cast<Mesh*>(mesh) : nullptr;
    }
  }
  if (pairCount != 0 && geometry != nullptr) {
    SetBuiltinScaleOffsets(device, record.lightmapScaleOffset);
    for (int32_t i = 0; i < pairCount; ++i) {
      Material* material = pairs[i].material;
      int32_t pass = FindInputPass(material);
      // A material that is missing or has no GI input pass is replaced by the default one, so its
      // surface can still cover its texels instead of leaving a hole.
      if (material == nullptr || pass == -1) {
        material = fallback;
        pass = fallbackPass;
      }
      if (material == nullptr || pass == -1) {
        LogFormatted("GI: renderer %d has no GI input pass for its material %d", record.renderer, i);
        continue;
      }
      // Tests the material that will really be drawn: after a fallback the default material's
      // emission flags decide.
      if (!GiInputPassDraws(imageKind, passFlags, material)) continue;
      const uint32_t* channels = material->ApplyPass(pass, &state);
      if (channels == nullptr) continue;
      // The renderer's own values come after ApplyPass, which could otherwise lay the material's
      // values over them.
      if (propertyBlock != nullptr) device.SetShaderValues(propertyBlock);
      MeshDrawBuffers buffers{};
      if (secondMesh != nullptr) {
        DrawMeshSubMeshWithExtraStreams(*channels, *geometry, pairs[i].subset, *secondMesh);
      } else if (geometry->GetDrawBuffers(buffers, *channels, nullptr, false) && buffers.indexBuffer != nullptr) {
        DrawSubMeshNow(buffers, *geometry, *channels, pairs[i].subset);
      }
    }
  }
  // Reached whenever the scale and offset were changed, even if the geometry is missing or each
  // draw was skipped, because the loop above leaves an entry only by continue.
  if (terrainMaterial != nullptr) {
    terrainMaterial->SetTextureScaleOffset(terrainProperty, kTerrainDefaultScale, kTerrainDefaultScale,
                                           kTerrainDefaultOffset, kTerrainDefaultOffset);
  }
}

// The null renderer counts as no device, since it draws nothing that could be read back.
bool HasUsableDevice() {
  RenderDevice* device = HasRenderDevice() ? GetCurrentOrMainRenderDevice() : nullptr;
  return device != nullptr && device->GetRendererKind() != kRendererNull;
}

// What DrawRecordedRenderers gets back through its void pointer. It points at the caller's array
// and lives on the caller's stack, so it must not be kept past the call.
struct RendererDrawing {
  const DynamicArray<GiInputRendererRecord>* renderers;
  uint32_t passFlags;
};

void DrawRecordedRenderers(void* context, int32_t imageKind) {
  // The cast is unchecked: whoever passes this function must pass a RendererDrawing as the context
  // with it.
  const RendererDrawing& drawing = *static_cast<const RendererDrawing*>(context);
  DrawInputRenderers(drawing.passFlags, *drawing.renderers, imageKind);
}

}  // namespace

// The no-emission flag wins over the realtime one, so a material carrying both does not count as
// emissive; the baked form below follows the same rule.
bool MaterialHasRealtimeEmission(const Material* material) {
  return material != nullptr && (material->flagsWord & kMaterialNoEmission) == 0 &&
         (material->flagsWord & kMaterialRealtimeEmission) != 0;
}

bool MaterialHasBakedEmission(const Material* material) {
  return material != nullptr && (material->flagsWord & kMaterialNoEmission) == 0 &&
         (material->flagsWord & kMaterialBakedEmission) != 0;
}

// Only emission images are filtered. With just the realtime flag in passFlags, a material that has
// only baked emission is not drawn and adds neither colour nor coverage.
bool GiInputPassDraws(int32_t imageKind, uint32_t passFlags, const Material* material) {
  if (imageKind != kGiInputImageEmission) return true;
  return ((passFlags & kGiInputRealtimeEmission) != 0 && MaterialHasRealtimeEmission(material)) ||
         ((passFlags & kGiInputBakedEmission) != 0 && MaterialHasBakedEmission(material));
}

int32_t FindInputPass(Material* material) {
  if (material == nullptr) return -1;
  ShaderData* data = GetShaderDataOf(material->GetShaderOrDefault());
  SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (subShader == nullptr) return -1;
  // Searches from the end, so the last matching pass wins: if passes 0 and 2 of three both match,
  // the result is 2.
  for (int32_t i = static_cast<int32_t>(subShader->passes.size) - 1; i >= 0; --i) {
    const ShaderPass* pass = subShader->passes[static_cast<size_t>(i)];
    if (pass != nullptr && pass->lightMode == kLightModeGiInput) return i;
  }
  return -1;
}

MeshRenderComponent* FindMeshRendererById(GlobalObjectId id) {
  Object* object = id != 0 ? FindRegisteredObjectById(id) : nullptr;
  // Compares for the exact type, unlike the IsA tests above: an object of a derived type is
  // refused here.
  return object != nullptr && object->GetTypeInfo() == &MeshRenderComponent::typeInfo
             ? static_cast<MeshRenderComponent*>(object)
             : nullptr;
}

// Identifies a terrain by class id and returns it as a plain Object, which is what the terrain
// module's calls in DrawRecord take.
Object* FindTerrainById(GlobalObjectId id) {
  Object* object = id != 0 ? FindRegisteredObjectById(id) : nullptr;
  return object != nullptr && object->GetTypeInfo()->classId == kClassIdTerrainComponent ? object : nullptr;
}

void DrawInputRenderers(uint32_t passFlags, const DynamicArray<GiInputRendererRecord>& renderers, int32_t imageKind) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (device == nullptr || state == nullptr) return;
  Material* fallback = GetDefaultMaterial();
  // Looked up once for the whole list. It may be -1, and DrawRecord then logs and skips the
  // materials that would need it.
  const int32_t fallbackPass = FindInputPass(fallback);
  SetInputPassValues(*state, passFlags, imageKind);
  for (const GiInputRendererRecord& record : renderers) {
    DrawRecord(*device, *state, record, passFlags, imageKind, fallback, fallbackPass);
  }
}

// The image must already have its pixels: its width and height set the size of the target, and
// without pixels the capture returns false.
bool RenderInputPasses(int32_t imageKind, const DynamicArray<GiInputRendererRecord>& renderers, uint32_t passFlags,
                       ImageView& image) {
  RendererDrawing drawing{&renderers, passFlags};
  return CaptureInputImage(imageKind, image, &DrawRecordedRenderers, &drawing);
}

// Puts back the matrices, the sRGB switch and the wireframe mode it changes, and the early returns
// come before any of those changes. The active target is not saved: after a capture the null
// target is active, so a caller that was drawing elsewhere must set its own again.
bool CaptureInputImageRows(int32_t imageKind, ImageView& image, GiInputDrawFunction draw, void* context,
                           bool* rowsReversed) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr || !image.HasPixels()) return false;
  // Emission goes into a linear target, so its bytes are stored without sRGB encoding; albedo
  // takes the pool's default.
  const int32_t colorSpace = imageKind == kGiInputImageEmission ? kLinearColorSpace : kPoolDefaultColorSpace;
  RenderTarget* target =
      GetRenderTargetPool().Acquire(image.width, image.height, kNoDepth, kByteTargetFormat, 0, colorSpace, nullptr, 1);
  if (target == nullptr) return false;
  // Opens a frame only when none is running and later ends just that one; ending a frame the
  // caller opened would cut its drawing short.
  const bool beganFrame = !device->inFrame;
  if (beganFrame) device->BeginFrame();
  const bool savedSRGB = device->GetSRGBWrite();
  device->SetSRGBWrite(target->sRGB);
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  // Alpha 0 is what the dilation takes for uncovered, so a texel that no triangle touches has to
  // start there.
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  device->Clear(kClearAll, clear, 1.0f, 0);
  // Kept as copies, because the getters return pointers and what they point at may change with the
  // sets below.
  const Matrix44 world = *device->GetWorldMatrix();
  const Matrix44 view = *device->GetViewMatrix();
  const Matrix44 projection = *device->GetProjectionMatrix();
  Matrix44 ortho;
  // Maps the unit square onto the whole target, so a position in atlas units lands on its texel: x
  // = 0.25 in a target 256 wide is column 64.
  ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, kGiInputOrthoNear, 1.0f);
  device->SetProjectionMatrix(ortho);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetViewMatrix(identity);
  device->SetWorldMatrix(identity);
  draw(context, imageKind);
  // Triangles thinner than a texel still leave their outline.
  const bool wireframe = device->GetWireframe();
  device->SetWireframe(true);
  // The callback runs twice for one image, so a draw function must bear being repeated with the
  // same context.
  draw(context, imageKind);
  device->SetWireframe(wireframe);
  // The read needs the target still active and not yet back in the pool. A failure does not return
  // here, so the device state is restored either way.
  const bool read = ReadBackInputImage(*device, image, rowsReversed);
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(view);
  device->SetWorldMatrix(world);
  GetRenderTargetPool().Release(target);
  if (beganFrame) device->EndFrame();
  device->SetSRGBWrite(savedSRGB);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  return read;
}

bool CaptureInputImage(int32_t imageKind, ImageView& image, GiInputDrawFunction draw, void* context) {
  bool reversed = false;
  if (!CaptureInputImageRows(imageKind, image, draw, context, &reversed)) return false;
  // Turned here for callers that use the image as it is; RenderInputImage takes the rows as they
  // come and leaves the turning to its pipeline.
  if (reversed) image.FlipVertically();
  return true;
}

bool ReadBackInputImage(RenderDevice& device, ImageView& image, bool* rowsReversed) {
  // A failed read leaves rowsReversed unwritten, which is why the callers start it at false and
  // look at it only after success.
  if (!device.ReadPixels(&image, 0, 0, image.width, image.height, 0, 0)) return false;
  // Targets are drawn flipped (their first row the top, atlas v = 1) unless the device says it does
  // not flip them; the gather's rows start at v = 0.
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  *rowsReversed = caps == nullptr || caps->renderTargets.noRenderTargetFlip == 0;
  // Alpha-first texels are turned to R, G, B, A; an RGBA image comes from the device as it is.
  if (image.format == kPixelFormatARGB32) {
    // Only an alpha-first image is turned; rotating R, G, B, A bytes as well would move red into
    // the alpha place and be read as coverage.
    RotateTexelBytes(image.pixels, static_cast<int64_t>(image.width) * image.height);
  }
  return true;
}

// The output's size depends on dilate. For 512 x 256 at 1 level, 131072 bytes are written with
// dilation, but the full 524288 without it, since levels is then ignored.
bool RenderInputImage(int32_t imageKind, int32_t width, int32_t height, GiInputDrawFunction draw, void* context,
                      uint8_t* output, int32_t levels, int32_t dilationPasses, bool dilate, const GiChartMask* mask) {
  ImageView image;
  // Asked for R, G, B, A bytes, every back-end's read-back hands them straight (OpenGL without a
  // conversion pass), so no rotation is needed.
  if (!image.Allocate(width, height, kPixelFormatRGBA32)) return false;
  bool reversed = false;
  if (!CaptureInputImageRows(imageKind, image, draw, context, &reversed)) {
    // The image's pixels are freed by hand, so each way out after Allocate has to call Free.
    image.Free();
    return false;
  }
  // The rows are turned in the pipeline's first copy.
  const bool done =
      DilateAndDownsample(image.pixels, width, height, output, levels, dilationPasses, dilate, mask, reversed);
  image.Free();
  return done;
}

bool RenderAlbedoInput(int32_t width, int32_t height, const DynamicArray<GiInputRendererRecord>& renderers,
                       uint8_t* output, int32_t levels, int32_t dilationPasses, uint32_t passFlags, bool dilate,
                       const GiChartMask* mask) {
  // Tested before any image memory is taken, and reported, because without a device there is
  // nothing to draw the albedo with.
  if (!HasUsableDevice()) {
    ReportMessage("GI: the albedo of a system cannot be rendered without a graphics device", 0, __FILE__, __LINE__,
                  kReportError, 0, 0, 0);
    return false;
  }
  RendererDrawing drawing{&renderers, passFlags};
  return RenderInputImage(kGiInputImageAlbedo, width, height, &DrawRecordedRenderers, &drawing, output, levels,
                          dilationPasses, dilate, mask);
}

bool RenderEmissionInput(int32_t width, int32_t height, const DynamicArray<GiInputRendererRecord>& renderers,
                         uint8_t* output, int32_t levels, int32_t dilationPasses, uint32_t passFlags, bool dilate,
                         const GiChartMask* mask) {
  // A missing device fails without a message here, unlike the albedo path, so asking for both
  // images reports it once.
  if (!HasUsableDevice()) return false;
  RendererDrawing drawing{&renderers, passFlags};
  return RenderInputImage(kGiInputImageEmission, width, height, &DrawRecordedRenderers, &drawing, output, levels,
                          dilationPasses, dilate, mask);
}
