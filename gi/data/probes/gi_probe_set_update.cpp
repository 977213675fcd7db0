#include "gi/data/probes/gi_probe_set_update.h"

#include <cstring>

#include "gi/data/binding/gi_input_buffers.h"
#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/probes/gi_probe_set_payload.h"
#include "gi/data/solve/gi_input_match_report.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/data/probes/gi_probe_evaluation.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr GiProfilingBlock kProbeSetZone = {{'G', 'I', ' ', 'p', 'r', 'o', 'b', 'e', ' ', 's', 'e', 't'}};

// The profiling zone of one entry, closed on every way out.
class ProfileZone {
 public:
  explicit ProfileZone(uint32_t site) { GiProfileBeginZone(kGiProfileProbeSet, &kProbeSetZone, &kProbeSetZone, site); }
  ~ProfileZone() { GiCallProfilingEnd(kGiProfileProbeSet); }
  ProfileZone(const ProfileZone&) = delete;
  ProfileZone& operator=(const ProfileZone&) = delete;
};

uint64_t Up16(uint64_t value) { return (value + 15) & ~uint64_t{15}; }

const uint8_t* Payload(const GiShObject& probeSet) {
  const GiDataSlot& slot = probeSet.slots[1];
  return GiSlotFilled(slot) && slot.kind == kGiDataKindShSecond ? static_cast<const uint8_t*>(slot.blob) : nullptr;
}

const uint8_t** BoundInputs(const uint8_t** inputs, uint32_t m) {
  return reinterpret_cast<const uint8_t**>(ProbeSetScratch(inputs, m));
}
uint8_t* SampleRecords(const uint8_t** inputs, uint32_t m) {
  return ProbeSetScratch(inputs, m) + Up16(uint64_t{m} * sizeof(void*));
}

// The payload with the stored version, else a report.
const uint8_t* VersionedPayload(const ProbeSetUpdateContext& context, const char* operation) {
  const uint8_t* payload = Payload(*context.probeSet);
  if (payload == nullptr) {
    GiReport(kGiSeverityError, "%s: the probe set has no probe-set payload", operation);
    return nullptr;
  }
  const uint32_t version = GiBlobU32(payload + 4);
  if (version != kGiDataVersionSh) {
    GiReport(kGiSeverityError, "%s: probe-set payload of version %u, expected %u", operation, version,
             kGiDataVersionSh);
    return nullptr;
  }
  return payload;
}

// Both entries: the outputs zeroed, the inputs checked and bound, the payload's version checked.
const uint8_t* BeginEntry(const ProbeSetUpdateContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                          int32_t* statistics, const char* operation) {
  if (elapsedOut != nullptr) *elapsedOut = 0;
  if (statistics != nullptr) *statistics = 0;
  if (!ValidateProbeSetInputs(context, inputs, operation)) return nullptr;
  return VersionedPayload(*context, operation);
}

void Finish(uint64_t start, int32_t* elapsedOut) {
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
}

bool CheckOutputs(const ProbeSetUpdateContext& context, const char* operation) {
  if (context.floatOutput == nullptr && context.byteOutput == nullptr) {
    GiReport(kGiSeverityError, "%s: the probe set update has no output", operation);
    return false;
  }
  if (context.floatOutput != nullptr && context.byteOutput != nullptr) {
    GiReport(kGiSeverityError, "%s: the probe set update has both a float and a byte output", operation);
    return false;
  }
  if (context.byteOutput != nullptr && context.coefficientCount == 9) {
    GiReport(kGiSeverityError, "%s: the byte output holds L1 coefficients only, not 9", operation);
    return false;
  }
  if (context.coefficientCount != 4 && context.coefficientCount != 9) {
    GiReport(kGiSeverityError, "%s: coefficient count %d, expected 4 or 9", operation, context.coefficientCount);
    return false;
  }
  return true;
}

}  // namespace

uint8_t* ProbeSetScratch(const uint8_t** inputs, uint32_t m) {
  return reinterpret_cast<uint8_t*>(inputs) + Up16(uint64_t{m} * sizeof(void*));
}

uint64_t ProbeSetInputListBytes(const GiShObject* probeSet) {
  const uint8_t* payload = probeSet != nullptr ? Payload(*probeSet) : nullptr;
  if (payload == nullptr) return 0;
  const uint32_t n = GiProbePayloadGroupCount(payload), m = GiProbePayloadKeyCount(payload);
  uint64_t largest = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t samples = GiBlobU16(payload + 16 + 16 * uint64_t{j} + 2);
    if (samples > largest) largest = samples;
  }
  const uint64_t pointers = Up16(uint64_t{m} * sizeof(void*));
  return 2 * pointers + kGiProbeSampleRecordBytes * Up16(largest);
}

uint64_t ProbeSetChangeAccumulatorBytes(const GiShObject* probeSet) {
  const uint8_t* payload = probeSet != nullptr ? Payload(*probeSet) : nullptr;
  return payload != nullptr ? Up16(4 * (uint64_t{GiProbePayloadGroupCount(payload)} + 1)) : 0;
}

uint32_t ProbeSetInputCount(const GiShObject* probeSet) {
  const uint8_t* payload = probeSet != nullptr ? Payload(*probeSet) : nullptr;
  return payload != nullptr ? GiProbePayloadKeyCount(payload) : 0;
}

