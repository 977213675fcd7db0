/*
 * Builds the particle systems of the sample scenes: rising sparks, one still quad, and a fountain
 * with its ground, splash and wind. The records in the first half mirror the stored layout, and
 * the order of the Transfer calls, not that of the members, decides the order in the file. Each
 * public function fills an effect record and passes it to AddSampleSystem, which completes it and
 * stores it with its entity, renderer, material and shader; the public function then stores the
 * texture. Objects name one another by ids at fixed offsets from firstId, so one may be written
 * before the object it refers to.
 */
#include "tools/content/sample_particles.h"

#include <cmath>
#include <string>
#include <vector>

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

// AddSampleSystem stores the effect component and its renderer under these class ids, so they have
// to agree with the fields the two records write.
constexpr ClassId kSampleParticleEffectClassId = 198;
constexpr ClassId kSampleParticleRendererClassId = 199;


inline constexpr char kObjectReferenceType[] = "Ref<$Object>";

// A module stored as its header alone: the enabled byte and alignment.
template <const char* kName>
struct ModuleHeaderRecord {
  // The name is a template argument, so each header-only module is a type of its own with its own
  // stored type name.
  static constexpr const char* kTransferTypeName = kName;
  uint8_t enabled = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    // Align pads after a run of one-byte flags so that the next wider field starts on its
    // boundary. The records below do the same; leaving one out would shift what is stored after
    // it.
    archive.Align();
  }
};

// Named arrays and not plain literals, because a string literal can't be a template argument.
// ParticleEffectRecord also uses them as the field names of its modules, so type name and field
// name stay the same.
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
  // The samples leave sizePerAxis at 0 and set sizeX alone; sizeY and sizeZ go out with
  // RangeCurve's own defaults. The three rotations get their 0 in AddSampleSystem.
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
  // The gradient mode is set even while the module is off, so a user of the record just has to add
  // keys and switch it on, as the sparks do.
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
  // Four burst slots are written whatever inUse says. A burst needs its min and max count, its
  // time and inUse set together: the splash's three dots are min 3, max 3 and time 0 in slot 0,
  // with inUse 1.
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
    // The slots are stored by field and not by burst: four minimums, then four maximums, then four
    // times.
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
  // 4 is the cone, which SetConeEmission sets as well; the samples change its angle and radius and
  // leave the mesh references below unset.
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

// Slot 5: the size factor over the lifetime, x's curve for all three axes.
struct SizeByAgeRecord {
  static constexpr const char* kTransferTypeName = kSizeByAgeName;
  uint8_t enabled = 0;
  // A factor on the start size, not a size: a start size of 0.2 with the curve at 0.4 gives 0.08.
  RangeCurve x;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(x, "x");
  }
};

// Slot 9: the velocity added over the lifetime, per axis.
struct AgeVelocityRecord {
  static constexpr const char* kTransferTypeName = kAgeVelocityName;
  uint8_t enabled = 0;
  RangeCurve x, y, z;
  uint8_t inWorldSpace = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
    archive.Transfer(inWorldSpace, "inWorldSpace", kFieldBool);
    // A flag at the end of a module needs its own padding, as the next module follows directly.
    archive.Align();
  }
};

// Slot 18 (type version 3): collision against the planes of up to six transforms.
struct CollisionRecord {
  static constexpr const char* kTransferTypeName = kCollisionName;
  static constexpr int16_t kTransferVersion = 3;
  uint8_t enabled = 0;
  int32_t collisionTarget = 0;  // planes
  // Names a transform and not an entity, so it takes the entity's id + 1. The record writes this
  // one plane and no further ones.
  StoredReferenceRecord<kObjectReferenceType> plane0;
  RangeCurve speedDamping, normalRestitution;
  float minSurvivalSpeed = 0.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(collisionTarget, "collisionTarget");
    archive.Transfer(plane0, "plane0");
    archive.Transfer(speedDamping, "speedDamping");
    archive.Transfer(normalRestitution, "normalRestitution");
    archive.Transfer(minSurvivalSpeed, "minSurvivalSpeed");
  }
};

// One entry of slot 20's list: the child system, its kind (0 birth, 1 collision, 2 death) and the
// values it inherits.
struct SubEmitterEntryRecord {
  static constexpr const char* kTransferTypeName = "SubEmitterReference";
  // The id of the child's effect component, not that of its entity.
  StoredReferenceRecord<kObjectReferenceType> system;
  int32_t kind = 0;
  int32_t properties = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(system, "system");
    archive.Transfer(kind, "kind");
    archive.Transfer(properties, "properties");
  }
};

