// Arbitrary formats, sizes, mip counts and data lengths through the 2D, cube and volume uploads and
// the region update, on the in-memory layer. The data handed over is exactly the input's bytes, so
// any read past what the caller holds shows as an overflow. The device is made for a stand-in
// window id: the layer only checks that one is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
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
  if (size < 8) return 0;
  const int32_t kind = bytes[0] % 4;
  const int32_t format = bytes[1] % 70 - 2;
  const int32_t width = bytes[2] % 70 - 1;
  const int32_t height = bytes[3] % 70 - 1;
  const int32_t mips = bytes[4] % 9;
  const int32_t mode = (bytes[5] & 1) != 0 ? 2 : 0;
  const int32_t colorSpace = (bytes[5] >> 1) & 1;
  const int32_t depth = 1 + (bytes[6] % 5);
  const bool again = (bytes[7] & 1) != 0;
  // The payload in a buffer of exactly its own size.
  const size_t length = size - 8;
  std::vector<uint8_t> payload(bytes + 8, bytes + size);
  const uint8_t* data = length > 0 ? payload.data() : nullptr;
  const int32_t dataSize = static_cast<int32_t>(length);
  const TextureId texture = 1;
  for (int pass = 0; pass < (again ? 2 : 1); ++pass) {
    switch (kind) {
      case 0:
        device->UploadTexture2D(texture, 2, data, dataSize, width, height, format, mips, 0, mode, colorSpace);
        break;
      case 1:
        device->UploadTextureCube(texture, data, dataSize / 6, dataSize, width, format, mips, 0, colorSpace);
        break;
      case 2:
        device->UploadTexture3D(texture, data, dataSize, width, height, depth, format, mips, 0);
        break;
      default:
        device->UploadTexture2D(texture, 2, data, dataSize, 8, 8, bytes[6] % 2 != 0 ? 10 : 4, 1, 0, 0, 0);
        device->UpdateTextureRegion(texture, mips % 2, width % 9, height % 9, bytes[6] % 9, bytes[7] % 9, format, data,
                                    dataSize, 0);
        break;
    }
  }
  device->DeleteTexture(texture);
  return 0;
}
