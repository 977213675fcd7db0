// Arbitrary bytes read as a command buffer's stream: the walk stays inside the stream, every
// command lies at a multiple of 4 after the one before, and replaying the global values of such a
// stream into a scratch render state ends without touching memory outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {
void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    SetReportHandler(&Quiet);
    return StartObjectSystem();
  }();
  if (!started) return 0;
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  if (buffer == nullptr || !buffer->SetStreamBytes(data, size)) std::abort();
  auto* stream = const_cast<uint8_t*>(buffer->StreamData());
  CommandStreamReader reader(stream, buffer->StreamSize(), buffer->GetName());
  CommandView view;
  const uint8_t* previousEnd = stream;
  while (reader.Next(&view)) {
    if (view.kind > kLastCommandKind) std::abort();
    if (view.payload < previousEnd + 4 || (view.payload - stream) % 4 != 0) std::abort();
    if (view.payload + view.payloadSize > stream + buffer->StreamSize()) std::abort();
    if (view.payloadSize < GetCommandPayloadSize(view.kind)) std::abort();
    previousEnd = view.payload + view.payloadSize;
  }
  ShaderRenderState state;
  state.Construct();
  // A recorded value sets the buffer's global-values mark; the fuzzed bytes then replace the stream.
  buffer->Clear();
  buffer->RecordSetGlobalFloat(0, 0.0f);
  if (!buffer->SetStreamBytes(data, size)) std::abort();
  buffer->ApplyGlobalValues(&state);
  state.DestroyStorage();
  buffer->Release();
  return 0;
}
