// Arbitrary bytes read as a stored GUI style (by the binary and the byte-swapping reader) and the
// style drawn with arbitrary text in every visual state, enabled and disabled, wrapped and clipped:
// whatever was read, nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/input/input_event.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_module_interface.h"

namespace {

// A text module stand-in whose mesh size comes from the text, so layout sees varied sizes.
class SizedTextModule : public TextModuleInterface {
 public:
  TextMeshCacheEntry* GetOrCreateTextMesh(const WideBuffer& text, FontAsset*, int32_t, int32_t, float, float, float,
                                          bool, bool, Rgba8Color, float, int32_t, int32_t) override {
    entry.textRect = {0.0f, 0.0f, static_cast<float>(text.length) * 7.0f, 12.0f};
    return &entry;
  }
  TextMeshCacheEntry entry;
};

bool StartGuiFuzzing() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!StartObjectSystem() || !CreateGuiStates()) return false;
    static SizedTextModule textModule;
    SetTextModuleInterface(&textModule);
    return true;
  }();
  return started;
}

template <class Reader>
void ReadAndDraw(const uint8_t* data, size_t size) {
  GuiStyle style;
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  {
    MemoryBlockSource source(bytes);
    Reader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(size));
    style.Transfer(reader);
    reader.reader.Detach();
  }
  // The text: the input's bytes as UTF-16 units, whatever they are.
  char16_t units[64] = {};
  size_t count = size / 2 < 64 ? size / 2 : 64;
  if (count != 0) std::memcpy(units, data, count * 2);
  GuiContent content;
  content.text.units = units;
  content.text.length = static_cast<uint32_t>(count);
  content.image = size >= 4 ? static_cast<int32_t>(data[size - 1]) : 0;
  GuiState* state = GetGuiState(0);
  InputEvent repaint(0);
  repaint.type = kInputEventRepaintPass;
  state->BeginEvent(repaint);
  state->clipStack.Reset(*state->currentEvent);
  state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 320, 240}, 0, 0, Float2{0, 0}, false);
  for (int flags = 0; flags < 32; ++flags) {
    state->enabled = (flags & 16) != 0 ? 0 : 1;
    style.Draw(*state, FloatRect{3.5f, 4.5f, 120.0f, 30.0f}, content, (flags & 1) != 0, (flags & 2) != 0,
               (flags & 4) != 0, (flags & 8) != 0);
  }
  style.GetTextLineSpacing();
  state->clipStack.End(*state->currentEvent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartGuiFuzzing()) std::abort();
  ReadAndDraw<BinaryReader>(data, size);
  ReadAndDraw<SwappedBinaryReader>(data, size);
  return 0;
}
