/*
 * Drives an input configuration by hand through frames: tests set keys, joystick axes and mouse
 * motion, UpdateAxes turns them into axis values, and ResetFrameInput ends the frame. The shared
 * fixture starts with the default axis list, and tests append their own axes to it. A second group
 * cuts the list down to one custom axis, sends it through the stored formats and the raw state
 * snapshot, and checks the axis that comes back.
 */
#include "app/input/input_config.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "foundation/hashes/string_hash.h"
#include "serialization/tests/stored_object.h"

namespace {

class Input : public testing::Test {
 protected:
  InputConfig input{kMemoryTagDefault, 0};

  // Returns the copy inside the list, not the local axis, so a test can change it in place.
  // Appending another axis may move the list's storage, so the reference should be used before the
  // next append. With sensitivity 2 a held key moves the value by 0.2 in 0.1 seconds; gravity 1
  // takes it back by 0.1 in the same time.
  InputAxis& AddKeyAxis(const char* name, uint32_t positive, uint32_t negative) {
    InputAxis axis(name);
    axis.positiveKey = positive;
    axis.negativeKey = negative;
    axis.sensitivity = 2.0f;
    axis.gravity = 1.0f;
    return *input.axes.PushBack(axis);
  }
  // Listens to joystick 1, and to its axis 0 because axisIndex keeps its default. The tests feed
  // it through SetJoystickAxis(1, 0, ...).
  InputAxis& AddJoystickAxis(const char* name, float deadZone) {
    InputAxis axis(name);
    axis.kind = kInputAxisJoystick;
    axis.sensitivity = 1.0f;
    axis.deadZone = deadZone;
    axis.joystickNumber = 1;
    return *input.axes.PushBack(axis);
  }
};

TEST_F(Input, PressAndReleaseInOneFrameAreAllSeenThatFrame) {
  input.SetKeyState(kKeySpace, true);
  input.SetKeyState(kKeySpace, false);
  // GetKey still answers true although the held bit is already clear, so a tap shorter than a
  // frame is not lost to code that asks once per frame.
  EXPECT_TRUE(input.GetKey(kKeySpace));
  EXPECT_TRUE(input.GetKeyDown(kKeySpace));
  EXPECT_TRUE(input.GetKeyUp(kKeySpace));
  EXPECT_FALSE(input.held.Test(kKeySpace));
  input.ResetFrameInput();
  EXPECT_FALSE(input.GetKey(kKeySpace));
  EXPECT_FALSE(input.GetKeyDown(kKeySpace));
  EXPECT_FALSE(input.GetKeyUp(kKeySpace));
}

TEST_F(Input, RepeatedDownDoesNotPressAgainAndUpWithoutDownDoesNotRelease) {
  input.SetKeyState(kKeyA, true);
  // The frame reset drops the press and release marks but leaves the key held. The second down
  // therefore finds the key already held and records no new press.
  input.ResetFrameInput();
  input.SetKeyState(kKeyA, true);
  EXPECT_FALSE(input.GetKeyDown(kKeyA));
  EXPECT_TRUE(input.GetKey(kKeyA));
  EXPECT_TRUE(input.AnyKey());
  EXPECT_FALSE(input.AnyKeyDown());
  input.SetKeyState(kKeyD, false);
  EXPECT_FALSE(input.GetKeyUp(kKeyD));
}

TEST_F(Input, FirstKeyDownSkipsTheAnyJoystickCodes) {
  uint32_t code = 0;
  EXPECT_FALSE(input.FindFirstKeyDown(code));
  // A code in the any-joystick range names no particular device, so the search passes over it and
  // finds nothing until a button of one joystick is down.
  input.SetKeyState(kFirstAnyJoystickButtonKey + 3, true);
  EXPECT_FALSE(input.FindFirstKeyDown(code));
  input.SetKeyState(kFirstJoystickButtonKey + 5, true);
  ASSERT_TRUE(input.FindFirstKeyDown(code));
  EXPECT_EQ(code, kFirstJoystickButtonKey + 5);
  // The mouse button is found although it went down after the joystick button: the result follows
  // the key codes, not the time of pressing.
  input.SetKeyState(MouseButtonKey(2), true);
  ASSERT_TRUE(input.FindFirstKeyDown(code));
  EXPECT_EQ(code, MouseButtonKey(2));
}

TEST_F(Input, AxesOfOneNameGiveTheStrongestValue) {
  // Strongest means the largest magnitude with its sign kept, so -0.8 wins over 0.3. The third
  // axis holds 1.0 and would win if names were matched by prefix; only whole names count.
  AddKeyAxis("Steer", 0, 0).value = 0.3f;
  AddKeyAxis("Steer", 0, 0).value = -0.8f;
  AddKeyAxis("Steerx", 0, 0).value = 1.0f;
  EXPECT_FLOAT_EQ(input.GetAxis("Steer"), -0.8f);
  EXPECT_EQ(input.GetAxis("Unknown"), 0.0f);
  EXPECT_FALSE(input.GetButton("Unknown"));
}

TEST_F(Input, KeyAxisMovesSnapsAndFallsBack) {
  InputAxis& axis = AddKeyAxis("Steer", kKeyRight, kKeyLeft);
  axis.snap = true;
  // The value starts on the side opposite to the key about to be pressed. With snap it jumps to 0
  // in the first update instead of moving from -0.5 to -0.3, and it starts to climb only in the
  // next one.
  axis.value = -0.5f;
  input.SetKeyState(kKeyRight, true);
  input.UpdateAxes(0.1f);
  EXPECT_EQ(axis.value, 0.0f);  // snapped
  EXPECT_EQ(axis.rawValue, 1.0f);
  input.UpdateAxes(0.1f);
  EXPECT_FLOAT_EQ(axis.value, 0.2f);
  // Ten more steps of 0.2 would reach 2.2; the value stops at 1.
  for (int i = 0; i < 10; ++i) input.UpdateAxes(0.1f);
  EXPECT_EQ(axis.value, 1.0f);

  input.SetKeyState(kKeyLeft, true);  // both held: value kept, raw 0
  input.UpdateAxes(0.1f);
  EXPECT_EQ(axis.value, 1.0f);
  EXPECT_EQ(axis.rawValue, 0.0f);
  EXPECT_EQ(input.GetAxisRaw("Steer"), 0.0f);

  input.SetKeyState(kKeyLeft, false);
  input.SetKeyState(kKeyRight, false);
  // Both keys were pressed since the last reset, so GetKey would still answer true for them after
  // their release. The reset has to come first for the axis to see no key and fall.
  input.ResetFrameInput();
  input.UpdateAxes(0.7f);  // gravity 1 toward 0
  EXPECT_NEAR(axis.value, 0.3f, 1e-6f);
  // A full step would lead from 0.3 to -0.4, so the fall has to end at 0.
  input.UpdateAxes(0.7f);  // stops at 0 without crossing
  EXPECT_EQ(axis.value, 0.0f);
}

TEST_F(Input, InvertedKeyAxisMirrors) {
  InputAxis& axis = AddKeyAxis("Steer", kKeyRight, kKeyLeft);
  axis.invert = true;
  input.SetKeyState(kKeyRight, true);
  input.UpdateAxes(0.1f);
  EXPECT_FLOAT_EQ(axis.value, -0.2f);
  EXPECT_EQ(axis.rawValue, -1.0f);
  // The second step goes on from -0.2 to -0.4. Inversion applies to the direction of movement;
  // applied to the stored value, it would flip the sign at every update.
  input.UpdateAxes(0.1f);
  EXPECT_FLOAT_EQ(axis.value, -0.4f);
}

TEST_F(Input, JoystickAxisDeadZoneAndClamp) {
  InputAxis& axis = AddJoystickAxis("Stick", 0.2f);
  // Beyond the dead zone the rest of the range is stretched back to 0 to 1: (0.6 - 0.2) / (1 -
  // 0.2) = 0.5. Inputs within 0.2 of the centre give 0, and the sign is kept. An input of 1.5
  // would give 1.625 and is clamped to 1.
  const struct {
    float in, out;
  } cases[] = {{0.6f, 0.5f}, {0.1f, 0.0f}, {-0.1f, 0.0f}, {-0.6f, -0.5f}, {-1.5f, -1.0f}, {1.5f, 1.0f}};
  for (const auto& c : cases) {
    input.SetJoystickAxis(1, 0, c.in);
    input.UpdateAxes(0.02f);
    EXPECT_FLOAT_EQ(axis.value, c.out) << c.in;
    EXPECT_EQ(input.GetAxisRaw("Stick"), axis.value);  // a joystick axis's raw query is its value
  }
}

TEST_F(Input, RowZeroTakesTheStrongestJoystickPerAxis) {
  input.SetJoystickAxis(1, 0, 0.5f);
  input.SetJoystickAxis(2, 0, -0.7f);
  input.SetJoystickAxis(3, 0, 0.7f);  // a tie keeps the lower joystick
  input.SetJoystickAxis(4, 1, 0.1f);
  // Row 0 is a result, not an input: UpdateAxes rebuilds it from the joystick rows, so the 9
  // written here is gone afterwards. No joystick moves axis 5, which leaves 0.
  input.SetJoystickAxis(0, 5, 9.0f);  // recomputed
  input.UpdateAxes(0.02f);
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(0, 0), -0.7f);
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(0, 1), 0.1f);
  EXPECT_EQ(input.GetJoystickAxis(0, 5), 0.0f);
  // Outside the table: read 0, not written.
  input.SetJoystickAxis(12, 0, 1.0f);
  // Valid joystick rows end at 11 and valid axes at 27, so each of these calls is just past an
  // edge or below 0.
  input.SetJoystickAxis(0, 28, 1.0f);
  input.SetJoystickAxis(-1, 0, 1.0f);
  EXPECT_EQ(input.GetJoystickAxis(12, 0), 0.0f);
  EXPECT_EQ(input.GetJoystickAxis(0, 28), 0.0f);
  EXPECT_EQ(input.GetJoystickAxis(0, -1), 0.0f);
}

