// Feeds the Direct3D 12 read-backs and copies arbitrary rectangles, mips and elements on a small
// target over the layer on lavapipe: ReadPixelsRGBA32 into a buffer of exactly width x height
// pixels, ReadPixels into an image of an arbitrary size and position, CopyTextureRect between two
// textures and CopyTargetToTexture into one. The destinations are allocated to their exact size, so
// the sanitizers catch any write outside them; every call must refuse what does not fit and never
// crash. Touches no files (the layer library is only loaded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/startup/startup_options.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/tests/d3d12_lavapipe_fuzz_device.h"
#include "graphics/device/device_selection.h"
#include "serialization/tests/fuzz_reading.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

constexpr int32_t kTargetSize = 8;
D3D12RenderDevice* gDevice = nullptr;
D3D12ColorSurface gTarget;
D3D12ColorSurface gDestination;
int32_t gCalls = 0;

int32_t Read(const uint8_t*& at, const uint8_t* end, uint32_t bound, int32_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 2 && at < end; ++i) value = value << 8 | *at++;
  return static_cast<int32_t>(value % bound) - offset;
}

ID3D12Resource* MakeTexture(TextureId id, uint16_t mips, uint16_t elements) {
  D3D12_RESOURCE_DESC desc;
  Texture2DResourceDesc(&desc, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetSize, kTargetSize, elements, mips, 1, 0,
                        D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE, 0);
  ID3D12Resource* resource = nullptr;
  gDevice->GetTextureRegistry().CreateTextureResource(&resource, id, desc,
                                                      elements > 1 ? kD3D12SrvTexture2DArray : kD3D12SrvTexture2D);
  return resource;
}

// The device, its target and the two textures, made on the first input (the seed driver has no
// initialisation call).
void MakeDevice() {
  gDevice = MakeD3D12LavapipeFuzzDevice("d3d12_readback_fuzzer", ENGINE_D3D12_LAYER_PATH);
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc;
  Texture2DResourceDesc(&desc, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetSize, kTargetSize, 1, 1, 1, 0,
                        D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 0);
  ID3D12Resource* target = nullptr;
  GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                            nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&target));
  if (target == nullptr) abort();
  gTarget.Construct();
  gTarget.backBuffer = 0;
  gTarget.width = gTarget.height = kTargetSize;
  gTarget.resource = target;
  gTarget.viewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  gTarget.linearFormat = gTarget.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  D3D12RenderTargetSet set{};
  set.colors[0] = &gTarget;
  set.colorCount = 1;
  set.cubeFace = set.depthSlice = -1;
  gDevice->binding.SetRenderTargetsAndUnbind(set);
  if (MakeTexture(7, 4, 2) == nullptr || MakeTexture(8, 1, 1) == nullptr) abort();
  gDestination.Construct();
  gDestination.backBuffer = 0;
  gDestination.textureId = 8;
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDevice == nullptr) MakeDevice();
  SilenceFuzzReports();
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  const int32_t kind = Read(at, end, 4, 0);
  const int32_t x = Read(at, end, 24, 8);
  const int32_t y = Read(at, end, 24, 8);
  const int32_t width = Read(at, end, 24, 4);
  const int32_t height = Read(at, end, 24, 4);
  const int32_t mip = Read(at, end, 8, 2);
  const int32_t element = Read(at, end, 6, 2);
  const int32_t otherMip = Read(at, end, 8, 2);
  const int32_t otherX = Read(at, end, 24, 8);
  const int32_t otherY = Read(at, end, 24, 8);
  const int32_t imageWidth = Read(at, end, 16, 0);
  const int32_t imageHeight = Read(at, end, 16, 0);
  switch (kind) {
    case 0: {
      const size_t count = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 1;
      auto* pixels = static_cast<uint32_t*>(malloc(count * sizeof(uint32_t)));
      gDevice->ReadPixelsRGBA32(x, y, width, height, pixels);
      free(pixels);
      break;
    }
    case 1: {
      ImageView image;
      auto* pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(imageWidth > 0 ? imageWidth : 1) *
                                                  static_cast<size_t>(imageHeight > 0 ? imageHeight : 1) * 4));
      image.Init(imageWidth, imageHeight, imageWidth * 4, kPixelFormatRGBA32, pixels);
      gDevice->ReadPixels(&image, x, y, width, height, otherX, otherY);
      free(pixels);
      break;
    }
    case 2:
      gDevice->CopyTextureRect(7, element, mip, x, y, width, height, element % 2 == 0 ? 7 : 8, element / 2, otherMip,
                               otherX, otherY, 0, 0);
      break;
    default:
      gDevice->CopyTargetToTexture(&gDestination, nullptr, x, y, width, height);
      break;
  }
  // The frames recycle the lists the copies were recorded on.
  if (++gCalls % 16 == 0) gDevice->PresentFrame(nullptr);
  SetReportHandler(nullptr);
  SetLogFilterHook(nullptr);
  return 0;
}
