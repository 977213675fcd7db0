// The built-in resources file of the sample data folder: the shaders of the built-in asset table
// under the table's names and local ids: the engine's own shaders with their GLSL programs, the font
// shader with ours, the others small shaders with one pass and an LZ4 block of programs; and the
// built-in font with its material and atlas texture. Rows of classes this build does not have yet are
// left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ObjectFileWriter;

// The platform code of the sample shaders' one program block.
constexpr uint32_t kSampleProgramPlatform = 0;

// The stored bytes of one sample shader named name (its program block holds programText), as the
// object of local id localId; its one property is a colour, or the texture of that name when given.
bool StoreSampleShader(const char* name, int64_t localId, const std::string& programText, ObjectFileWriter& writer,
                       const char* textureProperty = nullptr);
// Writes path: every shader row of the built-in asset table. False (with a message on standard
// error) when the file cannot be written.
bool WriteBuiltinResourcesFile(const std::string& path);
