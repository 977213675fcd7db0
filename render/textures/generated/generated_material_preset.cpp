// Presets of a generated material's input values as a small line-per-input markup text, and the
// lookup of the material's textures by name. Writer and reader share every fixed text below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "objects/core/object_table.h"
#include "render/textures/generated/generated_material.h"

namespace {

constexpr char kPresetHeader[] = "<presetlist format=\"values\" version=\"1.0\">\n";
constexpr char kPresetMaterialStart[] = "  <preset material-names=\"";
constexpr char kPresetNameSeparator = ';';
constexpr char kPresetMaterialEnd[] = "\" format=\"generated inputs\" written-by=\"the-game\">\n";
constexpr char kPresetInputStart[] = "  <inputvalue identifier=\"";
// This text and the next two first close the quote of the attribute before them and then leave one
// space, which ParsePresetAttribute requires in front of an attribute name.
constexpr char kPresetInputUid[] = "\" uid=\"";
constexpr char kPresetInputType[] = "\" type=\"";
constexpr char kPresetInputValue[] = "\" value=\"";
constexpr char kPresetValueSeparator = ',';
constexpr char kPresetInputEnd[] = "\"/>\n";
constexpr char kPresetMaterialClose[] = "    </preset>\n";
constexpr char kPresetListClose[] = "</presetlist>\n";
// Only this beginning of the header is checked on reading; the format and version values after it
// are not compared.
constexpr char kPresetStartMarker[] = "<presetlist format=";
// The space in front is part of the marker and is met by the indentation in kPresetMaterialClose,
// so the two have to change together.
constexpr char kPresetEndMarker[] = " </preset>";
constexpr char kPresetElementMarker[] = "<inputvalue";
constexpr char kPresetIdentifierAttribute[] = "identifier";
constexpr char kPresetTypeAttribute[] = "type";
constexpr char kPresetValueAttribute[] = "value";
// Inputs a preset never sets: the output format choice and the outputs' size, which the link bakes.
constexpr char kPresetSkippedFormatInput[] = "gen.outformat";

// With integer set the format is not used, which is why callers pass null for it. A double holds
// each int32 exactly, so whole numbers lose nothing on the way through.
void AppendFormatted(CoreString& text, const char* format, double value, bool integer) {
  char buffer[64];
  if (integer) {
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int32_t>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, format, value);
  }
  text.Append(buffer);
}

}  // namespace

// Returns the text up to the next newline and moves the cursor past it: for "a" newline "b" the
// cursor goes 0, 2, 3. An empty line and the end of the text both return an empty string, so a
// caller must test the cursor to tell them apart.
std::string ReadTextLine(size_t& cursor, const std::string& text) {
  if (cursor >= text.size()) return std::string();
  const size_t end = text.find('\n', cursor);
  std::string line = text.substr(cursor, end == std::string::npos ? std::string::npos : end - cursor);
  cursor = end == std::string::npos ? text.size() : end + 1;
  return line;
}

// Splits the quoted value of an attribute at its commas. "1,2" gives two pieces, "1,,2" three with
// an empty one in the middle, and "1,2," two, as an empty last piece is dropped. A missing
// attribute and an empty value both return 0.
size_t ParsePresetAttribute(const std::string& line, const char* name, std::vector<std::string>& strings) {
  strings.clear();
  const size_t length = std::strlen(name);
  size_t at = line.find(name);
  // The name stands alone: not the end of a longer word, and followed by ="...
  while (at != std::string::npos) {
    // Searching for "value" first hits the end of "inputvalue" in the element name; the letter
    // before it rules that hit out, and the search goes on to the real attribute.
    const bool alone = at == 0 || line[at - 1] == ' ';
    if (alone && line.compare(at + length, 2, "=\"") == 0) break;
    at = line.find(name, at + 1);
  }
  if (at == std::string::npos) return 0;
  const size_t start = at + length + 2;
  const size_t close = line.find('"', start);
  const std::string items = line.substr(start, close == std::string::npos ? std::string::npos : close - start);
  size_t from = 0;
  for (;;) {
    const size_t comma = items.find(',', from);
    if (comma == std::string::npos) {
      if (from < items.size()) strings.push_back(items.substr(from));
      break;
    }
    strings.push_back(items.substr(from, comma - from));
    from = comma + 1;
  }
  return strings.size();
}

