/*
 * Builds one particle entity from plain records: the member initializers hold the sample's
 * settings, and the Transfer methods fix the order, names and padding of the stored fields.
 * AddSampleEmbers sets the references between the objects, passes each record through Store and
 * adds the result to the caller's writer. The objects refer to each other by ids counted from
 * firstId, so the ids handed out at its start must agree with the ids each object is stored under.
 * Moving a line inside a Transfer method moves the field in the stored data, while reordering the
 * members does not.
 */
#include "tools/content/sample_classic_particles.h"

#include <vector>

#include "foundation/math/small_value_types.h"
#include "particles/classic/classic_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_flares.h"
#include "tools/content/stored_record.h"

namespace {

// ClassicVolumeEmitter in the engine's stored form (version 2): the emitter's fields, then the shell.
struct ClassicVolumeEmitterRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1, emitting = 1;
  // Life and rate have equal low and high ends, which leaves no spread: 10 a second times 2
  // seconds gives the steady count of twenty that the header promises. Size does vary, from 0.2 to
  // 0.3.
  float sizeLow = 0.2f, sizeHigh = 0.3f, lifeLow = 2.0f, lifeHigh = 2.0f, rateLow = 10.0f, rateHigh = 10.0f;
  float velocityWorld[3] = {0.0f, 0.5f, 0.0f};
  float velocityLocal[3] = {0.0f, 0.0f, 0.0f};
  float velocityJitter[3] = {0.2f, 0.2f, 0.2f};
  float inheritFactor = 0.0f;
  float velocityShape[3] = {0.0f, 0.0f, 0.3f};
  float spinRate = 0.0f, spinJitter = 45.0f;
  uint8_t randomAngle = 1, worldSimulation = 1, burstMode = 0;
  float radii[3] = {0.5f, 0.2f, 0.5f};
  float innerRatio = 0.0f;
  // Runs over the fields in stored order for whatever archive type it is given, so the layout is
  // written down once.
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(enabled, "enabled", kFieldBool | kFieldCarried);
    archive.Transfer(emitting, "emitting", kFieldBool);
    // The two flags before take one byte each; the padding lets sizeLow start aligned.
    archive.Align();
    archive.Transfer(sizeLow, "sizeLow");
    archive.Transfer(sizeHigh, "sizeHigh");
    archive.Transfer(lifeLow, "lifeLow");
    archive.Transfer(lifeHigh, "lifeHigh");
    archive.Transfer(rateLow, "rateLow");
    archive.Transfer(rateHigh, "rateHigh");
    // A bare array of three floats goes out under the Float3 type name, so the count passed and
    // the type name have to agree.
    TransferFloatWords(velocityWorld, 3, "velocityWorld", kTypeNameFloat3, archive);
    TransferFloatWords(velocityLocal, 3, "velocityLocal", kTypeNameFloat3, archive);
    TransferFloatWords(velocityJitter, 3, "velocityJitter", kTypeNameFloat3, archive);
    archive.Transfer(inheritFactor, "inheritFactor");
    TransferFloatWords(velocityShape, 3, "velocityShape", kTypeNameFloat3, archive);
    archive.Transfer(spinRate, "spinRate");
    archive.Transfer(spinJitter, "spinJitter");
    archive.Transfer(randomAngle, "randomAngle", kFieldBool);
    archive.Transfer(worldSimulation, "worldSimulation", kFieldBool);
    archive.Transfer(burstMode, "burstMode", kFieldBool);
    // Three one-byte flags in a row need padding again before the floats of radii.
    archive.Align();
    TransferFloatWords(radii, 3, "radii", kTypeNameFloat3, archive);
    archive.Transfer(innerRatio, "innerRatio");
  }
};

// ClassicParticleAffector in the engine's stored form: warm keys fading out, some drag.
struct ClassicParticleAffectorRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t colorAnimated = 1;
  // The fourth number is alpha: it climbs 40, 200, 255 to the middle key, then drops through 160
  // to 0, so an ember fades in from faint and has vanished by its last key instead of popping out.
  Rgba8Color keys[5] = {{255, 220, 120, 40}, {255, 170, 60, 200}, {255, 110, 30, 255}, {200, 60, 20, 160},
                        {120, 30, 10, 0}};
  float swirlAxisWorld[3] = {0.0f, 0.5f, 0.0f};
  float swirlAxisLocal[3] = {0.0f, 0.0f, 0.0f};
  float growth = -0.2f;
  float forceJitter[3] = {0.1f, 0.0f, 0.1f};
  float acceleration[3] = {0.0f, 0.2f, 0.0f};
  float drag = 0.8f;
  uint8_t frozen = 0, destroyWhenDone = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(colorAnimated, "colorAnimated", kFieldBool);
    archive.Align();
    static const char* const kKeyNames[5] = {"colorKey0", "colorKey1", "colorKey2", "colorKey3", "colorKey4"};
    // The stored form has five separately named fields, not an array, so keys and kKeyNames must
    // keep the same length and order.
    for (int k = 0; k < 5; ++k) TransferValueField(keys[k], kKeyNames[k], archive);
    TransferFloatWords(swirlAxisWorld, 3, "swirlAxisWorld", kTypeNameFloat3, archive);
    TransferFloatWords(swirlAxisLocal, 3, "swirlAxisLocal", kTypeNameFloat3, archive);
    archive.Transfer(growth, "growth");
    TransferFloatWords(forceJitter, 3, "forceJitter", kTypeNameFloat3, archive);
    TransferFloatWords(acceleration, 3, "acceleration", kTypeNameFloat3, archive);
    archive.Transfer(drag, "drag");
    // Nothing follows the two closing flags in this record, so no alignment call comes after them.
    archive.Transfer(frozen, "frozen", kFieldBool | kFieldCarried);
    archive.Transfer(destroyWhenDone, "destroyWhenDone", kFieldBool);
  }
};

