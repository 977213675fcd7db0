// Registration of the binding functions (the native functions managed code calls) with the runtime.
// The core registration routines run in table order; each hands one parallel table of managed
// method names and native functions, ended by a null name, to RuntimeAddInternalCall. Then the
// module registry's one-time start-up runs, and every module's binding callback in registry order.
// The tables, the routines and the core table are generated from the binding tables.
#pragma once

#include <cstdint>

using BindingRegistrationRoutine = void (*)();

constexpr int32_t kCoreBindingRegistrationCount = 66;
extern const BindingRegistrationRoutine kCoreBindingRegistrationRoutines[kCoreBindingRegistrationCount];
// The routines' names (null for an empty row).
extern const char* const kCoreBindingRegistrationNames[kCoreBindingRegistrationCount];

// Registers names[i] -> functions[i] up to the first null name.
void RegisterBindingTable(const char* const* names, const void* const* functions);
// The core routines in order, then the module registry's one-time start-up and its
// binding-registration list.
void RegisterAllBindingFunctions();

// What the last RegisterAllBindingFunctions registered.
struct BindingRegistrationCounts {
  int32_t coreFunctions;   // rows of the core table
  int32_t moduleCallbacks; // entries of the module registry's binding list
  int32_t bindings;        // names handed to the runtime
};
BindingRegistrationCounts GetBindingRegistrationCounts();
