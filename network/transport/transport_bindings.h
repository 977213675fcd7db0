// The transport's script entry points (the table's bodies) and their registration, run by the
// transport module's script-binding entry. The settings wrappers keep their native record in the
// word after the managed object header.
#pragma once

#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"

void RegisterTransportBindings();
