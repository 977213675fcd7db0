// Feeds the Direct3D 12 texture uploads and region updates arbitrary formats, sizes, mips, strides
// and data lengths on a device over the layer on lavapipe. The pixel data is a copy of exactly the
// length the call is told, so the sanitizers catch any byte read past it; uploads must refuse what
// does not fit and never crash. Touches no files (the layer library is only loaded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/startup/startup_options.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/tests/d3d12_lavapipe_fuzz_device.h"
#include "graphics/device/device_selection.h"
#include "serialization/tests/fuzz_reading.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"

namespace {

D3D12RenderDevice* gDevice = nullptr;
int32_t gUploads = 0;

uint32_t Read(const uint8_t*& at, const uint8_t* end, uint32_t bound) {
  uint32_t value = 0;
  for (int i = 0; i < 2 && at < end; ++i) value = value << 8 | *at++;
  return bound > 0 ? value % bound : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDevice == nullptr) gDevice = MakeD3D12LavapipeFuzzDevice("d3d12_texture_upload_fuzzer", ENGINE_D3D12_LAYER_PATH);
  SilenceFuzzReports();
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  const uint32_t kind = Read(at, end, 6);
  const auto format = static_cast<int32_t>(Read(at, end, 64)) - 1;
  const auto width = static_cast<int32_t>(Read(at, end, 80)) - 4;
  const auto height = static_cast<int32_t>(Read(at, end, 80)) - 4;
  const auto depth = static_cast<int32_t>(Read(at, end, 12)) - 2;
  const auto mips = static_cast<int32_t>(Read(at, end, 10)) - 1;
  const auto stride = static_cast<int32_t>(Read(at, end, 0)) - 64;
  const auto x = static_cast<int32_t>(Read(at, end, 80)) - 4;
  const auto y = static_cast<int32_t>(Read(at, end, 80)) - 4;
  const auto mode = static_cast<int32_t>(Read(at, end, 4));
  const size_t length = static_cast<size_t>(end - at);
  auto* pixels = static_cast<uint8_t*>(malloc(length > 0 ? length : 1));
  if (length > 0) memcpy(pixels, at, length);
  const auto given = static_cast<int32_t>(length);
  const TextureId id = 5 + static_cast<TextureId>(kind % 2);
  switch (kind) {
    case 0: gDevice->UploadTexture2D(id, 2, pixels, given, width, height, format, mips, 0, mode, mode & 1); break;
    case 1: gDevice->UploadTexture3D(id, pixels, given, width, height, depth, format, mips, 0); break;
    case 2: gDevice->UploadTextureCube(id, pixels, stride, given, width, format, mips, 0, 0); break;
    // The array forms take no total: the data holds slices x stride bytes by contract, so the stride
    // told is at most what the data has per slice.
    case 3: {
      const int32_t slices = depth > 0 ? depth : 1;
      const int32_t most = given / slices;
      gDevice->UploadTexture2DArray(id, pixels, stride < most ? stride : most, width, height, depth, format, mips, 0, 0);
      break;
    }
    case 4: {
      const int32_t faces = depth > 0 ? 6 * depth : 6;
      const int32_t most = given / faces;
      gDevice->UploadTextureCubeArray(id, pixels, stride < most ? stride : most, width, depth, format, mips, 0, 0);
      break;
    }
    default:
      gDevice->UpdateTextureRegion(id, mips, x, y, width, height, format, pixels, given, 0);
      gDevice->UpdateTextureRegion(6, mips, x, y, width, height, format, pixels, given, 0);
      break;
  }
  free(pixels);
  // Upload pages and retired textures are recycled with the frames.
  if (++gUploads % 16 == 0) {
    gDevice->DeleteTexture(5);
    gDevice->PresentFrame(nullptr);
  }
  SetReportHandler(nullptr);
  SetLogFilterHook(nullptr);
  return 0;
}
