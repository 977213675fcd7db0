/*
 * Draws cube faces as quads that fill the target, with the cube direction of each corner as its
 * texture coordinate. A pass opens a CubePassFrame, which sets up the matrices and owns the
 * drawer, then puts its values on the drawer's sheet and draws face by face. DrawCubeFaceQuad
 * empties the sheet after sending it, so values must be set again before each quad. Blending
 * stores its inputs on the shared blend material and reuses the generic material pass; mip
 * filtering bounces between two targets and gathers the finished chain in the first.
 */
#include "render/lighting/probes/cube_face_passes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture.h"

const char* const kCubeDownsampleShaderName = "Engine/CubeDownsample";
const char* const kCubeCopyShaderName = "Engine/CubeCopy";
const char* const kCubeBlendShaderName = "Engine/CubeBlend";

// Directions for texture coordinates (s, t) = (2u - 1, 2v - 1) of each face: the device's cube-map
// convention (+x: (1, -t, -s), -x: (-1, -t, s), +y: (s, 1, t), -y: (s, -1, -t), +z: (s, -t, 1),
// -z: (-s, -t, -1)); corners (u, v) = (0, 0), (1, 0), (1, 1), (0, 1), then the centre.
const Float3 kCubeFaceCorners[kCubeFaceCount][5] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 0, 0}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 0, 0}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}, {0, 1, 0}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {0, -1, 0}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {0, 0, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {0, 0, -1}},
};

namespace {

constexpr MemoryTag kCubeSheetTag = 1;
constexpr int32_t kLastFace = 5;
constexpr int32_t kDownsampleSlot = 0;
constexpr int32_t kCopySlot = 1;
constexpr int32_t kBlendSlot = 2;

struct CubePassNames {
  int32_t source = -1;
  int32_t sourceLevel = -1;
  int32_t texelSize = -1;
  int32_t weight = -1;
  int32_t filterParameter = -1;
  int32_t blendFirst = -1;
  int32_t blendSecond = -1;
  int32_t blendFactor = -1;
};
CubePassNames LookUpCubePassNames() {
  CubePassNames names;
  names.source = ShaderPropertyName::IdFromString("_CubeSource");
  names.sourceLevel = ShaderPropertyName::IdFromString("_CubeSourceLevel");
  names.texelSize = ShaderPropertyName::IdFromString("_CubeTexelSize");
  names.weight = ShaderPropertyName::IdFromString("_CubeFilterWeight");
  names.filterParameter = ShaderPropertyName::IdFromString("_CubeFilterParameter");
  names.blendFirst = ShaderPropertyName::IdFromString("_CubeBlendFirst");
  names.blendSecond = ShaderPropertyName::IdFromString("_CubeBlendSecond");
  names.blendFactor = ShaderPropertyName::IdFromString("_CubeBlendFactor");
  return names;
}
// The registry numbers its names anew each time it starts: the ids are taken again then.
const CubePassNames& Names() {
  static thread_local RegistryKeptValue<CubePassNames> kept;
  return kept.Get(LookUpCubePassNames);
}

// Filled on first request and indexed by the slot constants, as is the name table below; the two
// must keep the same order.
Material* gCubeMaterials[3] = {nullptr, nullptr, nullptr};
const char* const kCubeShaderNames[3] = {kCubeDownsampleShaderName, kCubeCopyShaderName, kCubeBlendShaderName};

bool InMask(uint32_t mask, int32_t face) { return (mask & (1u << face)) != 0; }

// The saved matrices, the unit projection and the colour-space switch around every pass.
class CubePassFrame {
 public:
  CubePassFrame(RenderDevice& device, const RenderTarget& target) : drawer_(&device) {
    matrices_.Save(device);
    SetUnitOrthoMatrices(kOrthoNear, kOrthoFar, device);
    // The flag comes from the one target given here and holds for the whole pass:
    // FilterCubemapMips passes a, so its draws into b use a's setting too.
    device.SetSRGBWrite(target.sRGB);
  }
  ~CubePassFrame() {
    RenderTarget::SetActive(nullptr, 0, 0, 0, 0);
    drawer_.sheet.DestroyStorage();
    matrices_.Restore();
  }
  CubePassFrame(const CubePassFrame&) = delete;
  CubePassFrame& operator=(const CubePassFrame&) = delete;