TEST_F(Input, MouseAxesReadMotionAndScroll) {
  input.mouseMotion = {3.0f, -4.0f};
  input.scrollDelta = {5.0f, 6.0f};
  const struct {
    int32_t index;
    float raw;
  } cases[] = {{kMouseAxisMotionX, 3.0f}, {kMouseAxisMotionY, -4.0f}, {kMouseAxisScrollX, 5.0f}, {kMouseAxisScrollY, 6.0f}};
  for (const auto& c : cases) {
    InputAxis axis("Look");
    axis.kind = kInputAxisMouse;
    axis.axisIndex = c.index;
    axis.sensitivity = 0.5f;
    // Update is called on an axis that is not in the list, with the configuration serving only as
    // the source of motion. Mouse values are raw times sensitivity, with neither a clamp nor a
    // factor for the time step: -4 gives -2 even at 0.02 seconds.
    axis.Update(input, 0.02f);
    EXPECT_EQ(axis.rawValue, c.raw);
    EXPECT_EQ(axis.value, 0.5f * c.raw);
  }
}

TEST_F(Input, ButtonQueriesByAxisKind) {
  InputAxis mouse("Look");
  mouse.kind = kInputAxisMouse;
  mouse.positiveKey = kKeyTab;
  input.axes.PushBack(mouse);
  // A mouse axis answers GetButton from its key but reports no press or release, even though the
  // key has just gone down and then up.
  input.SetKeyState(kKeyTab, true);
  EXPECT_TRUE(input.GetButton("Look"));
  EXPECT_FALSE(input.GetButtonDown("Look"));
  input.SetKeyState(kKeyTab, false);
  EXPECT_FALSE(input.GetButtonUp("Look"));

  // Only the negative key is bound, which shows that either side of a key axis works as its
  // button.
  AddKeyAxis("Fire", 0, kKeyBackspace);
  input.SetKeyState(kKeyBackspace, true);
  EXPECT_TRUE(input.GetButtonDown("Fire"));
  input.SetKeyState(kKeyBackspace, false);
  EXPECT_TRUE(input.GetButtonUp("Fire"));
}

