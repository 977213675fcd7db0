// The classic particle bindings called through the managed runtime: the particle records and colour
// keys as managed arrays (degrees and float colours outside, radians and bytes inside), the range
// checks of the copies, the settings' clamps, and the class cache that the module's release frees and
// the next call builds again; and every field row of the block in the binding manifest, on the
// components the test entity carries, round-trips and keeps its clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/managed_method_call.h"
#include "particles/classic/classic_mesh_emitter.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_collider.h"
#include "particles/classic/classic_particle_bindings.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/classic/classic_particle_renderer.h"
#include "particles/classic/classic_constants.h"
#include "particles/classic/classic_volume_emitter.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/nodes/renderer.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ClassicBindingsTest : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineRendererClass());
    furtherClasses = &RegisterClassicParticleClasses;
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    BindClassicParticleScripts(nullptr);
    entity = CreateEntityWithComponents(CoreString("classic"), "TransformComponent", "ClassicVolumeEmitter",
                                        "ClassicParticleAffector", "ClassicParticleRenderer", nullptr);
    ASSERT_NE(entity, nullptr);
    emitter = static_cast<ClassicVolumeEmitter*>(FindComponentOfType(entity, &ClassicVolumeEmitter::typeInfo));
    affector =
        static_cast<ClassicParticleAffector*>(FindComponentOfType(entity, &ClassicParticleAffector::typeInfo));
    renderer =
        static_cast<ClassicParticleRenderer*>(FindComponentOfType(entity, &ClassicParticleRenderer::typeInfo));
  }
  void TearDown() override {
    DestroyEntityHierarchy(entity);
    ScriptManagerTest::TearDown();
    furtherClasses = nullptr;
    UndefineRendererClass();
    UndefineMeshClass();
  }
  // An instance method of a component's managed object with an object argument (none for
  // kNoObject) and int arguments; the exception's class name, or "" when none was thrown.
  static inline ManagedObject* const kNoObject = reinterpret_cast<ManagedObject*>(1);
  std::string Call(Object* self, const char* method, ManagedObject* object, std::initializer_list<int32_t> ints,
                   ManagedObject** result = nullptr) {
    ManagedMethodCall call(GetOrCreateScriptObject(self), method);
    if (object != kNoObject) call.AddManagedObject(object);
    for (int32_t value : ints) call.AddInt(value);
    ManagedObject* exception = nullptr;
    ManagedObject* returned = call.InvokeDefault(&exception);
    if (result != nullptr) *result = returned;
    if (exception == nullptr) return "";
    return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeObjectGetClass(exception));
  }
  ManagedObject* Array(Object* self, const char* method) {
    ManagedObject* array = nullptr;
    EXPECT_EQ(Call(self, method, kNoObject, {}, &array), "") << method;
    return array;
  }
  static ClassicParticleSnapshot* Records(ManagedObject* array) {
    return reinterpret_cast<ClassicParticleSnapshot*>(
        ManagedArrayElementAddress(array, 0, sizeof(ClassicParticleSnapshot)));
  }

  Entity* entity = nullptr;
  ClassicVolumeEmitter* emitter = nullptr;
  ClassicParticleAffector* affector = nullptr;
  ClassicParticleRenderer* renderer = nullptr;
};

