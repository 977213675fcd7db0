/*
 * Checks that key codes and key names translate into each other without loss, and that joystick
 * buttons get consecutive codes, joystick by joystick.
 */
#include "app/input/key_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(KeyNames, EveryCodeReadsBackAsItselfAndNamesAreDistinct) {
  BuildKeyNameMap();
  std::set<std::string> names;
  // Starts at 1 because code 0 means no key and has an empty name.
  for (uint32_t code = 1; code < kKeyCodeCount; ++code) {
    const char* name = KeyCodeToName(code);
    ASSERT_NE(name[0], '\0') << code;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(KeyNameToCode(name), code) << name;
  }
  DestroyKeyNameMap();
}

TEST(KeyNames, EmptyUnknownAndOutOfRange) {
  EXPECT_STREQ(KeyCodeToName(0), "");
  EXPECT_STREQ(KeyCodeToName(kKeyCodeCount), "");
  EXPECT_EQ(KeyNameToCode(""), 0u);
  EXPECT_EQ(KeyNameToCode(nullptr), 0u);
  EXPECT_EQ(KeyNameToCode("no such key"), 0u);
  // This test builds no map first, so look-ups by name have to answer without that call.
  EXPECT_EQ(KeyNameToCode("space"), kKeySpace);
  EXPECT_EQ(KeyNameToCode("a"), kKeyA);
}

TEST(KeyNames, JoystickButtonsOfAnyAndEachJoystick) {
  for (int32_t button = 0; button < kJoystickButtonCount; ++button) {
    EXPECT_EQ(JoystickButtonKeyCode(0, button), kFirstAnyJoystickButtonKey + static_cast<uint32_t>(button));
    for (int32_t joystick = 1; joystick <= kJoystickCount; ++joystick) {
      // Joysticks count from 1 here and 0 stands for any joystick. With 20 buttons each, button 3
      // of joystick 2 lies 1 * 20 + 3 = 23 past the first code.
      EXPECT_EQ(JoystickButtonKeyCode(joystick, button),
                kFirstJoystickButtonKey + static_cast<uint32_t>((joystick - 1) * kJoystickButtonCount + button));
    }
  }
  EXPECT_EQ(JoystickButtonKeyCode(12, 0), 0u);
  EXPECT_EQ(JoystickButtonKeyCode(1, 20), 0u);
}

}  // namespace
