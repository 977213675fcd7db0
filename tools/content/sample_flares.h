// The first-frame scene's flare and halo variant: a glow texture, our flare and halo shaders (the
// graphics configuration's built-in slots 6 and 7 name them), a flare asset of three elements along
// the flare line, and a glow entity between the cubes with a halo component and a flare component.
// The scene's light takes the flare asset and its halo switch; the main camera a flare switch.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "tools/content/scene_records.h"

// Where the glow entity stands (between the cubes, above the ground), its halo's colour and size.
constexpr float kSampleGlowPosition[3] = {0.0f, 0.8f, 0.0f};
constexpr uint8_t kSampleHaloColor[4] = {255, 220, 160, 255};
constexpr float kSampleHaloSize = 0.8f;

struct SampleGlowIds {
  int64_t texture;
  int64_t flareShader;
  int64_t haloShader;
  int64_t asset;
};

// A 32 x 32 white texture whose alpha and colour fall off from the centre to nothing at the edges
// (the flare's glow, the sparks' soft dot), named name.
bool StoreSoftDotTexture(const char* name, int64_t localId, ObjectFileWriter& writer);
// The texture, the shaders asked for and the asset; false when one cannot be made.
bool StoreSampleGlowAssets(ObjectFileWriter& writer, const SampleGlowIds& ids, bool flare, bool halo);
// The glow entity (ids entityId to entityId + 3): its halo when halo is set, its flare when flare is.
void AddSampleGlowEntity(ObjectFileWriter& writer, int64_t entityId, const SampleGlowIds& ids, bool flare, bool halo);
// The main camera's flare switch (the class the flare registry registers cameras with).
void AddSampleCameraFlareSwitch(ObjectFileWriter& writer, int64_t localId, int64_t cameraEntity, bool enabled);
// The light's record with its halo switch and flare asset (0: none).
void AddSampleGlowLight(ObjectFileWriter& writer, int64_t localId, int64_t lightEntity, bool halo, int64_t asset);
