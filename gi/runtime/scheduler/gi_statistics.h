// The GI runtime's running figures: 16 global channels and one record per key for each of three
// kinds of runtime object (8, 2 and 4 channels), every figure under one lock so that the worker, the
// job threads and the owning thread may record at once. Also the optional profiling hooks.
#pragma once
#include <cstdint>
#include <map>

#include "foundation/threads/mutex.h"
#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_string.h"
#include "gi/runtime/memory/gi_vectors.h"

constexpr int kGiStatisticChannels = 16;
// The minimum of a slot without samples.
constexpr double kGiStatisticNoMinimum = 3.0e38;
// Channel numbers with a fixed producer.
constexpr int kGiStatisticPrepareWork = 5;
constexpr int kGiStatisticDispatchWork = 7;
constexpr int kGiStatisticDrainBusy = 14;

// Scale of TicksToStatisticUnits: times are recorded in milliseconds.
constexpr double kGiStatisticTimeScale = 1000.0;
double TicksToStatisticUnits(int64_t ticks);

template <int N>
struct KeyStatisticsRecord {
  GiHashKey key;
  double last[N];
  double maximum[N];
  double minimum[N];
  double sum[N];
  uint64_t count[N];
};

struct GiHashKeyOrder {
  bool operator()(const GiHashKey& a, const GiHashKey& b) const { return GiHashKeyLess(a, b); }
};

class GiStatistics {
 public:
  GiStatistics();
  ~GiStatistics();
  GiStatistics(const GiStatistics&) = delete;
  GiStatistics& operator=(const GiStatistics&) = delete;

  // One sample of global channel 0..15.
  void Record(int32_t channel, double value);
  void Record0(double value) { Record(0, value); }
  void Record1(double value) { Record(1, value); }
  void Record3(double value) { Record(3, value); }
  // One sample of channel c of the key's record of kind 1, 2 or 3 (c below 8, 2, 4).
  void RecordKeyed8(const GiHashKey& key, int32_t channel, double value);
  void RecordKeyed2(const GiHashKey& key, int32_t channel, double value);
  void RecordKeyed4(const GiHashKey& key, int32_t channel, double value);

  // Read access, each under the lock.
  struct Figures {
    double last = 0.0;
    double maximum = 0.0;
    double minimum = 0.0;
    double sum = 0.0;
    uint64_t count = 0;
  };
  Figures Channel(int32_t channel);
  // False when the key has no record of that kind.
  // Entry point for tests' checks: a keyed record's timing figures; game has no reader.
  bool KeyedChannel(int kind, const GiHashKey& key, int32_t channel, Figures* out);
  // Entry point for tests' checks: how many keyed records of a kind exist; game has no reader.
  uint32_t KeyedRecordCount(int kind);
  void SetName(const char* text);
  // A copy of the name (the caller releases it).
  GiString Name();

 private:
  template <int N>
  void RecordKeyed(std::map<GiHashKey, int32_t, GiHashKeyOrder>& index, GiVector<KeyStatisticsRecord<N>>& records,
                   const GiHashKey& key, int32_t channel, double value);

  std::map<GiHashKey, int32_t, GiHashKeyOrder> index8_;
  std::map<GiHashKey, int32_t, GiHashKeyOrder> index2_;
  std::map<GiHashKey, int32_t, GiHashKeyOrder> index4_;
  GiVector<KeyStatisticsRecord<8>> records8_;
  GiVector<KeyStatisticsRecord<2>> records2_;
  GiVector<KeyStatisticsRecord<4>> records4_;
  double last_[kGiStatisticChannels];
  double maximum_[kGiStatisticChannels];
  double minimum_[kGiStatisticChannels];
  double sum_[kGiStatisticChannels];
  uint64_t count_[kGiStatisticChannels];
  Mutex lock_;
  GiString name_;
};

// The optional observers of an outside profiler; each is called only when installed. Ids are the
// caller's 32-bit profiling ids; every begin/end pair passes the same one.
struct GiProfilingBlock {
  uint8_t bytes[24];
};
struct GiProfilingHooks {
  void (*hook1)(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value) = nullptr;
  void (*hook2)(uint32_t id, uint32_t constant, const GiHashKey& key, double value) = nullptr;
  void (*hook3)(uint32_t id, uint64_t a, uint64_t b, uint64_t c, uint32_t value, uint64_t d, uint64_t e,
                double x) = nullptr;
  void (*beginEvent)(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value) = nullptr;
  void (*endEvent)(uint32_t id) = nullptr;
  void (*hook4)(uint32_t id, const GiHashKey& key, double value) = nullptr;
  void (*hook5)(uint32_t id, const GiHashKey& key, double value) = nullptr;
  // Looks a profiler entry point up by name; null when no profiler module is loaded.
  void* (*resolver)(const char* name) = nullptr;
};

// The process-wide hooks (none installed by default). Install while no runtime thread runs.
GiProfilingHooks& GiGetProfilingHooks();
void GiCallProfilingHook1(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value);
// Entry point of the profiling hook table, hook 2: game calls hooks 1 and 4 and the begin and end events;
// none calls this one.
void GiCallProfilingHook2(uint32_t id, const GiHashKey& key, double value);  // passes the constant 5
void GiCallProfilingHook3(uint32_t id, uint64_t a, uint64_t b, uint64_t c, uint32_t value, uint64_t d,
                          uint64_t e, double x);
void GiCallProfilingBegin(uint32_t id, const GiProfilingBlock* a, const GiProfilingBlock* b, uint32_t value);
void GiCallProfilingEnd(uint32_t id);
void GiCallProfilingHook4(uint32_t id, const GiHashKey& key, double value);
void GiCallProfilingHook5(uint32_t id, const GiHashKey& key, double value);

constexpr int kGiProfilingEntryCount = 7;
// Entry point `index` (0..6), resolved through the installed resolver on first use and cached, null
// included: with no profiler loaded it stays null.
void* ResolveProfilingEntry(int index);
// Forgets the cached entries (for a newly installed resolver). An entry point for a profiler
// module, which installs its resolver and then calls this; `game` loads no profiler.
void ResetProfilingEntries();