TEST_F(Input, ResetAllInputKeepsPositionStringsAndFlags) {
  input.axes[0].value = 0.5f;
  input.axes[0].rawValue = 1.0f;
  input.SetKeyState(kKeyA, true);
  input.SetJoystickAxis(3, 3, 0.4f);
  input.mouseMotion = {1, 2};
  input.scrollDelta = {3, 4};
  input.mousePosition = {5, 6};
  input.compositionString = "ka";
  input.inputString = "x";
  input.SetInputConsumed(true);
  input.ResetAllInput();
  EXPECT_EQ(input.axes[0].value, 0.0f);
  EXPECT_EQ(input.axes[0].rawValue, 0.0f);
  EXPECT_FALSE(input.AnyKey());
  // The reset drops the held key without marking it as released, so nobody sees a key up that the
  // user did not cause.
  EXPECT_FALSE(input.GetKeyUp(kKeyA));
  EXPECT_EQ(input.GetJoystickAxis(3, 3), 0.0f);
  EXPECT_EQ(input.mouseMotion.x, 0.0f);
  EXPECT_EQ(input.scrollDelta.y, 0.0f);
  EXPECT_EQ(input.mousePosition.y, 6.0f);
  EXPECT_STREQ(input.compositionString.CStr(), "ka");
  EXPECT_STREQ(input.inputString.CStr(), "x");
  EXPECT_TRUE(input.IsInputConsumed());
}