  CubeFaceQuadDrawer& Drawer() { return drawer_; }
  // The depth of the next quad: the start value first, then a step lower each time.
  float NextDepth() {
    // One counter runs through the faces and levels of a pass and is not reset between them: 0.5,
    // 0.4999, 0.4998 and so on.
    const float depth = depth_;
    depth_ -= kCubeFaceDepthStep;
    return depth;
  }
  void Draw(RenderTarget* target, int32_t level, int32_t face) {
    DrawCubeFaceQuad(*drawer_.device, drawer_, target, level, face, NextDepth());
  }

 private:
  DeviceMatrixScope matrices_;
  CubeFaceQuadDrawer drawer_;
  float depth_ = kCubeFaceDepthStart;
};

// One filter draw into every masked face: source level `sourceLevel` of `source` into `level` of `target`.
void FilterFaces(CubePassFrame& frame, Material* material, uint32_t mask, RenderTarget& source, float sourceLevel,
                 RenderTarget* target, int32_t level, float texel) {
  CubeFaceQuadDrawer& drawer = frame.Drawer();
  drawer.SetMaterial(material);
  for (int32_t face = 0; face < kCubeFaceCount; ++face) {
    if (!InMask(mask, face)) continue;
    // Set inside the loop because the previous face's draw emptied the sheet.
    drawer.SetSourceTexture(Names().source, source);
    drawer.sheet.SetFloat(Names().sourceLevel, sourceLevel);
    // A texel of 0 marks a copy, which needs no more than the source and its level.
    if (texel > 0.0f) {
      drawer.sheet.SetFloat(Names().texelSize, texel);
      drawer.sheet.SetFloat(Names().weight, 1.0f);
      drawer.sheet.SetFloat(Names().filterParameter, kCubeFilterParameter);
    }
    frame.Draw(target, level, face);
  }
}

}  // namespace

Material* GetCubePassMaterial(int32_t slot) {
  if (slot < 0 || slot > kBlendSlot) return nullptr;
  if (gCubeMaterials[slot] != nullptr) return gCubeMaterials[slot];
  // A failed lookup is not remembered: the next call searches again and reports again.
  Shader* shader = FindBuiltinShaderByName(kCubeShaderNames[slot]);
  if (shader == nullptr) {
    ENGINE_ERROR("The built-in shader '%s' is missing; cube maps are not filtered or blended", kCubeShaderNames[slot]);
    return nullptr;
  }
  gCubeMaterials[slot] = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  return gCubeMaterials[slot];
}

// Tests replace the object system here and take the materials back; `game` keeps them for the run.
void ForgetCubePassMaterials() { gCubeMaterials[0] = gCubeMaterials[1] = gCubeMaterials[2] = nullptr; }

CubeFaceQuadDrawer::CubeFaceQuadDrawer(RenderDevice* currentDevice) : device(currentDevice) {
  sheet.Construct(kCubeSheetTag);
}

CubeFaceQuadDrawer::~CubeFaceQuadDrawer() { sheet.DestroyStorage(); }

void CubeFaceQuadDrawer::SetMaterial(Material* next) {
  // Setting the same material again does not call ApplyPass, so values must be on the material
  // before it is first set on a drawer.
  if (next == material) return;
  material = next;
  passState = next != nullptr ? next->ApplyPass(0, GetGlobalShaderRenderState()) : nullptr;
}

void CubeFaceQuadDrawer::SetSourceTexture(int32_t property, const Texture& texture) {
  const SheetTextureSource described = DescribeTextureForSheet(texture);
  sheet.SetTextureRaw(property, described.currentId, described.dimension, described.samplerId);
}

