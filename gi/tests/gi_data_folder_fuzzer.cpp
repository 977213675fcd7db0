// A GI data folder whose one system's six files come from arbitrary bytes, reloaded through the
// manager over the real runtime. The input is six parts, each a 16-bit little-endian length and
// that many bytes; the length 0xFFFF stands for the part's well-formed fixture file instead, so a
// seed can start from a system that loads and the fuzzer mutate one file of it at a time. The files
// are written into one temporary folder made with mkdtemp, removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/tests/integration/gi_data_file_fixtures.h"

namespace {
using namespace gi_fixtures;

constexpr uint16_t kFixturePart = 0xFFFF;

LightingDataTable* gTable = nullptr;

GiSceneState FuzzScene() {
  GiSceneState scene;
  scene.hasHolder = true;
  scene.cpuUsage = 25;
  scene.description = gTable;
  return scene;
}
int OneProcessor() { return 1; }

std::string& Root() {
  static std::string root;
  return root;
}
void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(Root(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DefaultGiAllocator allocator;
  std::string& root = Root();
  static LightingDataTable table;
  if (root.empty()) {
    char pattern[] = "/tmp/gi_data_folder_fuzz_XXXXXX";
    root = mkdtemp(pattern);
    std::atexit(&RemoveRoot);
    CreateFileSystem();
    LightingSystem system{};
    const GiHashKey runtimeKey = KeyOf(30), dataKey = KeyOf(50);
    std::memcpy(system.hash.bytes, runtimeKey.bytes, 16);
    std::memcpy(system.secondaryHash.bytes, dataKey.bytes, 16);
    system.blockIndex = -1;
    table.systems.PushBack(system);
    LightingEntry entry{};
    table.entries.PushBack(entry);
    gTable = &table;
  }
  GiSetAllocator(&allocator);
  const float values[4] = {1, 2, 3, 4};
  const uint8_t blob[4] = {1, 2, 3, 4};
  const struct {
    const char* extension;
    bool suffixed;
    GiFileBytes fixture;
  } parts[6] = {
      {kGiExtensionA, true, IwFile(KeyOf(30))},
      {kGiExtensionB, false, GiBlobFileBytes(blob, 4)},
      {kGiExtensionC, false, GatherFile()},
      {kGiExtensionD, true, SgFile(true, KeyOf(30))},
      {kGiExtensionE, false, RtexFile(2, 2)},
      {kGiExtensionF, false, GiFloatTableFileBytes(2, 2, values)},
  };
  const GiDataFileWriter writer{CoreString(root.c_str())};
  // What each part's file holds: a file whose bytes did not change is not written again.
  static GiFileBytes written[6];
  static bool present[6] = {};
  size_t at = 0;
  for (int index = 0; index < 6; ++index) {
    const auto& part = parts[index];
    uint16_t length = 0;
    if (at + 2 <= size) length = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    at = at + 2 <= size ? at + 2 : size;
    GiFileBytes bytes = part.fixture;
    if (length != kFixturePart) {
      const size_t take = length < size - at ? length : size - at;
      bytes.assign(data + at, data + at + take);
      at += take;
    }
    if (present[index] && bytes == written[index]) continue;
    present[index] = writer.Write(KeyOf(50), GiDataFileExtension(part.extension, part.suffixed, -1).CStr(), bytes);
    written[index] = bytes;
  }
  // One manager for the process, its runtime and workers started once; cleared after each input,
  // so that the next one loads every file again.
  static GiEngineManager* manager = [] {
    GiEngineHooks hooks = GiDefaultEngineHooks();
    hooks.readScene = &FuzzScene;
    hooks.processorCount = &OneProcessor;
    hooks.setTextureTriples = nullptr;
    return new GiEngineManager(hooks);
  }();
  manager->ReloadLightingData(root.c_str());
  manager->Clear();
  return 0;
}