TEST_F(Input, InputConsumedDuringTheFrameForgetsAllInput) {
  for (bool consumedBefore : {false, true}) {
    input.SetInputConsumed(consumedBefore);
    // The flag is remembered before the frame's input arrives and compared with its state
    // afterwards. Input is forgotten only when the flag went from false to true in between; if it
    // was set all along, the key stays.
    input.RememberInputConsumed();
    input.SetKeyState(kKeyA, true);
    input.SetInputConsumed(true);
    input.ResetInputNewlyConsumed();
    EXPECT_EQ(input.GetKey(kKeyA), consumedBefore) << consumedBefore;
    // Clears the key for the next pass. The consumed flag survives this call, which is why each
    // pass sets it explicitly at its start.
    input.ResetAllInput();
  }
}

TEST_F(Input, DisplayNames) {
  InputAxis axis("Steer");
  EXPECT_EQ(std::string(axis.GetDisplayName(false).CStr()), "Steer");
  // Without a descriptive negative name, the negative side is the plain name with a suffix.
  EXPECT_EQ(std::string(axis.GetDisplayName(true).CStr()), std::string("Steer") + kAxisNegativeSuffix);
  axis.negativeKey = kKeyLeft;
  axis.descriptiveName = "Turn";
  // With a negative key bound and no negative name, the positive side gets a suffix too, so the
  // two sides can be told apart. Once the negative side has its own name, neither needs one.
  EXPECT_EQ(std::string(axis.GetDisplayName(false).CStr()), std::string("Turn") + kAxisPositiveSuffix);
  axis.descriptiveNegativeName = "Turn left";
  EXPECT_EQ(std::string(axis.GetDisplayName(false).CStr()), "Turn");
  EXPECT_EQ(std::string(axis.GetDisplayName(true).CStr()), "Turn left");
}

TEST_F(Input, DefaultAxesAndResetToDefaults) {
  ASSERT_EQ(input.axes.size, 18u);
  // Names repeat on purpose in the default list: a key axis and a joystick axis of one name act as
  // one control, because GetAxis takes the stronger of them.
  EXPECT_STREQ(input.axes[9].name.CStr(), input.axes[0].name.CStr());
  EXPECT_EQ(input.axes[9].kind, kInputAxisJoystick);
  EXPECT_TRUE(input.axes[10].invert);
  EXPECT_STREQ(input.axes[15].name.CStr(), input.axes[16].name.CStr());
  input.axes.PushBack(InputAxis("Extra"));
  input.compositionString = "ka";
  input.ResetToDefaults();
  EXPECT_EQ(input.axes.size, 18u);
  EXPECT_TRUE(input.compositionString.Empty());
  // The default movement axis follows its keys.
  input.SetKeyState(kKeyD, true);
  input.UpdateAxes(1.0f);
  EXPECT_EQ(input.GetAxis(kAxisNameMoveX), 1.0f);
}

// The axis list as the first configuration version stored it: the same fields, at version 1.
struct FirstVersionInputConfig {
  // Only a reference is held, so the wrapped configuration must outlive this object. Storing
  // through the wrapper writes the same fields under the wrapper's own version.
  InputConfig& config;
  template <class Archive>
  void Transfer(Archive& archive) {
    config.Transfer(archive);
  }
};

// Shrinks the list from its end, running each destructor by hand before lowering the size, since
// changing the size field alone destroys nothing. The list must hold at least one axis, because
// element 0 is then overwritten.
void KeepOnlyOneAxis(InputConfig& config) {
  while (config.axes.size > 1) {
    config.axes[config.axes.size - 1].~InputAxis();
    --config.axes.size;
  }
  config.axes[0].SetName("Custom");
  config.axes[0].negativeKey = kFirstJoystickButtonKey + 7;
  config.axes[0].positiveKey = kKeyW;
  config.axes[0].alternativeNegativeKey = 0;
  config.axes[0].alternativePositiveKey = MouseButtonKey(4);
  config.axes[0].gravity = 4.5f;
  config.axes[0].deadZone = 0.25f;
  config.axes[0].sensitivity = 7.0f;
  config.axes[0].snap = false;
  config.axes[0].invert = true;
  config.axes[0].kind = kInputAxisJoystick;
  config.axes[0].axisIndex = 6;
  config.axes[0].joystickNumber = 3;
  config.axes[0].descriptiveName = "Custom axis";
}

