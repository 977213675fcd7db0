// The runtime bridge behind the object model's ScriptRuntimeInterface (handles, prepared calls,
// exception reports and string conversion) and its ComponentScriptInterface (class relations and
// names), over the bound runtime table. Installed when the runtime
// has started, removed before it stops.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"

// The namespace of the engine's own managed types.
constexpr const char* kEngineManagedNamespace = "GameEngine";

// Also installs the class-level answers of the ComponentScriptInterface and the background queue's
// runtime attachment of its worker.
void InstallScriptRuntimeBridge();
void UninstallScriptRuntimeBridge();
