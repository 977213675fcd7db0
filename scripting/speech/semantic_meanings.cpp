/*
 * Walks the property map of a recognised phrase and flattens it into parallel arrays: a key text
 * and a value count per key, and the texts of all values in one run. Each pass of the loop in
 * BuildSemanticMeanings adds one whole key or ends the walk. MeaningArrays owns the platform
 * strings while the text arrays only point into them, so it must stay alive until the managed
 * builder has returned.
 */
#include "scripting/speech/semantic_meanings.h"

#include "foundation/containers/dynamic_array.h"
#include "scripting/speech/platform_access.h"
#include "scripting/speech/speech_script_services.h"

namespace {

// The counts split the flat run of values: keys with 2 and 1 values give counts {2, 1} and total
// 3, and the second key's value sits at index 2.
struct MeaningArrays {
  DynamicArray<const char16_t*> keyTexts{nullptr, kMemoryTagSpeech, 0, 0};
  DynamicArray<PlatformString> keyStrings{nullptr, kMemoryTagSpeech, 0, 0};
  DynamicArray<int32_t> counts{nullptr, kMemoryTagSpeech, 0, 0};
  DynamicArray<PlatformString> valueStrings{nullptr, kMemoryTagSpeech, 0, 0};
  DynamicArray<const char16_t*> valueTexts{nullptr, kMemoryTagSpeech, 0, 0};
  size_t total = 0;

  // The strings are deleted before the storage that lists them is freed.
  ~MeaningArrays() {
    for (PlatformString key : keyStrings) WinRtDeleteString(key);
    for (size_t i = 0; i < total; ++i) WinRtDeleteString(valueStrings.data[i]);
    keyTexts.FreeStorage();
    keyStrings.FreeStorage();
    counts.FreeStorage();
    valueStrings.FreeStorage();
    valueTexts.FreeStorage();
  }
};

// One pass of the walk: false ends it.
bool ReadPair(StringValuesPairIterator* iterator, MeaningArrays& arrays) {
  InterfaceRef<StringValuesPair> pair;
  PlatformString key = nullptr;
  InterfaceRef<StringVectorView> values;
  uint32_t count = 0;
  if (PlatformFailed(iterator->get_Current(pair.Put())) || !pair || PlatformFailed(pair->get_Key(&key))) return false;
  // All arrays grow before any value string is fetched, so the PushBack calls below have room and
  // every string received is recorded. The key is in no array yet, so each failure must delete it
  // by hand.
  if (PlatformFailed(pair->get_Value(values.Put())) || !values || PlatformFailed(values->get_Size(&count)) ||
      !arrays.valueStrings.ReserveElements(arrays.total + count) || !arrays.keyTexts.ReserveElements(arrays.keyTexts.size + 1) ||
      !arrays.keyStrings.ReserveElements(arrays.keyStrings.size + 1) || !arrays.counts.ReserveElements(arrays.counts.size + 1)) {
    WinRtDeleteString(key);
    return false;
  }
  uint32_t actual = 0;
  if (PlatformFailed(values->GetMany(0, count, arrays.valueStrings.data + arrays.total, &actual))) {
    WinRtDeleteString(key);
    return false;
  }
  arrays.keyTexts.PushBack(PlatformStringText(key, nullptr));
  arrays.keyStrings.PushBack(key);
  // The number delivered is stored, not the number announced, so the next key's values follow
  // without a gap.
  arrays.counts.PushBack(static_cast<int32_t>(actual));
  arrays.total += actual;
  arrays.valueStrings.size = arrays.total;
  return true;
}

}  // namespace

ManagedObject* BuildSemanticMeanings(SemanticInterpretation* interpretation) {
  if (interpretation == nullptr) return nullptr;
  InterfaceRef<StringValuesMapView> properties;
  uint32_t size = 0;
  if (PlatformFailed(interpretation->get_Properties(properties.Put())) || !properties ||
      PlatformFailed(properties->get_Size(&size)) || size == 0) {
    return nullptr;
  }
  InterfaceRef<StringValuesPairIterable> iterable;
  InterfaceRef<StringValuesPairIterator> iterator;
  if (PlatformFailed(iterable.As(properties.Get())) || PlatformFailed(iterable->First(iterator.Put())) || !iterator) {
    return nullptr;
  }
  MeaningArrays arrays;
  // The results can be ignored because ReadPair reserves room again for each pair.
  arrays.keyTexts.ReserveElements(size);
  arrays.keyStrings.ReserveElements(size);
  arrays.counts.ReserveElements(size);
  bool hasCurrent = false;
  if (PlatformFailed(iterator->get_HasCurrent(&hasCurrent))) hasCurrent = false;
  while (hasCurrent) {
    if (!ReadPair(iterator.Get(), arrays)) break;
    if (PlatformFailed(iterator->MoveNext(&hasCurrent))) break;
  }
  if (arrays.keyStrings.size == 0) return nullptr;
  if (!arrays.valueTexts.ReserveElements(arrays.total > 0 ? arrays.total : 1)) return nullptr;
  for (size_t i = 0; i < arrays.total; ++i) arrays.valueTexts.PushBack(PlatformStringText(arrays.valueStrings.data[i], nullptr));
  return GetSpeechScriptServices().BuildSemanticMeanings(arrays.keyTexts.data, arrays.valueTexts.data, arrays.counts.data,
                                                         static_cast<int32_t>(arrays.keyStrings.size));
}
