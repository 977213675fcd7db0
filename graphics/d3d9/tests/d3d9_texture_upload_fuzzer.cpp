// Arbitrary formats, sizes, mip counts and data lengths through the 2D, cube and volume uploads and
// the region update, on the in-memory layer. The device is made for a stand-in window id: the layer
// only checks that one is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/tests/support/texture_upload_fuzz_input.h"
#include "graphics/device/texture_handle_map.h"

namespace {

D3D9RenderDevice* StartDevice() {
  static D3D9RenderDevice* device = [] {
    SetD3D9LibraryPath(ENGINE_D3D9_LAYER_PATH);
    SetD3D9CreationWindow(1, 64, 64);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    if (!TextureHandleMap::Create()) std::abort();
    return static_cast<D3D9RenderDevice*>(CreateD3D9Device(false));
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  D3D9RenderDevice* device = StartDevice();
  if (device == nullptr) std::abort();
  TextureUploadFuzzInput in;
  if (ParseTextureUploadFuzzInput(bytes, size, &in)) RunTextureUploadFuzzCase(*device, in, FuzzThirdUpload::kVolume, true);
  return 0;
}
