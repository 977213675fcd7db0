// Arbitrary formats, sizes, mip counts and data lengths through the 2D, cube and volume uploads and
// the region update, on the in-memory layer. The device is made for a stand-in window id: the layer
// only checks that one is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  if (!ParseTextureUploadFuzzInput(bytes, size, &in)) return 0;
  const int32_t depth = 1 + (in.extra[0] % 5);
  const TextureId texture = 1;
  for (int pass = 0; pass < (in.again ? 2 : 1); ++pass) {
    switch (in.kind) {
      case 0:
        device->UploadTexture2D(texture, 2, in.Data(), in.DataSize(), in.width, in.height, in.format, in.mips, 0,
                                in.mode, in.colorSpace);
        break;
      case 1:
        device->UploadTextureCube(texture, in.Data(), in.DataSize() / 6, in.DataSize(), in.width, in.format, in.mips,
                                  0, in.colorSpace);
        break;
      case 2:
        device->UploadTexture3D(texture, in.Data(), in.DataSize(), in.width, in.height, depth, in.format, in.mips, 0);
        break;
      default:
        device->UploadTexture2D(texture, 2, in.Data(), in.DataSize(), 8, 8, in.extra[0] % 2 != 0 ? 10 : 4, 1, 0, 0, 0);
        device->UpdateTextureRegion(texture, in.mips % 2, in.width % 9, in.height % 9, in.extra[0] % 9,
                                    in.extra[1] % 9, in.format, in.Data(), in.DataSize(), 0);
        break;
    }
  }
  device->DeleteTexture(texture);
  return 0;
}
