// Arbitrary token streams through the shader checks the layer and the programs share, and arbitrary
// parameter records with arbitrary value streams through the programs' writes into a register
// shadow. Input: a stage byte, a record count byte, the records (8 bytes each: register as 16 bits,
// array size, rows, columns, matrix flag, register set, unused), a 16-bit length of the token stream,
// the token stream, and the value stream (the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "platform/d3d9/d3d9_shader_tokens.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

void Quiet() {
  static bool done = [] {
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Quiet();
  if (size < 2) return 0;
  const bool pixel = (bytes[0] & 1) != 0;
  const size_t records = bytes[1] % 17;
  size_t at = 2;
  if (size - at < records * 8 + 2) return 0;
  GpuProgramParameters parameters;
  for (size_t r = 0; r < records; ++r, at += 8) {
    const uint8_t* record = bytes + at;
    int16_t reg;
    memcpy(&reg, record, 2);
    const bool matrix = (record[5] & 1) != 0;
    parameters.AddValueEx(static_cast<int32_t>(r + 1), reg, record[2], record[6] % 3, record[3] % 5, record[4] % 5, -1,
                          matrix ? kValueParameterMatrix : 0, nullptr);
  }
  parameters.Finalize();
  uint16_t tokenBytes;
  memcpy(&tokenBytes, bytes + at, 2);
  at += 2;
  const size_t tokenLength = tokenBytes < size - at ? tokenBytes : size - at;
  std::vector<uint32_t> tokens(tokenLength / 4);
  if (!tokens.empty()) memcpy(tokens.data(), bytes + at, tokens.size() * 4);
  at += tokenLength;
  D3D9ShaderInfo info;
  const uint32_t stage = pixel ? kD3D9PixelVersionPrefix : kD3D9VertexVersionPrefix;
  const uint32_t adapter = pixel ? D3DPS_VERSION(3, 0) : D3DVS_VERSION(3, 0);
  if (CheckD3D9ShaderTokens(tokens.data(), tokens.size(), stage, adapter, 256, &info) == D3D9ShaderCheck::kOk &&
      (info.words > tokens.size() || info.inputCount > kD3D9MaxShaderInputs)) {
    std::abort();
  }
  // The value stream gets a copy of its own so a read past it is seen.
  std::vector<uint8_t> stream(bytes + at, bytes + size);
  ConstantShadow* shadow = new ConstantShadow;
  shadow->pixel = pixel;
  WriteD3D9ParameterValues(parameters, stream.data(), stream.size(), *shadow, nullptr);
  for (const ConstantShadowRange& range : shadow->dirty) {
    if (range.first < 0 || range.end > kD3D9ConstantRegisters || range.first >= range.end) std::abort();
  }
  shadow->dirty.FreeStorage();
  delete shadow;
  return 0;
}
