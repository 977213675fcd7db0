/*
 * Turns each query's list of weighted probes into one blended set of colour coefficients and extra
 * values. The entry point checks the request and its owners, then the queries are taken in order:
 * a stale one first has its weight list refilled, by the probe source or by the owner search, and
 * the list is then summed in local accumulators, divided by the total weight and written out. The
 * list, its count and the stale flag live in the caller's query, so they carry over between calls.
 * The first failure ends the batch.
 */
#include "gi/data/probes/gi_probe_evaluation.h"

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr const char* kName = "GiEvaluateProbes";
// The profiling context value and name id of the evaluation's zone.
constexpr uint32_t kProfileContext = 0x47490200;
constexpr uint32_t kProfileName = 0x47490201;
const GiProfilingBlock kProfileDescriptor = {{'G', 'I', ' ', 'p', 'r', 'o', 'b', 'e', 's'}};

struct Accumulators {
  float colour[3][kGiProbeMaxCoefficients];
  float extra[kGiProbeMaxCoefficients];
};

// Keeps a query's byte-sized count, which can be up to 255, within the fixed accumulator arrays.
int32_t Limit(int32_t count) { return count < kGiProbeMaxCoefficients ? count : kGiProbeMaxCoefficients; }

// One coefficient set of a probe: floats (scaled), or bytes decoded against their channel scale.
void AddCoefficientSet(Accumulators& acc, int32_t count, int32_t wanted, const float* floats, const uint8_t* bytes,
                       float floatScale, float byteScale, int32_t probe, float w) {
  // A set with fewer coefficients than the query wants fills only the leading ones; the rest get
  // nothing from it.
  const int32_t n = count < wanted ? count : wanted;
  if (n <= 0) return;
  // Values lie probe by probe and, within a probe, channel by channel. The stride uses the stored
  // count, not the clipped n: with count 9 and n 4, probe 2 starts at 54 and its second channel at
  // 63.
  const int64_t block = 3 * int64_t(count) * probe;
  // Floats win when a set has both forms; with neither, the set adds nothing.
  if (floats != nullptr) {
    const float* value = floats + block;
    const float scaled = floatScale * w;
    for (int c = 0; c < 3; ++c) {
      for (int32_t j = 0; j < n; ++j) acc.colour[c][j] += scaled * value[c * count + j];
    }
    return;
  }
  if (bytes == nullptr) return;
  for (int c = 0; c < 3; ++c) {
    const uint8_t* b = bytes + block + int64_t(c) * count;
    const float unit = static_cast<float>(b[0]) * kGiUnitPerByte;
    // The first byte is squared after scaling to give the channel's leading value. The other bytes
    // are offsets relative to it, so a first byte of 0 makes the whole channel 0.
    const float d = unit * unit * byteScale;
    acc.colour[c][0] += w * d;
    for (int32_t j = 1; j < n; ++j) {
      acc.colour[c][j] += w * (static_cast<float>(b[j]) - kGiCoefficientByteOffset) * d * kGiCoefficientByteFactor;
    }
  }
}

void WriteValues(void* out, const float* values, int32_t n, int32_t format) {
  // A caller may leave out any output by passing null for it.
  if (out == nullptr) return;
  if (format == kGiProbeOutputFloat) {
    std::memcpy(out, values, sizeof(float) * size_t(n));
    return;
  }
  uint16_t* halves = static_cast<uint16_t*>(out);
  for (int32_t j = 0; j < n; ++j) halves[j] = GiFloatToHalfSaturated(values[j]);
}

