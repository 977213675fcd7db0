/*
 * Makes the built-in resources file by walking the built-in asset table several times with a
 * single writer. The first pass finds the font's rows, the next stores an object for each shader
 * row, and the later ones store the font with its material and atlas, the GUI skin, the meshes and
 * the splash textures. Rows are picked by class id and name, and objects refer to each other by
 * the table's local ids. A store that reports failure ends the run with false before the path is
 * written, because writing is the last step.
 */
#include "tools/content/builtin_resources_file.h"

#include <cstdio>
#include <cstring>

#include "app/modules/builtin_asset_rows.h"
#include "files/objectfiles/object_file_writer.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "tools/content/builtin_font.h"
#include "tools/content/builtin_primitive_meshes.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/vulkan_programs.h"
#include "tools/content/first_frame_scene.h"
#include "render/textures/splash/splash_logos.h"
#include "tools/content/splash_logo_texture.h"
#include "tools/content/stored_record.h"
#include "tools/content/vr_splash_texture.h"
#include "render/textures/materials/builtin_material_names.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_skin.h"
#include "ui/gui/gui_skin_table.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/tree/ui_root.h"

// Fills in a shader description by hand with one property, one sub-shader and one pass, adds the
// program text as its block and hands the stored result to the writer. When the block cannot be
// added it returns false and the writer has gained nothing.
bool StoreSampleShader(const char* name, int64_t localId, const std::string& programText, ObjectFileWriter& writer,
                       const char* textureProperty) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ResizeArrayElements(description.properties, 1, description.properties.tag);
  // The array was sized just above and is not resized again, so this reference stays valid while
  // the property is filled in.
  ShaderPropertyDescription& property = description.properties[0];
  if (textureProperty != nullptr) {
    property.name = textureProperty;
    property.displayText = "Texture";
    property.kind = kTextureProperty;
    property.textureDefault.textureName = "white";
    property.textureDefault.dimension = kTextureDimension2D;
  } else {
    property.name = "_Tint";
    property.displayText = "Tint";
    property.kind = 0;
    for (float& value : property.defaultValues) value = 1.0f;
  }
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  SubShaderDescription& subShader = description.subShaders[0];
  ResizeArrayElements(subShader.passes, 1, subShader.passes.tag);
  subShader.passes[0].name = "Main";
  subShader.passes[0].state.name = "Main";
  if (!shader.AddBlock(kSampleProgramPlatform, programText)) return false;
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