TEST_F(ClassicBindingsTest, ParticlesCrossAsSixtyByteRecordsInDegreesAndFloatColours) {
  const ClassicParticleScriptClasses* classes = GetClassicParticleScriptClasses();
  ASSERT_NE(classes, nullptr);
  ASSERT_NE(classes->snapshotClass, nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetArrayElementSize(classes->snapshotClass), 60);
  emitter->EmitOne(Float3{1, 2, 3}, Float3{0, 1, 0}, 0.5f, 4.0f, Rgba8Color{255, 0, 51, 255}, 90.0f, 180.0f);
  emitter->EmitOne(Float3{4, 5, 6}, Float3{0, 0, 0}, 1.0f, 2.0f, Rgba8Color{0, 255, 0, 0}, 0.0f, 0.0f);

  ManagedObject* array = Array(emitter, "GetParticles");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(GetManagedArrayLength(array), 2u);
  const ClassicParticleSnapshot& first = Records(array)[0];
  EXPECT_FLOAT_EQ(first.position.z, 3.0f);
  EXPECT_NEAR(first.rotation, 90.0f, 1e-4f);
  EXPECT_NEAR(first.spinRate, 180.0f, 1e-4f);
  EXPECT_FLOAT_EQ(first.color[0], 1.0f);
  EXPECT_FLOAT_EQ(first.color[2], 0.2f);

  // Back in: the first record's life spent, the second's colour out of range: one particle is kept,
  // its channels clamped and its angles in radians again.
  Records(array)[0].lifeLeft = 0.0f;
  Records(array)[1].color[1] = 7.0f;
  Records(array)[1].rotation = 180.0f;
  EXPECT_EQ(Call(emitter, "SetParticles", array, {2}), "");
  ASSERT_EQ(emitter->GetParticleCount(), 1);
  EXPECT_FLOAT_EQ(emitter->particles[0].position.x, 4.0f);
  EXPECT_EQ(emitter->particles[0].color.g, 255);
  EXPECT_NEAR(emitter->particles[0].rotation, 3.14159265f, 1e-5f);

  // A count beyond the array is the script's fault and raises; a range beyond the particles is
  // refused by the emitter (reported) and writes nothing.
  EXPECT_EQ(Call(emitter, "SetParticles", array, {3}), "ArgumentException");
  EXPECT_EQ(emitter->GetParticleCount(), 1);
  Records(array)[0].size = -1.0f;
  EXPECT_EQ(Call(emitter, "CopyParticles", array, {1, 1}), "");
  EXPECT_EQ(Call(emitter, "CopyParticles", array, {0, -1}), "ArgumentException");
  EXPECT_FLOAT_EQ(Records(array)[0].size, -1.0f);
  EXPECT_EQ(Call(emitter, "CopyParticles", array, {0, 1}), "");
  EXPECT_FLOAT_EQ(Records(array)[0].size, 1.0f);

  EXPECT_EQ(Call(emitter, "Emit", kNoObject, {-5}), "");
  EXPECT_EQ(emitter->GetParticleCount(), 1);
  EXPECT_EQ(Call(emitter, "Emit", kNoObject, {3}), "");
  EXPECT_EQ(emitter->GetParticleCount(), 4);
  // No array is an empty list: every particle goes, nothing is raised.
  EXPECT_EQ(Call(emitter, "SetParticles", nullptr, {4}), "");
  EXPECT_EQ(emitter->GetParticleCount(), 0);
}

TEST_F(ClassicBindingsTest, ColourKeysAndRendererSettingsAreCheckedAndClamped) {
  ManagedObject* keys = Array(affector, "GetColorKeys");
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(GetManagedArrayLength(keys), 5u);
  auto* colours = reinterpret_cast<FloatColor*>(ManagedArrayElementAddress(keys, 0, sizeof(FloatColor)));
  colours[3] = FloatColor{2.0f, 0.5f, -1.0f, 1.0f};
  EXPECT_EQ(Call(affector, "SetColorKeys", keys, {}), "");
  EXPECT_EQ(affector->colorKeys[3].r, 255);
  EXPECT_EQ(affector->colorKeys[3].g, 128);
  EXPECT_EQ(affector->colorKeys[3].b, 0);
  const ClassicParticleScriptClasses* classes = GetClassicParticleScriptClasses();
  ManagedObject* shortKeys = NewManagedArray(classes->colourClass, sizeof(FloatColor), 4);
  EXPECT_EQ(Call(affector, "SetColorKeys", shortKeys, {}), "ArgumentException");

  EXPECT_EQ(Call(renderer, "SetTileColumns", kNoObject, {-3}), "");
  EXPECT_EQ(renderer->tileColumns, 1);
  EXPECT_EQ(Call(renderer, "SetRenderMode", kNoObject, {9}), "");
  EXPECT_EQ(renderer->renderMode, 5);
}

