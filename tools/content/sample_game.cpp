/*
 * Turns a fixed game layout into stored records, builds a second one-entity scene in a writer of
 * its own, and writes two loose files for a run of the game. AddSampleGame keeps one running id
 * from which each entity takes a block of consecutive ids, so an entity's component list and the
 * records stored under those ids must agree. Drawn entities go through AddDrawnEntity, which
 * stores the mesh components and leaves the others to its caller.
 */
#include "tools/content/sample_game.h"

#include <cstdio>
#include <string>

#include "files/objectfiles/object_file_writer.h"
#include "objects/core/core_classes.h"
#include "objects/core/load_activation_queue.h"
#include "physics/system/physics_constants.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lights/light.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_navigation.h"
#include "tools/content/sample_scripts.h"
#include "tools/content/stored_record.h"

using content_tools::Store;

namespace {

// An entity drawn as the cube, with its further components' ids after the holder and renderer
// (entity + 2 and + 3); the ids it takes.
int64_t AddDrawnEntity(ObjectFileWriter& writer, const char* name, int64_t entity, const Vector3Record& place,
                       int64_t cubeMesh, int64_t material, std::vector<int64_t> further, bool drawn, bool bigEndian) {
  // The ids in further are only listed here; the caller must store a record under each, or the
  // entity names components the file does not hold.
  std::vector<int64_t> components = {entity + 2, entity + 3};
  components.insert(components.end(), further.begin(), further.end());
  AddSceneEntity(writer, name, entity, place, {}, components, bigEndian);
  MeshHolderRecord holder;
  holder.owner = {0, entity};
  holder.mesh = {0, cubeMesh};
  writer.AddStored(Store(holder, "MeshHolder", kClassIdMeshHolder, entity + 2, bigEndian));
  MeshRendererRecord renderer;
  renderer.owner = {0, entity};
  // Hiding clears only this switch, so a hidden entity keeps the same ids, mesh, material and
  // component list.
  renderer.enabled = drawn ? 1 : 0;
  renderer.materials.push_back({0, material});
  writer.AddStored(Store(renderer, "MeshRenderComponent", kClassIdMeshRenderComponent, entity + 3, bigEndian));
  return 4;
}

}  // namespace

