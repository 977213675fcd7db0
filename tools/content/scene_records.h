// The records of the sample scenes that the content tool writes, in the engine's stored form: an
// Entity (its components, layer, name, tag and active switch), a TransformComponent (its owner,
// local rotation, position and scale, children and parent), a Camera, a Light, a rigid body and a box
// collider. References are stored as the engine
// stores them: the file index (0: this file) and the object's local id.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/archives/transfer.h"
#include "serialization/layouts/common_names.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

struct Vector3Record {
  static constexpr const char* kTransferTypeName = "float3";
  float x = 0, y = 0, z = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
  }
};

struct QuaternionRecord {
  static constexpr const char* kTransferTypeName = "quat";
  float x = 0, y = 0, z = 0, w = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
    archive.Transfer(w, "w");
  }
};

inline constexpr char kSceneObjectReferenceType[] = "Ref<Object>";
inline constexpr char kSceneEntityReferenceType[] = "Ref<Entity>";
inline constexpr char kSceneProbeSetReferenceType[] = "Ref<ProbeSetData>";
inline constexpr char kSceneTransformReferenceType[] = "Ref<TransformComponent>";
inline constexpr char kSceneTargetTextureReferenceType[] = "Ref<RenderTarget>";
inline constexpr char kSceneTextureReferenceType[] = "Ref<Texture>";

template <const char* kTypeName>
struct StoredReferenceRecord {
  static constexpr const char* kTransferTypeName = kTypeName;
  int32_t fileIndex = 0;
  int64_t objectId = 0;  // 0: no object
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(fileIndex, "fileIndex");
    archive.Transfer(objectId, "objectId");
  }
};
using ObjectReferenceRecord = StoredReferenceRecord<kSceneObjectReferenceType>;

// A list stored as the engine stores its vectors: a field of type vector around an array node (the
// count, then the elements).
template <class Element, class Archive>
void TransferRecordList(std::vector<Element>& items, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, kTypeNameVector, &items, 0);
    archive.BeginArray(kArrayFieldName, kArrayFieldName, nullptr, 0);
    Element element{};
    archive.Transfer(element, kArrayElementFieldName);
    archive.EndVariableSizeField();
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    uint32_t count = static_cast<uint32_t>(items.size());
    archive.WriteWord(&count);
    for (Element& item : items) archive.Transfer(item, kArrayElementFieldName);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    items.resize(archive.ReadCount(sizeof(int32_t) + sizeof(int64_t)));
    for (Element& item : items) archive.Transfer(item, kArrayElementFieldName);
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    const int found = archive.BeginField(fieldName, kTypeNameVector, nullptr, false);
    if (found == 0) return;  // absent
    int32_t count = static_cast<int32_t>(items.size());
    // A stored field of another type is skipped.
    if (found > 0 && archive.BeginArray(kArrayFieldName, kArrayFieldName, &count)) {
      items.resize(static_cast<size_t>(count));
      for (Element& item : items) archive.Transfer(item, kArrayElementFieldName);
      archive.EndArray();
    }
    archive.EndField();
  }
}

// The part a switchable component's stored form begins with, inline: its entity and its switch.
template <class Record, class Archive>
void TransferEnableablePart(Record& record, Archive& archive) {
  archive.Transfer(record.owner, "owner");
  archive.Transfer(record.enabled, "enabled", kFieldCarried | kFieldBool);
  archive.Align();
}

struct EntityRecord {
  // The stored version of the engine's Entity whose components are plain references.
  static constexpr int16_t kTransferVersion = 5;
  std::vector<ObjectReferenceRecord> components;
  int32_t layer = 0;
  CoreString name;
  uint16_t tag = 0;
  uint8_t active = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferRecordList(components, "components", archive);
    archive.Transfer(layer, "layer");
    archive.Transfer(name, "name");
    archive.Align();  // the writer does not pad after a string; the engine's Entity aligns here
    archive.Transfer(tag, "tag");
    archive.Transfer(active, "isActive", kFieldBool);
  }
};

