// The game makes one ready-made shape of each kind (-create-primitives) through the services it
// installs: each logs its built-in mesh (found only where the built-in resources hold it), the
// default material in its first slot and the collider its kind asks for, set up after the mesh. A
// script makes them through the same services (Entity.CreatePrimitive) and finds the same parts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"

namespace {

struct LoggedPrimitive {
  int mesh = 0;
  int material = 0;
  int defaultMaterial = 0;
  std::string collider;
  float height = 0;
  int colliderMesh = 0;
  unsigned vertices = 0;
  unsigned indices = 0;
  float size[3] = {};
};

TEST(GamePrimitives, EachKindHasItsMeshTheDefaultMaterialAndItsCollider) {
  const std::string folder = MakeGameFolder("game-primitives", 1, "");
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "2", "-create-primitives"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, LoggedPrimitive> logged;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    char name[32] = {}, collider[32] = {};
    LoggedPrimitive p;
    if (std::sscanf(line.c_str(),
                    "primitive %31[^:]: mesh %d '%*[^']', material %d of default %d, collider %31[^,], height %f, "
                    "collider mesh %d, vertices %u, indices %u, size %f %f %f",
                    name, &p.mesh, &p.material, &p.defaultMaterial, collider, &p.height, &p.colliderMesh, &p.vertices,
                    &p.indices, &p.size[0], &p.size[1], &p.size[2]) == 12) {
      p.collider = collider;
      logged[name] = p;
    }
  }
  const struct {
    const char* name;
    const char* collider;
    float height;
    // The built-in mesh the content tool writes: a sphere of 16 rings of 24 segments (no quads at
    // the poles), a capsule of two 8-ring halves joined by its side, a capped cylinder, the cube's
    // 24 face corners, a plane of 10 x 10 cells and the quad; one unit across, the capsule and the
    // cylinder as tall as their collider.
    unsigned vertices;
    unsigned indices;
    float size[3];
  } cases[] = {
      {"Sphere", "SphereCollision", 0, 17 * 25, 6 * 24 * 16 - 6 * 24, {1, 1, 1}},
      {"Capsule", "CapsuleCollision", 2, 18 * 25, 6 * 24 * 17 - 6 * 24, {1, 2, 1}},
      {"Cylinder", "CapsuleCollision", 2, 2 * 25 + 2 * 25, 6 * 24 + 2 * 3 * 24, {1, 2, 1}},
      {"Cube", "BoxCollision", 0, 24, 36, {1, 1, 1}},
      {"Plane", "MeshCollision", 0, 11 * 11, 6 * 10 * 10, {1, 0, 1}},
      {"Quad", "MeshCollision", 0, 4, 6, {1, 1, 0}},
  };
  ASSERT_EQ(logged.size(), 6u) << run.output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(logged.count(c.name), 1u);
    const LoggedPrimitive& p = logged[c.name];
    EXPECT_EQ(p.collider, c.collider);
    EXPECT_FLOAT_EQ(p.height, c.height);
    EXPECT_NE(p.defaultMaterial, 0);
    EXPECT_EQ(p.material, p.defaultMaterial);
    EXPECT_NE(p.mesh, 0);
    EXPECT_EQ(p.vertices, c.vertices);
    EXPECT_EQ(p.indices, c.indices);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(p.size[axis], c.size[axis], 1e-3) << "axis " << axis;
    // A mesh collider was set up after the mesh was given, so it took the same mesh.
    if (c.collider == std::string("MeshCollision")) {
      EXPECT_EQ(p.colliderMesh, p.mesh);
    }
  }
}

// The first entity's PrimitiveMaker script calls Entity.CreatePrimitive for each kind and one past
// them at its first frame, beside the game's own -create-primitives: each script-made entity holds
// what the game's own of its kind holds (its kind's built-in mesh, the default material) and its
// kind's collider; the kind past them gives none.
TEST(GamePrimitives, AScriptsCreatePrimitiveMakesTheSameEntitiesAsTheGame) {
  const std::string folder = MakeGameFolder("game-primitives-script", 1, "--primitive-script");
  ASSERT_TRUE(AddManagedRuntime(folder));
  const RunResult run = WaitForChild(SpawnWithManagedRuntime(
      {folder + "/game", "-batchmode", "-quit-after-frames", "3", "-create-primitives"}));
  ASSERT_EQ(run.status, 0) << run.output;
  int defaultMaterial = 0;
  std::map<std::string, int> gameMeshes;
  std::map<int, std::string> scriptLines;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    int mesh = 0, material = 0, kind = 0;
    char rest[96] = {}, name[32] = {};
    if (std::sscanf(line.c_str(), "primitive %31[^:]: mesh %d '%*[^']', material %*d of default %d", name, &mesh,
                    &material) == 3) {
      gameMeshes[name] = mesh;
      defaultMaterial = material;
    } else if (std::sscanf(line.c_str(), "PrimitiveMaker: kind %d: %95[^\n]", &kind, rest) == 2) {
      scriptLines[kind] = rest;
    }
  }
  ASSERT_NE(defaultMaterial, 0) << run.output;
  ASSERT_EQ(gameMeshes.size(), 6u) << run.output;
  const char* names[] = {"Sphere", "Capsule", "Cylinder", "Cube", "Plane", "Quad"};
  const char* colliders[] = {"SphereCollision", "CapsuleCollision", "CapsuleCollision",
                             "BoxCollision",    "MeshCollision",    "MeshCollision"};
  ASSERT_EQ(scriptLines.size(), 7u) << run.output;
  for (int kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(kind);
    const int mesh = gameMeshes[names[kind]];
    EXPECT_NE(mesh, 0);
    EXPECT_EQ(scriptLines[kind], "mesh " + std::to_string(mesh) + ", material " + std::to_string(defaultMaterial) +
                                     ", collider " + colliders[kind]);
  }
  EXPECT_EQ(scriptLines[6], "none");
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
