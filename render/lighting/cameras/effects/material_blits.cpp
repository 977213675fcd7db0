/*
 * Copies a source onto a target by drawing a full-screen quad with a material. BlitTexture chooses
 * a built-in material and BlitWithMaterialObject the texture flag; both end in BlitWithMaterial,
 * which draws the wanted passes once per eye. BlitMultiTap draws its own quads, with shifted reads
 * of the source at each corner. Both drawing paths save the device's matrices and stereo mode and
 * put them back after the draw, but leave the destination bound. With a destination but no source,
 * BlitTexture grabs the active target's picture instead of drawing.
 */
#include "render/lighting/cameras/effects/material_blits.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/shaders/per_draw_value_sheet.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/targets/render_target.h"

const Float2 kBlitDefaultScale{1.0f, 1.0f};
const Float2 kBlitDefaultOffset{0.0f, 0.0f};
const char* const kBlitCopyShaderName = "Engine/BlitCopy";
const char* const kBlitCopyDepthShaderName = "Engine/BlitCopyDepth";

namespace {

constexpr MemoryTag kBlitSheetTag = 1;
constexpr int32_t kBothEyes = 3;
constexpr int32_t kSideBySideStereo = 1;

struct BlitNames {
  int32_t mainTexture = -1;
  int32_t tapOrigin = -1;
  int32_t stereoScaleOffsets[4] = {-1, -1, -1, -1};
};
BlitNames LookUpBlitNames() {
  BlitNames names;
  names.mainTexture = ShaderPropertyName::IdFromString("_MainTex");
  names.tapOrigin = ShaderPropertyName::IdFromString("_TapOrigin");
  const char* const stereo[4] = {"_StereoScaleOffset0", "_StereoScaleOffset1", "_StereoScaleOffset2",
                                 "_StereoScaleOffset3"};
  for (int32_t i = 0; i < 4; ++i) names.stereoScaleOffsets[i] = ShaderPropertyName::IdFromString(stereo[i]);
  return names;
}
const BlitNames& Names() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<BlitNames> kept;
  return kept.Get(LookUpBlitNames);
}

Material* gBlitMaterials[2] = {nullptr, nullptr};

// A missing shader is not remembered, so each call looks it up and reports again. A material once
// made is reused until ForgetBuiltinBlitMaterials clears the slot.
Material* GetBuiltinBlitMaterial(int32_t slot, const char* shaderName) {
  if (gBlitMaterials[slot] != nullptr) return gBlitMaterials[slot];
  Shader* shader = FindBuiltinShaderByName(shaderName);
  if (shader == nullptr) {
    ENGINE_ERROR("The built-in blit shader '%s' is missing; nothing is copied", shaderName);
    return nullptr;
  }
  gBlitMaterials[slot] = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  return gBlitMaterials[slot];
}

const SubShader* ActiveSubShaderOf(const Material& material) {
  const ShaderData* data = GetShaderDataOf(material.GetShaderOrDefault());
  return data != nullptr ? data->GetActiveSubShader() : nullptr;
}

const ShaderValueSheet* MaterialSheet(const Material& material) {
  const MaterialValueBlock* block = material.GetBlock();
  return block != nullptr ? &block->sheet : nullptr;
}

const uint32_t* MaterialKeywordWords(const Material& material) {
  static const uint32_t kNone[8] = {};
  const MaterialValueBlock* block = material.GetBlock();
  return block != nullptr ? block->keywordMask.words : kNone;
}

bool SourceIsFlipped(const RenderTarget* source) { return source != nullptr && source->texelSizeY < 0.0f; }

// The device's active eye (1 left, 2 right, 3 both), which per-eye drawing reads.
void SetActiveEye(RenderDevice& device, int32_t eye) { device.SetStereoEyeMask(eye); }

}  // namespace

void ShaderKeywordScope::Begin(const uint32_t words[8], ShaderRenderState* renderState) {
  state = renderState;
  if (state == nullptr) return;
  std::memcpy(saved, state->keywords.words, sizeof saved);
  // Added to the global keywords without switching one off: bits 0101 with material bits 0010 give
  // 0111.
  for (int32_t i = 0; i < 8; ++i) state->keywords.words[i] |= words[i];
}

