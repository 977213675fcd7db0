/*
 * Collects timing and count samples from several threads into five running figures per slot: last,
 * maximum, minimum, sum and count. The global and keyed paths share one update rule and one mutex,
 * and readers take the same mutex, so a returned set of figures belongs together. A keyed sample
 * first finds its record through a map from key to position, appending a record when the key is
 * new. The profiling calls stand apart from the figures: they take no lock and forward to
 * process-wide function pointers, while named profiler entries are looked up once and cached.
 */
#include "gi/runtime/scheduler/gi_statistics.h"

#include <atomic>

#include "gi/runtime/platform/gi_platform.h"

double TicksToStatisticUnits(int64_t ticks) {
  // Both operands become doubles before the division, since whole numbers would drop the fraction.
  // At 10,000,000 ticks per second, 25,000 ticks give 0.0025 s and so 2.5.
  return static_cast<double>(ticks) / static_cast<double>(GiTimerFrequency()) * kGiStatisticTimeScale;
}

namespace {

// The sample rule: the minimum keeps its value only when the sample is greater, so a NaN replaces
// it, while a NaN never becomes the maximum.
inline void ApplySample(double& last, double& maximum, double& minimum, double& sum, uint64_t& count, double x) {
  count += 1;
  last = x;
  // The maximum starts at 0.0, so a slot that has seen only negative samples still shows 0.0.
  if (x > maximum) maximum = x;
  // Samples 4 then 2 take the minimum from 3.0e38 to 4 and then 2. Once a NaN is stored, the
  // comparison is false for the next sample too, so the minimum starts again from that sample.
  minimum = x > minimum ? minimum : x;
  sum += x;
}

template <int N>
KeyStatisticsRecord<N> FreshRecord(const GiHashKey& key) {
  // The record's arrays have no initialisers, so every channel is set here, including those the
  // first sample does not touch.
  KeyStatisticsRecord<N> record;
  record.key = key;
  for (int c = 0; c < N; ++c) {
    record.last[c] = record.maximum[c] = record.sum[c] = 0.0;
    record.count[c] = 0;
    record.minimum[c] = kGiStatisticNoMinimum;
  }
  return record;
}

}  // namespace

GiStatistics::GiStatistics() {
  for (int c = 0; c < kGiStatisticChannels; ++c) {
    last_[c] = maximum_[c] = sum_[c] = 0.0;
    minimum_[c] = kGiStatisticNoMinimum;
    count_[c] = 0;
  }
}

GiStatistics::~GiStatistics() {
  records8_.Release();
  records2_.Release();
  records4_.Release();
  name_.Release();
}

void GiStatistics::Record(int32_t channel, double value) {
  // Channels outside 0 to 15 are dropped without a report, before the lock is taken.
  if (channel < 0 || channel >= kGiStatisticChannels) return;
  MutexLock hold(lock_);
  ApplySample(last_[channel], maximum_[channel], minimum_[channel], sum_[channel], count_[channel], value);
}

template <int N>
void GiStatistics::RecordKeyed(std::map<GiHashKey, int32_t, GiHashKeyOrder>& index,
                               GiVector<KeyStatisticsRecord<N>>& records, const GiHashKey& key, int32_t channel,
                               double value) {
  if (channel < 0 || channel >= N) return;
  MutexLock hold(lock_);
  auto found = index.find(key);
  int32_t at = found == index.end() ? -1 : found->second;
  if (at < 0) {
    // A record that cannot be kept drops the key with the sample (the vector has reported).
    if (!records.PushBack(FreshRecord<N>(key))) return;
    // The map keeps a position and not a pointer, because the vector may move its storage as it
    // grows. Records are only appended, so a position stays valid. It is entered only after the
    // append succeeded; after a failure the key's next sample tries again.
    at = static_cast<int32_t>(records.Size() - 1);
    index[key] = at;
  }
  KeyStatisticsRecord<N>& r = records.begin[at];
  ApplySample(r.last[channel], r.maximum[channel], r.minimum[channel], r.sum[channel], r.count[channel], value);
}

void GiStatistics::RecordKeyed8(const GiHashKey& key, int32_t channel, double value) {
  RecordKeyed<8>(index8_, records8_, key, channel, value);
}
void GiStatistics::RecordKeyed2(const GiHashKey& key, int32_t channel, double value) {
  RecordKeyed<2>(index2_, records2_, key, channel, value);
}
void GiStatistics::RecordKeyed4(const GiHashKey& key, int32_t channel, double value) {
  RecordKeyed<4>(index4_, records4_, key, channel, value);
}

// A channel out of range gives all zeros, minimum included, while a valid channel without samples
// gives a minimum of 3.0e38.
GiStatistics::Figures GiStatistics::Channel(int32_t channel) {
  Figures figures;
  if (channel < 0 || channel >= kGiStatisticChannels) return figures;
  MutexLock hold(lock_);
  figures = {last_[channel], maximum_[channel], minimum_[channel], sum_[channel], count_[channel]};
  return figures;
}

