// Several threads read random ranges of one archive at once: whole LZ4 blocks shared through the
// cache, and one streamed LZMA block whose windows each reader slides on its own.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "files/archives/pack_archive.h"
#include "files/archives/pack_entry_reader.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"

namespace {

TEST(PackArchiveStress, ThreadsReadRandomRangesThroughTheCache) {
  // The file system has to exist before an archive is opened and is destroyed only after both
  // archives are released.
  CreateFileSystem();
  TempFolder folder;
  pack_test::Bytes content = PatternBytes(600000, 11);
  // Every even byte becomes a value that stays the same for 1024 bytes, while the odd bytes stay
  // noisy. The content compresses, but not to almost nothing.
  for (size_t i = 0; i < content.size(); i += 2) content[i] = static_cast<uint8_t>(i >> 10);
  const pack_test::Layout layouts[] = {{2, false, 32768, 0, false, 6}, {1, true, 0, 0, false, 6}};
  int file = 0;
  for (const pack_test::Layout& layout : layouts) {
    std::string path = folder.Write("s" + std::to_string(file++) + ".pack", pack_test::BuildPack({{"m", content}}, layout));
    auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    ASSERT_EQ(archive->Open(path.c_str(), 0), 0);
    // All the reads below happen after this call, so they also show that the archive can still
    // reach its data afterwards.
    archive->ReleaseFile();
    const PackEntry* entry = &archive->GetDirectory()->data[0];
    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // A fixed seed per thread gives each its own sequence of ranges, the same in every run.
        std::mt19937 random(t + 1);
        // Each thread has its own reader; the archive and the entry are the shared part.
        PackEntryReader reader(archive, entry);
        std::vector<uint8_t> buffer(70000);
        for (int i = 0; i < (layout.streamed ? 40 : 300); ++i) {
          uint64_t at = random() % content.size();
          uint64_t size = 1 + random() % buffer.size();
          // Cuts the range at the end of the entry: at 599000 a size of 5000 becomes 1000. The
          // start is always below the content size, so at least one byte is read.
          if (size > content.size() - at) size = content.size() - at;
          uint64_t count = 0;
          if (!reader.ReadAt(at, size, buffer.data(), &count) || count != size ||
              !std::equal(buffer.begin(), buffer.begin() + size, content.begin() + at)) {
            ++mismatches[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
    // The readers died with their threads, so no block buffer may still be in use.
    EXPECT_EQ(archive->GetBlockBufferCount(), 0u);
    archive->ReleaseOwn();
  }
  DestroyFileSystem();
}

}  // namespace
