#include <cstring>
#include <string>

#include "foundation/text/core_string.h"
#include "scripting_probe_bindings.gen.h"

namespace {

// Counts its destruction, so the test sees that the body's frame closed before the raise.
struct HeldUntilReturn {
  ~HeldUntilReturn() { ++gProbeHeldReleased; }
};

}  // namespace

int32_t Body_ProbeSwitch_FillObjects(ManagedObject* target) {
  return static_cast<int32_t>(FillManagedArrayFromObjects(target, gProbeObjects, 3, 0));
}

void Body_ProbeSwitch_RaiseLong(int32_t length) {
  const std::string message(static_cast<size_t>(length), 'm');
  SetPendingBindingException(kBindingRaiseArgument, "%s", message.c_str());
}

void Body_ProbeSwitch_RaiseHolding() {
  HeldUntilReturn held;
  MutexLock lock(gProbeMutex);
  // Long enough to leave the string's inline buffer.
  const CoreString text("a text long enough to live on the heap, not in the string's own buffer");
  SetPendingBindingException(kBindingRaiseInvalidState, "held %zu bytes", text.Size());
}