void ExpectCustomAxis(const InputAxis& axis) {
  EXPECT_STREQ(axis.name.CStr(), "Custom");
  // Matches gets hash, text and length, so the axis read back must be findable by name and not
  // merely carry the right text.
  EXPECT_TRUE(axis.Matches(HashStringFnv1a("Custom"), "Custom", 6));
  EXPECT_STREQ(axis.descriptiveName.CStr(), "Custom axis");
  EXPECT_EQ(axis.negativeKey, kFirstJoystickButtonKey + 7);
  EXPECT_EQ(axis.positiveKey, kKeyW);
  EXPECT_EQ(axis.alternativeNegativeKey, 0u);
  EXPECT_EQ(axis.alternativePositiveKey, MouseButtonKey(4));
  EXPECT_EQ(axis.gravity, 4.5f);
  EXPECT_EQ(axis.deadZone, 0.25f);
  EXPECT_EQ(axis.sensitivity, 7.0f);
  EXPECT_FALSE(axis.snap);
  EXPECT_TRUE(axis.invert);
  EXPECT_EQ(axis.kind, kInputAxisJoystick);
  EXPECT_EQ(axis.axisIndex, 6);
  EXPECT_EQ(axis.joystickNumber, 3);
}

TEST_F(Input, StoredAxesReadBackWithEveryReader) {
  KeepOnlyOneAxis(input);
  StoredObject stored;
  stored.Store(input, "InputConfig");
  // Both readers get the same stored object. Each reads into a new configuration that already has
  // its default axes, so leftovers from the first pass cannot hide a failure in the second.
  for (int kind = 0; kind < 2; ++kind) {
    InputConfig read(kMemoryTagDefault, 0);
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(read);
    } else {
      stored.ReadNamed(read, "InputConfig");
    }
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(read.axes.size, 1u) << kind;  // the stored axes replace the defaults
    ExpectCustomAxis(read.axes[0]);
  }
}

TEST_F(Input, StoredAxisLayoutPutsNegativeKeysFirst) {
  KeepOnlyOneAxis(input);
  StoredObject stored;
  stored.Store(input, "InputConfig");
  const std::vector<uint8_t> bytes = stored.Bytes();
  // Stored text is a four-byte length followed by the characters, without a terminator, so the
  // length decides where the string ends.
  auto textAt = [&](size_t at) {
    uint32_t length;
    std::memcpy(&length, &bytes[at], 4);
    return std::string(reinterpret_cast<const char*>(&bytes[at + 4]), length);
  };
  // count, name "Custom" (4 + 6, aligned to 12), "Custom axis" (4 + 11 -> 16), "" (4), then keys.
  size_t at = 4 + 12 + 16 + 4;
  EXPECT_EQ(textAt(at), KeyCodeToName(kFirstJoystickButtonKey + 7));
  // Skips the length and the text, rounded up to a multiple of 4. A name of 19 characters takes 4
  // + 19 = 23 bytes, so the next one starts 24 bytes on.
  at += (4 + textAt(at).size() + 3) & ~size_t{3};
  EXPECT_EQ(textAt(at), KeyCodeToName(kKeyW));
}

TEST_F(Input, FirstVersionConfigurationsGainTheLaterDefaultAxes) {
  KeepOnlyOneAxis(input);
  FirstVersionInputConfig old{input};
  StoredObject stored;
  stored.Store(old, "InputConfig");
  InputConfig read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "InputConfig");
  // The one stored axis stays first, and three later defaults are appended after it: confirm twice
  // and back once.
  ASSERT_EQ(read.axes.size, 4u);
  ExpectCustomAxis(read.axes[0]);
  EXPECT_STREQ(read.axes[1].name.CStr(), kAxisNameConfirm);
  EXPECT_STREQ(read.axes[2].name.CStr(), kAxisNameConfirm);
  EXPECT_STREQ(read.axes[3].name.CStr(), kAxisNameBack);
}

TEST_F(Input, UnknownStoredKeyNamesReadAsUnbound) {
  KeepOnlyOneAxis(input);
  StoredObject stored;
  stored.Store(input, "InputConfig");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The negative key's name "joystick 1 button 7" becomes an unknown name of the same length.
  const size_t at = 4 + 12 + 16 + 4 + 4;
  bytes[at] = '#';
  stored.SetBytes(bytes);
  InputConfig read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  ASSERT_EQ(read.axes.size, 1u);
  EXPECT_EQ(read.axes[0].negativeKey, 0u);
  EXPECT_EQ(read.axes[0].positiveKey, kKeyW);
}

