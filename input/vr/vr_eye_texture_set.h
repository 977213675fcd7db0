// The eye render textures of the active headset: one entry per texture of the runtime's ring, and an
// engine-owned intermediate entry when the layout the engine renders in is not one the runtime takes
// (the frame then renders into the intermediate and copies into the ring). Sizes follow the render
// scale; a double-wide target rounds every eye up to a multiple of 128 pixels. Main thread.
#pragma once

#include <cstdint>

#include "input/vr/vr_device_layout.h"

class RenderTarget;

// Layout bits, as in the runtime's mask of accepted layouts.
constexpr int32_t kVrLayoutTwoTextures = 1;
constexpr int32_t kVrLayoutDoubleWide = 2;
constexpr int32_t kVrLayoutArray = 4;

// Limits of the render scale the engine renders eye textures at.
constexpr float kVrMinRenderScale = 0.25f;
constexpr float kVrMaxRenderScale = 2.0f;

// What a graphics back-end tells of an eye texture whose device resource it is about to make: the
// runtime may make it instead, or keep the place where the resource's handle will stand.
struct VrEyeTextureRecord {
  uint32_t id;  // the device texture id
  int32_t width;
  int32_t height;
  int32_t format;
  uint32_t flags;
  void* nativeResource;  // the back-end's handle of the resource (an OpenGL texture name as a pointer)
};

struct VrEyeTextureEntry {
  RenderTarget* targets[2];      // left and right; one target for the double-wide and array layouts
  // The back-ends' records of them, once their resources were asked for (recorded[eye] non-zero).
  VrEyeTextureRecord records[2];
  uint8_t recorded[2];
  int32_t layout;                // 0, 1, 2 or 4
  // The targets' ids: the engine's shutdown may destroy every object before the device goes.
  int32_t targetIds[2];
};

// What the set needs of its surroundings beyond the render targets themselves.
struct VrEyeTextureSetup {
  int32_t engineLayout;  // 1, 2 or 4
  int32_t msaa;          // at least 1
  bool linearColour;
};

// Round to nearest, halves upward, the same way for negatives.
int32_t RoundVrPixels(float value);
// The width of one double-wide target for eyes of the width.
int32_t DoubleWideTargetWidth(int32_t eyeWidth);
float ClampVrRenderScale(float scale);

class VrEyeTextureSet {
 public:
  VrEyeTextureSet(const VrEyeTextureDesc& desc, const VrEyeTextureSetup& setup);
  ~VrEyeTextureSet();
  VrEyeTextureSet(const VrEyeTextureSet&) = delete;
  VrEyeTextureSet& operator=(const VrEyeTextureSet&) = delete;

  // Creates the ring (and the intermediate when needed) at the scale; false when a target could not
  // be made, with what was made already destroyed.
  bool Create(float scale);
  // Destroys every target now; true when any existed.
  bool DestroyTargets();
  // The ring entry of the frame becomes the render entry, or the copy target of the intermediate.
  void SelectFrame(int32_t frameIndex);
  // Whether the scale gives a first eye target the device can hold.
  bool AcceptsScale(float scale) const;

  int32_t GetTextureWidth() const { return RoundVrPixels(static_cast<float>(eyeWidth) * scale); }
  int32_t GetTextureHeight() const { return RoundVrPixels(static_cast<float>(eyeHeight) * scale); }
  // The entry of the ring texture whose device texture id is the given one, and the eye; null when none.
  VrEyeTextureEntry* FindByTextureId(uint32_t textureId, int32_t* eye, int32_t* ringIndex);

  VrEyeTextureEntry* entries = nullptr;
  int32_t entryCount = 0;
  VrEyeTextureEntry intermediate = {};
  VrEyeTextureEntry* renderEntry = nullptr;
  VrEyeTextureEntry* copyTarget = nullptr;
  int32_t engineLayout = 1;
  VrEyeTextureDesc desc = {};
  int32_t eyeWidth = 0;
  int32_t eyeHeight = 0;
  float scissor[4] = {};
  float scale = 1.0f;
  int32_t msaa = 1;
  uint8_t usesIntermediate = 0;
  uint8_t linearColour = 0;

 private:
  bool CreateEntry(VrEyeTextureEntry& entry, int32_t layoutFlags, int32_t samples, int32_t ringIndex, bool ring);
  RenderTarget* CreateTarget(int32_t width, int32_t height, int32_t samples, bool ring, bool array, const char* name);
};