TEST_F(ClassicBindingsTest, EmissionStopsAtTheLimitAndColoursRoundToTheNearestByte) {
  ASSERT_EQ(emitter->GetParticleCount(), 0);
  EXPECT_EQ(Call(emitter, "Emit", kNoObject, {20000}), "");
  EXPECT_EQ(emitter->GetParticleCount(), kClassicMaxParticles);
  EXPECT_EQ(Call(emitter, "Emit", kNoObject, {1}), "");
  EXPECT_EQ(emitter->GetParticleCount(), 16250);

  // Clamped, times 255, plus a half, truncated: 1.5 is 255 (1.0 back), 0.5 is 128 (128/255 back).
  ManagedObject* array = NewManagedArray(GetClassicParticleScriptClasses()->snapshotClass,
                                         sizeof(ClassicParticleSnapshot), 1);
  ClassicParticleSnapshot& record = Records(array)[0];
  record.lifeLeft = record.lifeTotal = 1.0f;
  record.color[0] = 1.5f;
  record.color[1] = 0.5f;
  record.color[2] = 0.1f;
  record.color[3] = -2.0f;
  EXPECT_EQ(Call(emitter, "SetParticles", array, {1}), "");
  ASSERT_EQ(emitter->GetParticleCount(), 1);
  EXPECT_EQ(emitter->particles[0].color.b, 26);  // 25.5 + 0.5
  ManagedObject* read = Array(emitter, "GetParticles");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Records(read)[0].color[0], 1.0f);
  EXPECT_EQ(Records(read)[0].color[1], 128.0f / 255.0f);
  EXPECT_EQ(Records(read)[0].color[3], 0.0f);
}

TEST_F(ClassicBindingsTest, TileRectanglesFollowTheTilesAndAScriptsArrayReplacesThem) {
  EXPECT_EQ(Call(renderer, "SetTileColumns", kNoObject, {0}), "");
  EXPECT_EQ(renderer->tileColumns, 1);
  EXPECT_EQ(Call(renderer, "SetTileRows", kNoObject, {1}), "");
  ManagedObject* none = Array(renderer, "GetTileRects");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(GetManagedArrayLength(none), 0u);

  // Two across, three down: rectangle i at ((i mod 2) / 2, 1 - 1/3 - (i div 2) / 3).
  EXPECT_EQ(Call(renderer, "SetTileColumns", kNoObject, {2}), "");
  EXPECT_EQ(Call(renderer, "SetTileRows", kNoObject, {3}), "");
  ManagedObject* rects = Array(renderer, "GetTileRects");
  ASSERT_NE(rects, nullptr);
  ASSERT_EQ(GetManagedArrayLength(rects), 6u);
  const auto* r = reinterpret_cast<const FloatRect*>(ManagedArrayElementAddress(rects, 0, sizeof(FloatRect)));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(r[i].x, static_cast<float>(i % 2) / 2.0f);
    EXPECT_NEAR(r[i].y, 1.0f - 1.0f / 3.0f - static_cast<float>(i / 2) / 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r[i].width, 0.5f);
    EXPECT_FLOAT_EQ(r[i].height, 1.0f / 3.0f);
  }

  // A script's rectangles are copied in; the array may change afterwards.
  ManagedObject* mine = NewManagedArray(GetCommonManagedTypes().rectClass, sizeof(FloatRect), 2);
  auto* w = reinterpret_cast<FloatRect*>(ManagedArrayElementAddress(mine, 0, sizeof(FloatRect)));
  w[0] = FloatRect{0.0f, 0.0f, 0.25f, 0.25f};
  w[1] = FloatRect{0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(Call(renderer, "SetTileRects", mine, {}), "");
  w[1].x = 9.0f;
  ASSERT_EQ(renderer->GetTileCount(), 2);
  EXPECT_EQ(renderer->GetTileRects()[1].x, 0.5f);
  EXPECT_EQ(Call(renderer, "SetTileRects", nullptr, {}), "NullReferenceException");
  EXPECT_EQ(renderer->GetTileCount(), 2);
}

TEST_F(ClassicBindingsTest, TheReleaseFreesTheClassCacheAndTheNextCallBuildsItAgain) {
  ASSERT_NE(GetClassicParticleScriptClasses(), nullptr);
  ReleaseClassicParticleScriptClasses();
  EXPECT_EQ(ClassicParticleScriptClassSlot::Current(), nullptr);
  ManagedObject* array = Array(emitter, "GetParticles");
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(GetManagedArrayLength(array), 0u);
  EXPECT_NE(ClassicParticleScriptClassSlot::Current(), nullptr);
  // Before the assemblies unload every module's cache is freed, after they load built again.
  manager->RunPreUnloadSteps();
  EXPECT_EQ(ClassicParticleScriptClassSlot::Current(), nullptr);
  manager->RunPostLoadSteps();
  ASSERT_NE(ClassicParticleScriptClassSlot::Current(), nullptr);
  EXPECT_NE(ClassicParticleScriptClassSlot::Current()->snapshotClass, nullptr);
}

