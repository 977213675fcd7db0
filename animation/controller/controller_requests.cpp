/*
 * Creates and frees the request block of a controller instance: one record and an array with an
 * entry per layer, both from the allocator that must later be passed to Destroy.
 */
#include "animation/controller/controller_requests.h"

#include "foundation/reporting/report.h"

ControllerRequests* ControllerRequests::Create(const ControllerDefinition* definition, BlobAllocator& allocator) {
  auto* requests = static_cast<ControllerRequests*>(allocator.Allocate(sizeof(ControllerRequests), alignof(ControllerRequests)));
  if (requests == nullptr) return nullptr;  // reported by the allocator
  *requests = ControllerRequests{1.0f, {0, 0}, nullptr};
  const uint32_t layers = definition != nullptr ? definition->layerCount : 0;
  if (layers == 0) return requests;
  requests->layers = static_cast<LayerStateRequest*>(allocator.Allocate(size_t{layers} * sizeof(LayerStateRequest), 4));
  if (requests->layers == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not create the state requests of %u layers", layers);
    // Gives the record back, so a failed second allocation leaves nothing behind.
    allocator.Free(requests);
    return nullptr;
  }
  const LayerStateRequest none{};
  // The allocated entries hold no request until this loop writes them.
  for (uint32_t l = 0; l < layers; ++l) CopyLayerStateRequest(&requests->layers[l], none);
  return requests;
}

void ControllerRequests::Destroy(ControllerRequests* requests, BlobAllocator& allocator) {
  if (requests == nullptr) return;
  // The array goes first because its pointer is read from the record.
  BlobAllocator::FreeIfPresent(requests->layers, allocator);
  allocator.Free(requests);
}
