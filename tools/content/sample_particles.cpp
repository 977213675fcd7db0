#include "tools/content/sample_particles.h"

#include <cmath>
#include <string>

#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_flares.h"
#include "tools/content/scene_records.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/stored_record.h"
#include "tools/content/stored_texture.h"

namespace {

constexpr ClassId kSampleParticleEffectClassId = 198;
constexpr ClassId kSampleParticleRendererClassId = 199;


inline constexpr char kObjectReferenceType[] = "Ref<$Object>";

// A module stored as its header alone: the enabled byte and alignment.
template <const char* kName>
struct ModuleHeaderRecord {
  static constexpr const char* kTransferTypeName = kName;
  uint8_t enabled = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
  }
};

inline constexpr char kShapeName[] = "SpawnShapeModule";
inline constexpr char kSizeByAgeName[] = "SizeByAgeModule";
inline constexpr char kAgeSpinName[] = "AgeSpinModule";
inline constexpr char kAgeTintName[] = "AgeTintModule";
inline constexpr char kSpriteSheetName[] = "SpriteSheetModule";
inline constexpr char kAgeVelocityName[] = "AgeVelocityModule";
inline constexpr char kAxisForceName[] = "AxisCurveForceModule";
inline constexpr char kWindName[] = "WindResponseModule";
inline constexpr char kSpeedLimitName[] = "SpeedLimitModule";
inline constexpr char kTurbulenceName[] = "TurbulenceModule";
inline constexpr char kSpeedSizeName[] = "SpeedSizeModule";
inline constexpr char kSpeedSpinName[] = "SpeedSpinModule";
inline constexpr char kSpeedTintName[] = "SpeedTintModule";
inline constexpr char kCollisionName[] = "CollisionResponseModule";
inline constexpr char kTriggerName[] = "TriggerVolumeModule";
inline constexpr char kSubEmitterName[] = "SubEmitterModule";
inline constexpr char kLightName[] = "AttachedLightModule";
inline constexpr char kTrailName[] = "TrailHistoryModule";

// Slot 2 (type version 3).
struct StartValuesRecord {
  static constexpr const char* kTransferTypeName = "StartValuesModule";
  static constexpr int16_t kTransferVersion = 3;
  uint8_t enabled = 1;
  RangeCurve lifetime, speed;
  ColorRange color;
  RangeCurve sizeX, sizeY, sizeZ, rotationX, rotationY, rotationZ;
  float flipChance = 0.0f;
  int32_t limit = 1000;
  uint8_t sizePerAxis = 0;
  uint8_t rotationPerAxis = 0;
  RangeCurve gravity;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(lifetime, "lifetimeAtSpawn");
    archive.Transfer(speed, "speedAtSpawn");
    archive.Transfer(color, "colorAtSpawn");
    archive.Transfer(sizeX, "sizeAtSpawnX");
    archive.Transfer(sizeY, "sizeAtSpawnY");
    archive.Transfer(sizeZ, "sizeAtSpawnZ");
    archive.Transfer(rotationX, "rotationAtSpawnX");
    archive.Transfer(rotationY, "rotationAtSpawnY");
    archive.Transfer(rotationZ, "rotationAtSpawnZ");
    archive.Transfer(flipChance, "flipRotationChance");
    archive.Transfer(limit, "particleLimit");
    archive.Transfer(sizePerAxis, "sizePerAxis", kFieldBool);
    archive.Transfer(rotationPerAxis, "rotationPerAxis", kFieldBool);
    archive.Align();
    archive.Transfer(gravity, "gravityScale");
  }
};

// Slot 7: the age tint's colour range.
struct AgeTintRecord {
  static constexpr const char* kTransferTypeName = kAgeTintName;
  uint8_t enabled = 0;
  ColorRange colorOverAge;
  AgeTintRecord() { colorOverAge.mode = kColorRangeGradient; }
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(colorOverAge, "colorOverAge");
  }
};

// Slot 4 (type version 3).
struct SpawnRateRecord {
  static constexpr const char* kTransferTypeName = "SpawnRateModule";
  static constexpr int16_t kTransferVersion = 3;
  uint8_t enabled = 1;
  RangeCurve perSecond, perDistance;
  int32_t minCounts[4] = {30, 30, 30, 30};
  int32_t maxCounts[4] = {30, 30, 30, 30};
  float times[4] = {};
  int32_t inUse = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    static const char* const kMin[4] = {"burstMinCount0", "burstMinCount1", "burstMinCount2", "burstMinCount3"};
    static const char* const kMax[4] = {"burstMaxCount0", "burstMaxCount1", "burstMaxCount2", "burstMaxCount3"};
    static const char* const kTime[4] = {"burstTime0", "burstTime1", "burstTime2", "burstTime3"};
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(perSecond, "ratePerSecond");
    archive.Transfer(perDistance, "ratePerDistance");
    for (int i = 0; i < 4; ++i) archive.Transfer(minCounts[i], kMin[i]);
    for (int i = 0; i < 4; ++i) archive.Transfer(maxCounts[i], kMax[i]);
    for (int i = 0; i < 4; ++i) archive.Transfer(times[i], kTime[i]);
    archive.Transfer(inUse, "burstsInUse");
    archive.Align();
  }
};

