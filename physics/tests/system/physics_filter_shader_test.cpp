/*
 * Runs the collision filter shader over a table of filter data pairs and compares both its return
 * value and the pair flags it writes. The shader is passed no constant block, so the ignored
 * layers and the excluded collider query reach it through state that is set up before the loop.
 * The same query is then asked through real shapes.
 */
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/tests/system/physics_test_support.h"

namespace {

struct ShaderCase {
  const char* name;
  PxFilterObjectAttributes attributes0;
  PxFilterData data0;
  PxFilterObjectAttributes attributes1;
  PxFilterData data1;
  PxFilterFlags result;
  PxPairFlags flags;  // what the pair flags hold afterwards (kUntouched: left as they were)
};
constexpr PxPairFlags kUntouched = 0xBEEF;
constexpr uint32_t kTrigger = PxFilterObjectFlag::eTRIGGER;

class PhysicsFilterShaderTest : public PhysicsTest {};

TEST_F(PhysicsFilterShaderTest, GivesThePairFlagsOfEachKindOfPair) {
  system->SetLayerCollisionIgnored(4, 5, true);
  // Colliders 7 and 8 exclude each other.
  SetColliderPairExcludedQuery([](uint32_t a, uint32_t b) { return (a == 7 && b == 8) || (a == 8 && b == 7); });
  // Word 2 steers the result. Bit 0x4 adds 2048 to 1025, giving 3073, when the other side has 0x1;
  // 0x8 extends that to 0x2, and 0x10 suppresses the pair. Extra flags sit in word 0 above the low
  // 8 bits: 1025 | 0x21C is 1565.
  const ShaderCase cases[] = {
      {"plain and plain", 0, {0, 1, 2, 0}, 0, {0, 2, 1, 0}, PxFilterFlag::eDEFAULT, 1025},
      {"a trigger side", kTrigger, {0, 1, 2, 0}, 0, {0, 2, 1, 0}, PxFilterFlag::eDEFAULT, 1044},
      {"extra pair flags in word 0", 0, {0x21C << 8, 1, 2, 0}, 0, {0, 0, 1, 0}, PxFilterFlag::eDEFAULT, 1565},
      {"continuous against statics, static", 0, {0, 1, 0x6, 0}, 0, {0, 2, 0x1, 0}, PxFilterFlag::eDEFAULT, 3073},
      {"continuous against statics, dynamic", 0, {0, 1, 0x6, 0}, 0, {0, 2, 0x2, 0}, PxFilterFlag::eDEFAULT, 1025},
      {"continuous against both, dynamic", 0, {0, 1, 0xE, 0}, 0, {0, 2, 0x2, 0}, PxFilterFlag::eDEFAULT, 3073},
      {"collisions off", 0, {0, 1, 0x12, 0}, 0, {0, 2, 0x1, 0}, PxFilterFlag::eSUPPRESS, kUntouched},
      {"ignored layers", 0, {4, 1, 2, 0}, 0, {5, 2, 1, 0}, PxFilterFlag::eSUPPRESS, kUntouched},
      {"excluded colliders", 0, {0, 7, 2, 0}, 0, {0, 8, 1, 0}, PxFilterFlag::eSUPPRESS, kUntouched},
  };
  for (const ShaderCase& c : cases) {
    // Reset for each case, so a suppressed pair that wrote its flags would show.
    PxPairFlags flags = kUntouched;
    EXPECT_EQ(PhysicsFilterShader(c.attributes0, c.data0, c.attributes1, c.data1, flags, nullptr, 0), c.result) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
  }
  // Shapes answer by the colliders of their word 1; handle 0 is no collider.
  PxRigidStatic* actor = GetPhysicsSdk()->createRigidStatic(PxTransform());
  PxShape* shapes[3];
  for (uint32_t i = 0; i < 3; ++i) {
    shapes[i] = actor->createShape(PxSphereGeometry(1.0f), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
    // The handles are 7, 8 and 0 in turn.
    shapes[i]->setSimulationFilterData(PxFilterData(0, i == 2 ? 0 : 7 + i, 0, 0));
  }
  EXPECT_TRUE(IsShapePairCollisionIgnored(shapes[0], shapes[1]));
  EXPECT_FALSE(IsShapePairCollisionIgnored(shapes[0], shapes[2]));
  actor->release();
  // The query would otherwise stay set after this test.
  SetColliderPairExcludedQuery(nullptr);
}

}  // namespace
