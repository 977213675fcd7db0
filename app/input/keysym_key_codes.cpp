#include "app/input/keysym_key_codes.h"

#include <iterator>

namespace {

struct KeysymRange {
  uint32_t firstKeysym, lastKeysym, firstCode;
};

// Ranges of consecutive keysyms with consecutive codes.
constexpr KeysymRange kRanges[] = {
    {0xff08, 0xff09, 8},     // BackSpace, Tab
    {0xffb0, 0xffb9, 256},   // KP_0 .. KP_9
    {0xffbe, 0xffcc, 282},   // F1 .. F15
};

struct KeysymCode {
  uint32_t keysym, code;
};

constexpr KeysymCode kSingles[] = {
    {0xff0d, 13},   // Return
    {0xff13, 19},   // Pause
    {0xff1b, 27},   // Escape
    {0xffff, 127},  // Delete
    {0xffae, 266},  // KP_Decimal
    {0xff9f, 266},  // KP_Delete
    {0xffaf, 267},  // KP_Divide
    {0xffaa, 268},  // KP_Multiply
    {0xffad, 269},  // KP_Subtract
    {0xffab, 270},  // KP_Add
    {0xff8d, 271},  // KP_Enter
    {0xffbd, 272},  // KP_Equal
    // The keypad with Num Lock off still gives its digit keys.
    {0xff9e, 256}, {0xff9c, 257}, {0xff99, 258}, {0xff9b, 259}, {0xff96, 260},
    {0xff9d, 261}, {0xff98, 262}, {0xff95, 263}, {0xff97, 264}, {0xff9a, 265},
    {0xff52, 273},  // Up
    {0xff54, 274},  // Down
    {0xff53, 275},  // Right
    {0xff51, 276},  // Left
    {0xff63, 277},  // Insert
    {0xff50, 278},  // Home
    {0xff57, 279},  // End
    {0xff55, 280},  // Prior (page up)
    {0xff56, 281},  // Next (page down)
    {0xff7f, 300},  // Num_Lock
    {0xffe5, 301},  // Caps_Lock
    {0xff14, 302},  // Scroll_Lock
    {0xffe2, 303},  // Shift_R
    {0xffe1, 304},  // Shift_L
    {0xffe4, 305},  // Control_R
    {0xffe3, 306},  // Control_L
    {0xffea, 307},  // Alt_R
    {0xffe9, 308},  // Alt_L
    {0xffe8, 309},  // Meta_R
    {0xffe7, 310},  // Meta_L
    // The system keys beside the space bar give Super; they are the engine's left and right
    // command keys, like Meta.
    {0xffeb, 310},  // Super_L
    {0xffec, 309},  // Super_R
    {0xff7e, 313},  // Mode_switch
    {0xfe03, 313},  // ISO_Level3_Shift (AltGr)
    {0xff6a, 315},  // Help
    {0xff61, 316},  // Print
    {0xff15, 317},  // Sys_Req
    {0xff6b, 318},  // Break
    {0xff67, 319},  // Menu
};

}  // namespace

uint32_t KeyCodeForKeysym(uint32_t keysym) {
  // Printable ASCII keysyms equal their characters; capitals share the key of the small letter.
  if (keysym >= 'A' && keysym <= 'Z') return keysym - 'A' + 'a';
  if (keysym >= 0x20 && keysym <= 0x7e) return keysym;
  for (const KeysymRange& range : kRanges) {
    if (keysym >= range.firstKeysym && keysym <= range.lastKeysym) return range.firstCode + keysym - range.firstKeysym;
  }
  for (const KeysymCode& single : kSingles) {
    if (single.keysym == keysym) return single.code;
  }
  return 0;
}

bool IsFunctionKeyCode(uint32_t keyCode) {
  switch (keyCode) {
    case 8:    // backspace edits rather than types
    case 127:  // delete
    case 300:  // num lock
    case 302:  // scroll lock
    case 315:  // help
    case 316:  // print
      return true;
    default: break;
  }
  // Arrows, insert, home, end, page up and down; F1-F15; the right and left Control and Alt keys.
  return (keyCode >= 273 && keyCode <= 296) || (keyCode >= 305 && keyCode <= 308);
}
