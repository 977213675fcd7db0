// Feeds the Direct3D 12 compute buffers arbitrary counts, strides, flags, sizes and offsets over the
// layer on lavapipe: CreateComputeBuffer, SetComputeBufferData from a source of exactly the size
// given, ReadComputeBufferData into a destination of exactly that size, CopyComputeBufferCount,
// SetComputeBufferCounter, DestroyComputeBuffer, and indirect dispatches and procedural draws
// whose arguments lie at arbitrary offsets. The sanitizers catch any read or write outside the
// caller's memory; every call must refuse what does not fit and never crash. Touches no files (the
// layer library is only loaded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/tests/d3d12_compute_programs.h"
#include "graphics/d3d12/tests/d3d12_lavapipe_fuzz_device.h"
#include "graphics/device/device_types.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

D3D12RenderDevice* gDevice = nullptr;
DeviceHandleCell gProgram{nullptr};
constexpr int32_t kCallsPerInput = 24;
// The dispatches write this buffer, which the inputs never touch, so that no program writes past
// a buffer the inputs made small.
constexpr int32_t kOutputBuffer = 100;
// Buffers above this many bytes (64 KiB) are not made: the inputs would have lavapipe allocate
// gigabytes, and every input would copy megabytes.
// Larger products still reach the refusals above 32 bits.
constexpr int64_t kLargestMade = 1 << 16;

uint32_t ReadWord(const uint8_t*& at, const uint8_t* end) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && at < end; ++i) value = value << 8 | *at++;
  return value;
}

// A value that is small (its low bits) or one of the edges a caller could pass.
int32_t ReadValue(const uint8_t*& at, const uint8_t* end) {
  static constexpr int32_t kEdges[8] = {0, -1, 0x10000, 0x7FFFFFFF, INT32_MIN, 0x40000000, 3, 4096};
  const uint32_t word = ReadWord(at, end);
  return (word & 0x80000000u) != 0 ? kEdges[word & 7] : static_cast<int32_t>(word % 257u);
}

void MakeDevice() {
  gDevice = MakeD3D12LavapipeFuzzDevice("d3d12_compute_fuzzer", ENGINE_D3D12_LAYER_PATH);
  const std::vector<uint8_t> program = MakeD3D12TestScaleProgram(3, 64);
  gDevice->CreateComputeProgram(&gProgram, program.data(), static_cast<int32_t>(program.size()));
  gDevice->CreateComputeBuffer(kOutputBuffer, 64, 4, 0);
  BindD3D12TestComputeOutput(gDevice, kOutputBuffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gDevice == nullptr) MakeDevice();
  SilenceFuzzReports();
  const uint8_t* at = data;
  const uint8_t* end = data + size;
  // A bounded number of calls per input, and a frame after each input: what they retire (buffers,
  // their uploads) is released once its frame completes.
  for (int32_t calls = 0; calls < kCallsPerInput && at < end; ++calls) {
    const uint32_t kind = *at++ % 8;
    const int32_t id = static_cast<int32_t>(ReadWord(at, end) % 4);  // 0 is no buffer
    const int32_t first = ReadValue(at, end);
    const int32_t second = ReadValue(at, end);
    switch (kind) {
      case 0: {
        // count x stride; the flags from the input's next word (raw, counters, arguments).
        const uint32_t flags = ReadWord(at, end);
        const int64_t bytes = int64_t{first} * second;
        if (bytes > kLargestMade && bytes <= int64_t{UINT32_MAX}) break;
        gDevice->CreateComputeBuffer(id, first, second, flags);
        break;
      }
      case 1: {
        // first bytes from a source of exactly that many (the input, repeated); as for reads, a
        // source one byte longer than any buffer made stands in for larger sizes.
        const int64_t asked = first > 0 ? first : 0;
        const size_t length = static_cast<size_t>(asked < kLargestMade + 1 ? asked : kLargestMade + 1);
        std::vector<uint8_t> source(length);
        for (size_t i = 0; i < length; ++i) source[i] = data[i % size];
        gDevice->SetComputeBufferData(id, length > 0 ? source.data() : data, first);
        break;
      }
      case 2: {
        // No made buffer holds more than kLargestMade bytes: a destination one byte longer catches
        // a larger read as surely as one of the size asked.
        const int64_t asked = first > 0 ? first : 0;
        const size_t length = static_cast<size_t>(asked < kLargestMade + 1 ? asked : kLargestMade + 1);
        auto* destination = static_cast<uint8_t*>(malloc(length > 0 ? length : 1));
        gDevice->ReadComputeBufferData(id, destination, first);
        free(destination);
        break;
      }
      case 3:
        gDevice->CopyComputeBufferCount(id, static_cast<int32_t>(static_cast<uint32_t>(second) % 4), first);
        break;
      case 4:
        gDevice->SetComputeBufferCounter(id, first);
        break;
      case 5: {
        // The group counts are the GPU's to trust: ones, so that no input has lavapipe run for
        // hours; the offset is the input's.
        const D3D12ComputeBufferRecord* record = FindComputeBuffer(id);
        if (record != nullptr && record->buffer != nullptr && record->buffer->GetSize() > 0) {
          const std::vector<uint32_t> ones(static_cast<size_t>(record->buffer->GetSize() / 4), 1u);
          if (!ones.empty()) gDevice->SetComputeBufferData(id, ones.data(), static_cast<int32_t>(ones.size() * 4));
        }
        gDevice->DispatchComputeIndirect(&gProgram, id, first);
        break;
      }
      case 6:
        gDevice->DrawProceduralIndirect(kTopologyTriangles, id, first);
        break;
      default:
        gDevice->DestroyComputeBuffer(id);
        break;
    }
  }
  gDevice->PresentFrame(nullptr);
  SetReportHandler(nullptr);
  SetLogFilterHook(nullptr);
  return 0;
}