// Slot 3 (type version 3).
struct SpawnShapeRecord {
  static constexpr const char* kTransferTypeName = kShapeName;
  static constexpr int16_t kTransferVersion = 3;
  uint8_t enabled = 1;
  int32_t shapeType = 4;
  float radius = 1.0f, angle = 25.0f, length = 5.0f;
  float boxSize[3] = {1.0f, 1.0f, 1.0f};
  float arc = 360.0f;
  int32_t meshPlacement = 0;
  StoredReferenceRecord<kObjectReferenceType> mesh, meshComponent, skinnedComponent;
  int32_t materialIndex = 0;
  float surfaceOffset = 0.0f, meshSizeFactor = 1.0f;
  uint8_t singleMaterial = 0, tintFromMeshColors = 1, orientAlongDirection = 0;
  float randomDirectionBlend = 0.0f, sphericalDirectionBlend = 0.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(shapeType, "shapeType");
    archive.Transfer(radius, "radius");
    archive.Transfer(angle, "angle");
    archive.Transfer(length, "length");
    archive.Transfer(boxSize[0], "boxSizeX");
    archive.Transfer(boxSize[1], "boxSizeY");
    archive.Transfer(boxSize[2], "boxSizeZ");
    archive.Transfer(arc, "arc");
    archive.Transfer(meshPlacement, "meshPlacement");
    archive.Transfer(mesh, "mesh");
    archive.Transfer(meshComponent, "meshComponent");
    archive.Transfer(skinnedComponent, "skinnedComponent");
    archive.Transfer(materialIndex, "materialIndex");
    archive.Transfer(surfaceOffset, "surfaceOffset");
    archive.Transfer(meshSizeFactor, "meshSizeFactor");
    archive.Transfer(singleMaterial, "singleMaterial", kFieldBool);
    archive.Transfer(tintFromMeshColors, "tintFromMeshColors", kFieldBool);
    archive.Transfer(orientAlongDirection, "orientAlongDirection", kFieldBool);
    archive.Align();
    archive.Transfer(randomDirectionBlend, "randomDirectionBlend");
    archive.Transfer(sphericalDirectionBlend, "sphericalDirectionBlend");
  }
};

// Slot 10.
struct EmitterVelocityRecord {
  static constexpr const char* kTransferTypeName = "EmitterVelocityModule";
  uint8_t enabled = 0;
  int32_t followMode = 0;
  RangeCurve scale;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(followMode, "followMode");
    archive.Transfer(scale, "velocityScale");
  }
};

// The particle renderer (version 2): the renderer's leading settings and materials, then the
// drawing settings: camera-facing quads, unsorted, the default channels, no meshes.
struct ParticleRendererRecord {
  static constexpr int16_t kTransferVersion = 2;
  MeshRendererRecord renderer;
  uint16_t renderMode = 0, sortMode = 0;
  float minScreenSize = 0.0f, maxScreenSize = 0.5f, cameraMotionStretch = 0.0f, speedStretch = 0.0f;
  float baseStretch = 2.0f, renderNodeParameter = 0.0f, normalCurvature = 1.0f;
  int32_t alignment = 0;
  Vector3Record pivot;
  uint8_t explicitChannels = 0;
  int32_t vertexChannels = 27;
  StoredReferenceRecord<kObjectReferenceType> meshes[4];
  template <class Archive>
  void Transfer(Archive& archive) {
    static const char* const kMeshNames[4] = {"mesh0", "mesh1", "mesh2", "mesh3"};
    renderer.Transfer(archive);
    archive.Transfer(renderMode, "renderMode");
    archive.Transfer(sortMode, "sortMode");
    archive.Transfer(minScreenSize, "minScreenSize");
    archive.Transfer(maxScreenSize, "maxScreenSize");
    archive.Transfer(cameraMotionStretch, "cameraMotionStretch");
    archive.Transfer(speedStretch, "speedStretch");
    archive.Transfer(baseStretch, "baseStretch");
    archive.Transfer(renderNodeParameter, "renderNodeParameter");
    archive.Transfer(normalCurvature, "normalCurvature");
    archive.Transfer(alignment, "alignment");
    archive.Transfer(pivot, "pivot");
    archive.Transfer(explicitChannels, "explicitChannels", kFieldBool);
    archive.Align();
    archive.Transfer(vertexChannels, "vertexChannels");
    for (int i = 0; i < 4; ++i) archive.Transfer(meshes[i], kMeshNames[i]);
  }
};

