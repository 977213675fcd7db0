/*
 * Numbers joysticks by placing the named ones after those the system reports. FindIndex finds or
 * adds a name and offsets its position by the size of a cached system list, which it refreshes by
 * the replaceable clock. The free functions forward to one global registry and do nothing, or
 * answer -1, while it does not exist.
 */
#include "app/input/joystick_name_registry.h"

#include <cstring>
#include <memory>

#include "app/input/raw_input_manager.h"
#include "foundation/system/platform_services.h"

namespace {

std::unique_ptr<JoystickNameRegistry> gRegistry;
double (*gNow)() = &GetElapsedRealTime;

bool SameName(const CoreString& stored, const char* name, size_t length) {
  return stored.Size() == length && std::memcmp(stored.CStr(), name, length) == 0;
}

}  // namespace

// Searches the named list alone, so a system joystick's name is unknown here unless it was also
// added. An unknown name without add returns before the cache is refreshed.
int32_t JoystickNameRegistry::FindIndex(const char* name, bool add) {
  if (name == nullptr) return -1;
  const size_t length = std::strlen(name);
  int32_t position = -1;
  for (size_t i = 0; i < namedJoysticks.size() && position < 0; ++i) {
    if (SameName(namedJoysticks[i].name, name, length)) position = static_cast<int32_t>(i);
  }
  if (position < 0) {
    if (!add) return -1;
    // A new entry starts out connected.
    namedJoysticks.push_back({CoreString(name, length), true});
    position = static_cast<int32_t>(namedJoysticks.size() - 1);
  }
  const double now = gNow();
  if (now - lastRefresh > kJoystickNamesRefreshSeconds) {
    systemJoysticks.clear();
    FillJoystickNames(systemJoysticks);
    lastRefresh = now;
  }
  // With 2 system joysticks, the named entry at position 1 gets number 3. The number shifts when a
  // refresh changes the system count, so it should not be kept for long.
  return position + static_cast<int32_t>(systemJoysticks.size());
}

void CreateJoystickNameRegistry() {
  if (gRegistry == nullptr) gRegistry = std::make_unique<JoystickNameRegistry>();
}
void DestroyJoystickNameRegistry() { gRegistry.reset(); }
JoystickNameRegistry* GetJoystickNameRegistry() { return gRegistry.get(); }
// Tests replace the clock here; `game` uses the engine's real-time clock.
void SetJoystickNameClock(double (*now)()) { gNow = now != nullptr ? now : &GetElapsedRealTime; }

int32_t FindOrAddJoystick(const char* name) { return gRegistry != nullptr ? gRegistry->FindIndex(name, true) : -1; }
int32_t FindJoystick(const char* name) { return gRegistry != nullptr ? gRegistry->FindIndex(name, false) : -1; }

void SetJoystickConnected(const char* name, bool connected) {
  if (gRegistry == nullptr || name == nullptr) return;
  const size_t length = std::strlen(name);
  for (JoystickNameRegistry::NamedJoystick& entry : gRegistry->namedJoysticks) {
    if (SameName(entry.name, name, length)) entry.connected = connected;
  }
}

void AppendJoystickNames(std::vector<CoreString>& names) {
  names.clear();
  if (gRegistry == nullptr) return;
  for (const JoystickNameRegistry::NamedJoystick& entry : gRegistry->namedJoysticks) {
    // A disconnected joystick still takes an entry, so those after it keep their positions.
    names.push_back(entry.connected ? entry.name : CoreString(""));
  }
}

void GetAllJoystickNames(std::vector<CoreString>& names) {
  // The named list is gathered apart: appending it empties its target first.
  names.clear();
  // Reads the system list directly, not the registry's cached copy, so it also works without a
  // registry.
  FillJoystickNames(names);
  std::vector<CoreString> named;
  AppendJoystickNames(named);
  names.insert(names.end(), named.begin(), named.end());
}
