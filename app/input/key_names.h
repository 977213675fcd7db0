// The key codes of the input manager and their names. Codes 0-569: 0 is "no key", 1-322 keyboard
// keys, 323-329 mouse buttons 0-6, 330-349 buttons 0-19 of any joystick, 350-569 buttons 0-19 of
// joysticks 1-11. Every code has a name in one fixed table; names are what stored axis
// configurations hold, so a name once given never changes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kKeyCodeCount = 570;
constexpr uint32_t kFirstMouseButtonKey = 323;
constexpr uint32_t kMouseButtonCount = 7;
constexpr uint32_t kFirstAnyJoystickButtonKey = 330;
constexpr uint32_t kFirstJoystickButtonKey = 350;
constexpr int32_t kJoystickButtonCount = 20;
constexpr int32_t kJoystickCount = 11;
constexpr size_t kJoystickButtonNameSize = 100;

// Keyboard codes the engine itself binds.
constexpr uint32_t kKeyBackspace = 8;
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyA = 97;
constexpr uint32_t kKeyD = 100;
constexpr uint32_t kKeyS = 115;
constexpr uint32_t kKeyW = 119;
constexpr uint32_t kKeyKeypadEnter = 271;
constexpr uint32_t kKeyUp = 273;
constexpr uint32_t kKeyDown = 274;
constexpr uint32_t kKeyRight = 275;
constexpr uint32_t kKeyLeft = 276;
constexpr uint32_t kKeyRightShift = 303;
constexpr uint32_t kKeyLeftShift = 304;
constexpr uint32_t kKeyRightControl = 305;
constexpr uint32_t kKeyLeftControl = 306;
constexpr uint32_t kKeyRightAlt = 307;
constexpr uint32_t kKeyLeftAlt = 308;

constexpr uint32_t MouseButtonKey(uint32_t button) { return kFirstMouseButtonKey + button; }

// The name of a code; "" above 569 (and for code 0).
const char* KeyCodeToName(uint32_t code);
// The code of a name; 0 for null, empty or unknown names. Builds the name map on first use when
// the class initialisation has not.
uint32_t KeyNameToCode(const char* name);

// The ordered name-to-code map behind KeyNameToCode (memory label 51): the table's entries in code
// order, a later equal name replacing an earlier one. The input manager's class callbacks.
void BuildKeyNameMap();
void DestroyKeyNameMap();

// Button b of joystick j (1-11), or of any joystick when j is 0, into a buffer of at least
// kJoystickButtonNameSize bytes.
void JoystickButtonKeyName(int32_t joystick, int32_t button, char* buffer);
// The code of that name; 0 when there is none.
uint32_t JoystickButtonKeyCode(int32_t joystick, int32_t button);