struct TransformRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  QuaternionRecord rotation;
  Vector3Record position;
  Vector3Record scale;
  std::vector<ObjectReferenceRecord> children;
  StoredReferenceRecord<kSceneTransformReferenceType> parent;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    // The pose under the names and types the engine's transform reads.
    archive.Transfer(rotation, "localRotation");
    archive.Transfer(position, "localPosition");
    archive.Transfer(scale, "localScale");
    TransferRecordList(children, "children", archive);
    archive.Transfer(parent, "parent");
  }
};

// A zone component in its stored form: the switchable base's fields, then the zone's own.
struct ZoneComponentRecord {
  static constexpr const char* kTransferTypeName = "ZoneComponent";
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t mode = 0;
  float radius = 10.0f, strength = 1.0f, auxiliaryStrength = 1.0f, pulseAmplitude = 0.5f, pulseRate = 1.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(mode, "mode");
    archive.Transfer(radius, "radius");
    archive.Transfer(strength, "strength");
    archive.Transfer(auxiliaryStrength, "auxiliaryStrength");
    archive.Transfer(pulseAmplitude, "pulseAmplitude");
    archive.Transfer(pulseRate, "pulseRate");
  }
};

constexpr int32_t kSampleZoneClassId = 182;

// A Camera in the engine's stored form (version 2): the enableable component's part, then the
// nineteen settings. Values are the engine's own defaults but for what a sample sets.
struct CameraRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  uint32_t clearFlags = 2;
  FloatColor backgroundColor{0.19f, 0.3f, 0.47f, 0.0f};
  FloatRect viewport{0, 0, 1, 1};
  float nearClip = 0.3f, farClip = 1000.0f, fieldOfView = 60.0f;
  uint8_t orthographic = 0;
  float orthographicSize = 5.0f;
  float depth = 0.0f;
  BitMask32 cullingMask{0xffffffffu};
  int32_t renderingPath = -1;
  StoredReferenceRecord<kSceneTargetTextureReferenceType> targetTexture;
  int32_t targetDisplay = 0;
  int32_t stereoEyeMask = 3;
  uint8_t hdr = 0, occlusionCulling = 1;
  float stereoConvergence = 10.0f, stereoSeparation = 0.022f;
  uint8_t stereoSingleEye = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(clearFlags, "clearFlags");
    TransferValueField(backgroundColor, "backgroundColor", archive);
    TransferValueField(viewport, "normalizedViewportRect", archive);
    archive.Transfer(nearClip, "nearClip");
    archive.Transfer(farClip, "farClip");
    archive.Transfer(fieldOfView, "fieldOfView");
    archive.Transfer(orthographic, "orthographic", kFieldBool);
    archive.Align();
    archive.Transfer(orthographicSize, "orthographicSize");
    archive.Transfer(depth, "depth");
    TransferValueField(cullingMask, "cullingMask", archive);
    archive.Transfer(renderingPath, "renderingPath");
    archive.Transfer(targetTexture, "targetTexture");
    archive.Transfer(targetDisplay, "targetDisplay");
    archive.Transfer(stereoEyeMask, "stereoEyeMask");
    archive.Transfer(hdr, "hdr", kFieldBool);
    archive.Transfer(occlusionCulling, "occlusionCulling", kFieldBool);
    archive.Align();
    archive.Transfer(stereoConvergence, "stereoConvergence");
    archive.Transfer(stereoSeparation, "stereoSeparation");
    archive.Transfer(stereoSingleEye, "stereoSingleEye", kFieldBool);
  }
};

// The light's shadow settings, their kind and strength (the others keep the engine's defaults).
struct ShadowSettingsRecord {
  static constexpr const char* kTransferTypeName = "ShadowSettings";
  int32_t type = 0;  // 0 none, 1 hard, 2 soft
  float strength = 1.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(type, "type");
    archive.Transfer(strength, "strength");
  }
};

