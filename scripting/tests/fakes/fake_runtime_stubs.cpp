// Every runtime entry as a stub that answers zero, so that a test library exports the full table.
// The stubs are weak: a test library replaces the ones it records with entries of its own.
#include <type_traits>

#include "platform/script_runtime/script_runtime_entries.h"

SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_DECLARE_ENTRY, SCRIPT_RUNTIME_DECLARE_UNUSED)

namespace {
template <typename T>
T Zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}
}  // namespace

#define FAKE_RUNTIME_STUB(slot, name, result, parameters) \
  extern "C" __attribute__((weak)) result name parameters { return Zero<result>(); }
#define FAKE_RUNTIME_UNUSED_STUB(slot, name) \
  extern "C" __attribute__((weak)) void name() {}
SCRIPT_RUNTIME_ENTRIES(FAKE_RUNTIME_STUB, FAKE_RUNTIME_UNUSED_STUB)