// Puts back the whole set, so keywords changed since Begin are lost as well. Clearing state makes
// a second End do nothing.
void ShaderKeywordScope::End() {
  if (state != nullptr) std::memcpy(state->keywords.words, saved, sizeof saved);
  state = nullptr;
}

void SetupBlitEye(const StereoBlitScope& scope, int32_t eye, const ShaderValueSheet* materialSheet,
                  ShaderValueSheet& passSheet, bool setMainScaleOffset, const Float2& scale, const Float2& offset) {
  RenderDevice* device = scope.device;
  if (device == nullptr) return;
  if (scope.stereo != 0) SetActiveEye(*device, eye + 1);
  // Only side-by-side stereo has both eyes in one texture and needs its coordinates narrowed; the
  // other modes stop once the eye is chosen.
  if (device->stereoMode != kSideBySideStereo) return;
  const float eyeOffset = static_cast<float>(eye) * kBlitHalf;
  if (setMainScaleOffset) {
    // Narrows the scale to one eye's part and starts at that eye's side. Scale 1, 1 with offset 0,
    // 0 gives (kBlitHalf, 1, 0, 0) for the left eye and (kBlitHalf, 1, kBlitHalf, 0) for the
    // right.
    passSheet.SetTextureDerivedVector(Names().mainTexture, scale.x * kBlitHalf, scale.y, eyeOffset + offset.x, offset.y);
  }
  const ShaderVector half{kBlitEyeScale, kBlitUnit, eyeOffset, 0.0f};
  if (materialSheet != nullptr) {
    for (int32_t i = materialSheet->CategoryBegin(kSheetTexture); i < materialSheet->CategoryEnd(kSheetTexture); ++i) {
      ShaderTextureValue value;
      std::memcpy(&value, materialSheet->ValueAt(i), sizeof value);
      if (value.binding.dimension != kTextureDimension2D || value.derived[0] < 0) continue;
      // derived[0] counts from the start of category 1: if that category starts at index 10, a
      // value of 3 names entry 13. The check against the category's end keeps too large an index
      // from reaching the next category.
      const int32_t derived = materialSheet->CategoryBegin(1) + value.derived[0];
      if (derived < materialSheet->CategoryEnd(1)) passSheet.SetVector(materialSheet->names[derived], half);
    }
  }
  for (int32_t name : Names().stereoScaleOffsets) passSheet.SetVector(name, half);
}

