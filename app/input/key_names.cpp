/*
 * Translates between key codes and key names in both directions. One constant table, filled on
 * first use, gives each code its name; a map sorted by name is derived from it and searched by
 * bisection for the way back. The map's entries point at the table's strings instead of copying
 * them. Joystick button codes take the same route: the name is formatted first and then looked up,
 * so formatter and table must agree on the wording.
 */
#include "app/input/key_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"

namespace {

constexpr MemoryTag kKeyNameMapTag = 51;
// Generated names are partly written by JoystickButtonKeyName, which may fill
// kJoystickButtonNameSize bytes, so a table slot can't be smaller than that.
constexpr size_t kGeneratedNameSize = kJoystickButtonNameSize;

struct NamedKey {
  uint32_t code;
  const char* name;
};

// Keyboard keys with a name of their own; the printable ASCII codes are named by their character.
constexpr NamedKey kKeyboardNames[] = {
    {8, "backspace"},       {9, "tab"},          {12, "clear"},         {13, "return"},
    {19, "pause"},          {27, "escape"},      {32, "space"},         {127, "delete"},
    {256, "[0]"},           {257, "[1]"},        {258, "[2]"},          {259, "[3]"},
    {260, "[4]"},           {261, "[5]"},        {262, "[6]"},          {263, "[7]"},
    {264, "[8]"},           {265, "[9]"},        {266, "[.]"},          {267, "[/]"},
    {268, "[*]"},           {269, "[-]"},        {270, "[+]"},          {271, "enter"},
    {272, "equals"},        {273, "up"},         {274, "down"},         {275, "right"},
    {276, "left"},          {277, "insert"},     {278, "home"},         {279, "end"},
    {280, "page up"},       {281, "page down"},  {282, "f1"},           {283, "f2"},
    {284, "f3"},            {285, "f4"},         {286, "f5"},           {287, "f6"},
    {288, "f7"},            {289, "f8"},         {290, "f9"},           {291, "f10"},
    {292, "f11"},           {293, "f12"},        {294, "f13"},          {295, "f14"},
    {296, "f15"},           {300, "numlock"},    {301, "caps lock"},    {302, "scroll lock"},
    {303, "right shift"},   {304, "left shift"}, {305, "right ctrl"},   {306, "left ctrl"},
    {307, "right alt"},     {308, "left alt"},   {309, "right cmd"},    {310, "left cmd"},
    {311, "left super"},    {312, "right super"}, {313, "alt gr"},      {314, "compose"},
    {315, "help"},          {316, "print screen"}, {317, "sys req"},    {318, "break"},
    {319, "menu"},          {320, "power"},      {321, "euro"},         {322, "undo"},
};

// Codes without a name of their own are named "key N", so every code stores and reads back as
// itself.
struct KeyNameTable {
  // Each entry points into generated or at a string literal. A copied table would still point into
  // the first one, which is why Table() hands out a reference.
  const char* names[kKeyCodeCount];
  char generated[kKeyCodeCount][kGeneratedNameSize];

  // The code ranges are tested from the highest start downwards, so each test needs just its lower
  // bound; reordering them would give joystick codes mouse names.
  KeyNameTable() {
    names[0] = "";
    for (uint32_t code = 1; code < kKeyCodeCount; ++code) {
      char* buffer = generated[code];
      if (code >= kFirstJoystickButtonKey) {
        // Code 375 has offset 25: 25 / 20 + 1 is joystick 2 and 25 % 20 is button 5, giving
        // "joystick 2 button 5".
        uint32_t offset = code - kFirstJoystickButtonKey;
        JoystickButtonKeyName(static_cast<int32_t>(offset / kJoystickButtonCount) + 1,
                              static_cast<int32_t>(offset % kJoystickButtonCount), buffer);
      } else if (code >= kFirstAnyJoystickButtonKey) {
        JoystickButtonKeyName(0, static_cast<int32_t>(code - kFirstAnyJoystickButtonKey), buffer);
      } else if (code >= kFirstMouseButtonKey) {
        std::snprintf(buffer, kGeneratedNameSize, "mouse %u", code - kFirstMouseButtonKey);
      } else if (code > 32 && code < 127 && !(code >= 'A' && code <= 'Z')) {
        // Code 97 is named "a". The capitals 65-90 are kept out of this branch and get names such
        // as "key 65".
        buffer[0] = static_cast<char>(code);
        buffer[1] = '\0';
      } else {
        std::snprintf(buffer, kGeneratedNameSize, "key %u", code);
      }
      names[code] = buffer;
    }
    // Runs last so that the fixed names replace generated ones: 127 is first "key 127" and ends as
    // "delete".
    for (const NamedKey& key : kKeyboardNames) names[key.code] = key.name;
  }
};

const KeyNameTable& Table() {
  // Built at the first call, so lookups made while other globals are still being constructed find
  // a filled table.
  static const KeyNameTable table;
  return table;
}

// The map: entries sorted by name, one per distinct name.
DynamicArray<NamedKey> gKeyNameMap;
bool gKeyNameMapBuilt = false;

bool NameLess(const NamedKey& a, const NamedKey& b) { return std::strcmp(a.name, b.name) < 0; }

}  // namespace