// Steps 3.3 to 3.6 of one query over its weight list; false after a report.
bool EvaluateQuery(const GiProbeEvaluationRequest& request, GiProbeQuery& query) {
  const int32_t colours = Limit(query.colourCount);
  const int32_t extras = Limit(query.extraCount);
  // Starting from zero means that an empty weight list writes zeros rather than leaving old output
  // in place.
  Accumulators acc = {};
  float total = 0.0f;
  // Checked before the loop because a stored count comes from the caller and would otherwise lead
  // to reads past the list.
  if (query.foundCount > query.capacity) {
    GiReport(kGiSeverityError, "%s: %u weights in use in a list of %u", kName, query.foundCount, query.capacity);
    return false;
  }
  for (int32_t k = 0; k < query.foundCount; ++k) {
    const GiProbeWeight& entry = query.weights[k];
    const int32_t s = entry.setIndex;
    const GiShOwner* owner = nullptr;
    // The source takes precedence even when the request also carries owners, so set indices are
    // then the source's own numbering.
    if (request.source != nullptr) {
      owner = request.source->GetOwner(s);
      if (owner == nullptr || owner->object == nullptr) {
        GiReport(kGiSeverityError, "%s: the probe source has no probe set %d", kName, s);
        return false;
      }
    } else {
      // A stored list may name sets that the owner array no longer holds.
      if (s < 0 || s >= request.ownerCount || request.owners[s].object == nullptr) {
        GiReport(kGiSeverityError, "%s: probe set %d of a weight entry is not among the %d owners", kName, s,
                 request.ownerCount);
        return false;
      }
      owner = &request.owners[s];
    }
    const GiShObject& object = *owner->object;
    const int32_t p = entry.probeIndex;
    // The readers below index by probe without a check of their own, so this test is what keeps
    // them inside the set's arrays.
    if (p < 0 || p >= GiShProbeCount(object)) {
      GiReport(kGiSeverityError, "%s: probe %d of a weight entry is outside the %d probes of set %d", kName, p,
               GiShProbeCount(object), s);
      return false;
    }
    const float w = entry.weight;
    const int32_t n = static_cast<int32_t>(GiShExtraCount(object)) < extras
                          ? static_cast<int32_t>(GiShExtraCount(object))
                          : extras;
    if (n != 0) {
      const uint8_t* words = GetProbeExtraWords(p, &object);
      // A probe without extra words adds nothing here, but its weight still counts in the total
      // that divides the extras.
      if (words != nullptr) {
        float value[kGiProbeMaxCoefficients];
        std::memcpy(value, words, sizeof(float) * size_t(n));
        for (int32_t j = 0; j < n; ++j) acc.extra[j] += w * value[j];
      }
    }
    // Both coefficient sets go into the same accumulators, so the result is their sum; the weight
    // is added to the total once per probe, not once per set.
    AddCoefficientSet(acc, owner->firstCount, colours, owner->firstFloats, owner->firstBytes, 1.0f,
                      owner->firstByteScale, p, w);
    AddCoefficientSet(acc, owner->secondCount, colours, owner->secondFloats, owner->secondBytes,
                      owner->secondFloatScale, owner->secondByteScale, p, w);
    total += w;
  }
  // Makes the sums a weighted mean: weights 0.5 and 0.25 total 0.75, so each sum is multiplied by
  // 1.333. A total at or below the epsilon is left undivided, which avoids dividing by zero.
  if (total > kGiWeightEpsilon) {
    const float scale = 1.0f / total;
    for (int c = 0; c < 3; ++c) {
      for (int32_t j = 0; j < colours; ++j) acc.colour[c][j] *= scale;
    }
    for (int32_t j = 0; j < extras; ++j) acc.extra[j] *= scale;
  }
  // Tested before the first write, so a refused format leaves all four outputs of this query
  // untouched.
  if (query.outputFormat != kGiProbeOutputFloat && query.outputFormat != kGiProbeOutputHalf) {
    GiReport(kGiSeverityError, "%s: output format %d is neither 0 (halves) nor 1 (floats)", kName, query.outputFormat);
    return false;
  }
  WriteValues(query.red, acc.colour[0], colours, query.outputFormat);
  WriteValues(query.green, acc.colour[1], colours, query.outputFormat);
  WriteValues(query.blue, acc.colour[2], colours, query.outputFormat);
  WriteValues(query.extra, acc.extra, extras, query.outputFormat);
  return true;
}

bool EvaluateAll(const GiProbeEvaluationRequest& request) {
  for (int32_t i = 0; i < request.queryCount; ++i) {
    GiProbeQuery& query = request.queries[i];
    // A skipped query keeps its outputs, its count and its stale flag as they were.
    if (query.weights == nullptr) continue;
    if (query.stale != 0 || request.recompute != 0) {
      int32_t count = 0;
      const bool found =
          request.source != nullptr
              ? request.source->ComputeWeights(query, query.weights, query.capacity, &count)
              : GatherProbeWeights(query.position, request.owners, request.ownerCount, query.weights, query.capacity,
                                   &count);
      // Returning here leaves the stale flag set, so a later call searches for this query's
      // weights again.
      if (!found) return false;
      // The narrowing loses nothing as long as the search keeps to the capacity, which is itself a
      // byte.
      query.foundCount = static_cast<uint8_t>(count);
    }
    query.stale = 0;
    if (!EvaluateQuery(request, query)) return false;
  }
  return true;
}

}  // namespace

void GiProfileBeginZone(uint32_t context, const GiProfilingBlock* first, const GiProfilingBlock* second,
                        uint32_t name) {
  GiCallProfilingBegin(context, first, second, name);
}

bool GiEvaluateProbes(const GiProbeEvaluationRequest* request, int32_t* elapsed) {
  if (!GiRequireArgument(request, "request", kName) || !GiRequireArgument(request->queries, "queries", kName)) {
    return false;
  }
  if (request->owners == nullptr && request->source == nullptr) {
    GiReport(kGiSeverityError, "%s: the request has neither owners nor a probe source", kName);
    return false;
  }
  // Owners are validated whenever they are given, even if a source will replace them, so one bad
  // owner refuses the whole request before any query is touched.
  if (request->owners != nullptr) {
    for (int32_t i = 0; i < request->ownerCount; ++i) {
      if (!ValidateShOwner(&request->owners[i], kName)) return false;
    }
  }
  // From here every way out restores the caller's floating-point control and ends the zone.
  GiFloatControlScope floatControl;
  GiProfileBeginZone(kProfileContext, &kProfileDescriptor, &kProfileDescriptor, kProfileName);
  const uint64_t start = GiTimerTicks();
  const bool ok = EvaluateAll(*request);
  // After a failed batch the caller's elapsed value is left unwritten.
  if (ok && elapsed != nullptr) {
    const double time =
        static_cast<double>(GiTimerTicks() - start) / static_cast<double>(GiTimerFrequency()) * kGiElapsedUnitFactor;
    *elapsed = time > kGiElapsedLimit ? -1 : static_cast<int32_t>(time + kGiElapsedRounding);
  }
  GiCallProfilingEnd(kProfileContext);
  return ok;
}
