// The process-wide external surface provider.
#include "graphics/device/external_surface_provider.h"

#include <atomic>

namespace {

// Only the pointer is stored, so the provider must outlive its use. The release store publishes
// its fields to threads that load it.
std::atomic<const ExternalSurfaceProvider*> gProvider{nullptr};

}  // namespace

const ExternalSurfaceProvider* GetExternalSurfaceProvider() { return gProvider.load(std::memory_order_acquire); }
void SetExternalSurfaceProvider(const ExternalSurfaceProvider* provider) {
  gProvider.store(provider, std::memory_order_release);
}
