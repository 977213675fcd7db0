/*
 * Loads small event scripts from strings and checks that each event takes effect at the frame its
 * line names. The fixture puts its own InputConfig in the global slot, so ApplyScriptedInput
 * drives that object and the tests read the keys back from it. Clearing the script after each test
 * keeps its events out of the next one.
 */
#include "app/input/scripted_input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/input/input_config.h"
#include "objects/interfaces/global_slots.h"

namespace {

class ScriptedInput : public testing::Test {
 protected:
  void SetUp() override { SetGlobalSlot(kSlotInputConfig, &input); }
  void TearDown() override {
    SetGlobalSlot(kSlotInputConfig, nullptr);
    ClearScriptedInput();
  }
  static bool Load(const char* text) { return LoadScriptedInput(text, std::strlen(text), "test"); }
  InputConfig input{kMemoryTagDefault, 0};
};

TEST_F(ScriptedInput, EachEventReachesTheInputManagerAtItsFrame) {
  ASSERT_TRUE(Load("# keys\n\n2 d down\r\n  4 d up\n4 w down\n"));
  EXPECT_EQ(GetScriptedInputEventCount(), 3u);
  ApplyScriptedInput(1);
  EXPECT_FALSE(input.GetKey(kKeyD));
  ApplyScriptedInput(2);
  EXPECT_TRUE(input.GetKeyDown(kKeyD));
  // Drops the pressed-this-frame flag but not the held state, which frame 3 then tells apart.
  input.ResetFrameInput();
  ApplyScriptedInput(3);
  EXPECT_TRUE(input.GetKey(kKeyD));
  EXPECT_FALSE(input.GetKeyDown(kKeyD));
  ApplyScriptedInput(4);
  EXPECT_TRUE(input.GetKeyUp(kKeyD));
  EXPECT_TRUE(input.GetKeyDown(kKeyW));
  // Events are applied once: a later frame changes nothing.
  input.ResetFrameInput();
  ApplyScriptedInput(5);
  EXPECT_FALSE(input.GetKeyUp(kKeyD));
  EXPECT_TRUE(input.GetKey(kKeyW));
}

TEST_F(ScriptedInput, AFileWithABadLineKeepsNoEvents) {
  // A good load comes first, so the zero count shows that a failed load discards earlier events
  // too.
  ASSERT_TRUE(Load("1 d down\n"));
  for (const char* bad : {"1 d pressed\n", "0 d down\n", "1 nosuchkey down\n", "1 d down extra\n", "d 1 down\n",
                          "3 d down\n2 d up\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(GetScriptedInputEventCount(), 0u);
  }
}

}  // namespace