namespace {
template <int N>
bool ReadKeyed(const std::map<GiHashKey, int32_t, GiHashKeyOrder>& index, const GiVector<KeyStatisticsRecord<N>>& records,
               const GiHashKey& key, int32_t channel, GiStatistics::Figures* out) {
  // Takes no lock itself, so the caller must hold it. Using find keeps a read from adding the key,
  // and out is left untouched on false.
  auto found = index.find(key);
  if (found == index.end() || found->second < 0 || channel < 0 || channel >= N) return false;
  const KeyStatisticsRecord<N>& r = records.begin[found->second];
  *out = {r.last[channel], r.maximum[channel], r.minimum[channel], r.sum[channel], r.count[channel]};
  return true;
}
}  // namespace

bool GiStatistics::KeyedChannel(int kind, const GiHashKey& key, int32_t channel, Figures* out) {
  MutexLock hold(lock_);
  if (kind == 1) return ReadKeyed<8>(index8_, records8_, key, channel, out);
  if (kind == 2) return ReadKeyed<2>(index2_, records2_, key, channel, out);
  if (kind == 3) return ReadKeyed<4>(index4_, records4_, key, channel, out);
  return false;
}

uint32_t GiStatistics::KeyedRecordCount(int kind) {
  MutexLock hold(lock_);
  return kind == 1 ? records8_.Size() : kind == 2 ? records2_.Size() : kind == 3 ? records4_.Size() : 0;
}

void GiStatistics::SetName(const char* text) {
  MutexLock hold(lock_);
  // The old text is released before the new one is read, so text must not point into the current
  // name.
  name_.Release();
  name_ = GiString{};
  name_.ConstructFromText(text);
}

GiString GiStatistics::Name() {
  MutexLock hold(lock_);
  GiString copy;
  copy.CopyConstruct(name_);
  return copy;
}

GiProfilingHooks& GiGetProfilingHooks() {
  static GiProfilingHooks hooks;
  return hooks;
}

void GiCallProfilingHook1(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value) {
  if (auto hook = GiGetProfilingHooks().hook1) hook(id, a, b, value);
}
void GiCallProfilingHook2(uint32_t id, const GiHashKey& key, double value) {
  // Id 0 means no call for hooks 2 and 3; the other hooks pass it on.
  if (id == 0) return;
  if (auto hook = GiGetProfilingHooks().hook2) hook(id, 5, key, value);
}
void GiCallProfilingHook3(uint32_t id, uint64_t a, uint64_t b, uint64_t c, uint32_t value, uint64_t d,
                          uint64_t e, double x) {
  if (id == 0) return;
  if (auto hook = GiGetProfilingHooks().hook3) hook(id, a, b, c, value, d, e, x);
}
void GiCallProfilingBegin(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value) {
  if (auto hook = GiGetProfilingHooks().beginEvent) hook(id, a, b, value);
}
void GiCallProfilingEnd(uint32_t id) {
  if (auto hook = GiGetProfilingHooks().endEvent) hook(id);
}
void GiCallProfilingHook4(uint32_t id, const GiHashKey& key, double value) {
  if (auto hook = GiGetProfilingHooks().hook4) hook(id, key, value);
}
void GiCallProfilingHook5(uint32_t id, const GiHashKey& key, double value) {
  if (auto hook = GiGetProfilingHooks().hook5) hook(id, key, value);
}

namespace {
// The names the resolver is asked for, our own.
constexpr const char* kProfilingEntryNames[kGiProfilingEntryCount] = {
    "GiProfileFrameBegin", "GiProfileFrameEnd", "GiProfileCounter", "GiProfileMarker",
    "GiProfileThreadName", "GiProfileZoneBegin", "GiProfileZoneEnd"};
std::atomic<void*> gProfilingEntries[kGiProfilingEntryCount];
// A separate flag is needed because null is a valid cached answer.
std::atomic<bool> gProfilingResolved[kGiProfilingEntryCount];
}  // namespace

void* ResolveProfilingEntry(int index) {
  if (index < 0 || index >= kGiProfilingEntryCount) return nullptr;
  // The acquire load pairs with the release store below, so a thread that sees the flag also sees
  // the pointer. Threads arriving together on first use may each call the resolver, which must
  // therefore allow that and give the same answer for a name.
  if (!gProfilingResolved[index].load(std::memory_order_acquire)) {
    auto resolver = GiGetProfilingHooks().resolver;
    gProfilingEntries[index].store(resolver != nullptr ? resolver(kProfilingEntryNames[index]) : nullptr,
                                   std::memory_order_relaxed);
    gProfilingResolved[index].store(true, std::memory_order_release);
  }
  return gProfilingEntries[index].load(std::memory_order_relaxed);
}

void ResetProfilingEntries() {
  for (int i = 0; i < kGiProfilingEntryCount; ++i) {
    gProfilingResolved[i].store(false);
    gProfilingEntries[i].store(nullptr);
  }
}