bool BlitWithMaterial(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination,
                      Material& material, int32_t pass, uint32_t flags, int32_t face, const Float2& scale,
                      const Float2& offset) {
  const SubShader* subShader = ActiveSubShaderOf(material);
  const int32_t passCount = subShader != nullptr ? subShader->passCount : 0;
  int32_t first = 0;
  int32_t end = passCount;
  // Checked before any device state changes, so the early returns have nothing to restore. With
  // pass -1 and no active sub-shader the range is empty: the state is still set up and restored,
  // no pass is drawn and the result is true.
  if (pass != -1) {
    if (pass < 0 || pass >= passCount) {
      ENGINE_ERROR("Blit pass %d of material '%s' does not exist: its shader has %d passes", pass, material.GetName(),
                   passCount);
      return false;
    }
    first = pass;
    end = pass + 1;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return false;

  // The order matters: the matrices are saved before FullScreenOrthoMatrices replaces them, and
  // stereo begins first because that call reads the scope to choose between one projection and one
  // per eye.
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  StereoBlitScope stereo{};
  stereo.Begin(device, &renderState, destination);
  FullScreenOrthoMatrices(stereo);
  SetBlitTarget(device, destination, flags, face);

  const bool flipV = SourceIsFlipped(source);
  // Sources whose device size exceeds their data (padded textures) show only their data part.
  FloatRect rectangle{0.0f, 0.0f, kBlitUnit, kBlitUnit};
  if (source != nullptr && source->GetDeviceWidth() > 0 && source->GetDeviceHeight() > 0 &&
      (source->GetDataWidth() != source->GetDeviceWidth() || source->GetDataHeight() != source->GetDeviceHeight())) {
    // Data 768 wide in a texture 1024 wide gives 0.75, so the quad reads only the filled part.
    rectangle.width = static_cast<float>(source->GetDataWidth()) / static_cast<float>(source->GetDeviceWidth());
    rectangle.height = static_cast<float>(source->GetDataHeight()) / static_cast<float>(source->GetDeviceHeight());
  }

  ShaderKeywordScope keywords{};
  // Begun after the stereo scope, so the saved set already holds the stereo keyword's new state,
  // and End brings that state back.
  keywords.Begin(MaterialKeywordWords(material), &renderState);
  PerDrawValueSheet sheet;
  sheet.Construct(kBlitSheetTag);
  const bool setMain = (flags & kBlitSetMainTexture) != 0;
  if (setMain && source != nullptr) {
    const SheetTextureSource described = DescribeTextureForSheet(*source);
    sheet.SetTextureWithScaleOffset(Names().mainTexture, &described, scale.x, scale.y, offset.x, offset.y);
  }
  const ShaderValueSheet* materialSheet = MaterialSheet(material);
  const int32_t eyes = stereo.stereo != 0 ? 2 : 1;
  // The wanted passes are all drawn for one eye before the other starts. The sheet is shared, so
  // SetupBlitEye writes that eye's values over the previous ones.
  for (int32_t eye = 0; eye < eyes; ++eye) {
    SetupBlitEye(stereo, eye, materialSheet, sheet, setMain, scale, offset);
    for (int32_t i = first; i < end; ++i) {
      const uint32_t* passState = material.ApplyPass(i, &renderState);
      if (sheet.Count() != 0) device->SetShaderValues(&sheet);
      DrawTexturedScreenQuad(*device, passState, flipV, rectangle);
    }
  }
  sheet.DestroyStorage();
  keywords.End();
  if (stereo.stereo != 0) SetActiveEye(*device, kBothEyes);
  // This has to follow keywords.End, which would otherwise undo it: for a device that was mono,
  // End restores the set with the stereo keyword on and the Clear here turns it off.
  if (device->stereoMode != stereo.previousMode) {
    device->stereoMode = stereo.previousMode;
    if (stereo.previousMode != 0) {
      renderState.keywords.Set(kStereoBlitKeyword);
    } else {
      renderState.keywords.Clear(kStereoBlitKeyword);
    }
  }
  matrices.Restore();
  return true;
}

bool BlitWithMaterialObject(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination,
                            Material& material, int32_t pass, uint32_t flags, int32_t face, const Float2& scale,
                            const Float2& offset) {
  // Without the property the source is not set as a texture, though its orientation and padding
  // still shape the quad.
  if (material.HasProperty(Names().mainTexture)) flags |= kBlitSetMainTexture;
  return BlitWithMaterial(renderState, source, destination, material, pass, flags, face, scale, offset);
}

void BlitMultiTap(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination, Material& material,
                  int32_t tapCount, const Float2* taps, int32_t face) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr || tapCount <= 0 || taps == nullptr) return;
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  // The destination's surfaces first (resolving an anti-aliased active target into them).
  const RenderTarget* active = GetActiveRenderTarget(*device, 0);
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  // Unlike BlitWithMaterial, this binds without asking the device whether blit targets need it. If
  // the surfaces cannot be made, the current binding stays and is drawn to.
  if (GetTargetSurfaces(destination, color, depth)) {
    RenderTarget* owners[1] = {destination};
    SetRenderTargetSurfaces(1, &color, depth, owners, 0, face, 0,
                            active != nullptr && active->antiAliasing > 1 ? kBindResolveEvenIfBound : 0);
  }
  StereoBlitScope stereo{};
  stereo.Begin(device, &renderState, destination);
  FullScreenOrthoMatrices(stereo);
  const bool flipV = SourceIsFlipped(source);
  const int32_t mainTexture = Names().mainTexture;
  const bool setsMain = source != nullptr && material.HasProperty(mainTexture);
  if (setsMain) material.SetTexture(mainTexture, source);
  material.BuildProperties();
  ShaderKeywordScope keywords{};
  keywords.Begin(MaterialKeywordWords(material), &renderState);
  const float texelU = source != nullptr && source->width > 0 ? 1.0f / static_cast<float>(source->width) : 0.0f;
  const float texelV = source != nullptr && source->height > 0 ? 1.0f / static_cast<float>(source->height) : 0.0f;
  float offsets[8][2];
  const int32_t count = tapCount < 8 ? tapCount : 8;
  for (int32_t i = 0; i < count; ++i) {
    offsets[i][0] = taps[i].x;
    offsets[i][1] = taps[i].y;
  }
  // Goes round the edge of the square, as quads need; a diagonal order would make the quad cross
  // itself.
  static const float kCorners[4][2] = {{0, 0}, {0, kBlitUnit}, {kBlitUnit, kBlitUnit}, {kBlitUnit, 0}};
  for (int32_t pass = 0; pass < material.GetPassCount(); ++pass) {
    material.SetVector(Names().tapOrigin, {taps[0].x, taps[0].y, 0.0f, flipV ? 1.0f : 0.0f});
    const uint32_t* passState = material.ApplyPass(pass, &renderState);
    device->ImmediateBegin(kTopologyQuads, reinterpret_cast<const int32_t*>(passState));
    for (const auto& corner : kCorners) {
      // Each unit: the corner shifted by its tap, in texels of the source.
      const float v = flipV ? kBlitUnit - corner[1] : corner[1];
      float shifted[8][2];
      for (int32_t i = 0; i < count; ++i) {
        // A tap of 2 on a source 100 wide shifts u by 0.02, so the corners read at 0.02 and 1.02.
        // The flip turned the corner's v only; the tap is added afterwards in the texture's own
        // direction.
        shifted[i][0] = corner[0] + offsets[i][0] * texelU;
        shifted[i][1] = v + offsets[i][1] * texelV;
      }
      SetImmediateTexCoords(device, kBlitUnit, kBlitUnit, 0.0f, 0.0f, false, count, shifted);
      device->ImmediateVertex(corner[0], corner[1], kMultiTapQuadDepth);
    }
    device->ImmediateEnd();
  }
  keywords.End();
  // Leaves the material without a main texture, so it does not keep pointing at a target that may
  // go back to the pool.
  if (setsMain) material.SetTexture(mainTexture, nullptr);
  if (device->stereoMode != stereo.previousMode) device->stereoMode = stereo.previousMode;
  matrices.Restore();
}

