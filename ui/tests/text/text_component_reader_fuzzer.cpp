// Arbitrary bytes read as a stored world text and as a stored screen text by the binary, the byte-swapping and the named reader,
// then written, read back and remapped: whatever was read, nothing crashes and the written form
// reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "render/pipeline/immediate/screen_element.h"
#include "ui/text/font_asset.h"
#include "ui/text/screen_text_element.h"
#include "ui/text/world_text_component.h"

namespace {

void RegisterTextClasses() {
  RegisterFontClass();
  RegisterScreenTextElementClass();
  RegisterWorldTextComponentClass();
}

// The static's initialiser runs once per process, on the first input, and later inputs reuse its
// result. A failed start stays false, and the exit handler is registered only once the object
// system has started.
bool Start() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    DefineScreenElementClasses();
    if (!StartObjectSystem(&RegisterTextClasses)) return false;
    std::atexit(&StopObjectSystem);
    return true;
  }();
  return started;
}

template <class T>
T* New() {
  Object* object = CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) std::abort();
  // The static casts check nothing at run time, so T must derive from Component and its typeInfo
  // must create exactly a T.
  auto* text = static_cast<T*>(static_cast<Component*>(object));
  text->ResetToDefaults();
  return text;
}

template <class T>
void Check(T* text) {
  // The second object is newly created at its defaults, so nothing the fuzzed read left in the
  // first is already present in it.
  CheckStoredFormRoundTrip(text, New<T>());
}

template <class Reader, class T>
void ReadOnce(const uint8_t* data, size_t size) {
  T* text = New<T>();
  ReadFromFuzzBytes<Reader>(*text, data, size);
  Check(text);
  DestroyObjectNow(text);
}

template <class T>
void ReadNamedOnce(const uint8_t* data, size_t size, const char* className) {
  // One object receives the data while the other stays at its defaults to supply the layout. Both
  // live until the check is done.
  T* described = New<T>();
  T* text = New<T>();
  ReadNamedOverLayoutOf(*text, *described, className, data, size);
  Check(text);
  DestroyObjectNow(text);
  DestroyObjectNow(described);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs of up to 1048576 bytes are read; anything longer is skipped and counts as a normal run.
  if (size > (1u << 20)) return 0;
  // Aborting makes a failed start show up as a crash instead of letting inputs pass unread.
  if (!Start()) std::abort();
  ReadOnce<BinaryReader, WorldTextComponent>(data, size);
  ReadOnce<SwappedBinaryReader, WorldTextComponent>(data, size);
  ReadNamedOnce<WorldTextComponent>(data, size, "WorldTextComponent");
  ReadOnce<BinaryReader, ScreenTextElement>(data, size);
  ReadOnce<SwappedBinaryReader, ScreenTextElement>(data, size);
  ReadNamedOnce<ScreenTextElement>(data, size, "ScreenTextElement");
  return 0;
}