void DrawCubeFaceQuad(RenderDevice& device, CubeFaceQuadDrawer& drawer, RenderTarget* target, int32_t mipLevel,
                      int32_t face, float depth) {
  RenderTarget::SetActive(target, mipLevel, face, 0, 0);
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (caps != nullptr && (caps->clearBeforeDrawing[0] != 0 || caps->clearBeforeDrawing[1] != 0)) {
    static constexpr float kFaceClearColor[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(kClearColor, kFaceClearColor, 1.0f, 0);
  }
  if (drawer.sheet.Count() != 0) device.SetShaderValues(&drawer.sheet);
  // Emptied before the early return below, so that the values of a quad that is not drawn cannot
  // reach the next one.
  drawer.sheet.Clear(true);
  if (drawer.passState == nullptr) return;
  const Float3* corners = kCubeFaceCorners[std::clamp(face, 0, kCubeFaceCount - 1)];
  device.ImmediateBegin(kTopologyQuads, reinterpret_cast<const int32_t*>(drawer.passState));
  // Puts each corner at the position equal to its (u, v): corner 0 at (0, 0), 3 at (0, 1), 2 at
  // (1, 1) and 1 at (1, 0). On face +x, position (0, 1) thus gets direction (1, -1, 1). Both
  // tables must change together, or the face comes out mirrored or turned.
  static constexpr int32_t kCornerOrder[4] = {0, 3, 2, 1};
  static constexpr float kPositions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    const Float3& d = corners[kCornerOrder[i]];
    device.ImmediateTexCoord(d.x, d.y, d.z);
    device.ImmediateVertex(kPositions[i][0], kPositions[i][1], depth);
  }
  device.ImmediateEnd();
}

bool RenderMaterialToCubeFaces(Material* material, uint32_t faceMask, RenderTarget* target) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr || target == nullptr || material == nullptr) return false;
  CubePassFrame frame(*device, *target);
  CubeFaceQuadDrawer& drawer = frame.Drawer();
  drawer.SetMaterial(material);
  int32_t size = target->width;
  int32_t level = 0;
  for (;;) {
    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
      if (!InMask(faceMask, face)) continue;
      drawer.sheet.SetFloat(Names().sourceLevel, static_cast<float>(level));
      frame.Draw(target, level, face);
    }
    // Without mip maps the pass ends after level 0. Otherwise it runs until the level of size 1 is
    // drawn: a width of 8 gives levels 0 to 3, and the break comes when the size before halving is
    // 1.
    if (!target->HasMipMap()) break;
    const int32_t before = size;
    size >>= 1;
    ++level;
    if (before <= 1) break;
  }
  return false;
}

bool BlendCubemaps(Texture* first, Texture* second, float factor, RenderTarget* target) {
  Material* material = GetCubePassMaterial(kBlendSlot);
  if (material == nullptr) return false;
  // These must be set before the pass below, which applies the material once for the whole target.
  material->SetTexture(Names().blendFirst, first);
  material->SetTexture(Names().blendSecond, second);
  material->SetFloat(Names().blendFactor, std::clamp(factor, 0.0f, 1.0f));
  // The result is ignored, so true means that the blend material was found; without a device or a
  // target this call draws nothing.
  RenderMaterialToCubeFaces(material, kAllCubeFaces, target);
  return true;
}

void ChooseGlossySourceLevel(float p, bool lastLevel, int32_t* level, float* fraction) {
  *fraction = 0.0f;
  *level = kGlossyTopLevel;
  // The last output level reads level 7 unblended, whatever its footprint.
  if (lastLevel) return;
  // The search goes down to level 0: a footprint below 2 takes level 0 unblended.
  for (int32_t l = kGlossyTopLevel; l >= 0; --l) {
    // Level l starts at a footprint of 2^(l+1), and the fraction is the way from there to the
    // start of the next. For p = 12, level 2 starts at 8 and level 3 at 16, which gives level 2
    // and fraction 0.5.
    const float low = std::ldexp(1.0f, l + 1);
    if (low <= p) {
      *level = l;
      *fraction = (p - low) / (std::ldexp(1.0f, l + 2) - low);
      return;
    }
  }
  *level = 0;
}

