#include "gi/integration/gi_gather_services.h"

#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/points/gi_iw_output_records.h"

namespace {
void* InitColourInput(const GiHashKey& key, int32_t count, void* buffer) {
  return InitWordOutputRecord(key, count, static_cast<GiIwOutputRecord*>(buffer));
}
void* InitLevelInput(const GiHashKey& key, int32_t count, void* buffer) {
  return InitByteOutputRecord(key, count, static_cast<GiIwOutputRecord*>(buffer));
}
}  // namespace

void GiAddGatherServices(GiEngineServices* services) {
  services->initWordOutputRecord = &InitColourInput;
  services->initByteOutputRecord = &InitLevelInput;
  services->wordOutputSize = &GiIwGetWordOutputSize;
  services->byteOutputSize = &GiIwGetByteOutputSize;
}
