// The first-frame scene's impostor: a card standing between and behind the two cubes, drawn by an
// impostor renderer from an impostor asset of four generated views (plain coloured cards, one colour
// per view, in a 2 x 2 atlas) on our impostor shader. The camera's angle picks the view it sees;
// the tests' plain-GL reference draws the same card from the numbers below.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// Where the card stands (its foot) and its size: kSampleImpostorWidth wide, from
// kSampleImpostorBottom up by kSampleImpostorHeight, always facing the camera.
constexpr float kSampleImpostorPosition[3] = {0.0f, -0.5f, 1.0f};
constexpr float kSampleImpostorWidth = 0.8f;
constexpr float kSampleImpostorHeight = 1.4f;
constexpr float kSampleImpostorBottom = 0.0f;
constexpr int32_t kSampleImpostorViews = 4;
// The card's entity is turned this many degrees about y: its views turn with it.
constexpr double kSampleImpostorTurn = 90.0;
constexpr const char* kSampleImpostorEntityName = "Impostor Card";
// Ids the sample takes from its first id on: the shader, the material, the asset, then the entity,
// its transform and the impostor renderer.
constexpr int64_t kSampleImpostorIds = 6;

// False when the shader could not be stored.
bool AddSampleImpostor(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);
