// Full-screen passes through a material: a blit of a texture into a render target (one pass or every
// pass of the material's shader, per eye on a stereo destination), the copy blit with the two
// built-in blit materials, and the multi-tap quad whose corners carry several shifted texture
// coordinates. Every draw uses the full-screen orthographic matrices and adds the material's
// keywords to the global set for its duration only. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"

class Material;
class RenderTarget;
class ShaderValueSheet;
struct ShaderRenderState;

// Texture coordinates of a full image, and one eye's half of a side-by-side target.
constexpr float kBlitUnit = 1.0f;
constexpr float kBlitHalf = 0.5f;
constexpr float kBlitEyeScale = 0.5f;
constexpr float kMultiTapQuadDepth = 0.0f;
extern const Float2 kBlitDefaultScale;
extern const Float2 kBlitDefaultOffset;
// Blit flag bit 1: the material reads the source as its main texture.
constexpr uint32_t kBlitSetMainTexture = 1u << 1;
// The built-in shaders of the two copy materials: colour, and depth (selected for depth sources).
extern const char* const kBlitCopyShaderName;
extern const char* const kBlitCopyDepthShaderName;

// The global keyword words saved, with the material's words ORed in for one draw.
struct ShaderKeywordScope {
  uint32_t saved[8];
  ShaderRenderState* state;

  void Begin(const uint32_t words[8], ShaderRenderState* renderState);
  // Writes the saved words back.
  void End();
};

// The per-eye state of one blit: the device's active eye in stereo, and on a side-by-side target the
// eye's half of the main texture and of every two-dimensional texture of the material.
void SetupBlitEye(const StereoBlitScope& scope, int32_t eye, const ShaderValueSheet* materialSheet,
                  ShaderValueSheet& passSheet, bool setMainScaleOffset, const Float2& scale, const Float2& offset);

// Pass -1 draws every pass of the active sub-shader; another pass outside the shader's passes is
// reported and draws nothing (false).
bool BlitWithMaterial(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination,
                      Material& material, int32_t pass, uint32_t flags, int32_t face, const Float2& scale,
                      const Float2& offset);
// BlitWithMaterial with kBlitSetMainTexture added when the material has a main texture.
bool BlitWithMaterialObject(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination,
                            Material& material, int32_t pass, uint32_t flags, int32_t face, const Float2& scale,
                            const Float2& offset);
// Every pass of the material as one immediate quad; each corner carries tapCount coordinates
// shifted by taps[i] texels of the source.
// Entry point for callers outside the engine: nothing in game calls it.
void BlitMultiTap(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination, Material& material,
                  int32_t tapCount, const Float2* taps, int32_t face);

// The two copy materials, made on first use and kept; null (reported) while the shader is missing,
// looked up again on the next call.
Material* GetBuiltinBlitMaterialA();
Material* GetBuiltinBlitMaterialB();
// Forgets both (at shutdown, or when the built-in resources go).
void ForgetBuiltinBlitMaterials();

// The copy blit: the source into the destination through the copy material; without a source, the
// current camera's rectangle of the bound target copied into the destination.
void BlitTexture(ShaderRenderState& renderState, RenderTarget* source, RenderTarget* destination);
