// Arbitrary formats, sizes, mip counts and data lengths through the 2D, cube and array uploads and
// the region update, on the in-memory layer. The data handed over is exactly the input's bytes, so
// any read past what the caller holds shows as an overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/tests/support/texture_upload_fuzz_input.h"
#include "graphics/device/texture_handle_map.h"

namespace {

D3D11RenderDevice* StartDevice() {
  static D3D11RenderDevice* device = [] {
    SetD3D11LibraryPaths(ENGINE_D3D11_LAYER_PATH, ENGINE_D3D11_LAYER_PATH);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    if (!TextureHandleMap::Create()) std::abort();
    return static_cast<D3D11RenderDevice*>(CreateD3D11Device());
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  D3D11RenderDevice* device = StartDevice();
  if (device == nullptr) std::abort();
  TextureUploadFuzzInput in;
  if (ParseTextureUploadFuzzInput(bytes, size, &in)) RunTextureUploadFuzzCase(*device, in, FuzzThirdUpload::kArray, false);
  return 0;
}
