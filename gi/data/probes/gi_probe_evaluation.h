// Batched probe evaluation: for each query position the contributing probes (found again when the
// query's weights are stale, else taken from its stored list) and the weighted sum of their
// coefficient sets and extra values, written as floats or binary16 values. Measures its own run
// time and brackets the work with the runtime's profiling hooks.
#pragma once
#include <cstdint>

#include "gi/data/probes/gi_probe_weights.h"
#include "gi/runtime/scheduler/gi_statistics.h"

// The accumulators hold this many values per colour channel and extra values; larger counts are
// evaluated up to it.
constexpr int32_t kGiProbeMaxCoefficients = 9;
constexpr int32_t kGiProbeOutputHalf = 0;
constexpr int32_t kGiProbeOutputFloat = 1;

struct GiProbeQuery {
  float position[4];  // the fourth component takes part in the owner transforms
  // Colour-count values each (extra: extra-count values), floats or 16-bit halves by the format.
  void* red;
  void* green;
  void* blue;
  void* extra;
  GiProbeWeight* weights;  // null: the query is skipped
  int32_t outputFormat;    // kGiProbeOutputFloat or kGiProbeOutputHalf; anything else is refused
  uint8_t capacity;        // of the weight list
  uint8_t foundCount;      // entries of the weight list in use, written by the evaluation
  uint8_t colourCount;
  uint8_t extraCount;
  uint8_t stale;  // the weights are found again, then this is cleared
  uint8_t unread[3];
};

// The caller's own way to weight queries and name sets, in place of an owner array.
class GiProbeSource {
 public:
  virtual ~GiProbeSource() = default;
  // Fills list (at most capacity entries) with the query's weights and count; false ends the batch.
  virtual bool ComputeWeights(const GiProbeQuery& query, GiProbeWeight* list, int32_t capacity, int32_t* count) = 0;
  // The owner of a weight entry's set index, or null.
  virtual const GiShOwner* GetOwner(int32_t setIndex) = 0;
};

struct GiProbeEvaluationRequest {
  const GiShOwner* owners;  // may be null when a source is given
  int32_t ownerCount;
  GiProbeQuery* queries;
  int32_t queryCount;
  uint32_t unread[2];
  uint8_t recompute;  // non-zero: every query's weights are found again
  GiProbeSource* source;  // replaces the owner array when non-null
};

// Runs the profiling begin hook, when one is installed, with the context value, the descriptors and
// the name.
void GiProfileBeginZone(uint32_t context, const GiProfilingBlock* first, const GiProfilingBlock* second,
                        uint32_t name);

// Evaluates every query; true with the elapsed microseconds (-1 past the limit) in *elapsed. False
// after one report at a bad request, a failed weight search, a weight entry naming a set or probe
// that does not exist, or an unknown output format; queries finished before keep their outputs. The
// floating-point control is the caller's again on every return.
bool GiEvaluateProbes(const GiProbeEvaluationRequest* request, int32_t* elapsed);