// Each numeric or switch field setter of the block that reads back through a getter, on the
// component of its class: a value inside its clamp comes back as given, one outside as the bound.
TEST_F(ClassicBindingsTest, EveryFieldRowOfTheBlockRoundTripsAndHoldsItsClamp) {
  // The mesh emitter and the collider on an entity of their own.
  Entity* other = CreateEntityWithComponents(CoreString("classic mesh"), "TransformComponent", "ClassicMeshEmitter",
                                             "ClassicParticleCollider", nullptr);
  ASSERT_NE(other, nullptr);
  Object* meshEmitter = FindComponentOfType(other, &ClassicMeshEmitter::typeInfo);
  Object* collider = FindComponentOfType(other, &ClassicParticleCollider::typeInfo);
  ASSERT_TRUE(meshEmitter != nullptr && collider != nullptr);
  const std::map<std::string, Object*> components = {
      {"GameEngine.ClassicParticleEmitter", emitter}, {"GameEngine.ClassicVolumeEmitter", emitter},
      {"GameEngine.ClassicParticleAffector", affector}, {"GameEngine.ClassicParticleRenderer", renderer},
      {"GameEngine.ClassicMeshEmitter", meshEmitter}, {"GameEngine.ClassicParticleCollider", collider}};
  // Sets value through the setter and reads the getter back, as a double.
  auto setThenGet = [&](Object* self, const BindingManifestRow& row, double value) {
    ManagedMethodCall set(GetOrCreateScriptObject(self), row.method.c_str());
    const std::string& kind = row.field.value;
    if (kind == "f32") set.AddValueKind2(static_cast<float>(value));
    if (kind == "i32") set.AddInt(static_cast<int32_t>(value));
    if (kind == "boolean") set.AddBool(value != 0);
    ManagedObject* exception = nullptr;
    set.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << row.name;
    ManagedMethodCall get(GetOrCreateScriptObject(self), row.field.other.c_str());
    ManagedObject* boxed = get.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << row.field.other;
    if (boxed == nullptr) return -1.0;
    const char* data = reinterpret_cast<const char*>(boxed) + 2 * sizeof(void*);
    float asFloat;
    int32_t asInt;
    std::memcpy(&asFloat, data, sizeof asFloat);
    std::memcpy(&asInt, data, sizeof asInt);
    return kind == "f32" ? static_cast<double>(asFloat) : kind == "i32" ? asInt : (*data != 0 ? 1.0 : 0.0);
  };
  int tried = 0, clamped = 0;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    const BindingFieldRule& field = row.field;
    const auto component = components.find(row.managedClass);
    if (row.block != "ClassicParticles" || !row.isField || !field.setter || field.other.empty() || field.symbolic ||
        component == components.end() || (field.value != "f32" && field.value != "i32" && field.value != "boolean")) {
      continue;
    }
    ++tried;
    std::vector<std::pair<double, double>> cases;  // given, read back
    if (field.value == "boolean") {
      cases = {{1, 1}, {0, 0}};
    } else if (field.clamped) {
      ++clamped;
      const double inside = field.value == "i32" ? std::floor((field.low + field.high) / 2) : (field.low + field.high) / 2;
      cases = {{inside, inside}, {field.low - 1, field.low}};
      if (field.high < 1e30) cases.emplace_back(field.high + 1, field.high);
    } else {
      cases = {{3, 3}, {0.5, field.value == "i32" ? 0 : 0.5}};
    }
    for (const auto& [given, expected] : cases) {
      const double read = setThenGet(component->second, row, given);
      EXPECT_NEAR(read, expected, 1e-4 * std::fmax(1.0, std::fabs(expected))) << row.name << " given " << given;
    }
  }
  EXPECT_GE(tried, 20);
  EXPECT_GE(clamped, 2);
  DestroyEntityHierarchy(other);
}

}  // namespace
