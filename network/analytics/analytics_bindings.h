// The script entry points of analytics and of the exception reporter's switch (the table's bodies)
// and their registration, run by the analytics module's script-binding entry. A session wrapper
// holds one reference on its session; a custom-event wrapper owns its record.
#pragma once

#include <cstdint>

#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"

void RegisterAnalyticsBindings();

// The analytics module (position 15): its script-binding entry registers the bindings.
constexpr uint32_t kAnalyticsModulePosition = 15;
void RegisterAnalyticsModule();
