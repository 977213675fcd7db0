// The output of a display adapter by its enumeration index, shared by the back-ends that reach the
// display through the same adapter interface (each brings its own declarations of it, so this is
// written over the adapter and output types).
#pragma once

#include <cstdint>

// Null for index 0 (no output asked for) and for no adapter; otherwise the adapter's output at that
// enumeration index, the earlier ones released, null when the enumeration ends first.
template <class Output, class Adapter>
Output* FindAdapterOutput(Adapter* adapter, int32_t index) {
  if (adapter == nullptr || index <= 0) return nullptr;
  for (uint32_t i = 0;; ++i) {
    Output* output = nullptr;
    if (adapter->EnumOutputs(i, &output) < 0 || output == nullptr) return nullptr;
    if (i == static_cast<uint32_t>(index)) return output;
    output->Release();
  }
}