// A Light in the engine's stored form (version 7), its leading settings: the fields it does not
// store keep the engine's defaults when it is read.
struct LightRecord {
  static constexpr int16_t kTransferVersion = 7;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t type = 1;  // directional
  FloatColor color{1.0f, 0.96f, 0.84f, 1.0f};
  float intensity = 1.0f;
  // The engine's defaults unless set: an object file keeps one layout per class, so every light
  // of a file stores these (a point or spot light needs them).
  float range = 10.0f;
  float spotAngle = 30.0f;
  // Stored only when the light casts shadows.
  ShadowSettingsRecord shadows;
  // The light's cookie texture (a spot light's must be square); none by default.
  StoredReferenceRecord<kSceneTextureReferenceType> cookie;
  int32_t renderMode = 0;  // 1: always a pixel light
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(type, "type");
    TransferValueField(color, "color", archive);
    archive.Transfer(intensity, "intensity");
    archive.Transfer(range, "range");
    archive.Transfer(spotAngle, "spotAngle");
    if (shadows.type != 0) archive.Transfer(shadows, "shadows");
    archive.Transfer(cookie, "cookie");
    archive.Transfer(renderMode, "renderMode");
  }
};

inline constexpr char kSceneSurfaceMaterialReferenceType[] = "Ref<SurfaceMaterial>";

// A RigidBodyComponent in the engine's stored form (version 2).
struct RigidBodyRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  float mass = 1.0f, drag = 0.0f, angularDrag = 0.05f;
  uint8_t useGravity = 1, isKinematic = 0, interpolate = 0;
  int32_t constraints = 0, collisionDetection = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(mass, "mass");
    archive.Transfer(drag, "drag");
    archive.Transfer(angularDrag, "angularDrag");
    archive.Transfer(useGravity, "useGravity", kFieldBool);
    archive.Transfer(isKinematic, "isKinematic", kFieldBool);
    archive.Transfer(interpolate, "interpolate");
    archive.Align();
    archive.Transfer(constraints, "constraints", 0x400001);
    archive.Transfer(collisionDetection, "collisionDetection");
  }
};

// The part every collider's stored form begins with.
template <class Record, class Archive>
void TransferColliderPart(Record& record, Archive& archive) {
  archive.Transfer(record.owner, "owner");
  archive.Transfer(record.material, "material");
  archive.Transfer(record.isTrigger, "isTrigger", kFieldBool);
  archive.Transfer(record.enabled, "enabled", 0x101);
  archive.Align();
}

// A BoxCollision in the engine's stored form (version 2): the collider's part, then its size and centre.
struct BoxColliderRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  StoredReferenceRecord<kSceneSurfaceMaterialReferenceType> material;
  uint8_t isTrigger = 0, enabled = 1;
  Vector3Record size{1, 1, 1};
  Vector3Record center;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferColliderPart(*this, archive);
    archive.Transfer(size, "size");
    archive.Transfer(center, "center");
  }
};

inline constexpr char kSceneSurfaceMaterial2DReferenceType[] = "Ref<SurfaceMaterial2D>";

// A RigidBodyComponent2D in the engine's stored form (version 4), with the component's defaults.
struct RigidBody2DRecord {
  static constexpr int16_t kTransferVersion = 4;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  int32_t bodyKind = 0;
  uint8_t takesPart = 1, kinematicPairsAll = 0, massFromColliders = 0;
  float mass = 1.0f, velocityDrag = 0.0f, spinDrag = 0.05f, gravityMultiplier = 1.0f;
  StoredReferenceRecord<kSceneSurfaceMaterial2DReferenceType> material;
  int32_t poseSmoothing = 0, restPolicy = 1, sweepMode = 0, freezeFlags = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(bodyKind, "bodyKind", 0x800000);
    archive.Transfer(takesPart, "takesPart", kFieldBool);
    archive.Transfer(kinematicPairsAll, "kinematicPairsAll", kFieldBool);
    archive.Transfer(massFromColliders, "massFromColliders", kFieldBool);
    archive.Align();
    archive.Transfer(mass, "mass");
    archive.Transfer(velocityDrag, "velocityDrag");
    archive.Transfer(spinDrag, "spinDrag");
    archive.Transfer(gravityMultiplier, "gravityMultiplier");
    archive.Transfer(material, "material");
    archive.Transfer(poseSmoothing, "poseSmoothing");
    archive.Transfer(restPolicy, "restPolicy");
    archive.Transfer(sweepMode, "sweepMode");
    archive.Transfer(freezeFlags, "freezeFlags", 0x400000);
  }
};

