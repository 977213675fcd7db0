#include "app/input/input_method.h"

#include <cstring>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/ui_input_events.h"
#include "foundation/text/utf8_conversion.h"

namespace {

bool NotFullScreen() { return false; }
void NoReset(OsWindow) {}
void NoCandidatePosition(OsWindow, int32_t, int32_t) {}
const InputMethodServices kNoServices = {&NotFullScreen, &NoReset, &NoCandidatePosition};
const InputMethodServices* gServices = &kNoServices;

// The composition in characters, because the platform counts its changes in characters.
std::u32string gComposition;

std::u32string DecodeUtf8(const char* text) {
  std::u32string out;
  if (text == nullptr) return out;
  WideString units;
  ConvertUtf8ToWide(text, std::strlen(text), units);
  for (size_t n = 0; n < units.size(); ++n) {
    char32_t c = units[n];
    if (c >= 0xD800 && c <= 0xDBFF && n + 1 < units.size() && units[n + 1] >= 0xDC00 && units[n + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++n] - 0xDC00);
    }
    out.push_back(c);
  }
  return out;
}

std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    char bytes[4];
    out.append(bytes, EncodeUtf8CodePoint(c, bytes));
  }
  return out;
}

// Applies a change the platform reports; out-of-range parts are clamped to the text, so a confused
// server cannot make the rules read or write outside it.
void ApplyPreeditChange(const InputMethodEvent& event) {
  const size_t size = gComposition.size();
  const size_t first = event.first < 0 ? 0 : (static_cast<size_t>(event.first) > size ? size : event.first);
  const size_t rest = size - first;
  const size_t length = event.length < 0 ? 0 : (static_cast<size_t>(event.length) > rest ? rest : event.length);
  gComposition.replace(first, length, DecodeUtf8(event.text));
}

void StoreComposition(InputConfig& input, OsWindow window) {
  const std::string text = EncodeUtf8(gComposition);
  input.compositionString.Assign(text.c_str(), text.size());
  int32_t x = 0, y = 0;
  if (QueryCandidatePosition(&x, &y)) gServices->setCandidatePosition(window, x, y);
  if (text.empty()) return;
  // A key-down without a character or key: the interface redraws with the new composition.
  InputEvent redraw;
  redraw.type = kInputEventKeyDown;
  GetInputEventQueue().Push(redraw);
}

}  // namespace

void SetInputMethodServices(const InputMethodServices* services) {
  gServices = services != nullptr ? services : &kNoServices;
}

void ResetInputMethodState() { gComposition.clear(); }

std::string GetPendingComposition() { return EncodeUtf8(gComposition); }

bool QueryCandidatePosition(int32_t* x, int32_t* y) {
  const InputConfig* input = GetInputConfig();
  if (input == nullptr) return false;
  *x = static_cast<int32_t>(input->compositionCursorPosition.x);
  *y = static_cast<int32_t>(input->compositionCursorPosition.y) + kCandidateOffsetY;
  return true;
}

bool HandleInputMethodEvent(OsWindow window, const InputMethodEvent& event, int32_t* handled) {
  InputConfig* input = GetInputConfig();
  if (input == nullptr) return false;
  switch (event.kind) {
    case InputMethodEventKind::kButtonDown:
      // Clicking elsewhere keeps what was composed: it becomes typed text before the click acts.
      if (!gComposition.empty()) {
        const std::string text = EncodeUtf8(gComposition);
        CommitTypedText(window, text.c_str());
        gComposition.clear();
        input->compositionString.Assign("");
        gServices->resetComposition(window);
      }
      return false;
    case InputMethodEventKind::kPreeditStart:
      gComposition.clear();
      *handled = 0;
      return true;
    case InputMethodEventKind::kPreeditDone:
      gComposition.clear();
      input->compositionString.Assign("");
      return false;
    case InputMethodEventKind::kPreeditDraw:
      ApplyPreeditChange(event);
      StoreComposition(*input, window);
      *handled = 0;
      return true;
    case InputMethodEventKind::kCommit:
      CommitTypedText(window, event.text);
      *handled = 0;
      return true;
    case InputMethodEventKind::kCandidateChanged:
    case InputMethodEventKind::kCandidateClosed:
    case InputMethodEventKind::kCandidateOpened:
      // In full screen the input method's own windows would cover or drop the game out of it.
      if (!gServices->isFullScreen()) return false;
      *handled = 0;
      return true;
  }
  return false;
}
