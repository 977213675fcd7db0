// Per-binding counts of the engine calls the generated bindings make, kept only where the generated
// code is compiled to count (the test builds): a binding counts one call each time its checks pass
// and its body runs, so a test can tell that a refused call reached no engine code.
#pragma once

#include <atomic>
#include <cstdint>

// Adds one registration table's counters: names is the table's null-ended list of managed names and
// counts holds one counter per name. The same table registered again is kept once.
void RegisterBindingCallCounts(const char* const* names, std::atomic<uint32_t>* counts);
// What a count look-up answers in a build that counts no calls (no table was registered).
inline constexpr int32_t kBindingCallsNotCounted = -2;

// The calls counted so far for a managed name ("GameEngine.Entity::GetLayer"); -1 when no counted
// binding has the name, kBindingCallsNotCounted in a build without the counters.
int32_t GetBindingCallCount(const char* managedName);