// A BoxCollision2D in the engine's stored form (version 2): the switchable part, density,
// material, the trigger and effector switches, offset and size.
struct BoxCollider2DRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  float density = 1.0f;
  StoredReferenceRecord<kSceneSurfaceMaterial2DReferenceType> material;
  uint8_t triggerFlag = 0, effectorFlag = 0;
  Float2 offset{0.0f, 0.0f};
  Float2 size{1.0f, 1.0f};
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(density, "density");
    archive.Transfer(material, "material");
    archive.Transfer(triggerFlag, "triggerFlag", kFieldBool);
    archive.Transfer(effectorFlag, "effectorFlag", kFieldBool);
    archive.Align();
    TransferValueField(offset, "offset", archive);
    TransferValueField(size, "size", archive);
  }
};

inline constexpr char kSceneMeshReferenceType[] = "Ref<Mesh>";
inline constexpr char kSceneMaterialReferenceType[] = "Ref<Material>";

// A MeshCollision in the engine's stored form (version 2): the collider's part, then convex,
// inflate, the skin width and the mesh.
struct MeshColliderRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  StoredReferenceRecord<kSceneSurfaceMaterialReferenceType> material;
  uint8_t isTrigger = 0, enabled = 1;
  uint8_t convex = 0, inflateMesh = 0;
  float skinWidth = 0.01f;
  StoredReferenceRecord<kSceneMeshReferenceType> mesh;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferColliderPart(*this, archive);
    archive.Transfer(convex, "convex", kFieldBool);
    archive.Transfer(inflateMesh, "inflateMesh", kFieldBool);
    archive.Align();
    archive.Transfer(skinWidth, "skinWidth");
    archive.Transfer(mesh, "mesh");
  }
};

// A MeshHolder in the engine's stored form: its owner and the mesh it hands to the entity's renderer.
struct MeshHolderRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  StoredReferenceRecord<kSceneMeshReferenceType> mesh;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(mesh, "mesh");
  }
};

// A mesh renderer in the engine's stored form, its leading settings and materials: the fields it
// does not store keep the engine's defaults when it is read.
struct MeshRendererRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  uint8_t castShadows = 0, receiveShadows = 0;
  std::vector<StoredReferenceRecord<kSceneMaterialReferenceType>> materials;
  // Stored only when set: 1 lights the renderer from the scene's light probes.
  uint8_t lightProbeUsage = 0;
  // Stored only when set: 1 blends the renderer's two reflection probes.
  uint8_t reflectionProbeUsage = 0;
  // The renderer's realtime lightmap (the index of the lighting data's output texture record, -1
  // for none) and its place in that texture (scale x, y, offset x, y). Always stored: an object
  // file keeps one layout per class, so renderers with and without one must store the same fields.
  int32_t realtimeLightmap = -1;
  float realtimeScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(enabled, "enabled", kFieldCarried | kFieldBool);
    archive.Transfer(castShadows, "castShadows");
    archive.Transfer(receiveShadows, "receiveShadows", kFieldBool);
    if (lightProbeUsage != 0) archive.Transfer(lightProbeUsage, "lightProbeUsage");
    if (reflectionProbeUsage != 0) archive.Transfer(reflectionProbeUsage, "reflectionProbeUsage");
    archive.Align();
    uint16_t index = realtimeLightmap >= 0 ? static_cast<uint16_t>(realtimeLightmap) : uint16_t(0xFFFF);
    archive.Transfer(index, "secondLightmapIndex");
    TransferFloatWords(realtimeScaleOffset, 4, "secondLightmapScaleOffset", kTypeNameFloat4, archive);
    TransferRecordList(materials, "materials", archive);
  }
};

