// Arbitrary bytes as shader containers: chunk lookup, the level-9 patch, signature interning, the
// program blob header, and the layer's shader creation (its container checks, then vkd3d-shader).
// The first byte picks the stage and whether the size word and checksum are made to fit, so that
// the bytes reach the compiler rather than stopping at the checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "platform/d3d11/d3d11_layer_control.h"
#include "platform/d3d11/dxbc_container.h"

namespace {

ID3D11Device* StartLayer() {
  static ID3D11Device* device = [] {
    SetD3D11LibraryPaths(ENGINE_D3D11_LAYER_PATH, ENGINE_D3D11_LAYER_PATH);
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    if (!LoadDirect3D11()) return static_cast<ID3D11Device*>(nullptr);
    // An input the compiler lingers over is refused after two seconds rather than the layer's
    // twenty: the refusal path is the same, and one such input no longer holds up thousands.
    if (D3D11LayerControl* control = FindLayerControl(); control != nullptr) control->SetShaderValidation(2000, false);
    return GetD3D11Device();
  }();
  return device;
}

// The layer keeps a line for every call it took: cleared after each input, so that what an input
// leaves behind is only what it leaked (a log that grew with every input had the fuzzer search the
// whole heap for leaks after each one).
void ClearLayerLog() {
  static D3D11LayerControl* const control = FindLayerControl();
  if (control != nullptr) control->ClearLog();
}

void Release(IUnknown* object) {
  if (object != nullptr) object->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  ID3D11Device* device = StartLayer();
  if (device == nullptr) std::abort();
  if (size < 1) return 0;
  const uint8_t mode = bytes[0];
  // Exactly the input's bytes, so a read past them shows.
  std::vector<uint8_t> container(bytes + 1, bytes + size);
  const size_t length = container.size();
  if ((mode & 0x8) != 0 && length >= kDxbcHeaderSize) {
    const uint32_t total = static_cast<uint32_t>(length);
    memcpy(container.data() + 24, &total, 4);
    WriteDxbcChecksum(container.data(), length);
  }
  for (const char* tag : {"ISGN", "ISG1", "SHEX", "SHDR", "Aon9"}) {
    const uint8_t* chunk = FindDxbcChunk(container.data(), length, MakeDxbcTag(tag[0], tag[1], tag[2], tag[3]));
    // The chunk's last byte must lie inside the blob.
    if (chunk != nullptr && GetDxbcChunkDataSize(chunk) > 0) {
      volatile uint8_t last = chunk[8 + GetDxbcChunkDataSize(chunk) - 1];
      (void)last;
    }
  }
  std::vector<uint8_t> patched = container;
  StripPartialPrecisionAon9(patched.data(), patched.size());

  D3D11SharedMaps maps;
  InternInputSignature(maps, container.data(), length);

  DynamicArray<uint8_t> prepared;
  PrepareShaderBlob(15 + (mode & 7), bytes, size, prepared);
  prepared.FreeStorage();

  const int32_t stage = 1 + (mode >> 4) % 5;
  switch (stage) {
    case 1: {
      ID3D11VertexShader* shader = nullptr;
      device->CreateVertexShader(container.data(), length, nullptr, &shader);
      Release(shader);
      D3D11_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                          D3D11_INPUT_PER_VERTEX_DATA, 0};
      ID3D11InputLayout* layout = nullptr;
      device->CreateInputLayout(&element, 1, container.data(), length, &layout);
      Release(layout);
      break;
    }
    case 2: {
      ID3D11PixelShader* shader = nullptr;
      device->CreatePixelShader(container.data(), length, nullptr, &shader);
      Release(shader);
      break;
    }
    case 3: {
      ID3D11GeometryShader* shader = nullptr;
      device->CreateGeometryShader(container.data(), length, nullptr, &shader);
      Release(shader);
      // Streamed out, from a geometry or a vertex program.
      const D3D11_SO_DECLARATION_ENTRY entries[2] = {{0, "POSITION", 0, 0, 3, 0}, {0, "NORMAL", 0, 0, 3, 0}};
      const uint32_t stride = 24;
      device->CreateGeometryShaderWithStreamOutput(container.data(), length, entries, 2, &stride, 1,
                                                   D3D11_SO_NO_RASTERIZED_STREAM, nullptr, &shader);
      Release(shader);
      break;
    }
    case 4: {
      ID3D11HullShader* shader = nullptr;
      device->CreateHullShader(container.data(), length, nullptr, &shader);
      Release(shader);
      break;
    }
    default: {
      ID3D11DomainShader* shader = nullptr;
      device->CreateDomainShader(container.data(), length, nullptr, &shader);
      Release(shader);
      break;
    }
  }
  ClearLayerLog();
  return 0;
}
