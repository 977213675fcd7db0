#include "tools/content/builtin_resources_file.h"

#include <cstdio>

#include "app/modules/builtin_asset_rows.h"
#include "files/objectfiles/object_file_writer.h"
#include "serialization/shader/shader.h"
#include "serialization/shader/shader_stored_image.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/stored_record.h"

bool StoreSampleShader(const char* name, int64_t localId, const std::string& programText, ObjectFileWriter& writer) {
  ShaderStoredImage shader;
  shader.name.AssignText(name, kMemoryTagDefault);
  ShaderDescription& description = shader.description;
  description.name = name;
  ResizeArrayElements(description.properties, 1, description.properties.tag);
  description.properties[0].name = "_Tint";
  description.properties[0].displayText = "Tint";
  description.properties[0].kind = 0;
  for (float& value : description.properties[0].defaultValues) value = 1.0f;
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  SubShaderDescription& subShader = description.subShaders[0];
  ResizeArrayElements(subShader.passes, 1, subShader.passes.tag);
  subShader.passes[0].name = "Main";
  subShader.passes[0].state.name = "Main";
  if (!shader.AddBlock(kSampleProgramPlatform, programText)) return false;
  writer.AddStored(content_tools::Store(shader, kTypeNameShader, kClassIdShader, localId, false));
  return true;
}

bool WriteBuiltinResourcesFile(const std::string& path) {
  ObjectFileWriter writer;
  const BuiltinAssetRow* rows = GetBuiltinAssetRows();
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    if (rows[i].classId != kClassIdShader) continue;  // the other classes have not landed
    if (IsEngineShaderName(rows[i].name)) {
      if (!StoreEngineShader(rows[i].name, rows[i].localId, writer)) {
        std::fprintf(stderr, "make_scene: could not make the shader %s\n", rows[i].name);
        return false;
      }
      continue;
    }
    std::string programs = std::string("// programs of ") + rows[i].name + "\nvoid main() {}\n";
    if (!StoreSampleShader(rows[i].name, rows[i].localId, programs, writer)) {
      std::fprintf(stderr, "make_scene: could not make the shader %s\n", rows[i].name);
      return false;
    }
  }
  if (!writer.WriteToPath(CoreString(path.c_str()), ObjectFileWriteOptions())) {
    std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
    return false;
  }
  return true;
}
