#include "foundation/input/input_event.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {
// A copy of text in a block of its own, or null (also when the block cannot be had: reported).
char* DuplicateText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(OperatorNewArray(size));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the text of an input event (%zu bytes)", size);
    return nullptr;
  }
  std::memcpy(copy, text, size);
  return copy;
}
}  // namespace

InputEvent::~InputEvent() { OperatorDelete(text); }

void InputEvent::Init(int32_t display) {
  type = kInputEventIgnore;
  positionX = positionY = 0.0f;
  deltaX = deltaY = 0.0f;
  button = 0;
  modifiers = 0;
  pressure = 0.0f;
  clickCount = 0;
  character = 0;
  keyCode = 0;
  displayIndex = display;
  text = nullptr;
  repeat = 0;
}

void InputEvent::CopyFields(const InputEvent& source) {
  type = source.type;
  positionX = source.positionX;
  positionY = source.positionY;
  deltaX = source.deltaX;
  deltaY = source.deltaY;
  button = source.button;
  modifiers = source.modifiers;
  pressure = source.pressure;
  clickCount = source.clickCount;
  character = source.character;
  keyCode = source.keyCode;
  displayIndex = source.displayIndex;
  repeat = source.repeat;
}

void InputEvent::CopyConstruct(const InputEvent& source) {
  CopyFields(source);
  text = DuplicateText(source.text);
}

InputEvent& InputEvent::Assign(const InputEvent& source) {
  if (&source == this) return *this;
  // The copy is made before the old text goes, so that a source sharing our text stays readable.
  char* copy = DuplicateText(source.text);
  CopyFields(source);
  OperatorDelete(text);
  text = copy;
  return *this;
}

bool InputEvent::SetText(const char* newText) {
  char* copy = DuplicateText(newText);
  if (newText != nullptr && copy == nullptr) return false;
  OperatorDelete(text);
  text = copy;
  return true;
}
