// Arbitrary sizes, offsets and bytes through the Direct3D 11 transfers on the in-memory layer:
// compute-buffer writes and reads, texture rectangle copies, reads of the bound target, sparse
// tile updates and indirect dispatch arguments. Data handed over is a heap copy of exactly the bytes given, so a
// read past what the caller holds shows as an overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/d3d11/d3d11_layer_control.h"
#include "platform/d3d11/dxbc_container.h"
#include "platform/dynamic_library/os_dynamic_library.h"

namespace {

constexpr int32_t kRawBuffer = 1;
constexpr int32_t kIndirectBuffer = 2;
constexpr int32_t kStructuredBuffer = 3;
constexpr TextureId kTextureA = 4001;
constexpr TextureId kTextureB = 4002;
constexpr TextureId kSparse = 4003;

// One instance serves the whole process: Start fills it on the first input and Stop empties it at
// exit. What one input writes to buffers and textures is therefore still there for the next.
struct Fixture {
  Fixture() = default;
  D3D11RenderDevice* device = nullptr;
  RenderSurface* target = nullptr;
  DeviceHandleCell program{nullptr};
};

// A shader-model-5.0 compute program of one thread per group that does nothing.
std::vector<uint8_t> EmptyComputeShader() {
  const uint32_t words[] = {0x00050050, 6, 0x0400009B, 1, 1, 1, 0x0100003E};
  std::vector<uint8_t> chunk(8 + sizeof words);
  memcpy(chunk.data(), "SHEX", 4);
  const uint32_t size = sizeof words;
  memcpy(chunk.data() + 4, &size, 4);
  memcpy(chunk.data() + 8, words, sizeof words);
  const uint8_t* pointers[1] = {chunk.data()};
  // The first call, without a buffer, only returns the size to allocate; the second writes the
  // container.
  std::vector<uint8_t> out(BuildDxbcContainer(pointers, 1, nullptr, 0));
  BuildDxbcContainer(pointers, 1, out.data(), out.size());
  return out;
}

void MakeTexture(TextureId id, DXGI_FORMAT format) {
  // Three mips of 16, 8 and 4 texels in each of two slices. A failure here aborts, since a missing
  // texture would quietly turn the copy case into calls that do nothing.
  D3D11_TEXTURE2D_DESC desc{16, 16, 3, 2, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  if (!Succeeded(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture))) std::abort();
  if (RegisterDeviceTexture(id, texture, nullptr, nullptr, format, false) == nullptr) std::abort();
}

Fixture& Fixed() {
  static Fixture fixture;
  return fixture;
}

// Everything the fixture made goes at exit, so that what a case leaks shows alone.
void Stop() {
  // Start left the fuzz target bound, so the back buffer is bound in its place before the target
  // is released.
  Fixture& f = Fixed();
  RenderTargetSetup setup{};
  setup.color[0] = f.device->backBufferColor;
  setup.depth = f.device->backBufferDepth;
  setup.colorCount = 1;
  setup.cubeFace = -1;
  f.device->SetRenderTargets(setup);
  f.device->ReleaseRenderSurface(&f.target);
  for (int32_t id : {kRawBuffer, kIndirectBuffer, kStructuredBuffer}) f.device->DestroyComputeBuffer(id);
  f.device->DeleteTexture(kTextureA);
  f.device->DeleteTexture(kTextureB);
  f.device->DeleteTexture(kSparse);
  if (f.program.handle != nullptr) static_cast<ID3D11ComputeShader*>(f.program.handle)->Release();
  // The device goes after everything made through it. The handle map goes last, mirroring Start,
  // which creates it before the device.
  DeleteTagged(f.device, kMemoryTagDeviceObject);
  TextureHandleMap::Destroy();
}

Fixture& Start() {
  // The initializer of a static runs once, so later inputs pay only for the check. Any step whose
  // result is checked aborts on failure rather than fuzzing half a fixture.
  static bool started = [] {
    Fixture& f = Fixed();
    SetD3D11LibraryPaths(ENGINE_D3D11_LAYER_PATH, ENGINE_D3D11_LAYER_PATH);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    if (!TextureHandleMap::Create()) std::abort();
    // The layer offers tiled resources only when asked to.
    OsLibraryHandle layer = OsLoadLibrary(ENGINE_D3D11_LAYER_PATH, nullptr);
    // The tier has to be set before CreateD3D11Device below, so the control is fetched straight
    // from the layer library.
    auto get = reinterpret_cast<D3D11LayerGetControlFunction>(OsFindLibrarySymbol(layer, kD3D11LayerControlExport));
    if (get == nullptr) std::abort();
    get()->SetTiledResourcesTier(1);
    f.device = static_cast<D3D11RenderDevice*>(CreateD3D11Device());
    if (f.device == nullptr) std::abort();
    // This 8 by 8 target stays bound for the whole run and is what both pixel-reading cases read.
    f.device->CreateColorSurface(&f.target, 0, 8, 8, 1, 1, 2, 0, 0);
    RenderTargetSetup setup{};
    setup.color[0] = f.target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    f.device->SetRenderTargets(setup);
    // The buffers hold 64, 12 and 32 bytes. The 12 bytes of the second are exactly the three group
    // counts of one indirect dispatch.
    f.device->CreateComputeBuffer(kRawBuffer, 16, 4, 0x1);
    f.device->CreateComputeBuffer(kIndirectBuffer, 3, 4, 0x100);
    f.device->CreateComputeBuffer(kStructuredBuffer, 4, 8, 0x2);
    MakeTexture(kTextureA, DXGI_FORMAT_R8G8B8A8_UNORM);
    MakeTexture(kTextureB, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    // Four mips from 512 by 256: with tiles of 128 by 128 texels the first has 4 by 2 tiles and
    // the second 2 by 1, while the last two are smaller than a tile.
    f.device->CreateSparseTexture(kSparse, 512, 256, 4, 4, 0);
    const std::vector<uint8_t> blob = EmptyComputeShader();
    f.device->CreateComputeProgram(&f.program, blob.data(), static_cast<int32_t>(blob.size()));
    // Registered after the static in Fixed() was constructed, so Stop runs before that fixture is
    // destroyed.
    std::atexit(Stop);
    return true;
  }();
  (void)started;
  return Fixed();
}

// Reads little-endian 32-bit words from the front of the input; zero past its end.
struct Reader {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
  int32_t Next() {
    uint32_t value = 0;
    // The position advances even past the end, so it can exceed size. Two remaining bytes 01 02
    // give 0x0201, or 513.
    for (int i = 0; i < 4; ++i, ++at) value |= (at < size ? uint32_t{bytes[at]} : 0u) << (8 * i);
    return static_cast<int32_t>(value);
  }
  // Small values are the interesting ones most of the time.
  int32_t NextSmall() { return Next() % 40 - 4; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Fixture& f = Start();
  if (size < 1) return 0;
  Reader in{bytes + 1, size - 1};
  // Byte 0 picks the operation and these five words take bytes 1 to 20, whatever the operation. An
  // input of 30 bytes leaves 9 for data.
  const int32_t a = in.Next();
  const int32_t b = in.NextSmall();
  const int32_t c = in.NextSmall();
  const int32_t d = in.NextSmall();
  const int32_t e = in.NextSmall();
  // The reader may have run past the end, where a plain subtraction would wrap to a huge size.
  const size_t rest = in.at < in.size ? in.size - in.at : 0;
  std::vector<uint8_t> data(in.bytes + (in.size - rest), in.bytes + in.size);
  // Ids run from 1 to 4, and 4 names no buffer, so the lookup that fails is exercised too.
  const int32_t id = 1 + (a & 3);
  switch (bytes[0] % 7) {
    case 0:
      // A negative b goes through as the size; otherwise the size is that of the data, which may
      // be larger than the buffer.
      f.device->SetComputeBufferData(id, data.empty() ? nullptr : data.data(), b < 0 ? b : static_cast<int32_t>(data.size()));
      break;
    case 1: {
      // Up to 35 words, or 140 bytes, more than any of the three buffers holds.
      std::vector<uint8_t> out(static_cast<size_t>(c < 0 ? 0 : c) * 4);
      f.device->ReadComputeBufferData(id, out.empty() ? nullptr : out.data(), static_cast<int32_t>(out.size()));
      break;
    }
    case 2:
      f.device->CopyTextureRect((a & 1) != 0 ? kTextureA : kTextureB, b & 3, c & 3, d, e, in.NextSmall(),
                                in.NextSmall(), (a & 2) != 0 ? kTextureA : kTextureB, d & 3, e & 3, in.NextSmall(),
                                in.NextSmall(), 0, 0);
      break;
    case 3: {
      ImageView image;
      const TextureFormat formats[] = {kPixelFormatRGB24, kPixelFormatRGBA32, kPixelFormatARGB32,
                                       kPixelFormatRGBAHalf, kPixelFormatRGBAFloat, kPixelFormatARGBFloat};
      // Width and height are 1 to 8. The shift is done unsigned because a negative a would give a
      // negative remainder and index before the table.
      if (image.Allocate(1 + (a & 7), 1 + ((a >> 3) & 7), formats[(static_cast<uint32_t>(a) >> 6) % 6])) {
        f.device->ReadPixels(&image, b, c, d, e, in.NextSmall(), in.NextSmall());
        image.Free();
      }
      break;
    }
    case 4: {
      // The buffer holds exactly d times e pixels, so one pixel written too many shows. Negative
      // sizes count as zero here but reach the call unchanged.
      std::vector<uint32_t> out(static_cast<size_t>(d < 0 ? 0 : d) * static_cast<size_t>(e < 0 ? 0 : e));
      f.device->ReadPixelsRGBA32(b, c, d, e, out.empty() ? nullptr : out.data());
      break;
    }
    case 5: {
      // Indirect arguments: whatever bytes arrive, at whatever offset.
      f.device->SetComputeBufferData(kIndirectBuffer, data.empty() ? nullptr : data.data(),
                                     static_cast<int32_t>(data.size() > 12 ? 12 : data.size()));
      // An odd a reads the arguments just written, an even one reads the raw buffer, and b is the
      // offset, which may be negative or past the end.
      f.device->DispatchComputeIndirect(&f.program, (a & 1) != 0 ? kIndirectBuffer : kRawBuffer, b);
      f.device->DispatchCompute(&f.program, c, d, e);
      break;
    }
    // d & 7 reaches 7 while the texture has mips 0 to 3. The pitch runs from -688 to 560 in steps
    // of 16 and is the right 512 for a full tile when e is 32.
    case 6:
      // Tiles and packed mips with whatever size and pitch arrive; null data unmaps.
      f.device->UpdateSparseTextureTile(kSparse, b, c, d & 7, (a & 1) != 0 && !data.empty() ? data.data() : nullptr,
                                        static_cast<int32_t>(data.size()), e * 16);
      break;
  }
  return 0;
}
