#pragma once
// Full-screen passes over the faces and mip levels of cube render targets: a material drawn into
// chosen faces of every level, two cube maps blended into a third, and the mip-chain filtering that
// turns a rendered cube map into a blurred (glossy) chain.
#include <cstdint>

#include "foundation/math/vector_math.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/cube_faces.h"

class Material;
class RenderDevice;
class RenderTarget;
class Texture;

// Built-in shaders the passes look up by name.
extern const char* const kCubeDownsampleShaderName;
extern const char* const kCubeCopyShaderName;
extern const char* const kCubeBlendShaderName;

constexpr uint32_t kAllCubeFaces = 63;
// Quads are drawn front to back: the first at the start depth, each further one a step lower.
constexpr float kCubeFaceDepthStart = 0.5f;
constexpr float kCubeFaceDepthStep = 1.0e-4f;
// The down-sampling shader's fixed filter parameter.
constexpr float kCubeFilterParameter = 0.5f;
// The glossy chain: exponent g starts here and grows by the step each level; p = g^power * 2 * width.
constexpr float kGlossyExponentStart = 0.125f;
constexpr float kGlossyExponentStep = 0.125f;
constexpr float kGlossyExponentPower = 2.0f;
constexpr int32_t kGlossyTopLevel = 7;

// Per face, in the device's face order (+x, -x, +y, -y, +z, -z): the directions through the four
// corners (corner 0 at the texture origin, then around the face) and through the face's centre.
extern const Float3 kCubeFaceCorners[kCubeFaceCount][5];

struct CubeFaceQuadDrawer {
  Material* material = nullptr;
  const uint32_t* passState = nullptr;
  ShaderValueSheet sheet;
  RenderDevice* device = nullptr;

  explicit CubeFaceQuadDrawer(RenderDevice* currentDevice);
  ~CubeFaceQuadDrawer();
  CubeFaceQuadDrawer(const CubeFaceQuadDrawer&) = delete;
  CubeFaceQuadDrawer& operator=(const CubeFaceQuadDrawer&) = delete;

  void SetMaterial(Material* next);
  void SetSourceTexture(int32_t property, const Texture& texture);
};

// One quad into one face of one mip level of the target.
void DrawCubeFaceQuad(RenderDevice& device, CubeFaceQuadDrawer& drawer, RenderTarget* target, int32_t mipLevel,
                      int32_t face, float depth);
// Draws the material into the masked faces of every mip level. Always false (nothing to report).
bool RenderMaterialToCubeFaces(Material* material, uint32_t faceMask, RenderTarget* target);
// target = lerp(first, second, factor clamped to [0, 1]). False when the blend shader is missing.
bool BlendCubemaps(Texture* first, Texture* second, float factor, RenderTarget* target);
// -1: a or b is null or a filter shader is missing (nothing drawn); 1: face 5 was filtered through the
// last level (the chain in a is complete); 0 otherwise. A negative lastLevel means the last level of the chain.
int32_t FilterCubemapMips(RenderTarget* a, RenderTarget* b, bool keepB, uint32_t faceMask, int32_t firstLevel,
                          int32_t lastLevel, bool glossy);
// The glossy pass's source level for output level m's footprint p (level L + fraction f).
void ChooseGlossySourceLevel(float p, bool lastLevel, int32_t* level, float* fraction);

// The three materials live for the program; tests take them back here.
Material* GetCubePassMaterial(int32_t slot);
void ForgetCubePassMaterials();
