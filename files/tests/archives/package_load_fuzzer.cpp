// Loads arbitrary bytes as a content package held in memory, the whole road a download takes: the
// archive is stored into a storage folder and opened, its object files are registered, the package
// object is found or made and registered, and a successful load is unloaded again. A damaged package
// must end in a load error that leaves nothing mounted or registered, never a crash or a hang.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "files/archives/package_archive_services.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_load_operation.h"
#include "serialization/content/content_package_registry.h"

namespace {
void Silence(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
bool DropLogLine(int, const char*, va_list) { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    // Packages are stored under the per-user cache folder: one of this process's own.
    static std::string cache = "/tmp/package_load_fuzzer_" + std::to_string(getpid());
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    DefineContentPackageClass();
    StartObjectSystem(nullptr);
    CreateFileSystem();
    CreateObjectFileRegistry();
    CreateContentPackageRegistry();
    InstallContentPackageFileServices();
    SetReportHandler(Silence);
    SetLogFilterHook(DropLogLine);
    return true;
  }();
  (void)started;
  auto* operation = new MemoryPackageLoadOperation();
  operation->checkCompatibility = 0;
  // A package in memory decompresses on a thread of its own, which the game starts for each load; on
  // a busy machine that start and its hand-offs cost most of an input's time, and the decompression
  // is the same code on either thread. One input in sixteen (by its last byte) keeps the own thread.
  operation->decompressOnOwnThread = size > 0 && (data[size - 1] & 15) == 0 ? 1 : 0;
  operation->RunSync(data, size);
  if (operation->GetErrorCode() == kPackageLoadNoError) {
    if (ContentPackage* package = operation->GetPackage()) {
      operation->Release();
      UnloadContentPackage(package);
      return 0;
    }
  }
  operation->Release();
  return 0;
}
