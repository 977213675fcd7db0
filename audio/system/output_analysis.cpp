/*
 * Reads analysis values from the engine into managed float arrays. Both entry points wrap their
 * engine call in a lambda and pass it to Fill, which sizes the request from the array, runs the
 * call and copies the result out.
 */
#include "audio/system/output_analysis.h"

#include <vector>

#include "audio/system/audio_api.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "scripting/managed_strings.h"

namespace {

// The array's length as the engine's count; false (reported) for one it cannot take.
bool ArrayCount(ManagedObject* array, int32_t* count) {
  // The managed length is pointer-sized but the engine counts in int32_t, so a longer array is
  // refused rather than cut by the cast.
  const uintptr_t length = GetManagedArrayLength(array);
  if (length > static_cast<uintptr_t>(INT32_MAX)) {
    ENGINE_ERROR("An analysis array of %zu values is longer than the engine takes", static_cast<size_t>(length));
    return false;
  }
  *count = static_cast<int32_t>(length);
  return true;
}

// The engine writes a copy first: the managed array is filled only when the call succeeded.
template <class Read>
void Fill(ManagedObject* array, const char* callName, Read read) {
  int32_t count = 0;
  // An empty array ends here silently, without an engine call, so element 0 exists when its
  // address is taken below.
  if (!ArrayCount(array, &count) || count == 0) return;
  std::vector<float> values(static_cast<size_t>(count));
  const int32_t result = read(values.data(), count);
  if (result != kAudioOk) {
    ENGINE_ERROR("%s failed: %s", callName, GetAudioResultText(result));
    return;
  }
  float* out = reinterpret_cast<float*>(ManagedArrayElementAddress(array, 0, sizeof(float)));
  for (int32_t i = 0; i < count; ++i) out[i] = values[static_cast<size_t>(i)];
}

}  // namespace

void CopyRecentSamples(MixGroup* group, ManagedObject* samples, int32_t channel) {
  // Capturing by reference is fine because Fill runs the lambda before it returns.
  Fill(samples, "MixGroupGetRecentSamples", [&](float* values, int32_t count) {
    return AudioApi::MixGroupGetRecentSamples(group, values, count, channel);
  });
}

void CopyFrequencyBands(MixGroup* group, ManagedObject* bands, int32_t channel, int32_t window) {
  Fill(bands, "MixGroupGetFrequencyBands", [&](float* values, int32_t count) {
    return AudioApi::MixGroupGetFrequencyBands(group, values, count, channel, window);
  });
}