int64_t AddSampleGame(ObjectFileWriter& writer, int64_t firstId, int64_t cubeMesh, int64_t material,
                      const SampleGameHidden& hidden, bool bigEndian) {
  // Each block moves next past its whole id range, so a component added to an entity needs a
  // larger step. With firstId 100 the player takes 100 to 107, the crates start at 108, 113 and
  // 118, the agents at 123 and 128, the wall at 133, the puck at 136, the scripts' entity at 142
  // and the navigation records at 148.
  int64_t next = firstId;
  // The player: drawn, with a body of mass 1 and a unit box collider, and its script.
  {
    const int64_t player = next;
    // The list names player + 7 although the script is given player + 6: each script here sets
    // aside two ids, and the entity lists the second.
    AddDrawnEntity(writer, kGamePlayerName, player, kGamePlayerStart, cubeMesh, material,
                   {player + 4, player + 5, player + 7}, !hidden.player, bigEndian);
    RigidBodyRecord body;
    body.owner = {0, player};
    body.drag = 2.0f;
    writer.AddStored(Store(body, "RigidBodyComponent", kClassIdRigidBodyComponent, player + 4, bigEndian));
    BoxColliderRecord box;
    box.owner = {0, player};
    box.size = {0.9f, 0.9f, 0.9f};
    writer.AddStored(Store(box, "BoxCollision", kClassIdBoxCollision, player + 5, bigEndian));
    AddSampleScript(writer, kGamePlayerScriptClass, player, player + 6, bigEndian);
    next += 8;
  }
  // The crates: drawn, with static box colliders.
  for (int i = 0; i < 3; ++i) {
    const int64_t crate = next;
    AddDrawnEntity(writer, kGameCrateNames[i], crate, kGameCratePlaces[i], cubeMesh, material, {crate + 4}, true,
                   bigEndian);
    BoxColliderRecord box;
    box.owner = {0, crate};
    writer.AddStored(Store(box, "BoxCollision", kClassIdBoxCollision, crate + 4, bigEndian));
    next += 5;
  }
  // The agents: drawn, each with a navigation agent slower than the player.
  for (int i = 0; i < 2; ++i) {
    const int64_t entity = next;
    AddDrawnEntity(writer, kGameAgentNames[i], entity, kGameAgentPlaces[i], cubeMesh, material, {entity + 4},
                   !hidden.agents, bigEndian);
    StoreSampleAgent(writer, entity, entity + 4, 3.0f, 12.0f, 1.0f, bigEndian);
    next += 5;
  }
  // The 2D part: the wall (a static 2D box collider) and the puck (a 2D body of mass 1 with a unit
  // box collider and the script that launches it).
  {
    const int64_t wall = next;
    AddSceneEntity(writer, kGameWallName, wall, kGameWallPlace, {}, {wall + 2}, bigEndian);
    BoxCollider2DRecord wallBox;
    wallBox.owner = {0, wall};
    // With both boxes centred on their entities, the wall's near face is at x 3.75 and the unit
    // puck's at 0.5, a gap of 3.25.
    wallBox.size = Float2{0.5f, 4.0f};
    writer.AddStored(Store(wallBox, "BoxCollision2D", kClassIdBoxCollision2D, wall + 2, bigEndian));
    const int64_t puck = wall + 3;
    AddSceneEntity(writer, kGamePuckName, puck, kGamePuckPlace, {}, {puck + 2, puck + 3, puck + 5}, bigEndian);
    RigidBody2DRecord body;
    body.owner = {0, puck};
    writer.AddStored(Store(body, "RigidBodyComponent2D", kClassIdRigidBody2D, puck + 2, bigEndian));
    BoxCollider2DRecord puckBox;
    puckBox.owner = {0, puck};
    writer.AddStored(Store(puckBox, "BoxCollision2D", kClassIdBoxCollision2D, puck + 3, bigEndian));
    AddSampleScript(writer, kGamePuckScriptClass, puck, puck + 4, bigEndian);
    next = puck + 6;
  }
  // The entity of the director's and the window's scripts.
  {
    const int64_t entity = next;
    AddSceneEntity(writer, "Game", entity, {0.0f, 0.0f, 0.0f}, {}, {entity + 3, entity + 5}, bigEndian);
    AddSampleScript(writer, kGameDirectorScriptClass, entity, entity + 2, bigEndian);
    AddSampleScript(writer, kGameWindowScriptClass, entity, entity + 4, bigEndian);
    next += 6;
  }
  // The baked navigation surface the agents walk on, and its binding.
  AddSampleNavMeshScene(writer, next, bigEndian);
  // The ids the navigation records take are not counted here, so the end comes from the writer and
  // not from next.
  return writer.GetLargestLocalId() + 1;
}

bool BuildGameSecondScene(std::vector<uint8_t>& bytes) {
  ObjectFileWriter writer;
  AddSceneEntity(writer, kGameSecondSceneEntity, 1, {8.0f, 3.0f, 4.0f}, {}, {3}, false);
  LightRecord light;
  light.owner = {0, 1};
  light.type = 2;
  light.range = 6.0f;
  light.color = {1.0f, 0.8f, 0.5f, 1.0f};
  writer.AddStored(Store(light, "Light", kClassIdLight, 3, false));
  ObjectFileWriteOptions options;
  return writer.Build(options, bytes);
}

bool WriteGameFiles(const char* folder) {
  // Each key is released five frames before the next goes down, so the player is driven along one
  // axis at a time: d from frame 1 to 40, w from 45 to 85, a from 90 to 130.
  static const char kInput[] =
      "# The sample game's batch input: frame, key, down or up.\n"
      "1 d down\n40 d up\n45 w down\n85 w up\n90 a down\n130 a up\n";
  const std::string input = std::string(folder) + "/" + kGameInputScriptName;
  const std::string download = std::string(folder) + "/" + kGameDownloadName;
  FILE* file = std::fopen(input.c_str(), "wb");
  bool written = file != nullptr && std::fputs(kInput, file) >= 0;
  // Closing flushes the buffer and can itself fail, so its result counts; fclose stands first so
  // that the file is closed even after a failed write.
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  file = written ? std::fopen(download.c_str(), "wb") : nullptr;
  written = file != nullptr;
  // The bytes step by 7 modulo 251 (byte 35 is 245, byte 36 is 1) and repeat every 251 bytes,
  // which does not line up with power-of-two block sizes.
  for (size_t i = 0; written && i < kGameDownloadBytes; ++i) written = std::fputc(static_cast<int>(i * 7 % 251), file) != EOF;
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written) std::fprintf(stderr, "make_scene: could not write the game's files into %s\n", folder);
  return written;
}