// The tile block of the classic renderer's stored form.
struct TileAnimationRecord {
  // Gives the archive a type name for the block when it is stored as a nested field; the renderer
  // below stores it that way.
  static const char* const kTransferTypeName;
  int32_t columns = 1, rows = 1;
  float cycles = 1.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(columns, "tileColumns");
    archive.Transfer(rows, "tileRows");
    archive.Transfer(cycles, "tileCycles");
  }
};
// A static member that is neither constexpr nor inline needs this one definition outside its
// class.
const char* const TileAnimationRecord::kTransferTypeName = "TileAnimation";

// ClassicParticleRenderer in the engine's stored form (version 2): the renderer's leading settings
// and materials, then camera-facing quads of at most a quarter of the view width, one tile.
struct ClassicParticleRendererRecord {
  static constexpr int16_t kTransferVersion = 2;
  // Kept as a member, but its fields are stored as if they were this record's own.
  MeshRendererRecord renderer;
  float cameraStretch = 0.0f;
  int32_t renderMode = 0;
  float stretchLength = 2.0f, stretchSpeed = 0.0f, maxScreenSize = 0.25f;
  TileAnimationRecord tiles;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Calling the member's Transfer directly puts its fields inline at the front. Passing it to
    // archive.Transfer, as is done for tiles, would wrap them in a named field and change the
    // layout.
    renderer.Transfer(archive);
    archive.Transfer(cameraStretch, "cameraStretch");
    archive.Transfer(renderMode, "renderMode");
    archive.Transfer(stretchLength, "stretchLength");
    archive.Transfer(stretchSpeed, "stretchSpeed");
    archive.Transfer(maxScreenSize, "maxScreenSize");
    archive.Transfer(tiles, "tileAnimation");
  }
};

}  // namespace

// Takes eight consecutive ids, all of which the caller must keep free: with firstId 100, the
// entity is 100 and the dot texture 107.
void AddSampleEmbers(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian,
                     int64_t scriptComponentId) {
  const int64_t entityId = firstId;
  // The id firstId + 1 is passed over here because it belongs to the transform, which comes with
  // the entity.
  const int64_t emitterId = firstId + 2;
  const int64_t affectorId = firstId + 3;
  const int64_t rendererId = firstId + 4;
  const int64_t materialId = firstId + 5;
  const int64_t shaderId = firstId + 6;
  const int64_t textureId = firstId + 7;
  std::vector<int64_t> components{emitterId, affectorId, rendererId};
  // An id of 0 means no script; adding it would give the entity a reference to nothing.
  if (scriptComponentId != 0) components.push_back(scriptComponentId);
  AddSceneEntity(writer, "Embers", entityId, position, {0.0f, 0.0f, 0.0f, 1.0f}, components, bigEndian);
  ClassicVolumeEmitterRecord emitter;
  // The 0 before the id stands for the file being written. The entity lists the emitter and the
  // emitter names its owner, so both ends of the link must carry matching ids.
  emitter.owner = {0, entityId};
  writer.AddStored(content_tools::Store(emitter, "ClassicVolumeEmitter", kClassIdClassicVolumeEmitter, emitterId,
                                        bigEndian));
  ClassicParticleAffectorRecord affector;
  affector.owner = {0, entityId};
  writer.AddStored(content_tools::Store(affector, "ClassicParticleAffector", kClassIdClassicParticleAffector,
                                        affectorId, bigEndian));
  // Soft additive dots tinted by the particles' colours.
  ClassicParticleRendererRecord renderer;
  renderer.renderer.owner = {0, entityId};
  // One material, named by id before it is stored; the StoreMaterial call below has to use the
  // same id.
  renderer.renderer.materials.push_back({0, materialId});
  writer.AddStored(content_tools::Store(renderer, "ClassicParticleRenderer", kClassIdClassicParticleRenderer,
                                        rendererId, bigEndian));
  // The material points on to the shader and texture ids, which the next two calls fill.
  writer.AddStored(StoreMaterial("Sample Embers", materialId, shaderId, textureId));
  StoreParticleGlowShader("Sample/Embers", shaderId, writer);
  StoreSoftDotTexture("Sample Ember Dot", textureId, writer);
}