Material* GetBuiltinBlitMaterialA() { return GetBuiltinBlitMaterial(0, kBlitCopyShaderName); }
Material* GetBuiltinBlitMaterialB() { return GetBuiltinBlitMaterial(1, kBlitCopyDepthShaderName); }
// Only drops the pointers; the materials themselves are not destroyed here, and the next request
// makes new ones.
void ForgetBuiltinBlitMaterials() { gBlitMaterials[0] = gBlitMaterials[1] = nullptr; }

void BlitTexture(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination) {
  if (source != nullptr || destination == nullptr) {
    // Depth sources copy through the depth material.
    const bool depthSource = source != nullptr && source->format == kRenderTargetFormatDepth;
    Material* material = depthSource ? GetBuiltinBlitMaterialB() : GetBuiltinBlitMaterialA();
    if (material == nullptr) return;
    // Bound explicitly, because the copy has to land in destination even where the device does not
    // ask for blit binds.
    const uint32_t flags = material->HasProperty(Names().mainTexture) ? kBlitBindExplicitly | kBlitSetMainTexture
                                                                      : kBlitBindExplicitly;
    BlitWithMaterial(renderState, source, destination, *material, -1, flags, -1, kBlitDefaultScale, kBlitDefaultOffset);
    return;
  }
  FloatRect region{0.0f, 0.0f, static_cast<float>(destination->width), static_cast<float>(destination->height)};
  // A current camera limits the grab to its own pixel rectangle; otherwise the whole destination
  // size is taken.
  if (Camera* camera = GetCameraServices().GetCurrentCamera()) region = camera->ComputePixelRect();
  RectInt pixels;
  RoundRectToPixels(pixels, region);
  destination->GrabFromActiveTarget(pixels.x, pixels.y, pixels.width, pixels.height);
}