bool ValidateProbeSetInputs(const ProbeSetUpdateContext* context, const uint8_t** inputs, const char* operationName) {
  const char* operation = operationName != nullptr ? operationName : kGiDefaultOperationName;
  if (context == nullptr || inputs == nullptr) {
    GiReport(kGiSeverityError, "%s: the context or the input list is null", operation);
    return false;
  }
  if (context->probeSet == nullptr) {
    GiReport(kGiSeverityError, "%s: the context has no probe set", operation);
    return false;
  }
  const uint8_t* payload = Payload(*context->probeSet);
  if (payload == nullptr) {
    GiReport(kGiSeverityError, "%s: the probe set has no probe-set payload", operation);
    return false;
  }
  const uint32_t m = GiProbePayloadKeyCount(payload);
  const int32_t result =
      MatchShInputBuffers(payload, kGiDataKindShSecond, reinterpret_cast<const uint8_t*>(context->fallbackInput),
                          inputs, BoundInputs(inputs, m));
  return GiInputMatchPassed(result, operation, "probe set");
}

bool UpdateProbeSet(const ProbeSetUpdateContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                    int32_t* statistics) {
  constexpr const char* kOperation = "UpdateProbeSet";
  const uint64_t start = GiTimerTicks();
  const uint8_t* payload = BeginEntry(context, inputs, elapsedOut, statistics, kOperation);
  if (payload == nullptr || !CheckOutputs(*context, kOperation)) return false;
  const uint32_t n = GiProbePayloadGroupCount(payload), m = GiProbePayloadKeyCount(payload);
  GiFloatControlScope floatControl;
  ProfileZone zone(kGiProfileProbeSetUpdateSite);

  float threshold = context->updateThreshold;
  if (context->changeAccumulators == nullptr) threshold = kNoThreshold;  // nothing to accumulate into
  if (threshold > 0.0f) {
    int32_t cache;
    float* word = context->changeAccumulators + n;
    std::memcpy(&cache, word, sizeof cache);
    if (KeyListChanged(reinterpret_cast<const void* const*>(inputs), static_cast<int32_t>(m), &cache)) {
      std::memcpy(word, &cache, sizeof cache);
      threshold = kNoThreshold;
    }
  }

  const uint16_t variant = context->probeSet->slots[1].word2;
  int32_t solved = 0;
  if (variant == kGiProbeSolverScalar) {
    solved = SolveProbeSetScalar(*context, SampleRecords(inputs, m), BoundInputs(inputs, m), threshold);
  } else if (variant == kGiProbeSolverBlocked || variant == kGiProbeSolverBlockedAlternative) {
    if (reinterpret_cast<uintptr_t>(context->floatOutput) % 16 != 0) {
      GiReport(kGiSeverityError, "%s: the blocked solver needs a 16-byte aligned float output", kOperation);
      return false;
    }
    if (reinterpret_cast<uintptr_t>(context->byteOutput) % 4 != 0) {
      GiReport(kGiSeverityError, "%s: the blocked solver needs a 4-byte aligned byte output", kOperation);
      return false;
    }
    solved = SolveProbeSetBlocked(*context, SampleRecords(inputs, m), BoundInputs(inputs, m), threshold);
  } else {
    GiReport(kGiSeverityError, "%s: probe solver variant %u is not known", kOperation, unsigned{variant});
    return false;
  }
  if (statistics != nullptr) *statistics = solved;
  Finish(start, elapsedOut);
  return true;
}

bool AccumulateProbeSetChange(const ProbeSetUpdateContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                              int32_t* statistics) {
  constexpr const char* kOperation = "AccumulateProbeSetChange";
  const uint64_t start = GiTimerTicks();
  const uint8_t* payload = BeginEntry(context, inputs, elapsedOut, statistics, kOperation);
  if (payload == nullptr) return false;
  if (context->changeAccumulators == nullptr) {
    GiReport(kGiSeverityError, "%s: the context has no change accumulators", kOperation);
    return false;
  }
  const uint32_t n = GiProbePayloadGroupCount(payload), m = GiProbePayloadKeyCount(payload);
  GiFloatControlScope floatControl;
  ProfileZone zone(kGiProfileProbeSetChangeSite);
  const uint8_t* const* bound = BoundInputs(inputs, m);
  // The per-input changes go into the working memory after the bound inputs.
  auto* change = reinterpret_cast<float*>(SampleRecords(inputs, m));
  for (uint32_t i = 0; i < m; ++i) {
    const uint8_t* buffer = bound[i];
    change[i] = buffer == nullptr || GiTexelBuffer::NoChangeFlag(buffer) != 0 ? 0.0f : GiBufferStatusAlpha(buffer);
  }
  for (uint32_t j = 0; j < n; ++j) {
    const GiProbeGroupView group = GiProbePayloadGroup(payload, j);
    const uint32_t c = group.inputs < m ? group.inputs : m;
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t i = 0;
    for (; i + 4 <= c; i += 4) {
      for (uint32_t k = 0; k < 4; ++k) lanes[k] += GiBlobU16(group.changeWeights + 2 * (i + k)) * change[i + k];
    }
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < c; ++i) sum += GiBlobU16(group.changeWeights + 2 * i) * change[i];
    context->changeAccumulators[j] += kSampleWeightScale * sum;
  }
  Finish(start, elapsedOut);
  return true;
}