// Slot 20 (type version 2).
struct SubEmitterRecord {
  static constexpr const char* kTransferTypeName = kSubEmitterName;
  static constexpr int16_t kTransferVersion = 2;
  uint8_t enabled = 0;
  std::vector<SubEmitterEntryRecord> entries;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    // The list is transferred when empty too, so systems without children need no special case.
    TransferRecordList(entries, "entries", archive);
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
    // Called directly and not through the archive, so the base renderer's fields come first at
    // this record's own level, without a node around them.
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
  // The members follow the slots: start is 2, shape 3, rate 4 and so on up to trail at 22.
  // Collision lands on 18 and subEmitter on 20 by this count, so a module has to keep its place
  // both here and in Transfer.
  StartValuesRecord start;
  SpawnShapeRecord shape;
  SpawnRateRecord rate;
  SizeByAgeRecord sizeByAge;
  ModuleHeaderRecord<kAgeSpinName> ageSpin;
  AgeTintRecord ageTint;
  ModuleHeaderRecord<kSpriteSheetName> spriteSheet;
  AgeVelocityRecord ageVelocity;
  EmitterVelocityRecord emitterVelocity;
  ModuleHeaderRecord<kAxisForceName> axisForce;
  ModuleHeaderRecord<kWindName> wind;
  ModuleHeaderRecord<kSpeedLimitName> speedLimit;
  ModuleHeaderRecord<kTurbulenceName> turbulence;
  ModuleHeaderRecord<kSpeedSizeName> speedSize;
  ModuleHeaderRecord<kSpeedSpinName> speedSpin;
  ModuleHeaderRecord<kSpeedTintName> speedTint;
  CollisionRecord collision;
  ModuleHeaderRecord<kTriggerName> trigger;
  SubEmitterRecord subEmitter;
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
    // From here each module is a named field with a record of its own, while the settings above
    // sit directly in the component. Modules that are off are written as well.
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
  // firstId + 1 is skipped because it belongs to the entity's transform. One system with its
  // texture therefore takes seven ids, firstId to firstId + 6.
  const int64_t entityId = firstId;
  const int64_t componentId = firstId + 2;
  const int64_t rendererId = firstId + 3;
  const int64_t materialId = firstId + 4;
  const int64_t shaderId = firstId + 5;
  const int64_t textureId = firstId + 6;
  // -90 degrees about x: the entity's +z points up.
  const float half = static_cast<float>(-M_PI / 4.0);
  // The quaternion is built from half the angle: sin and cos of -45 degrees give (-0.707, 0, 0,
  // 0.707).
  AddSceneEntity(writer, name, entityId, position, {std::sin(half), 0.0f, 0.0f, std::cos(half)},
                 {componentId, rendererId}, bigEndian);
  system.owner = {0, entityId};
  // These curves are set to 0 whatever the caller put in them, so a system can't ask for gravity
  // or a start rotation beforehand. The fountain pulls its drops down through ageVelocity instead.
  system.initialDelay.SetScalar(0.0f);
  system.start.rotationX.SetScalar(0.0f);
  system.start.rotationY.SetScalar(0.0f);
  system.start.rotationZ.SetScalar(0.0f);
  system.start.gravity.SetScalar(0.0f);
  system.rate.perDistance.SetScalar(0.0f);
  system.emitterVelocity.scale.SetScalar(0.0f);
  // The record is turned into its stored form here; changes a caller makes to it after this call
  // don't reach the file.
  writer.AddStored(
      content_tools::Store(system, "ParticleEffectComponent", kSampleParticleEffectClassId, componentId, bigEndian));
  renderer.renderer.owner = {0, entityId};
  // This appends, so each call needs a fresh renderer record: a reused one would still carry the
  // earlier system's material in front of the new one. The fountain and its splash have one each.
  renderer.renderer.materials.push_back({0, materialId});
  writer.AddStored(
      content_tools::Store(renderer, "ParticleEffectRenderer", kSampleParticleRendererClassId, rendererId, bigEndian));
  const std::string materialName = std::string("Sample ") + name;
  const std::string shaderName = std::string("Sample/") + name;
  // The material names its shader and texture by id before either is stored: the shader follows on
  // the next line, the texture after this function has returned.
  writer.AddStored(StoreMaterial(materialName.c_str(), materialId, shaderId, textureId));
  StoreParticleGlowShader(shaderName.c_str(), shaderId, writer);
}

// What the samples emit: particles a second from a cone (shape 4) of the angle and radius, with
// the lifetime, start speed, size, one colour and the particle limit.
struct ConeEmission {
  // The samples fill this by position, so the order matters: the four leading floats are of one
  // type, and a swap would still compile. For the sparks, 20 a second with a lifetime of 2 s means
  // about 40 alive at once, far below their limit of 1000.
  float rate, lifetime, speed, size;
  Rgba8Color color;
  int32_t limit;
  float angle, radius;
};

