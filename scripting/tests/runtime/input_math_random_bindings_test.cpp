// The input, maths and random bindings called from C#: key codes checked unsigned and a key pressed
// and released in one frame, pointer buttons, unknown key names, the pointer and sensor answers;
// powers of two, half floats, quaternions, matrices and boxes; the shared generator's seeding,
// sequence, ranges and shapes, with the first million steps against a plain xorshift128 here.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/input/input_config.h"
#include "foundation/math/shared_random_state.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

class InputMathRandomBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    input = new InputConfig(kMemoryTagDefault, 0);
    input->ResetToDefaults();
    SetGlobalSlot(kSlotInputConfig, input);
    saved = GetSharedRandomState();
  }
  void TearDown() override {
    GetSharedRandomState() = saved;
    SetGlobalSlot(kSlotInputConfig, nullptr);
    delete input;
    BindingTest::TearDown();
  }
  InputConfig* input = nullptr;
  SharedRandomState saved{};
};

TEST_F(InputMathRandomBindings, KeyCodesAreCheckedAndAPressInTheFrameReadsHeld) {
  input->SetKeyState(97, true);
  input->SetKeyState(97, false);
  EXPECT_TRUE(RunManaged("InputBindingTests:KeyCodesAreCheckedAndAPressInTheFrameReadsHeld"));
}

TEST_F(InputMathRandomBindings, PointerButtonsAreCodesFrom323) {
  input->SetKeyState(324, true);
  EXPECT_TRUE(RunManaged("InputBindingTests:PointerButtonsAreCodesFrom323"));
}

TEST_F(InputMathRandomBindings, SettingsPointersAndSensorsAnswerAsThisPlatformDoes) {
  EXPECT_TRUE(RunManaged("InputBindingTests:SettingsPointersAndSensorsAnswerAsThisPlatformDoes"));
  EXPECT_EQ(input->compositionCursorPosition.x, 12.0f);
  EXPECT_EQ(input->inputMethodMode, 2);
}

TEST_F(InputMathRandomBindings, MathsForwardWithTheirOwnRules) {
  EXPECT_TRUE(RunManaged("MathBindingTests:PowersOfTwoAndHalfFloats"));
  EXPECT_TRUE(RunManaged("MathBindingTests:QuaternionsMatricesAndBoxes"));
  EXPECT_TRUE(RunManaged("MathBlendTests:BlendsTurnsAndProjections"));
}

// The textbook xorshift128 step over (x, y, z, w).
uint32_t ReferenceStep(uint32_t (&s)[4]) {
  const uint32_t t = s[0] ^ (s[0] << 11);
  s[0] = s[1];
  s[1] = s[2];
  s[2] = s[3];
  s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
  return s[3];
}

TEST_F(InputMathRandomBindings, TheSharedGeneratorSeedsDrawsAndRestoresAsScriptsSeeIt) {
  EXPECT_TRUE(RunManaged("RandomBindingTests:SeedZeroGivesTheKnownStateAndSequence"));
  EXPECT_TRUE(RunManaged("RandomBindingTests:RangesShapesAndRestoredStates"));
  // The scripts' generator is the shared state: its first million steps after seed 0 are those of a
  // plain xorshift128 seeded the same way.
  uint32_t reference[4] = {0u, 1u, 1812433254u, 1900727103u};
  SharedRandomState& shared = GetSharedRandomState();
  shared.Seed(0);
  EXPECT_EQ(shared.x, reference[0]);
  EXPECT_EQ(shared.w, reference[3]);
  for (int i = 0; i < 1000000; ++i) {
    const uint32_t expected = ReferenceStep(reference);
    ASSERT_EQ(shared.Draw(), expected) << "step " << i;
  }
  // The sample's line: seed 7, three draws in [0, 100).
  uint32_t seven[4] = {7u, 7u * 1812433253u + 1u, 0u, 0u};
  seven[2] = seven[1] * 1812433253u + 1u;
  seven[3] = seven[2] * 1812433253u + 1u;
  const uint32_t draws[3] = {ReferenceStep(seven) % 100u, ReferenceStep(seven) % 100u, ReferenceStep(seven) % 100u};
  EXPECT_EQ(draws[0], 50u);
  EXPECT_EQ(draws[1], 80u);
  EXPECT_EQ(draws[2], 49u);
}

}  // namespace
