// Opens arbitrary bytes as a pack archive and reads every member of its directory. A damaged
// archive must fail to open or to read, never crash, hang or allocate without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/archives/pack_archive.h"
#include "files/archives/pack_entry_reader.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

namespace {
// Bytes read per input, so that a forged member of gigabytes that decodes well stays quick.
constexpr uint64_t kReadBudget = 8u << 20;

const std::string& ArchivePath() {
  static const std::string path = "/tmp/pack_archive_fuzzer_" + std::to_string(getpid()) + ".pack";
  return path;
}

void Silence(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
bool DropLogLine(int, const char*, va_list) { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    CreateFileSystem();
    SetReportHandler(Silence);
    SetLogFilterHook(DropLogLine);
    return true;
  }();
  (void)ready;
  FILE* out = std::fopen(ArchivePath().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  if (archive->Open(ArchivePath().c_str(), 0) == 0) {
    std::vector<uint8_t> buffer(65536);
    uint64_t budget = kReadBudget;
    // A legacy archive assembles its directory from its first bytes.
    uint64_t count = 0;
    archive->ReadData(0, 4096, buffer.data(), &count);
    const DynamicArray<PackEntry>* directory = archive->GetDirectory();
    for (size_t i = 0; directory != nullptr && i < directory->size && budget > 0; ++i) {
      PackEntryReader reader(archive, &directory->data[i]);
      while (budget > 0) {
        uint64_t want = budget < buffer.size() ? budget : buffer.size();
        if (!reader.Read(want, buffer.data(), &count) || count == 0) break;
        budget -= count < budget ? count : budget;
      }
    }
    archive->ReleaseFile();
  }
  archive->ReleaseOwn();
  std::remove(ArchivePath().c_str());
  return 0;
}
