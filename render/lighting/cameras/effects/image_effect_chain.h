// ImageEffectChain: a camera's image effects in two stages and the two pooled temporary targets
// the chain alternates between. The chain runner adds and calls the effects; this code acquires,
// replaces and chooses the targets, and offers the blits' building blocks: the surfaces of a target
// (with the runner's shared-depth pairing), binding a blit destination, entering stereo for a
// stereo destination, the full-screen orthographic matrices and immediate texture coordinates.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Object;
class RenderDevice;
class RenderSurface;
class RenderTarget;
struct ShaderRenderState;

using ImageEffectCallback = void (*)(Object* component, RenderTarget* source, RenderTarget* destination);

struct ImageEffectEntry {
  Object* component;
  ImageEffectCallback callback;
  uint8_t formatSwitch;  // from this effect on, the chain works in the default (non-HDR) format
  uint8_t firstStage;
};

// Whether the device can draw into targets of its default colour format, which the chain's
// temporary targets take: without that the chain does nothing.
bool DeviceHasRenderTargets();

// The name every temporary target of the chain gets.
extern const char* const kImageEffectTargetName;

struct ImageEffectChain {
  DynamicArray<ImageEffectEntry> firstList;
  DynamicArray<ImageEffectEntry> secondList;
  RenderTarget* firstTarget = nullptr;
  RenderTarget* secondTarget = nullptr;
  RenderTarget* entryTarget = nullptr;

  RenderTarget* GetFirstTarget() const { return firstTarget; }
  bool HasEffects() const { return firstList.size != 0 || secondList.size != 0; }
  RenderTarget* ChooseTarget(bool a, bool b) const;
  // Acquires both targets from the pool (screen size): A with depth and the HDR format when hdr is
  // set, B without depth and the default format once a first-stage effect switches formats.
  void Prepare(bool force, bool hdr, int32_t antiAliasing);
  // A fresh default-format target in place of old (released to the pool); null for null.
  RenderTarget* ReplaceTarget(RenderTarget* old);
  // Both targets back to the pool.
  void ReleaseTargets();

  // Into its stage's list by the component's place among its entity's components (ties keep the
  // order of addition); an entry of the same component and callback is taken out first.
  void AddEffect(const ImageEffectEntry& entry);
  // Every entry of the same component and callback, from both lists.
  void RemoveEffect(const ImageEffectEntry& entry);
  // Runs one stage's effects, each reading the previous one's target; the last writes destination
  // (null: the back buffer). With copyToDestination and no second-stage effects, the picture is
  // copied there. Nothing without render-texture support. True when an effect ran or a copy was made.
  bool Run(ShaderRenderState& renderState, RenderTarget* destination, bool copyToDestination, bool firstStage,
           bool keepIntermediate, bool releaseSwitched);
};

// While enabled, binding the pairing's colour target uses its partner's depth surface (the chain
// runner sets it while it calls an effect). One for the program.
struct SharedDepthPairing {
  RenderTarget* colorTarget;
  RenderTarget* depthPartner;
  uint8_t enabled;
};
SharedDepthPairing& GetSharedDepthPairing();

// The near and far planes of the full-screen orthographic projection over the unit square.
constexpr float kFullScreenOrthoNear = -1.0f;
constexpr float kFullScreenOrthoFar = 100.0f;
// Blit flag bit 0: bind the destination even where the device does not ask for it.
constexpr uint32_t kBlitBindExplicitly = 1u << 0;
// The stereo texture kind a destination reports.
constexpr int32_t kStereoTextureKind = 2;
// The global keyword a stereo blit switches on.
constexpr int32_t kStereoBlitKeyword = 25;

// The target's colour and depth surfaces (made when missing), or the device's back-buffer surfaces
// for null; false when the target's surfaces cannot be made.
bool GetTargetSurfaces(RenderTarget* target, RenderSurface*& colorSurface, RenderSurface*& depthSurface);
// Binds the target (null: the back buffer) when the device asks for blit targets to be bound, when
// flags holds kBlitBindExplicitly or when the active target is multisampled.
void SetBlitTarget(RenderDevice* device, RenderTarget* target, uint32_t flags, int32_t face);
// The texture kind of a blit destination: kStereoTextureKind for an eye texture, else 0.
int32_t GetBlitTextureKind(const RenderTarget* target);

// Entering stereo for a stereo destination (or leaving it for a mono one); the caller restores
// previousMode when the blit is done.
struct StereoBlitScope {
  uint8_t stereo;
  RenderDevice* device;
  ShaderRenderState* state;
  int32_t mode;
  int32_t previousMode;

  void Begin(RenderDevice* device, ShaderRenderState* state, const RenderTarget* destination);
};
// The projection over the unit square and an identity view (per eye in stereo, world identity).
void FullScreenOrthoMatrices(const StereoBlitScope& scope);
// Unit i gets (u * scaleU + offsetU, v' * scaleV + offsetV, 0) with v' = -v when flipV is set.
void SetImmediateTexCoords(RenderDevice* device, float scaleU, float scaleV, float offsetU, float offsetV, bool flipV,
                           int32_t count, const float pairs[][2]);