CoreString GeneratedMaterial::WritePresetText() const {
  CoreString text;
  text.Append(kPresetHeader);
  text.Append(kPresetMaterialStart);
  text.Append(GetName());
  text.PushBack(kPresetNameSeparator);
  text.Append(GetName());
  text.Append(kPresetMaterialEnd);
  for (const GeneratorInput& input : state.inputs) {
    text.Append(kPresetInputStart);
    text.Append(input.identifier);
    text.Append(kPresetInputUid);
    AppendFormatted(text, nullptr, input.packageUid, true);
    text.Append(kPresetInputType);
    AppendFormatted(text, nullptr, input.valueType, true);
    text.Append(kPresetInputValue);
    // Image inputs are written with an empty value, and ReadPresetText passes over them.
    if (input.valueType != kGenValueImage) {
      const int32_t count = GetGeneratorValueComponents(input.valueType);
      const bool integer = IsGeneratorIntegerType(input.valueType);
      for (int32_t i = 0; i < count; ++i) {
        if (i > 0) text.PushBack(kPresetValueSeparator);
        // Nine significant digits are enough for strtof to get the same float back; 0.1f is
        // written as 0.100000001. Integer inputs go through GeneratorIntegerPart first, which
        // keeps the later cast to int32 within range.
        AppendFormatted(text, "%.9g", integer ? static_cast<double>(GeneratorIntegerPart(input.value[i])) : static_cast<double>(input.value[i]),
                        integer);
      }
    }
    text.Append(kPresetInputEnd);
  }
  text.Append(kPresetMaterialClose);
  text.Append(kPresetListClose);
  return text;
}

// Returns false only when the first line is not a preset header. After that, a line that does not
// fit is skipped on its own and the others still apply, so true does not mean that any input was
// changed.
bool GeneratedMaterial::ReadPresetText(const CoreString& given) {
  const std::string text(given.CStr(), given.Size());
  size_t cursor = 0;
  if (ReadTextLine(cursor, text).find(kPresetStartMarker) == std::string::npos) return false;
  std::vector<std::string> strings;
  while (cursor < text.size()) {
    const std::string line = ReadTextLine(cursor, text);
    // Reading stops at the end of the first preset, so later ones in the same text are ignored.
    if (line.find(kPresetEndMarker) != std::string::npos) break;
    if (line.find(kPresetElementMarker) == std::string::npos) continue;
    if (ParsePresetAttribute(line, kPresetIdentifierAttribute, strings) != 1) continue;
    const CoreString identifier(strings[0].c_str(), strings[0].size());
    const GeneratorInput* input = FindInput(identifier);
    // Setting the size input could drop the linked generation in SetInputValue, so a preset leaves
    // it alone. The seed input is not skipped here and can still cause that.
    if (input == nullptr || identifier == kPresetSkippedFormatInput || identifier == kGenReservedSizeInput) continue;
    if (ParsePresetAttribute(line, kPresetTypeAttribute, strings) != 1) continue;
    const int32_t type = std::atoi(strings[0].c_str());
    if (type != input->valueType || type == kGenValueImage) continue;
    const int32_t count = GetGeneratorValueComponents(type);
    // The number of pieces must equal the component count of the type, which keeps the index into
    // strings below in range.
    if (count <= 0 || ParsePresetAttribute(line, kPresetValueAttribute, strings) != static_cast<size_t>(count)) continue;
    float components[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) components[i] = std::strtof(strings[static_cast<size_t>(i)].c_str(), nullptr);
    // Goes the same way as a script call, with the same normalisation. If the material may not be
    // modified, each line reports its own warning and the values stay.
    SetInputVector(identifier, components);
  }
  RequestUpdate();
  return true;
}

// Textures not yet in memory are loaded from file just to compare their names, so a search can
// load several that do not match. Zero ids and objects of other types are passed over, and the
// first exact match wins.
Texture* GeneratedMaterial::FindTextureByName(const char* name) const {
  const size_t length = std::strlen(name);
  for (GlobalObjectId id : textures) {
    if (id == 0) continue;
    Object* object = FindRegisteredObjectById(id);
    if (object == nullptr) object = LoadObjectFromFile(id);
    if (object == nullptr || !IsA(object, &Texture::typeInfo)) continue;
    const char* objectName = object->GetName();
    if (std::strlen(objectName) == length && std::memcmp(objectName, name, length) == 0) return static_cast<Texture*>(object);
  }
  return nullptr;
}