// A skinned renderer in the engine's stored form: the renderer's leading settings and materials,
// the bones each vertex takes, the mesh and the bounds switch. Without bones of its own it follows
// the skeleton of the controller component above it.
constexpr int32_t kClassIdSkinnedRendererRecord = 137;
struct SkinnedRendererRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  uint8_t castShadows = 0, receiveShadows = 0;
  std::vector<StoredReferenceRecord<kSceneMaterialReferenceType>> materials;
  int32_t bonesPerVertex = 0;
  StoredReferenceRecord<kSceneMeshReferenceType> mesh;
  uint8_t recomputeBounds = 1;  // the local bounds from the bones on the first refresh
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(enabled, "enabled", kFieldCarried | kFieldBool);
    archive.Transfer(castShadows, "castShadows");
    archive.Transfer(receiveShadows, "receiveShadows", kFieldBool);
    archive.Align();
    TransferRecordList(materials, "materials", archive);
    archive.Transfer(bonesPerVertex, "bonesPerVertex");
    archive.Transfer(mesh, "mesh");
    archive.Transfer(recomputeBounds, "recomputeBounds", kFieldBool);
    archive.Align();
  }
};

// A clip player in the engine's stored form (version 3): the switchable component's fields, the
// default clip, the clips, the wrap mode, the two switches and the culling mode.
constexpr int32_t kClassIdClipPlayerRecord = 111;
struct ClipPlayerRecord {
  static constexpr int16_t kTransferVersion = 3;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  ObjectReferenceRecord defaultClip;
  std::vector<ObjectReferenceRecord> clips;
  int32_t wrapMode = 0;
  uint8_t playAutomatically = 1;
  uint8_t animateInFixedStep = 0;
  int32_t cullingMode = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(defaultClip, "defaultClip");
    TransferRecordList(clips, "clips", archive);
    archive.Transfer(wrapMode, "wrapMode");
    archive.Transfer(playAutomatically, "playAutomatically", kFieldBool);
    archive.Transfer(animateInFixedStep, "animateInFixedStep", kFieldBool);
    archive.Align();
    archive.Transfer(cullingMode, "cullingMode");
  }
};

// A synchronised component in the engine's stored form: the switchable component's fields, the
// mode, the observed object (none: the entity's transform) and the identifier's number and kind.
constexpr int32_t kClassIdNetworkSyncRecord = 148;
struct SyncIdentifierRecord {
  static constexpr const char* kTransferTypeName = "SyncObjectId";
  uint32_t number = 0;
  int32_t kind = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(number, "number");
    archive.Transfer(kind, "kind");
  }
};
struct NetworkSyncRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t stateMode = 1;
  ObjectReferenceRecord observed;
  SyncIdentifierRecord identifier;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(stateMode, "stateMode");
    archive.Transfer(observed, "observed");
    archive.Transfer(identifier, "identifier");
  }
};

// A switchable component with nothing of its own: its entity and its switch. It is also the base
// sub-record of the components that store their base as one.
struct EnableableComponentRecord {
  static constexpr const char* kTransferTypeName = "EnableableComponent";
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
  }
};

