// The input manager's fixed values: default axis tuning, the default axes' names and the display
// name suffixes. Stored axis configurations and scripts refer to the names, so they never change.
#pragma once

#include <cstdint>

constexpr int32_t kInputConfigGlobalSlot = 1;
constexpr int32_t kJoystickTableRows = 12;     // row 0 = any joystick, rows 1-11 = joysticks 1-11
constexpr int32_t kJoystickTableColumns = 28;  // axes per joystick
constexpr uint8_t kKeyStateMemoryTag = 5;

// An axis as created: the dead zone and sensitivity fields start with these.
constexpr float kDefaultAxisDeadZone = 0.001f;
constexpr float kDefaultAxisSensitivity = 0.1f;
// Key axes bound to four keys (movement): reach full value in a third of a second, fall back as fast.
constexpr float kFourKeyAxisGravity = 3.0f;
constexpr float kFourKeyAxisSensitivity = 3.0f;
// Key axes bound to two keys (actions): effectively immediate.
constexpr float kTwoKeyAxisGravity = 1000.0f;
constexpr float kTwoKeyAxisSensitivity = 1000.0f;
// Joystick axes: a stick at rest rarely reads exactly 0.
constexpr float kJoystickAxisDeadZone = 0.19f;

// Names of the default axes.
extern const char* const kAxisNameMoveX;
extern const char* const kAxisNameMoveY;
extern const char* const kAxisNameAction1;
extern const char* const kAxisNameAction2;
extern const char* const kAxisNameAction3;
extern const char* const kAxisNameLeap;
extern const char* const kAxisNamePointerX;
extern const char* const kAxisNamePointerY;
extern const char* const kAxisNamePointerWheel;
extern const char* const kAxisNameConfirm;
extern const char* const kAxisNameBack;

// Appended to an axis's display name for its positive and negative sides.
extern const char* const kAxisPositiveSuffix;
extern const char* const kAxisNegativeSuffix;
