// The program-binary cache on Mesa: Mesa's software rasteriser lists one binary format, so linked
// programs are kept in the test's own cache folder and built again from there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/hashes/md5.h"
#include "graphics/gl/gl_program_binary_cache.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_frame.h"
#include "graphics/gl/tests/recording_gl_table.h"

namespace {

// Checks that a linked program is saved to disk and loaded from there by the next build, and that
// entries or fingerprints that do not fit lead to a new compile. Build makes a program under a
// recording layer and counts compile and binary calls: a hit is 0 compiles and 1 load, a miss has
// 2 compiles. The tests change the files between builds and then look at the counts and the
// folder. The key test needs no device and compares keys with MD5 digests from the openssl tool.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the next build reads them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class GLMesaBinaryCacheTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    // With the cache off every build would compile, so the counts below would mean nothing.
    ASSERT_TRUE(device->GetApi().GetGLCapabilitiesRecord().glBinaryCacheEnabled);
    folder = GetProgramBinaryCacheFolder();
    ASSERT_EQ(folder, cacheFolder.Root() + "/game/ProgramBinaryCache/");
  }
  // Builds the program, answering how many shaders it compiled and binaries it loaded.
  bool Build(const char* text, int* compiles, int* binaries) {
    // The layer must exist before the program, whose constructor does the compiling or loading. A
    // new layer each time starts the counts at zero.
    RecordingGLLayer layer(device->GetApi());
    GLSLGpuProgram program(device, text, GLSLProgramDescription{});
    *compiles = layer.Table().CountCalls("glCompileShader");
    *binaries = layer.Table().CountCalls("glProgramBinary");
    // A program loaded from a binary needs its uniform locations as well, so one built-in matrix
    // is checked besides validity.
    return program.IsValid() && program.builtinMatrices[0].location >= 0;
  }
  std::string EntryPath() const {
    for (const std::string& name : FilesIn(folder)) {
      // Entries are named by their key of 32 hexadecimal digits, which tells them apart from the
      // fingerprint file.
      if (name.size() == 32) return folder + name;
    }
    return "";
  }
  std::string folder;
};

TEST_F(GLMesaBinaryCacheTest, ASecondBuildLoadsTheBinaryAndADamagedEntryIsCompiledAgain) {
  int compiles = 0, binaries = 0;
  ASSERT_TRUE(Build(kGreenTriangleProgram, &compiles, &binaries));
  EXPECT_EQ(compiles, 2);
  EXPECT_EQ(binaries, 0);
  const std::string entry = EntryPath();
  ASSERT_FALSE(entry.empty());
  const std::string saved = ReadAll(entry);
  // An entry starts with 4 bytes of binary format, and the binary follows, so a usable one is
  // longer than 4.
  ASSERT_GT(saved.size(), 4u);

  ASSERT_TRUE(Build(kGreenTriangleProgram, &compiles, &binaries));
  EXPECT_EQ(compiles, 0);
  EXPECT_EQ(binaries, 1);
  // The program from the binary draws.
  const FramePixels pixels = DrawTriangleFrame(*device, 32, 32);
  EXPECT_EQ(pixels.center, kGreen);

  // Entries that cannot be loaded: cut to 3 bytes, a format the driver does not list, a damaged
  // binary. Each is compiled and saved again.
  std::string otherFormat = saved;
  otherFormat[0] = static_cast<char>(otherFormat[0] ^ 0x5A);
  // Keeps the format and the length and overwrites the rest, so nothing but the content of the
  // binary is wrong.
  std::string damaged = saved.substr(0, 4) + std::string(saved.size() - 4, '\x7F');
  for (const std::string& bytes : {saved.substr(0, 3), otherFormat, damaged}) {
    SCOPED_TRACE(bytes.size());
    WriteAll(entry, bytes);
    ASSERT_TRUE(Build(kGreenTriangleProgram, &compiles, &binaries));
    EXPECT_EQ(compiles, 2);
    EXPECT_EQ(ReadAll(entry).size(), saved.size());
  }
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "binary cache test"));
}

TEST_F(GLMesaBinaryCacheTest, AFingerprintOfAnotherVersionOrDigestClearsTheFolder) {
  int compiles = 0, binaries = 0;
  ASSERT_TRUE(Build(kGreenTriangleProgram, &compiles, &binaries));
  const std::string fingerprintPath = folder + "fingerprint";
  const std::string fingerprint = ReadAll(fingerprintPath);
  // Four bytes of version and sixteen of digest.
  ASSERT_EQ(fingerprint.size(), 20u);
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  EXPECT_EQ(fingerprint.substr(0, 4), std::string("\x01\0\0\0", 4));
  // The same fingerprint keeps the entry.
  ForgetProgramBinaryCacheFolder();
  ASSERT_TRUE(PrepareProgramBinaryCacheFolder());
  // The fingerprint and the one program entry.
  EXPECT_EQ(FilesIn(folder).size(), 2u);
  std::string version2 = fingerprint;
  version2[0] = 2;
  std::string otherDigest = fingerprint;
  // Changes one bit in the last byte of the digest and leaves the version as it was.
  otherDigest[19] = static_cast<char>(otherDigest[19] ^ 1);
  for (const std::string& stale : {version2, otherDigest}) {
    // The round before emptied the folder, so each round needs a new entry that the stale
    // fingerprint can clear.
    ASSERT_TRUE(Build(kGreenTriangleProgram, &compiles, &binaries));
    ASSERT_EQ(FilesIn(folder).size(), 2u);
    WriteAll(fingerprintPath, stale);
    ForgetProgramBinaryCacheFolder();
    ASSERT_TRUE(PrepareProgramBinaryCacheFolder());
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"fingerprint"});
    EXPECT_EQ(ReadAll(fingerprintPath), fingerprint);
  }
}

// The digest of bytes by the system's own tool, as 32 hexadecimal digits.
std::string ToolDigest(const std::string& bytes) {
  char name[] = "/tmp/gl_key_XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) return "";
  // mkstemp has created the file and filled in its name. Only the name is used from here on.
  close(file);
  WriteAll(name, bytes);
  // With -r the digest comes first on the line, so its first 32 characters are the digits.
  const std::string command = std::string("openssl md5 -r ") + name;
  std::string digest;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[128] = {};
    if (fgets(line, sizeof line, pipe) != nullptr) digest.assign(line, 32);
    pclose(pipe);
  }
  std::remove(name);
  return digest;
}

TEST(GLProgramCacheKey, KeysHashTheStagesInOrderAndEmptyStagesAddNothing) {
  const std::string vertex = "void main() { gl_Position = vec4(0.0); }\n";
  const std::string fragment = "out vec4 c; void main() { c = vec4(1.0); }\n";
  const std::string geometry = "layout(triangles) in; void main() {}\n";
  const std::string key = ComputeProgramCacheKey(vertex, fragment, geometry, "", "");
  EXPECT_EQ(key, ToolDigest(vertex + fragment + geometry));
  EXPECT_NE(key, ComputeProgramCacheKey(vertex, fragment, geometry + " ", "", ""));
  EXPECT_NE(key, ComputeProgramCacheKey(vertex, fragment, "", "", ""));
  EXPECT_EQ(ComputeProgramCacheKey(vertex, fragment, "", "", ""), ToolDigest(vertex + fragment));
  // The stages are joined without a separator, so the last two hash as xy.
  EXPECT_EQ(ComputeProgramCacheKey(vertex, fragment, "", "x", "y"), ToolDigest(vertex + fragment + "xy"));
}

}  // namespace
