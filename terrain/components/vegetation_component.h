// VegetationComponent (class 193): lets a stand-alone plant (an entity with a renderer) take part
// in the pooled wind simulation. Whenever a camera is about to draw the plant's renderer, the
// component fetches the current wind values for the renderer's group (once per frame for the
// group's master, however many cameras draw it) and writes them into the renderers' property
// sheets; without a source it sums the wind of the zones at the renderer's bounds instead.
// The pooled simulation itself is reached through VegetationWindPool; until one is installed no
// simulated state exists and the component writes neutral values and answers false.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "objects/entities/component.h"

class Material;
class Renderer;
class ShaderValueSheet;
struct ShaderVector;

constexpr ClassId kClassIdVegetationComponent = 193;
// lastUpdateTime before any refresh and after the wind was found off: no frame time equals it.
constexpr float kVegetationInitialUpdateTime = -1.0f;
// The material's wind-switch value that turns the wind off.
constexpr float kVegetationWindOffValue = 0.0f;
// The first value of a sheet that holds simulated wind.
constexpr float kVegetationActiveMarkerValue = 1.0f;
constexpr int32_t kVegetationWindValueCount = 10;
// The shader property names behind the wind switch and the zone wind vector.
constexpr char kVegetationWindSwitchProperty[] = "_VegetationWindSwitch";
constexpr char kVegetationZoneWindProperty[] = "_VegetationZoneWind";

// The values last taken from the pool: the pool's stamp then, and the ten wind values.
struct VegetationWindValues {
  float stamp;
  float values[kVegetationWindValueCount];
};

// The pooled wind simulation as the component uses it.
class VegetationWindPool {
 public:
  virtual ~VegetationWindPool() = default;
  // The simulated state of the response at handle (made when 0) for bounds and source; refreshes
  // values when their stamp differs from the pool's, clears them when no state exists (null).
  virtual const void* RefreshRenderer(VegetationWindValues& values, uint32_t& handle, const AABB& bounds,
                                      Object* source) = 0;
  virtual void ReleaseInstance(uint32_t& handle) = 0;
  // The sheet's wind properties in the full or the compact (impostor) layout.
  virtual void DefineResponseSheetLayout(ShaderValueSheet& sheet, bool compact) = 0;
  // Writes the marker and values when state exists, neutral values otherwise.
  virtual void FillResponseSheet(ShaderValueSheet& sheet, bool compact, const void* state,
                                 const VegetationWindValues& values) = 0;
  virtual void FillCompactResponseSheetFrom(ShaderValueSheet& to, const ShaderValueSheet& from) = 0;
  // The pulsed wind of every zone at bounds (w the pulse weight).
  virtual ShaderVector SumPulsedZoneVectors(const AABB& bounds) = 0;
};

// True when material (null allowed) holds the wind switch at another value than off.
bool MaterialSwitchesWindOn(Material* material);

// Null removes the pool: no simulated state, no zone wind.
void SetVegetationWindPool(VegetationWindPool* pool);
VegetationWindPool* GetVegetationWindPool();

class VegetationComponent : public Component {
 public:
  VegetationComponent(MemoryTag memoryTag, int32_t creationMode);
  ~VegetationComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void RegisterMessageHandlers();
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  // The component stops taking part: the renderer's wind block and the pool entry go.
  void Deactivate(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  // Before a camera draws the owner's renderer: true when the renderer's sheet holds simulated wind.
  bool OnPreDraw();
  void ReleaseWindState();

  GlobalObjectId responseSource = 0;
  float lastUpdateTime = kVegetationInitialUpdateTime;
  uint32_t poolHandle = 0;
  VegetationWindValues windCache{};

 private:
  bool RefreshGroupWindValues(Renderer& renderer, Object& source);
};

// Registers class 193 under Component; its class set-up installs the pre-draw handler.
void RegisterVegetationComponentClass();
