// The headset's start-up splash: a camera of its own (which follows the headset like any headset
// camera) and a quad in front of the viewer that follows the head lazily, never rolling, until the
// first scene is loaded and a minimum time has passed. The device's manager steps it every frame and
// destroys it once Update answers false. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

class Entity;
class Material;
class Texture;

struct VrSplashParameters {
  uint8_t loadAsync;
  float minDuration;
  FloatColor background;
  uint8_t followHead;  // 1: on
  float distance;
  Float3 cameraPosition;
};
// The default splash's parameters.
VrSplashParameters GetDefaultVrSplashParameters();

// What the splash asks of the rest of the engine: the clock, whether a splash image is configured,
// the first scene's load (synchronous; the background load answers absent and the splash then loads
// synchronously), the runtime placing the image itself, and the quad's drawing: by default a child
// of the quad entity with the built-in quad mesh and a material of the built-in unlit textured
// shader showing the texture; it answers the material it made (the splash destroys it with the
// quad), null when it built nothing.
struct VrSplashServices {
  double (*now)();
  Texture* (*splashImage)();
  bool (*loadFirstScene)();
  bool (*placeSplash)(Texture* texture, Float3 offset, Float2 size);
  Material* (*buildQuad)(Entity* quadEntity, Texture* texture, Float3 localPosition, Float2 size);
  // The settings' show-VR-splash flag; a record without it answers false.
  bool (*showSplash)();
};
// Tests replace the services here (clock, image, scene load); `game` uses the real-time clock, the settings' image
// and the first scene.
void SetVrSplashServices(const VrSplashServices* services);
const VrSplashServices& GetVrSplashServices();

// The default quad drawing (what buildQuad does unless replaced).
Material* BuildVrSplashQuad(Entity* quadEntity, Texture* texture, Float3 localPosition, Float2 size);

// The width and height factors of the quad of a texture at the scale.
Float2 VrSplashQuadSize(int32_t textureWidth, int32_t textureHeight, float scale);

using VrSplashUpdateFunction = void (*)(const Quat& head, const Float3& offset, const Float3& velocity);

class VrSplashScreen;
// A runtime's own creator of the start-up splash (MemoryTag 87, freed by the device), or null.
using VrSplashFactoryFunction = VrSplashScreen* (*)();
// A back-end offers its creator while its descriptor initialises the device's table; the device
// takes the offer when the initialise returns (and clears it before).
void OfferVrSplashFactory(VrSplashFactoryFunction factory);
VrSplashFactoryFunction TakeOfferedVrSplashFactory();
// The default splash in a block of MemoryTag 87; null (reported) without memory.
VrSplashScreen* CreateDefaultVrSplash();

class VrSplashScreen {
 public:
  explicit VrSplashScreen(const VrSplashParameters& parameters);
  virtual ~VrSplashScreen();
  VrSplashScreen(const VrSplashScreen&) = delete;
  VrSplashScreen& operator=(const VrSplashScreen&) = delete;

  void Show(Texture* texture, float scale);
  // True while the splash still runs.
  bool Update(VrSplashUpdateFunction callback);
  void Follow(VrSplashUpdateFunction callback);

  Entity* GetCameraEntity() const { return cameraEntity_; }
  Entity* GetQuadEntity() const { return quadEntity_; }
  bool IsFollowing() const { return following_ != 0; }
  Float2 GetQuadSize() const { return quadSize_; }
  Material* GetQuadMaterial() const { return quadMaterial_; }

 private:
  void ForgetEntities();
  void DestroyQuad();
  // Destroys the entity when it is still the one made here (the engine's shutdown may have gone first).
  static void DestroyIfAlive(Entity*& entity, int32_t& id);

  Entity* cameraEntity_ = nullptr;
  Entity* quadEntity_ = nullptr;
  int32_t cameraEntityId_ = 0;
  int32_t quadEntityId_ = 0;
  uint8_t started_ = 0;
  uint8_t following_ = 1;
  uint8_t loadAsync_ = 0;
  double startTime_ = 0.0;
  double minDuration_ = 0.0;
  float distance_ = 1.0f;
  uint8_t followHead_ = 0;
  float followFactor_ = 0.0f;
  float followSpeed_ = 0.0f;
  uint8_t followStarted_ = 0;
  double lastUpdateTime_ = 0.0;
  Float2 quadSize_ = {0.0f, 0.0f};
  // The quad's material, made for this splash; destroyed with the quad.
  Material* quadMaterial_ = nullptr;
  int32_t quadMaterialId_ = 0;
};
