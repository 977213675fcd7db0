// Reads a clip asset from arbitrary bytes through both binary readers and the named reader (in
// both byte orders) over the layout the clip describes. Damaged input must end in a clip whose blob,
// when it has one, lies wholly in the clip's own allocator with every array inside it, never in a
// crash, a leak or a read outside the data; a kept clip answers its range and statistics.
#include <cstdint>
#include <cstdlib>

#include "animation/clips/clip_asset.h"
#include "animation/tests/region_records_fuzzing.h"

namespace {

template <class T>
void CheckInside(ClipAsset& clip, const BlobArray<T>& array) {
  if (array.count == 0) return;
  const T* elements = array.Elements();
  if (elements == nullptr || !clip.GetBlobAllocator().Owns(elements) ||
      !clip.GetBlobAllocator().Owns(elements + array.count - 1)) {
    std::abort();
  }
}

void Walk(ClipAsset& clip) {
  if (const ClipBlob* blob = clip.GetBlob()) {
    if (!clip.GetBlobAllocator().Owns(blob)) std::abort();
    CheckInside(clip, blob->floatPairs);
    CheckInside(clip, blob->floatValues);
    const ClipCurveData* curves = blob->Curves();
    if (curves == nullptr || !clip.GetBlobAllocator().Owns(curves)) std::abort();
    CheckInside(clip, curves->wordStream);
    CheckInside(clip, curves->sampledCurves.samples);
    CheckInside(clip, curves->constantCurves);
    const ValueBindingSet* bindings = curves->Bindings();
    if (bindings == nullptr) std::abort();
    CheckInside(clip, reinterpret_cast<const BlobArray<ValueBinding>&>(*bindings));
  }
  for (const ObjectCurveRecord& track : clip.objectCurves) {
    if (track.keys.size > track.keys.Capacity()) std::abort();
  }
  clip.GetRange();
  ClipBindingStatistics statistics;
  clip.GetBindingStatistics(statistics);
  // Three seconds, or 64 rounds of a looping clip when those are shorter: a clip of a few microseconds
  // would otherwise walk the engine's bound of a million rounds on every input that finds one.
  const float length = clip.GetLength();
  const float span = clip.IsLooping() && length > 0 && length * 64 < 3.0f ? length * 64 : 3.0f;
  clip.WalkEventsInRange(0.0f, span, false, [](ClipEvent& event, float) { (void)event.functionName.CStr(); });
}

constexpr char kClassName[] = "ClipAsset";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzAssetReads<ClipAsset, kClassName, &Walk>(data, size);
}