int32_t FilterCubemapMips(RenderTarget* a, RenderTarget* b, bool keepB, uint32_t faceMask, int32_t firstLevel,
                          int32_t lastLevel, bool glossy) {
  if (a == nullptr || b == nullptr) return -1;
  // A negative last level reaches the end of the chain.
  if (lastLevel < 0) lastLevel = std::numeric_limits<int32_t>::max();
  // Both materials are fetched up front, so a missing shader ends the call before any filter mode
  // changes or anything is drawn.
  Material* down = GetCubePassMaterial(kDownsampleSlot);
  Material* copy = GetCubePassMaterial(kCopySlot);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (down == nullptr || copy == nullptr || device == nullptr) return -1;
  // Down-sampling and copying read one whole source level at a time, so neighbouring levels must
  // not be mixed in.
  a->SetFilterMode(kFilterPoint);
  b->SetFilterMode(kFilterPoint);
  // A frame that the caller already began is left open; one begun here is ended here.
  const bool beganFrame = !device->inFrame;
  if (beganFrame) device->BeginFrame();
  const int32_t width = a->width;
  int32_t result = 0;
  {
    // The inner block makes the pass unbind its target and restore the matrices before EndFrame is
    // called.
    CubePassFrame frame(*device, *a);
    // 1. Down-sampling, alternating between a (even levels) and b (odd levels).
    bool lastReached = false;
    // The texel size of level m, starting at m = 1: for a width of 128 it is 1/64, then 1/32, up
    // to 1 at level 7. The loop also steps through levels outside the range to keep this value
    // matched to m.
    float texel = 1.0f / static_cast<float>(std::max(width >> 1, 1));
    for (int32_t m = 1; (width >> m) >= 1; ++m, texel *= 2.0f) {
      // With two targets, the source of a level is in the other one: level 1 is drawn from a's
      // level 0 into b, level 2 from b's level 1 into a.
      const bool odd = (m & 1) != 0;
      if (firstLevel <= m && m <= lastLevel) {
        FilterFaces(frame, down, faceMask, odd ? *a : *b, static_cast<float>(m - 1), odd ? b : a, m, texel);
        // Set when the level of size 1 was itself filtered in this call. A width of 1 has no level
        // to filter, so the result stays 0.
        if ((width >> m) == 1) lastReached = true;
      } else if (m == firstLevel - 1 && a != b && odd && !keepB) {
        // When filtering resumes at an even level, its source is an odd level that must be in b.
        // With firstLevel 4, a's level 3 is copied to b before level 4 reads it; keepB says b
        // still holds it.
        FilterFaces(frame, copy, faceMask, *a, static_cast<float>(m), b, m, 0.0f);
      }
    }
    // Completion is tied to face 5, so a caller that filters one face per call must take that face
    // last.
    const bool lastFace = InMask(faceMask, kLastFace);
    if (lastReached && glossy) {
      // 2a. b takes a's finished levels, then 2b. a's levels are drawn from b's chain.
      for (int32_t m = 0; (width >> m) >= 1; ++m) {
        // Odd levels from firstLevel on were just drawn into b and need no copy. Even levels are
        // in a, and so are the levels below firstLevel from earlier calls.
        if (m < firstLevel || (m & 1) == 0) FilterFaces(frame, copy, faceMask, *a, static_cast<float>(m), b, m, 0.0f);
      }
      // The glossy draws ask for fractional source levels, which need blending between two levels
      // of b.
      b->SetFilterMode(kFilterTrilinear);
      float g = kGlossyExponentStart;
      for (int32_t m = 1; (width >> m) >= 1; ++m, g += kGlossyExponentStep) {
        // For a width of 128, level 1 has g = 0.125 and p = 4, which reads source level 1; level 2
        // has p = 16 and reads level 3; level 3 has p = 36 and reads level 4.125.
        const float p = std::pow(g, kGlossyExponentPower) * 2.0f * static_cast<float>(width);
        int32_t level = 0;
        float fraction = 0.0f;
        ChooseGlossySourceLevel(p, (width >> m) == 1, &level, &fraction);
        FilterFaces(frame, copy, faceMask, *b, static_cast<float>(level) + fraction, a, m, 0.0f);
      }
      result = lastFace ? 1 : 0;
    } else if (a != b) {
      // 3. The odd levels drawn into b go back into a.
      for (int32_t m = 1; (width >> m) >= 1; m += 2) {
        // Even levels were drawn into a directly, so with the odd ones copied a holds every level
        // filtered here.
        if (firstLevel <= m && m <= lastLevel) FilterFaces(frame, copy, faceMask, *b, static_cast<float>(m), a, m, 0.0f);
      }
      result = lastReached && lastFace ? 1 : 0;
    } else {
      result = lastReached && lastFace ? 1 : 0;
    }
  }
  if (beganFrame) device->EndFrame();
  // An unfinished chain stays on point filtering, since later calls still read single levels from
  // it.
  if (result == 1) a->SetFilterMode(kFilterTrilinear);
  return result;
}
