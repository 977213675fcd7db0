// The transport's script entry points (the table's bodies) and their registration, run by the
// transport module's script-binding entry. The settings wrappers keep their native record in the
// word after the managed object header.
#pragma once

#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"

void RegisterTransportBindings();

// Broadcast discovery sends to every broadcast address of the machine's networks, so a script may
// start it only when `game` was started with this option; without it the start is refused.
constexpr const char* kTransportBroadcastOption = "transport-broadcast";
