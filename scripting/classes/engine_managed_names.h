// The managed names the engine looks up by text: the runtime's core library, the engine's own
// assembly with its namespaces (tried in this order) and the classes and methods of it that the
// bridge calls. They name what scripting/managed/ declares.
#pragma once

#include <cstdint>

#include "scripting/script_runtime_bridge.h"

// Compared byte for byte with assembly names; the core library's image is the runtime's own.
constexpr const char* kCoreLibraryName = "mscorlib.dll";
// An assembly name with this extension is loaded by the name without it.
constexpr const char* kAssemblyExtension = "dll";

constexpr const char* kEngineAssemblyName = "GameEngine.dll";
constexpr int32_t kEngineNamespaceCount = 6;
constexpr const char* kEngineNamespaces[kEngineNamespaceCount] = {
    kEngineManagedNamespace,  "GameEngine.Rendering", "GameEngine.Physics",
    "GameEngine.Audio",       "GameEngine.Animation", "GameEngine.Interface",
};
// The class every wrapper of an engine object derives from, and the root of all script classes.
constexpr const char* kEngineObjectClassName = "EngineObject";
constexpr const char* kScriptRootClassName = "ScriptBehaviour";
// The engine's own exception class (first engine namespace).
constexpr const char* kEngineExceptionClassName = "EngineException";
// The static helpers the bridge calls (first engine namespace).
constexpr const char* kScriptSupportClassName = "ScriptSupport";
constexpr const char* kExceptionTextMethodName = "GetExceptionText";
constexpr const char* kFolderSettingMethodName = "SetCurrentFolder";
constexpr const char* kTextProcessingMethodName = "ProcessText";
