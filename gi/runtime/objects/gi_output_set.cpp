/*
 * Builds a system's requested output buffers, frees them, and fills them with a constant through
 * the engine services. Creation, release and enabling share the dirty byte, so a fill runs only
 * when an enabled set has changed since the last one.
 */
#include "gi/runtime/objects/gi_output_set.h"

#include <cstring>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/memory/gi_memory.h"

GiOutputSet::~GiOutputSet() { ReleaseBuffers(); }

void GiOutputSet::ReleaseBuffers() {
  for (void*& buffer : buffers) {
    GiFree(buffer, __FILE__, __LINE__, "GiOutputSet::ReleaseBuffers");
    buffer = nullptr;
  }
  dirty = 1;
}

bool GiOutputSet::CreateBuffers(const void* systemData) {
  const GiEngineServices& services = GiGetEngineServices();
  bool complete = true;
  for (int k = 0; k < kGiOutputSetBuffers; ++k) {
    if (requests[k] == 0 || buffers[k] != nullptr) continue;
    buffers[k] = GiBuildBlock(services.outputBuffers[k], systemData, k, __LINE__);
    // One failure does not end the loop: the other requested buffers are still made, and a later
    // call tries only the absent ones.
    if (buffers[k] == nullptr) complete = false;
    else dirty = 1;
  }
  return complete;
}

void GiOutputSet::SetEnabled(bool enable) {
  const uint8_t value = enable ? 1 : 0;
  if (value != enabled) dirty = 1;
  enabled = value;
  // A disabled set stays dirty, so its fill waits for the next enable. One new buffer is enough to
  // refill them all.
  if (dirty == 0 || enabled == 0) return;
  const GiEngineServices& services = GiGetEngineServices();
  for (void* buffer : buffers) {
    if (buffer == nullptr) continue;
    const uint32_t count = services.outputEntryCount(buffer);
    for (uint32_t i = 0; i < count; ++i) services.fillOutputEntry(buffer, i, kGiOutputSetFill);
  }
  dirty = 0;
}

void GiOutputSet::SetDescriptor(const uint8_t (&source)[kGiOutputDescriptorBytes]) {
  std::memcpy(descriptorCopy, source, kGiOutputDescriptorBytes);
  descriptor = descriptorCopy;
  OnDescriptorSet();
}

void GiOutputSet::Apply() {
  ApplyOutputs();
  ApplyDescriptor();
}

void GiOutputSet::RunCallback() {
  // Cleared first, so a callback that calls SetCallback keeps its new pending byte.
  pending = 0;
  if (callback != nullptr) callback(userData);
}
