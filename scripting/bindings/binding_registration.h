// Registration of the binding functions (the native functions managed code calls) with the runtime.
// The core registration routines run in table order; each hands one parallel table of managed
// method names and native functions, ended by a null name, to RuntimeAddInternalCall. Subsystems
// fill their row of the table as their bindings land; an empty row registers nothing.
#pragma once

#include <cstdint>

using BindingRegistrationRoutine = void (*)();

constexpr int32_t kCoreBindingRegistrationCount = 66;
extern const BindingRegistrationRoutine kCoreBindingRegistrationRoutines[kCoreBindingRegistrationCount];

// Registers names[i] -> functions[i] up to the first null name.
void RegisterBindingTable(const char* const* names, const void* const* functions);
// The core routines in order, then the module registry's one-time start-up and its
// binding-registration list.
void RegisterAllBindingFunctions();

// The bindings of the runtime bridge itself (row 0): the engine assembly's log line.
void RegisterScriptRuntimeBindings();
// The managed name of that log binding.
constexpr const char* kScriptLogBindingName = "GameEngine.ScriptLog::Write";
