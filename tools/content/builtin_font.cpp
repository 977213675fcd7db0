/*
 * Puts a dynamic font, its glyph atlas and its shader into an object file through the caller's
 * ObjectFileWriter. The three functions share no state; the font and its atlas are tied together
 * only by the texture id, so the caller must pass the same one to both. Each reports failure by
 * returning false.
 */
#include "tools/content/builtin_font.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/stored_texture.h"
#include "tools/content/builtin_resources_file.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/vulkan_programs.h"
#include "tools/content/stored_record.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

bool StoreBuiltinFont(const char* name, int64_t fontId, int64_t materialId, int64_t textureId,
                      ObjectFileWriter& writer) {
  std::ifstream file(kBuiltinFontFile, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that fails to open yields no characters, so a missing file and an empty one both end
  // here.
  if (bytes.empty()) {
    std::fprintf(stderr, "make_scene: could not read the font file %s\n", kBuiltinFontFile);
    return false;
  }
  FontAsset font(kMemoryTagDefault, 0);
  if (font.fontData == nullptr) return false;
  font.SetName(name);
  font.fontSize = kBuiltinFontSize;
  font.material = static_cast<GlobalObjectId>(materialId);
  font.texture = static_cast<GlobalObjectId>(textureId);
  FontData& data = *font.fontData;
  data.characterMapping = kCharacterMappingDynamic;
  // The face's own family; activation measures the face at the font's size.
  data.fontNames.PushBack(CoreString("DejaVu Sans"));
  // Sized first because the copy below writes through a raw pointer and cannot grow the array.
  if (!ResizeArrayElements(data.fontFileBytes, bytes.size(), data.fontFileBytes.tag)) return false;
  std::copy(bytes.begin(), bytes.end(), data.fontFileBytes.data);
  // Reached only after every check has passed, so a failed call adds nothing to the writer.
  writer.AddStored(content_tools::StoreWithLocalReferences(font, "FontAsset", kClassIdFontAsset, fontId));
  return true;
}

bool StoreBuiltinFontAtlas(const char* name, int64_t textureId, ObjectFileWriter& writer) {
  constexpr int32_t kSide = kBuiltinFontAtlasSize;
  // Alpha8 takes one byte per texel, so the size is 256 * 256 = 65536 bytes.
  TextureImageData* image =
      TextureImageData::Create(kMemoryTagDefault, kSide, kSide, kPixelFormatAlpha8, kSide * kSide, 1, 1, true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  // Glyphs are drawn texel for texel.
  StoreTextureImage(name, textureId, image, writer);
  return true;
}

bool StoreFontShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  return StoreScreenSpaceShader(name, kEngineFontProgram, &MakeFontVulkanBlob, EngineProgram::kFont, localId,
                                writer);
}