// The component (version 5): the owner, the core settings in its own node, the modules in slot
// order.
struct ParticleEffectRecord {
  static constexpr int16_t kTransferVersion = 5;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  float duration = 5.0f;
  float timeScale = 1.0f;
  uint8_t looping = 1, warmStart = 0, autoPlay = 1, reseedOnPlay = 1;
  RangeCurve initialDelay;
  int32_t particleSpace = 0;
  StoredReferenceRecord<kObjectReferenceType> spaceTransform;
  int32_t scaleSource = 1;
  uint32_t randomSeed = 0;
  StartValuesRecord start;
  SpawnShapeRecord shape;
  SpawnRateRecord rate;
  ModuleHeaderRecord<kSizeByAgeName> sizeByAge;
  ModuleHeaderRecord<kAgeSpinName> ageSpin;
  AgeTintRecord ageTint;
  ModuleHeaderRecord<kSpriteSheetName> spriteSheet;
  ModuleHeaderRecord<kAgeVelocityName> ageVelocity;
  EmitterVelocityRecord emitterVelocity;
  ModuleHeaderRecord<kAxisForceName> axisForce;
  ModuleHeaderRecord<kWindName> wind;
  ModuleHeaderRecord<kSpeedLimitName> speedLimit;
  ModuleHeaderRecord<kTurbulenceName> turbulence;
  ModuleHeaderRecord<kSpeedSizeName> speedSize;
  ModuleHeaderRecord<kSpeedSpinName> speedSpin;
  ModuleHeaderRecord<kSpeedTintName> speedTint;
  ModuleHeaderRecord<kCollisionName> collision;
  ModuleHeaderRecord<kTriggerName> trigger;
  ModuleHeaderRecord<kSubEmitterName> subEmitter;
  ModuleHeaderRecord<kLightName> light;
  ModuleHeaderRecord<kTrailName> trail;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(duration, "duration");
    archive.Transfer(timeScale, "timeScale");
    archive.Transfer(looping, "looping", kFieldBool);
    archive.Transfer(warmStart, "warmStart", kFieldBool);
    archive.Transfer(autoPlay, "autoPlay", kFieldBool);
    archive.Transfer(reseedOnPlay, "reseedOnPlay", kFieldBool);
    archive.Align();
    archive.Transfer(initialDelay, "initialDelay");
    archive.Align();
    archive.Transfer(particleSpace, "particleSpace");
    archive.Align();
    archive.Transfer(spaceTransform, "spaceTransform");
    archive.Transfer(scaleSource, "scaleSource");
    archive.Transfer(randomSeed, "randomSeed");
    archive.Transfer(start, StartValuesRecord::kTransferTypeName);
    archive.Transfer(shape, kShapeName);
    archive.Transfer(rate, SpawnRateRecord::kTransferTypeName);
    archive.Transfer(sizeByAge, kSizeByAgeName);
    archive.Transfer(ageSpin, kAgeSpinName);
    archive.Transfer(ageTint, kAgeTintName);
    archive.Transfer(spriteSheet, kSpriteSheetName);
    archive.Transfer(ageVelocity, kAgeVelocityName);
    archive.Transfer(emitterVelocity, EmitterVelocityRecord::kTransferTypeName);
    archive.Transfer(axisForce, kAxisForceName);
    archive.Transfer(wind, kWindName);
    archive.Transfer(speedLimit, kSpeedLimitName);
    archive.Transfer(turbulence, kTurbulenceName);
    archive.Transfer(speedSize, kSpeedSizeName);
    archive.Transfer(speedSpin, kSpeedSpinName);
    archive.Transfer(speedTint, kSpeedTintName);
    archive.Transfer(collision, kCollisionName);
    archive.Transfer(trigger, kTriggerName);
    archive.Transfer(subEmitter, kSubEmitterName);
    archive.Transfer(light, kLightName);
    archive.Transfer(trail, kTrailName);
  }
};

}  // namespace