const char* KeyCodeToName(uint32_t code) { return code < kKeyCodeCount ? Table().names[code] : ""; }

// Starts from an empty map, so a rebuild does not add to old entries. When the reservation fails
// the built flag stays false: lookups answer 0 and the next one tries again.
void BuildKeyNameMap() {
  DestroyKeyNameMap();
  gKeyNameMap.tag = kKeyNameMapTag;
  if (!gKeyNameMap.ReserveElements(kKeyCodeCount)) {
    ENGINE_REPORT(kReportMemoryError, "Could not build the key name map");
    return;
  }
  const KeyNameTable& table = Table();
  for (uint32_t code = 0; code < kKeyCodeCount; ++code) gKeyNameMap.PushBack({code, table.names[code]});
  // Stable, so equal names stay in code order; the last of each run is the one kept.
  std::stable_sort(gKeyNameMap.begin(), gKeyNameMap.end(), NameLess);
  // Compacts in place: kept never runs ahead of i, so no entry is overwritten before it has been
  // read.
  size_t kept = 0;
  for (size_t i = 0; i < gKeyNameMap.size; ++i) {
    if (kept > 0 && std::strcmp(gKeyNameMap[kept - 1].name, gKeyNameMap[i].name) == 0) {
      gKeyNameMap[kept - 1] = gKeyNameMap[i];
    } else {
      gKeyNameMap[kept++] = gKeyNameMap[i];
    }
  }
  gKeyNameMap.size = kept;
  gKeyNameMapBuilt = true;
}

void DestroyKeyNameMap() {
  gKeyNameMap.FreeStorage();
  gKeyNameMap.size = 0;
  gKeyNameMap.capacity = 0;
  gKeyNameMapBuilt = false;
}

// The match is exact and case-sensitive: "a" gives 97, "A" is no name in the table and gives 0.
uint32_t KeyNameToCode(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (!gKeyNameMapBuilt) BuildKeyNameMap();
  // NameLess compares names alone, so the probe's code has no influence on the search.
  NamedKey probe{0, name};
  const NamedKey* found = std::lower_bound(gKeyNameMap.begin(), gKeyNameMap.end(), probe, NameLess);
  if (found == gKeyNameMap.end() || std::strcmp(found->name, name) != 0) return 0;
  return found->code;
}

void JoystickButtonKeyName(int32_t joystick, int32_t button, char* buffer) {
  if (joystick == 0) {
    std::snprintf(buffer, kJoystickButtonNameSize, "joystick button %d", button);
  } else {
    std::snprintf(buffer, kJoystickButtonNameSize, "joystick %d button %d", joystick, button);
  }
}

// Joystick 0, button 3 is formatted as "joystick button 3" and found as 333. Numbers outside the
// table, such as joystick 12 or button 20, format to a name nobody has and give 0.
uint32_t JoystickButtonKeyCode(int32_t joystick, int32_t button) {
  char name[kJoystickButtonNameSize];
  JoystickButtonKeyName(joystick, button, name);
  return KeyNameToCode(name);
}