// A controller animation component in the engine's stored form (version 3): the switchable base as
// a sub-record of its own, then the skeleton and controller references, the culling and update
// modes and four one-byte switches in two aligned pairs.
constexpr int32_t kClassIdControllerComponentRecord = 95;
struct ControllerComponentRecord {
  static constexpr int16_t kTransferVersion = 3;
  static constexpr FieldMetaFlags kSwitch = 0x800000;
  EnableableComponentRecord base;
  ObjectReferenceRecord skeletonAsset;
  ObjectReferenceRecord controllerAsset;
  int32_t cullingMode = 0;
  int32_t updateMode = 0;
  uint8_t applyMotionToEntity = 0;
  uint8_t keepMotionVelocities = 0;
  uint8_t bindToTransforms = 1;
  uint8_t trimConstantValues = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(base, "Base");
    archive.Align();
    archive.Transfer(skeletonAsset, "skeletonAsset");
    archive.Transfer(controllerAsset, "controllerAsset");
    archive.Transfer(cullingMode, "cullingMode");
    archive.Transfer(updateMode, "updateMode");
    archive.Transfer(applyMotionToEntity, "applyMotionToEntity", kSwitch);
    archive.Transfer(keepMotionVelocities, "keepMotionVelocities", kSwitch);
    archive.Align();
    archive.Transfer(bindToTransforms, "bindToTransforms", kSwitch);
    archive.Transfer(trimConstantValues, "trimConstantValues", kSwitch);
    archive.Align();
  }
};

// The scene's lighting data as the engine reads it by name: its probe set and lightmap mode (the
// fields it lacks keep the holder's defaults).
struct LightingDataHolderRecord {
  static constexpr int16_t kTransferVersion = 7;
  StoredReferenceRecord<kSceneProbeSetReferenceType> probes;
  int32_t lightmapMode = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(probes, "probes");
    archive.Transfer(lightmapMode, "lightmapMode");
  }
};

// The scene's render settings in the engine's stored form (version 7), the fog switch and the
// ambient light; the rest keeps the engine's defaults.
struct SceneRenderSettingsRecord {
  static constexpr int16_t kTransferVersion = 7;
  uint8_t fogEnabled = 0;
  FloatColor ambientSkyColor{0.2f, 0.2f, 0.2f, 1.0f};
  FloatColor ambientEquatorColor{0.2f, 0.2f, 0.2f, 1.0f};
  FloatColor ambientGroundColor{0.2f, 0.2f, 0.2f, 1.0f};
  float ambientIntensity = 1.0f;
  int32_t ambientMode = 3;  // flat; 0 takes the ambient from the sky material
  // The scene's sky material (none unless the ambient comes from the sky).
  StoredReferenceRecord<kSceneMaterialReferenceType> skyMaterial{};
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(fogEnabled, "fogEnabled", kFieldBool);
    archive.Align();
    TransferValueField(ambientSkyColor, "ambientSkyColor", archive);
    TransferValueField(ambientEquatorColor, "ambientEquatorColor", archive);
    TransferValueField(ambientGroundColor, "ambientGroundColor", archive);
    archive.Transfer(ambientIntensity, "ambientIntensity");
    archive.Transfer(ambientMode, "ambientMode");
    archive.Transfer(skyMaterial, "skyMaterial");
  }
};

// A CubeProbe in the engine's stored form (version 2), its leading settings up to the background
// colour: the fields it does not store keep the engine's defaults when it is read.
struct CubeProbeRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t type = 0, mode = 1, refreshMode = 1, timeSlicing = 0, resolution = 32, spareInt = 0;
  Vector3Record boxSize{10, 10, 10};
  Vector3Record boxOffset;
  float nearClip = 0.3f, farClip = 1000.0f, shadowDistance = 100.0f;
  uint32_t clearFlags = 2;
  FloatColor backgroundColor{0, 0, 0, 0};
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(type, "type");
    archive.Transfer(mode, "mode");
    archive.Transfer(refreshMode, "refreshMode");
    archive.Transfer(timeSlicing, "timeSlicing");
    archive.Transfer(resolution, "resolution");
    archive.Transfer(spareInt, "spareInt");
    archive.Transfer(boxSize, "boxSize");
    archive.Transfer(boxOffset, "boxOffset");
    archive.Transfer(nearClip, "nearClip");
    archive.Transfer(farClip, "farClip");
    archive.Transfer(shadowDistance, "shadowDistance");
    archive.Transfer(clearFlags, "clearFlags");
    TransferValueField(backgroundColor, "backgroundColor", archive);
  }
};
