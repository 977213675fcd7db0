/*
 * Starts and stops the object system around a test and builds fonts for it from files on disk. A
 * font is created as a registered object, given the file's bytes and then asked to load its faces.
 * The object table keeps track of the fonts, so tear-down finds them there and a test need not
 * free them.
 */
#include "ui/tests/text/text_test_support.h"

#include <fstream>
#include <iterator>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"

std::string FontPath(const std::string& name) { return std::string(DEJAVU_FONT_FOLDER) + "/" + name; }

// A file that cannot be opened gives an empty vector, not an error; NewMemoryFont turns that into
// null.
std::vector<uint8_t> ReadFontFile(const std::string& name) {
  std::ifstream file(FontPath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The name registry starts first, and a failed step leaves the earlier ones defined.
bool DefineFontMaterialClasses() {
  ShaderPropertyName::InitializeRegistry();
  return DefineTextureClasses() && DefineShaderClass() && DefineMaterialClass();
}

void UndefineFontMaterialClasses() {
  UndefineMaterialClass();
  UndefineTextureClasses();
  ShaderPropertyName::ReleaseRegistry();
}

void DestroyObjectsOfClasses(std::initializer_list<const TypeInfo*> types) {
  for (const TypeInfo* type : types) {
    DynamicArray<Object*> objects;
    objects.tag = kMemoryTagDefault;
    // The list is complete before the first object is destroyed, so the table is not walked while
    // it changes.
    CollectObjectsOfClass(type, objects, 0);
    for (Object* object : objects) DestroyObjectNow(object);
    objects.FreeStorage();
  }
}

void TextTest::SetUp() { ASSERT_TRUE(StartObjectSystem(&RegisterFontClass)); }

void TextTest::TearDown() {
  // Fonts have to go while the object system is still running.
  DestroyObjectsOfClasses({&FontAsset::typeInfo});
  StopObjectSystem();
}

FontAsset* TextTest::NewFont(int32_t fontSize) {
  auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (font != nullptr) font->fontSize = fontSize;
  return font;
}

FontAsset* TextTest::NewMemoryFont(const std::string& fileName, int32_t fontSize) {
  FontAsset* font = NewFont(fontSize);
  if (font == nullptr || font->fontData == nullptr) return nullptr;
  const std::vector<uint8_t> bytes = ReadFontFile(fileName);
  FontData& data = *font->fontData;
  // On this early return the font stays registered, and TearDown destroys it.
  if (bytes.empty() || !ResizeArrayElements(data.fontFileBytes, bytes.size(), data.fontFileBytes.tag)) return nullptr;
  std::copy(bytes.begin(), bytes.end(), data.fontFileBytes.data);
  data.characterMapping = kCharacterMappingDynamic;
  data.LoadMemoryFaces();
  return font;
}
