// Feeds arbitrary bytes, piece by piece, to the import of an archive that is still arriving, as a
// download does: re-encoded into LZ4 blocks or copied, into in-memory files. The first byte picks
// the piece size and the output. A damaged archive must fail the import with a report, never
// crash, hang or allocate without bound.
#include <cstdint>
#include <string>

#include "files/archives/pack_import_job.h"
#include "files/memory/memory_file_store.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"

namespace {

constexpr char kOutputPath[] = "mem:/fuzz/import.pack";

class Output final : public PackImportListener {
 public:
  explicit Output(uint32_t kind) : kind_(kind) {}
  bool OnHeaderRead(PackImportJob& job, PackArchive&) override {
    // A forged block size must not make the re-encode hold gigabytes.
    return job.ConfigureOutput(kOutputPath, kind_, 64u << 10);
  }
  bool OnDirectoryRead(PackImportJob&, PackArchive&) override { return true; }

 private:
  uint32_t kind_;
};

void Silence(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
bool DropLogLine(int, const char*, va_list) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SetMemoryFileHandlerFactory(CreateMemoryFileStore);
    SetMemoryFileRoot("mem:");
    CreateFileSystem();
    GetFileSystem()->AcquireMemoryFileHandler();
    SetReportHandler(Silence);
    SetLogFilterHook(DropLogLine);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const size_t piece = size_t{1} << (choice & 15);  // 1 byte to 32 KiB
  const uint32_t kind = (choice & 16) != 0 ? kCompressionNone : kCompressionLz4;
  ++data;
  --size;
  Output output(kind);
  {
    PackImportJob job(&output, false);
    bool fed = true;
    for (size_t at = 0; fed && at < size; at += piece) fed = job.Feed(data + at, size - at < piece ? size - at : piece) >= 0;
    if (fed) job.Finish(nullptr);
  }
  ScopedFileEntry written(kOutputPath);
  if (written->Exists()) written->Delete(false);
  return 0;
}
