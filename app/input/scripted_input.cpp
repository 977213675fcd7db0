/*
 * Turns script text into a list of key events in frame order and replays it through a cursor. A
 * load, from the command line or from memory, parses into a local list and puts it in place only
 * when every line has passed. ApplyScriptedInput then hands the due events to the input
 * configuration and moves the cursor on. List and cursor are shared by the whole file, so one
 * script plays at a time.
 */
#include "app/input/scripted_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/input/input_config.h"
#include "app/input/key_names.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"

namespace {

struct ScriptedKeyEvent {
  uint64_t frame;
  uint32_t code;
  bool down;
};

std::vector<ScriptedKeyEvent> gEvents;
// Index of the first event not yet applied; it only grows until the list is cleared.
size_t gNext = 0;

// Above this a file is not an input script.
constexpr long kMaximumScriptBytes = 1 << 20;

bool ParseLine(const std::string& line, ScriptedKeyEvent* event) {
  char key[64] = {};
  char state[8] = {};
  unsigned long long frame = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%llu %63s %7s %n", &frame, key, state, &used) != 3) return false;
  // The %n count includes trailing blanks, so it equals the line's length only when nothing
  // follows the state word: "5 w down x" stops at the x and is refused.
  if (static_cast<size_t>(used) != line.size() || frame == 0) return false;
  const bool down = std::strcmp(state, "down") == 0;
  if (!down && std::strcmp(state, "up") != 0) return false;
  const uint32_t code = KeyNameToCode(key);
  if (code == 0) return false;
  *event = {frame, code, down};
  return true;
}

}  // namespace

bool LoadScriptedInput(const char* text, size_t length, const char* origin) {
  ClearScriptedInput();
  std::vector<ScriptedKeyEvent> events;
  size_t start = 0;
  int lineNumber = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    std::string line(text + start, end - start);
    ++lineNumber;
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    ScriptedKeyEvent event{};
    if (!ParseLine(line.substr(first), &event)) {
      ENGINE_ERROR("Input script %s, line %d: not \"FRAME KEY down|up\"", origin, lineNumber);
      return false;
    }
    // Equal frames pass, so one frame can hold several events, applied in file order.
    // ApplyScriptedInput relies on this order, as it stops at the first event still ahead.
    if (!events.empty() && event.frame < events.back().frame) {
      ENGINE_ERROR("Input script %s, line %d: frame %llu comes before the line above it", origin, lineNumber,
                   static_cast<unsigned long long>(event.frame));
      return false;
    }
    events.push_back(event);
  }
  gEvents = std::move(events);
  return true;
}

bool LoadScriptedInputFromCommandLine() {
  if (!HasCommandLineOption("input-script")) return true;
  const CoreString path = GetCommandLineOptionValue("input-script");
  FILE* file = std::fopen(path.CStr(), "rb");
  if (file == nullptr) {
    ENGINE_ERROR("The input script %s cannot be opened", path.CStr());
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t read = 0;
  bool tooLong = false;
  while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, read);
    if (text.size() > static_cast<size_t>(kMaximumScriptBytes)) {
      tooLong = true;
      break;
    }
  }
  std::fclose(file);
  if (tooLong) {
    ENGINE_ERROR("The input script %s is larger than %ld bytes", path.CStr(), kMaximumScriptBytes);
    return false;
  }
  if (!LoadScriptedInput(text.data(), text.size(), path.CStr())) return false;
  LogFormatted("scripted input: %zu key events from %s\n", gEvents.size(), path.CStr());
  return true;
}

void ApplyScriptedInput(uint64_t frame) {
  InputConfig* input = GetInputConfig();
  // Returning before the cursor moves keeps the due events for a later call.
  if (input == nullptr) return;
  // Comparing with <= catches up after skipped frames: with events at 3, 3 and 7, a call for frame
  // 5 applies the first two and leaves gNext at 2.
  while (gNext < gEvents.size() && gEvents[gNext].frame <= frame) {
    input->SetKeyState(gEvents[gNext].code, gEvents[gNext].down);
    ++gNext;
  }
}

size_t GetScriptedInputEventCount() { return gEvents.size(); }

void ClearScriptedInput() {
  gEvents.clear();
  gNext = 0;
}
