// The sample game: on the plateau of the Hills terrain a player box with a rigid body and a box
// collider, three crates it runs into, two navigation agents on the baked navigation surface, and
// the scripts that play the game through the engine's script bindings; and the small second scene
// the game loads beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/content/sample_terrain.h"
#include "tools/content/scene_records.h"

class ObjectFileWriter;

// The terrain lies so that its flat plateau (samples 56..72, at half its height) has its top at
// y 0 over x and z 0..16, where the navigation surface lies: the game is played there.
constexpr SampleTerrainPlacement kGameSampleTerrain{{-56.0f, -2.0f, -56.0f}, {128.0f, 4.0f, 128.0f}, false};

constexpr const char* kGamePlayerName = "Player";
constexpr Vector3Record kGamePlayerStart{2.0f, 0.5f, 2.0f};
// The crates the scripted run hits, one after another: the player goes +x, then +z, then -x.
constexpr const char* kGameCrateNames[3] = {"Crate 1", "Crate 2", "Crate 3"};
constexpr Vector3Record kGameCratePlaces[3] = {{5.5f, 0.5f, 2.0f}, {4.5f, 0.5f, 6.5f}, {1.0f, 0.5f, 5.5f}};
constexpr const char* kGameAgentNames[2] = {"Agent 1", "Agent 2"};
constexpr Vector3Record kGameAgentPlaces[2] = {{13.0f, 0.0f, 1.0f}, {14.0f, 0.0f, 7.0f}};
// The 2D part: a puck with a 2D body and box collider that its script launches along +x at a wall
// with only a 2D collider, both far behind the camera and undrawn (they have no renderers).
constexpr const char* kGamePuckName = "Puck 2D";
constexpr Vector3Record kGamePuckPlace{0.0f, 40.0f, -100.0f};
constexpr const char* kGameWallName = "Wall 2D";
constexpr Vector3Record kGameWallPlace{4.0f, 40.0f, -100.0f};
// The scripts: the player's (input, forces, ground ray, collisions), the director's (agents, door,
// score label, second scene, preference, download, quit) and the immediate-mode window's.
constexpr const char* kGamePlayerScriptClass = "GamePlayer";
constexpr const char* kGameDirectorScriptClass = "GameDirector";
constexpr const char* kGameWindowScriptClass = "GameWindow";
constexpr const char* kGamePuckScriptClass = "GamePuck2D";
// The second scene's member name and its one entity.
constexpr const char* kGameSecondSceneName = "scene1";
constexpr const char* kGameSecondSceneEntity = "Second Scene Lamp";

// The files written beside the data folder's scenes: the key events of the batch run (the player
// goes right into crate 1, forward into crate 2 and left into crate 3; the format of scripted_input.h)
// and the file the game downloads from a loopback server, of kGameDownloadBytes bytes.
constexpr const char* kGameInputScriptName = "game_input.txt";
constexpr const char* kGameDownloadName = "game_download.bin";
constexpr size_t kGameDownloadBytes = 3000;
// Writes both into folder; false (with a message on standard error) when one cannot be written.
bool WriteGameFiles(const char* folder);

// What a picture test leaves undrawn (the renderers stored disabled; everything else plays the same).
struct SampleGameHidden {
  bool player = false;
  bool agents = false;
};

// Adds the player, the crates, the agents, the 2D puck and wall and the scripts' entity from firstId on, drawn with the
// mesh and material given; the first id after them.
int64_t AddSampleGame(ObjectFileWriter& writer, int64_t firstId, int64_t cubeMesh, int64_t material,
                      const SampleGameHidden& hidden, bool bigEndian);

// The second scene's object file: one entity with a point light; false when it cannot be built.
bool BuildGameSecondScene(std::vector<uint8_t>& bytes);