TEST_F(Input, StateSnapshotRoundTripsAndRefusesShortData) {
  KeepOnlyOneAxis(input);
  input.SetKeyState(kKeyA, true);
  input.SetKeyState(kFirstJoystickButtonKey + 219, true);
  // Pressed and released within the frame, so this key survives only as a release mark: the
  // snapshot has to carry the marks as well as the held keys.
  input.SetKeyState(kKeyS, true);
  input.SetKeyState(kKeyS, false);
  input.SetJoystickAxis(11, 27, -0.25f);
  input.mouseMotion = {1, 2};
  input.scrollDelta = {3, 4};
  input.mousePosition = {5, 6};
  input.reservedWords[1] = 77;
  DynamicArray<uint8_t> bytes;
  // Zeroing its words makes the array empty before its first use. Its storage is given back by
  // hand with FreeStorage at the end.
  ZeroFourWords(&bytes);
  bytes.PushBack(0xEE);  // the snapshot need not start at 0
  ASSERT_TRUE(input.WriteStateSnapshot(bytes));

  InputConfig read(kMemoryTagDefault, 0);
  // The offset goes in as the start of the snapshot, past the marker byte, and comes out just
  // behind it. When reading fails it keeps its old value, as the refused reads below check.
  size_t offset = 1;
  ASSERT_TRUE(read.ReadStateSnapshot(bytes.data, bytes.size, offset));
  EXPECT_EQ(offset, bytes.size);
  ASSERT_EQ(read.axes.size, 1u);
  ExpectCustomAxis(read.axes[0]);
  EXPECT_TRUE(read.GetKey(kKeyA));
  EXPECT_TRUE(read.GetKeyDown(kFirstJoystickButtonKey + 219));
  EXPECT_TRUE(read.GetKeyUp(kKeyS));
  EXPECT_FALSE(read.GetKey(kKeyD));
  EXPECT_EQ(read.held.bitCount, kKeyCodeCount);
  EXPECT_EQ(read.GetJoystickAxis(11, 27), -0.25f);
  EXPECT_EQ(read.mouseMotion.y, 2.0f);
  EXPECT_EQ(read.scrollDelta.x, 3.0f);
  EXPECT_EQ(read.mousePosition.x, 5.0f);
  EXPECT_EQ(read.reservedWords[1], 77u);

  // A snapshot with shorter key arrays: codes past them read as up and are not set.
  InputConfig small(kMemoryTagDefault, 0);
  ASSERT_TRUE(small.held.Resize(40, false));
  DynamicArray<uint8_t> shortBytes;
  ZeroFourWords(&shortBytes);
  ASSERT_TRUE(small.WriteStateSnapshot(shortBytes));
  offset = 0;
  ASSERT_TRUE(read.ReadStateSnapshot(shortBytes.data, shortBytes.size, offset));
  EXPECT_EQ(read.held.bitCount, 40u);
  // The array now has 40 bits and this key's code lies beyond them, so the call must leave memory
  // past the array alone.
  read.SetKeyState(kKeyLeftShift, true);
  EXPECT_FALSE(read.GetKey(kKeyLeftShift));
  shortBytes.FreeStorage();

  InputConfig cut(kMemoryTagDefault, 0);
  offset = 1;
  EXPECT_FALSE(cut.ReadStateSnapshot(bytes.data, bytes.size - 1, offset));
  EXPECT_EQ(offset, 1u);

  // A key count beyond the stored words is refused before any room is made for it.
  const uint32_t heldHeader[2] = {kKeyCodeCount, input.held.wordCount * 4};
  uint8_t* found = std::search(bytes.data, bytes.data + bytes.size, reinterpret_cast<const uint8_t*>(heldHeader),
                               reinterpret_cast<const uint8_t*>(heldHeader) + sizeof heldHeader);
  ASSERT_NE(found, bytes.data + bytes.size);
  const uint32_t claimed = 0xFFFFFFF0u;
  // Only the bit count is overwritten. The byte size behind it stays as it was, so the two no
  // longer agree and the reader has to notice before it allocates.
  std::memcpy(found, &claimed, sizeof claimed);
  InputConfig greedy(kMemoryTagDefault, 0);
  offset = 1;
  EXPECT_FALSE(greedy.ReadStateSnapshot(bytes.data, bytes.size, offset));
  EXPECT_EQ(offset, 1u);
  bytes.FreeStorage();
}

}  // namespace
