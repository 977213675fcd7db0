// The first-frame scene's impostors: two cards, one between the cubes and one further back, drawn
// by impostor renderers from one impostor asset of four generated views (plain coloured cards, one
// colour per view, in a 2 x 2 atlas) on our impostor shader. The camera's heading and each card's
// own turn pick the view it shows; the tests' plain-GL reference draws the same cards from the
// numbers below.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "tools/content/scene_records.h"

inline constexpr char kImpostorAssetReferenceType[] = "Ref<ImpostorAsset>";

// The impostor renderer in its stored form: the renderer's fields, then its asset.
struct ImpostorRendererRecord {
  MeshRendererRecord renderer;
  StoredReferenceRecord<kImpostorAssetReferenceType> asset;
  template <class Archive>
  void Transfer(Archive& archive) {
    renderer.Transfer(archive);
    archive.Transfer(asset, "asset");
  }
};

// The cards' size: kSampleImpostorWidth wide, from kSampleImpostorBottom up by
// kSampleImpostorHeight above each card's foot, always facing the camera.
constexpr float kSampleImpostorWidth = 0.8f;
constexpr float kSampleImpostorHeight = 1.4f;
constexpr float kSampleImpostorBottom = 0.0f;
constexpr int32_t kSampleImpostorViews = 4;
// Two cards of the one asset, drawn together: each an entity at its foot, turned its own number of
// degrees about y (its views turn with it).
struct SampleImpostorCard {
  const char* name;
  float foot[3];
  double turnDegrees;
};
constexpr int32_t kSampleImpostorCards = 2;
constexpr SampleImpostorCard kSampleImpostorCardList[kSampleImpostorCards] = {
    {"Impostor Card", {0.0f, -0.5f, 1.0f}, 90.0}, {"Impostor Card Far", {0.0f, -0.5f, 4.0f}, 0.0}};
// Ids the sample takes from its first id on: the shader, the material, the asset, then per card the
// entity, its transform and the impostor renderer.
constexpr int64_t kSampleImpostorIds = 3 + 3 * kSampleImpostorCards;

// The cards' impostor asset named name (four views, the card outline) on the material of local id
// materialId, stored under assetId; false when it could not be made.
bool StoreSampleImpostorAsset(ObjectFileWriter& writer, const char* name, int64_t assetId, int64_t materialId,
                               bool bigEndian);
// False when the shader could not be stored.
bool AddSampleImpostor(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);