// A row of another class that no pass recognises is passed over without a message and the result
// can still be true; shader rows alone have a fallback.
bool WriteBuiltinResourcesFile(const std::string& path) {
  ObjectFileWriter writer;
  const BuiltinAssetRow* rows = GetBuiltinAssetRows();
  // The built-in font's rows: the font, its material and atlas texture (one name), and its shader.
  const BuiltinAssetRow* font = nullptr;
  const BuiltinAssetRow* fontMaterial = nullptr;
  const BuiltinAssetRow* fontTexture = nullptr;
  const BuiltinAssetRow* fontShader = nullptr;
  // The font, its material and its atlas share one name, so the class id tells them apart. A
  // pointer stays null when its row is absent, and the last row wins if several match.
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    const bool fontName = std::strcmp(rows[i].name, kBuiltinFontName) == 0;
    if (fontName && rows[i].classId == kClassIdFontAsset) font = &rows[i];
    if (fontName && rows[i].classId == kClassIdMaterial) fontMaterial = &rows[i];
    if (fontName && rows[i].classId == kClassIdTexture2D) fontTexture = &rows[i];
    if (rows[i].classId == kClassIdShader && std::strcmp(rows[i].name, kBuiltinFontShaderName) == 0) {
      fontShader = &rows[i];
    }
  }
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    if (rows[i].classId != kClassIdShader) continue;  // the other classes have not landed
    bool stored = true;
    // The first matching branch wins. Exact names are tried before the name predicates further
    // down, so adding or moving a branch can change which programs a row gets. The font shader is
    // matched by the address of its row, and a null fontShader matches no row.
    if (&rows[i] == fontShader || std::strcmp(rows[i].name, kUiElementTextShaderName) == 0) {
      // UI text samples the font atlas as the font's own shader does.
      stored = StoreFontShader(rows[i].name, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kBlitCopyShaderName) == 0 ||
               std::strcmp(rows[i].name, kBlitCopyDepthShaderName) == 0) {
      // The copy blits draw the source texture over the target as it is.
      stored = StoreCopyBlitShader(rows[i].name, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kImageInvertShaderName) == 0) {
      stored = StoreImageInvertShader(rows[i].name, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kUiElementShaderName) == 0) {
      // UI images and geometry: the texture (white by default) times the vertex colour, blended.
      stored = StoreScreenSpaceShader(rows[i].name, kEngineScreenTextureProgram, &MakeScreenTextureVulkanBlob,
                                      EngineProgram::kScreenTexture, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kGuiTextShaderName) == 0) {
      // The GUI's programs cut at the GUI clip rectangle with the clip texture, on Vulkan and
      // Direct3D 11 and 12 too.
      stored = StoreScreenSpaceShader(rows[i].name, kEngineGuiTextProgram, &MakeGuiTextVulkanBlob,
                                      EngineProgram::kGuiText, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kGuiBlendShaderName) == 0 ||
               std::strcmp(rows[i].name, kGuiExtraShaderName) == 0) {
      stored = StoreScreenSpaceShader(rows[i].name, kEngineGuiTextureProgram, &MakeGuiTextureVulkanBlob,
                                      EngineProgram::kGuiTexture, rows[i].localId, writer);
    } else if (std::strcmp(rows[i].name, kUnlitTextureShaderName) == 0) {
      stored = StoreUnlitTextureShader(rows[i].name, rows[i].localId, writer);
    } else if (IsCubePassShaderName(rows[i].name)) {
      stored = StoreCubePassShader(rows[i].name, rows[i].localId, writer);
    } else if (IsTerrainShaderName(rows[i].name)) {
      stored = StoreTerrainShader(rows[i].name, rows[i].localId, writer);
    } else if (IsDetailShaderName(rows[i].name)) {
      stored = StoreDetailShader(rows[i].name, rows[i].localId, writer);
    } else if (IsTreeShaderName(rows[i].name)) {
      stored = StoreTreeShader(rows[i].name, rows[i].localId, writer);
    } else if (IsGiDebugShaderName(rows[i].name)) {
      stored = StoreGiDebugShader(rows[i].name, rows[i].localId, writer);
    } else if (IsPathShaderName(rows[i].name)) {
      stored = StorePathShader(rows[i].name, rows[i].localId, writer);
    } else if (IsEngineShaderName(rows[i].name)) {
      stored = StoreEngineShader(rows[i].name, rows[i].localId, writer);
    } else {
      // A shader without programs of its own still gets an object under its local id, so that
      // references to it resolve. A row named Foo gets the text "// programs of Foo" followed by
      // an empty main.
      std::string programs = std::string("// programs of ") + rows[i].name + "\nvoid main() {}\n";
      stored = StoreSampleShader(rows[i].name, rows[i].localId, programs, writer);
    }
    if (!stored) {
      std::fprintf(stderr, "make_scene: could not make the shader %s\n", rows[i].name);
      return false;
    }
  }
  // The font is stored only when all four rows were found, since its parts refer to each other by
  // local id; otherwise it is left out and the run goes on. The shader itself was already stored
  // by the pass above.
  if (font != nullptr && fontMaterial != nullptr && fontTexture != nullptr && fontShader != nullptr) {
    if (!StoreBuiltinFont(font->name, font->localId, fontMaterial->localId, fontTexture->localId, writer) ||
        !StoreBuiltinFontAtlas(fontTexture->name, fontTexture->localId, writer)) {
      std::fprintf(stderr, "make_scene: could not make the font %s\n", font->name);
      return false;
    }
    // The material joins the two other objects: it takes the font shader's local id and the atlas
    // texture's local id, so both must be the ids those objects were stored under.
    writer.AddStored(StoreMaterial(fontMaterial->name, fontMaterial->localId, fontShader->localId, fontTexture->localId));
  }
  // The GUI's default skin: every style at its defaults, the built-in font for styles without one.
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    if (rows[i].classId != kClassIdGuiSkin || std::strcmp(rows[i].name, kGuiBuiltinSkinName) != 0) continue;
    GuiSkin skin(kMemoryTagDefault, 0);
    skin.SetName(rows[i].name);
    // The reference is the font's local id within this same file, which is why the skin is stored
    // with local references below; 0 means no font.
    skin.font = font != nullptr ? static_cast<GlobalObjectId>(font->localId) : 0;
    writer.AddStored(content_tools::StoreWithLocalReferences(skin, kGuiSkinTypeName, kClassIdGuiSkin, rows[i].localId));
  }
  // The light and probe volumes of the deferred paths.
  const struct {
    // Pairs each volume's table name with the shape to generate, so a new volume needs an entry
    // here as well as a row in the table.
    const char* name;
    LightVolumeShape shape;
  } volumes[] = {{kLightVolumeLowSphereName, LightVolumeShape::kLowSphere},
                 {kLightVolumeHighSphereName, LightVolumeShape::kHighSphere},
                 {kLightVolumeConeName, LightVolumeShape::kCone},
                 {kProbeVolumeBoxName, LightVolumeShape::kUnitBox}};
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    if (rows[i].classId != kClassIdSampleMesh) continue;
    // The quad, primitive and volume tests are independent of each other rather than a chain, so a
    // name must belong to just one of them or its row would be stored more than once.
    if (std::strcmp(rows[i].name, kBuiltinQuadMeshName) == 0) writer.AddStored(StoreQuadMesh(rows[i].name, rows[i].localId));
    PrimitiveMeshShape primitive;
    // The shape is read only after a true result, as it has no value until the lookup sets it.
    if (FindPrimitiveMeshShape(rows[i].name, &primitive)) {
      writer.AddStored(StorePrimitiveMesh(primitive, rows[i].name, rows[i].localId));
    }
    for (const auto& volume : volumes) {
      if (std::strcmp(rows[i].name, volume.name) == 0) {
        writer.AddStored(StoreLightVolumeMesh(volume.shape, rows[i].name, rows[i].localId));
      }
    }
  }
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    // The store is the last operand on purpose: it runs only for the row whose class and name
    // match, and the branch is entered only when it fails.
    if (rows[i].classId == kClassIdTexture2D && std::strcmp(rows[i].name, kVrDefaultSplashTextureName) == 0 &&
        !StoreVrSplashTexture(rows[i].name, rows[i].localId, writer)) {
      std::fprintf(stderr, "make_scene: could not make the VR splash image %s\n", rows[i].name);
      return false;
    }
    if (rows[i].classId != kClassIdTexture2D || std::strcmp(rows[i].name, kBuiltinSplashLogoName) != 0) continue;
    if (!StoreSplashLogoTexture(rows[i].name, rows[i].localId, writer)) {
      std::fprintf(stderr, "make_scene: could not make the splash logo %s\n", rows[i].name);
      return false;
    }
  }
  // Until this call the objects exist only in the writer, so the earlier failure returns leave a
  // file already at the path as it was.
  if (!writer.WriteToPath(CoreString(path.c_str()), ObjectFileWriteOptions())) {
    std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
    return false;
  }
  return true;
}
