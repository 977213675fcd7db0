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
                    "collider mesh %d",
                    name, &p.mesh, &p.material, &p.defaultMaterial, collider, &p.height, &p.colliderMesh) == 7) {
      p.collider = collider;
      logged[name] = p;
    }
  }
  const struct {
    const char* name;
    const char* collider;
    float height;
    bool builtinMesh;  // only the quad's mesh is among the built-in resources the content tool writes
  } cases[] = {
      {"Sphere", "SphereCollision", 0, false}, {"Capsule", "CapsuleCollision", 2, false},
      {"Cylinder", "CapsuleCollision", 2, false}, {"Cube", "BoxCollision", 0, false},
      {"Plane", "MeshCollision", 0, false},     {"Quad", "MeshCollision", 0, true},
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
    if (c.builtinMesh) {
      EXPECT_NE(p.mesh, 0);
      // The mesh collider was set up after the mesh was given, so it took the same mesh.
      EXPECT_EQ(p.colliderMesh, p.mesh);
    } else {
      EXPECT_EQ(p.mesh, 0);
      EXPECT_EQ(p.colliderMesh, 0);
    }
  }
}

// The first entity's PrimitiveMaker script calls Entity.CreatePrimitive for each kind and one past
// them at its first frame, beside the game's own -create-primitives: each script-made entity holds
// what the game's own of its kind holds (the quad's built-in mesh, no mesh for the others, the
// default material) and its kind's collider; the kind past them gives none.
TEST(GamePrimitives, AScriptsCreatePrimitiveMakesTheSameEntitiesAsTheGame) {
  const std::string folder = MakeGameFolder("game-primitives-script", 1, "--primitive-script");
  ASSERT_TRUE(AddManagedRuntime(folder));
  const RunResult run = WaitForChild(SpawnWithManagedRuntime(
      {folder + "/game", "-batchmode", "-quit-after-frames", "3", "-create-primitives"}));
  ASSERT_EQ(run.status, 0) << run.output;
  int defaultMaterial = 0, quadMesh = 0;
  std::map<int, std::string> scriptLines;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    int mesh = 0, material = 0, kind = 0;
    char rest[96] = {};
    if (std::sscanf(line.c_str(), "primitive Quad: mesh %d '%*[^']', material %*d of default %d", &mesh,
                    &material) == 2) {
      quadMesh = mesh;
      defaultMaterial = material;
    } else if (std::sscanf(line.c_str(), "PrimitiveMaker: kind %d: %95[^\n]", &kind, rest) == 2) {
      scriptLines[kind] = rest;
    }
  }
  ASSERT_NE(defaultMaterial, 0) << run.output;
  ASSERT_NE(quadMesh, 0) << run.output;
  const char* colliders[] = {"SphereCollision", "CapsuleCollision", "CapsuleCollision",
                             "BoxCollision",    "MeshCollision",    "MeshCollision"};
  ASSERT_EQ(scriptLines.size(), 7u) << run.output;
  for (int kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(kind);
    const int mesh = kind == 5 ? quadMesh : 0;  // only the quad's mesh is among the built-in resources
    EXPECT_EQ(scriptLines[kind], "mesh " + std::to_string(mesh) + ", material " + std::to_string(defaultMaterial) +
                                     ", collider " + colliders[kind]);
  }
  EXPECT_EQ(scriptLines[6], "none");
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
