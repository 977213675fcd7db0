// Feeds arbitrary bytes to Direct3D 12 program creation and to the parameter application: the
// first byte picks the program type, the next bytes describe a constant buffer's parameters
// (offsets, array sizes, columns, integer and matrix flags), and the rest is split into the program
// blob and a value stream. No device is loaded, so no binding tier applies. Programs must be made
// or refused without reading outside the blob, and values must land inside their block or be
// skipped; the sanitizers catch any byte read or written outside. Touches no files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

void Silence(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetReportHandler(&Silence);
  if (size < 4) return 0;
  const int32_t type = 10 + data[0] % 16;
  const uint32_t bufferSize = 16u * (1 + data[1] % 32);
  const size_t parameterCount = data[2] % 8;
  const uint8_t* at = data + 3;
  size_t left = size - 3;
  GpuProgramParameters parameters;
  const int32_t buffer = parameters.AddConstantBuffer(5, static_cast<int32_t>(bufferSize), 0);
  for (size_t i = 0; i < parameterCount && left >= 4; ++i) {
    const int32_t offset = static_cast<int32_t>(at[0]) * 4 - 64;
    const int32_t arraySize = at[1] % 6;
    const bool integer = (at[2] & 1) != 0;
    const bool matrix = (at[2] & 2) != 0;
    const int32_t columns = at[3] % 6;
    parameters.AddValueEx(static_cast<int32_t>(100 + i), offset, arraySize, integer ? 1 : 0, matrix ? 4 : 1, columns,
                          buffer, matrix ? kValueParameterMatrix : 0, nullptr);
    at += 4;
    left -= 4;
  }
  const size_t blobSize = left > 0 ? at[0] % (left + 1) : 0;
  const uint8_t* blob = left > 0 ? at + 1 : at;
  const size_t blobBytes = blobSize < left ? blobSize : (left > 0 ? left - 1 : 0);
  // Copies of their own, so that the sanitizers see every byte past them.
  auto* blobCopy = static_cast<uint8_t*>(malloc(blobBytes > 0 ? blobBytes : 1));
  if (blobBytes > 0) memcpy(blobCopy, blob, blobBytes);
  D3D12GpuProgram* program = CreateD3D12GpuProgram(type, blobCopy, blobBytes);
  free(blobCopy);
  if (program != nullptr && program->bytecode.bytecode != nullptr &&
      program->bytecode.size != (blobBytes >= kD3D12ProgramBlobHeaderSize ? blobBytes - kD3D12ProgramBlobHeaderSize : 0)) {
    abort();
  }
  const uint8_t* stream = blob + blobBytes;
  const size_t streamBytes = static_cast<size_t>(data + size - stream);
  auto* streamCopy = static_cast<uint8_t*>(malloc(streamBytes > 0 ? streamBytes : 1));
  if (streamBytes > 0) memcpy(streamCopy, stream, streamBytes);
  ConstantBlockMap blocks;
  blocks.Construct();
  NullRenderDevice device;
  D3D12GpuProgram applier(type);
  applier.ApplyParameters(streamCopy, streamBytes, parameters, blocks, device);
  if (blocks.Count() > 1) abort();
  blocks.Destroy();
  free(streamCopy);
  delete program;
  SetReportHandler(nullptr);
  return 0;
}
