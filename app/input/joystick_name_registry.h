// Joystick numbering: the joysticks the raw-input layer reports come first, then joysticks other
// producers announce by name (controller feeds), which keep their place in announcement order
// and are never removed. A joystick's number plus one is its row in the input manager's joystick
// table. The system list is re-read at most once a second of real time. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"

// Before the first look-up: long enough ago that the first look-up reads the system list.
constexpr double kJoystickNamesNeverRefreshed = -1.0e9;
constexpr double kJoystickNamesRefreshSeconds = 1.0;

class JoystickNameRegistry {
 public:
  struct NamedJoystick {
    CoreString name;
    bool connected;
  };
  // The number of the named joystick; -1 for a null name, or an unknown one without add.
  int32_t FindIndex(const char* name, bool add);

  double lastRefresh = kJoystickNamesNeverRefreshed;
  std::vector<CoreString> systemJoysticks;
  std::vector<NamedJoystick> namedJoysticks;
};

// The global registry's lifetime (start-up to shutdown); look-ups without it answer -1 / nothing.
void CreateJoystickNameRegistry();
void DestroyJoystickNameRegistry();
// Entry point for tests' checks: the named and system lists behind the numbers; game has no reader.
JoystickNameRegistry* GetJoystickNameRegistry();
// Real time for the refresh (tests; null: the engine's real-time clock).
void SetJoystickNameClock(double (*now)());

int32_t FindOrAddJoystick(const char* name);
// Entry point for callers outside the engine: a look-up that never adds; nothing in game calls it.
int32_t FindJoystick(const char* name);
void SetJoystickConnected(const char* name, bool connected);
// Empties the list, then one entry per named joystick: its name, or "" while it is not connected.
void AppendJoystickNames(std::vector<CoreString>& names);
// Every joystick's name in number order, as scripts see them: the system's, then the named ones.
// Entry point for the managed joystick-name query; no binding row of game asks for it yet.
void GetAllJoystickNames(std::vector<CoreString>& names);