namespace {

// A system's entity with its component, its renderer on one material and the material's additive
// shader (texture times vertex colour); ids from firstId as AddSampleSparks gives them. The caller
// stores the texture (firstId + 6).
void AddSampleSystem(ObjectFileWriter& writer, int64_t firstId, const char* name, const Vector3Record& position,
                     ParticleEffectRecord& system, ParticleRendererRecord& renderer, bool bigEndian) {
  const int64_t entityId = firstId;
  const int64_t componentId = firstId + 2;
  const int64_t rendererId = firstId + 3;
  const int64_t materialId = firstId + 4;
  const int64_t shaderId = firstId + 5;
  const int64_t textureId = firstId + 6;
  // -90 degrees about x: the entity's +z points up.
  const float half = static_cast<float>(-M_PI / 4.0);
  AddSceneEntity(writer, name, entityId, position, {std::sin(half), 0.0f, 0.0f, std::cos(half)},
                 {componentId, rendererId}, bigEndian);
  system.owner = {0, entityId};
  system.initialDelay.SetScalar(0.0f);
  system.start.rotationX.SetScalar(0.0f);
  system.start.rotationY.SetScalar(0.0f);
  system.start.rotationZ.SetScalar(0.0f);
  system.start.gravity.SetScalar(0.0f);
  system.rate.perDistance.SetScalar(0.0f);
  system.emitterVelocity.scale.SetScalar(0.0f);
  writer.AddStored(
      content_tools::Store(system, "ParticleEffectComponent", kSampleParticleEffectClassId, componentId, bigEndian));
  renderer.renderer.owner = {0, entityId};
  renderer.renderer.materials.push_back({0, materialId});
  writer.AddStored(
      content_tools::Store(renderer, "ParticleEffectRenderer", kSampleParticleRendererClassId, rendererId, bigEndian));
  const std::string materialName = std::string("Sample ") + name;
  const std::string shaderName = std::string("Sample/") + name;
  writer.AddStored(StoreMaterial(materialName.c_str(), materialId, shaderId, textureId));
  StoreAdditiveGlowShader(shaderName.c_str(), TextureTimesColorProgram("_MainTex").c_str(), shaderId, writer, true);
}

}  // namespace

void AddSampleSparks(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian) {
  ParticleEffectRecord sparks;
  sparks.duration = 5.0f;
  sparks.looping = 1;
  sparks.reseedOnPlay = 0;
  sparks.randomSeed = 12345;
  sparks.rate.perSecond.SetScalar(20.0f);
  sparks.start.lifetime.SetScalar(2.0f);
  sparks.start.speed.SetScalar(1.5f);
  sparks.start.sizeX.SetScalar(0.15f);
  sparks.start.color.minColor = sparks.start.color.maxColor = Rgba8Color{255, 190, 110, 255};
  sparks.start.limit = 1000;
  // A narrow cone pointing up.
  sparks.shape.shapeType = 4;
  sparks.shape.angle = 25.0f;
  sparks.shape.radius = 0.1f;
  // White to black over the lifetime: the additive dots fade out as they rise.
  sparks.ageTint.enabled = 1;
  const ColorKeyRecord fade[2] = {{1.0f, 1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
  const AlphaKeyRecord opaque[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  sparks.ageTint.colorOverAge.maxGradient.SetKeys(fade, 2, opaque, 2);
  // Soft additive dots.
  ParticleRendererRecord renderer;
  AddSampleSystem(writer, firstId, "Sparks", position, sparks, renderer, bigEndian);
  StoreSoftDotTexture("Sample Spark Dot", firstId + 6, writer);
}

void AddSampleParticleQuad(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  ParticleEffectRecord quad;
  quad.duration = 5.0f;
  quad.looping = 0;
  quad.reseedOnPlay = 0;
  quad.randomSeed = 1;
  // One particle from a burst of one at time 0, at rest where the entity stands.
  quad.rate.perSecond.SetScalar(0.0f);
  quad.rate.minCounts[0] = quad.rate.maxCounts[0] = 1;
  quad.rate.times[0] = 0.0f;
  quad.rate.inUse = 1;
  quad.start.lifetime.SetScalar(100.0f);
  quad.start.speed.SetScalar(0.0f);
  quad.start.sizeX.SetScalar(kSampleParticleQuadSize);
  quad.start.color.minColor = quad.start.color.maxColor = Rgba8Color{255, 255, 255, 255};
  quad.start.limit = 1;
  quad.shape.enabled = 0;
  ParticleRendererRecord renderer;
  renderer.maxScreenSize = 10.0f;
  AddSampleSystem(writer, firstId, "Quad", kSampleParticleQuadPosition, quad, renderer, bigEndian);
  // A white texture: the quad is its vertex colour.
  constexpr int32_t n = 4;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1, true, true);
  if (image == nullptr || !image->HasPixels()) return;
  for (int32_t i = 0; i < n * n * 4; ++i) image->pixels.data[i] = 255;
  StoreTextureImage("Sample Quad White", firstId + 6, image, writer);
}
