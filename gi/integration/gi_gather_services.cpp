#include "gi/integration/gi_gather_services.h"

#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gi_data_queries.h"

namespace {
void* InitColourInput(const GiHashKey& key, int32_t count, void* buffer) {
  return InitWordOutputRecord(key, count, static_cast<GiIwOutputRecord*>(buffer));
}
}  // namespace

void GiAddGatherServices(GiEngineServices* services) {
  services->initWordOutputRecord = &InitColourInput;
  services->wordOutputSize = &GiIwGetWordOutputSize;
  services->byteOutputSize = &GiIwGetByteOutputSize;
}
