/*
 * Keeps one static set of compute tables that is filled in lazily and condensed into a
 * root-signature key. Resetting only clears the constructed flag. The old contents therefore stay
 * in place until the getter next runs with a device present and rebuilds them.
 */
#include "graphics/d3d12/d3d12_compute_bindings.h"

#include <cstring>

#include "graphics/d3d12/d3d12_render_device.h"

namespace {

D3D12ComputeBindings gBindings{};

}  // namespace

D3D12ComputeBindings& GetD3D12ComputeBindings() {
  // Without a device the tables are returned unconstructed, and the next call tries again.
  if (!gBindings.constructed) {
    if (const D3D12RenderDevice* main = GetD3D12RenderDevice()) {
      gBindings.slots.Construct(main->GetEmptySlotDescriptors());
      gBindings.srvCount = gBindings.cbvCount = gBindings.samplerCount = gBindings.uavCount = 0;
      memset(gBindings.uavCounters, 0, sizeof(gBindings.uavCounters));
      ResetD3D12ComputeState(&gBindings.desired);
      gBindings.program = D3D12ShaderBytecode{nullptr, 0};
      gBindings.constructed = true;
    }
  }
  return gBindings;
}

void ResetD3D12ComputeBindings() { gBindings.constructed = false; }

RootSignatureKey MakeD3D12ComputeRootKey(const D3D12ComputeBindings& bindings) {
  RootSignatureKey key;
  memset(&key, 0, sizeof(key));
  key.srvCounts[0] = bindings.srvCount;
  key.cbvCounts[0] = bindings.cbvCount;
  key.samplerCounts[0] = bindings.samplerCount;
  key.uavCountAndFlags = static_cast<uint8_t>(bindings.uavCount | kD3D12RootKeyVisibleToAll);
  return key;
}
