#include "tools/content/builtin_font.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "render/textures/image/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"
#include "tools/content/builtin_resources_file.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/stored_record.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

namespace {

// One combined program: the glyph quads' positions, colours and atlas coordinates in, the atlas's
// alpha times the vertex colour out.
constexpr const char* kFontProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "out vec4 v_Color;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_Color = in_Color;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec4 v_Color;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  color = vec4(v_Color.rgb, v_Color.a * texture(_MainTex, v_TexCoord).a);\n"
    "}\n"
    "#endif\n";

}  // namespace

bool StoreBuiltinFont(const char* name, int64_t fontId, int64_t materialId, int64_t textureId,
                      ObjectFileWriter& writer) {
  std::ifstream file(kBuiltinFontFile, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  if (!ResizeArrayElements(data.fontFileBytes, bytes.size(), data.fontFileBytes.tag)) return false;
  std::copy(bytes.begin(), bytes.end(), data.fontFileBytes.data);
  writer.AddStored(content_tools::StoreWithLocalReferences(font, "FontAsset", kClassIdFontAsset, fontId));
  return true;
}

bool StoreBuiltinFontAtlas(const char* name, int64_t textureId, ObjectFileWriter& writer) {
  constexpr int32_t kSide = kBuiltinFontAtlasSize;
  TextureImageData* image =
      TextureImageData::Create(kMemoryTagDefault, kSide, kSide, kPixelFormatAlpha8, kSide * kSide, 1, 1, true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  Texture2D texture(kMemoryTagDefault, 0);
  texture.SetName(name);
  texture.imageData = image;
  // Glyphs are drawn texel for texel, never through anisotropic taps.
  texture.settings.anisoLevel = 0;
  writer.AddStored(content_tools::Store(texture, "Texture2D", kClassIdTexture2D, textureId, false));
  return true;
}

bool StoreFontShader(const char* name, int64_t localId, ObjectFileWriter& writer) {
  return StoreScreenSpaceShader(name, kFontProgram, localId, writer);
}