void SetConeEmission(ParticleEffectRecord& system, const ConeEmission& emission) {
  // Bursts and the shape's enabled flag are left alone, so a system can pass a rate of 0 here and
  // add a burst afterwards, as the splash does.
  system.rate.perSecond.SetScalar(emission.rate);
  system.start.lifetime.SetScalar(emission.lifetime);
  system.start.speed.SetScalar(emission.speed);
  system.start.sizeX.SetScalar(emission.size);
  // Both ends of the range get the same colour, so the particles start alike.
  system.start.color.minColor = system.start.color.maxColor = emission.color;
  system.start.limit = emission.limit;
  system.shape.shapeType = 4;
  system.shape.angle = emission.angle;
  system.shape.radius = emission.radius;
}

}  // namespace

void AddSampleSparks(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian) {
  ParticleEffectRecord sparks;
  sparks.duration = 5.0f;
  sparks.looping = 1;
  // With a fixed seed and no reseeding, each play repeats the same particles. The other systems
  // here are set up the same way.
  sparks.reseedOnPlay = 0;
  sparks.randomSeed = 12345;
  // A narrow cone pointing up.
  SetConeEmission(sparks, {20.0f, 2.0f, 1.5f, 0.15f, Rgba8Color{255, 190, 110, 255}, 1000, 25.0f, 0.1f});
  // White to black over the lifetime: the additive dots fade out as they rise.
  sparks.ageTint.enabled = 1;
  const ColorKeyRecord fade[2] = {{1.0f, 1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
  // The last number of a key is its time, from 0 to 1. Alpha stays at 1 throughout because the
  // colour carries the fade: in additive drawing, black adds nothing to the picture.
  const AlphaKeyRecord opaque[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  sparks.ageTint.colorOverAge.maxGradient.SetKeys(fade, 2, opaque, 2);
  // Soft additive dots.
  ParticleRendererRecord renderer;
  AddSampleSystem(writer, firstId, "Sparks", position, sparks, renderer, bigEndian);
  // The id has to be firstId + 6, the one AddSampleSystem has already given to the material.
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
  // Equal minimum and maximum fix the burst at exactly one particle.
  quad.rate.minCounts[0] = quad.rate.maxCounts[0] = 1;
  quad.rate.times[0] = 0.0f;
  quad.rate.inUse = 1;
  // 100 s is far longer than the 5 s duration, so the quad stays in view long after the system has
  // stopped emitting.
  quad.start.lifetime.SetScalar(100.0f);
  quad.start.speed.SetScalar(0.0f);
  quad.start.sizeX.SetScalar(kSampleParticleQuadSize);
  quad.start.color.minColor = quad.start.color.maxColor = Rgba8Color{255, 255, 255, 255};
  quad.start.limit = 1;
  // With the shape off, no cone offsets the particle, and it sits at the entity's position.
  quad.shape.enabled = 0;
  ParticleRendererRecord renderer;
  renderer.maxScreenSize = 10.0f;
  AddSampleSystem(writer, firstId, "Quad", kSampleParticleQuadPosition, quad, renderer, bigEndian);
  // A white texture: the quad is its vertex colour.
  constexpr int32_t n = 4;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1, true, true);
  // The system's objects are in the writer by now, so a failure here leaves out just the texture
  // at firstId + 6.
  if (image == nullptr || !image->HasPixels()) return;
  for (int32_t i = 0; i < n * n * 4; ++i) image->pixels.data[i] = 255;
  StoreTextureImage("Sample Quad White", firstId + 6, image, writer);
}


void AddSampleFountain(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian) {
  // Nineteen ids in all, counted from firstId: the fountain's system at 0..6, the ground and its
  // transform at 7 and 8, the splash's system at 9..15, and the wind's entity, transform and zone
  // at 16..18.
  const int64_t groundId = firstId + 7;  // its transform groundId + 1
  const int64_t splashId = firstId + 9;
  const int64_t splashComponentId = splashId + 2;
  // The ground the drops bounce on: a transform whose up axis is the plane's normal.
  AddSceneEntity(writer, "Fountain Ground", groundId,
                 {position.x, position.y + kSampleFountainGroundHeight, position.z}, {}, {}, bigEndian);
  ParticleEffectRecord fountain;
  fountain.duration = 5.0f;
  fountain.looping = 1;
  fountain.reseedOnPlay = 0;
  fountain.randomSeed = 777;
  fountain.particleSpace = 1;  // world: the drops fall in world space and bounce on the ground
  SetConeEmission(fountain, {20.0f, 2.0f, 4.0f, 0.2f, Rgba8Color{120, 180, 255, 255}, 1000, 20.0f, 0.1f});
  // Pulled down by a velocity that grows over the lifetime (world space, 0 to -12 units a second):
  // the drops rise about 1.3 units and come down through the ground in their second second.
  fountain.ageVelocity.enabled = 1;
  fountain.ageVelocity.inWorldSpace = 1;
  // Sideways nothing is added, so the spread the cone gives the drops stays as emitted.
  fountain.ageVelocity.x.SetScalar(0.0f);
  fountain.ageVelocity.z.SetScalar(0.0f);
  // The curve runs from 0 to -1 and the scalar of 12 scales it. For a drop shot straight up at 4,
  // the speed after t seconds of its 2 s life is 4 - 6t: it peaks at 0.67 s, 1.33 units up, and is
  // back at its starting height at 1.33 s.
  SetLinearCurve(fountain.ageVelocity.y.maxCurve, fountain.ageVelocity.y.maxSegments, 0.0f, -1.0f);
  fountain.ageVelocity.y.SetMode(kRangeCurveCurve);
  fountain.ageVelocity.y.SetScalar(12.0f);
  // Shrinking to 40 % over the lifetime.
  fountain.sizeByAge.enabled = 1;
  SetLinearCurve(fountain.sizeByAge.x.maxCurve, fountain.sizeByAge.x.maxSegments, 1.0f, 0.4f);
  fountain.sizeByAge.x.SetMode(kRangeCurveCurve);
  fountain.sizeByAge.x.SetScalar(1.0f);
  // These five modules are header-only records: their enabled flags reach the file, with no
  // settings of their own.
  fountain.speedSize.enabled = 1;
  fountain.spriteSheet.enabled = 1;
  fountain.trail.enabled = 1;
  fountain.trigger.enabled = 1;
  fountain.wind.enabled = 1;
  // Half the normal speed kept at each bounce, and a splash at every hit.
  fountain.collision.enabled = 1;
  fountain.collision.plane0 = {0, groundId + 1};
  fountain.collision.speedDamping.SetScalar(0.0f);
  fountain.collision.normalRestitution.SetScalar(0.5f);
  fountain.subEmitter.enabled = 1;
  SubEmitterEntryRecord splashEntry;
  // The splash is named here ahead of being stored; its component follows further down under this
  // id.
  splashEntry.system = {0, splashComponentId};
  splashEntry.kind = 1;  // at each collision
  fountain.subEmitter.entries.push_back(splashEntry);
  ParticleRendererRecord renderer;
  AddSampleSystem(writer, firstId, "Fountain", position, fountain, renderer, bigEndian);
  StoreSoftDotTexture("Sample Fountain Dot", firstId + 6, writer);

  // The splash: a burst of three short-lived dots wherever a drop hits the ground.
  ParticleEffectRecord splash;
  splash.duration = 1.0f;
  splash.looping = 0;
  // Off, so that the splash doesn't start by itself at its own entity: it emits when the
  // fountain's sub-emitter entry calls for it.
  splash.autoPlay = 0;
  splash.reseedOnPlay = 0;
  splash.randomSeed = 778;
  splash.particleSpace = 1;
  // The rate of 0 leaves the burst as the one source of dots. If each of the fountain's 20 drops a
  // second hits once, 3 dots living 0.4 s make about 24 alive, well under the limit of 300.
  SetConeEmission(splash, {0.0f, 0.4f, 1.0f, 0.1f, Rgba8Color{200, 230, 255, 255}, 300, 60.0f, 0.05f});
  splash.rate.minCounts[0] = splash.rate.maxCounts[0] = 3;
  splash.rate.times[0] = 0.0f;
  splash.rate.inUse = 1;
  ParticleRendererRecord splashRenderer;
  AddSampleSystem(writer, splashId, "Splash", {position.x, position.y + kSampleFountainGroundHeight, position.z},
                  splash, splashRenderer, bigEndian);
  StoreSoftDotTexture("Sample Splash Dot", splashId + 6, writer);

  // The wind: a spherical zone beside the jet whose pulse sways the drops.
  const int64_t windId = firstId + 16;
  // The transform takes windId + 1, so the zone listed as the entity's component is windId + 2,
  // the id it is stored under below.
  AddSceneEntity(writer, "Fountain Wind", windId,
                 {position.x + kSampleFountainWindOffset.x, position.y + kSampleFountainWindOffset.y,
                  position.z + kSampleFountainWindOffset.z},
                 {}, {windId + 2}, bigEndian);
  ZoneComponentRecord zone;
  zone.owner = {0, windId};
  zone.mode = 1;
  zone.radius = kSampleFountainWindRadius;
  zone.strength = kSampleFountainWindStrength;
  writer.AddStored(content_tools::Store(zone, "ZoneComponent", kSampleZoneClassId, windId + 2, bigEndian));
}
