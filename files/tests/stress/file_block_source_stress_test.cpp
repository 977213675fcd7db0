/*
 * Runs six threads that each read a file of their own three times through a FileBlockSource and a
 * BufferedBlockReader, with one AsyncFileWorker serving them all. Small and large reads alternate,
 * so requests from different threads mix at the worker. Each thread compares what it read with the
 * bytes written at the start and counts differences in its own slot, which the main thread checks
 * after joining.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "files/async_file_worker.h"
#include "files/tests/temp_files.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/file_block_source.h"

namespace {

// Several threads read their own files through their own sources and one shared worker; every
// thread waits on its requests while the others queue theirs.
TEST(FileBlockSourceStress, ThreadsReadTheirFilesThroughOneWorker) {
  constexpr int kThreads = 6;
  // Not a multiple of the 4096-byte block: 73 blocks hold 299008 bytes, and the last one has only
  // 992.
  constexpr size_t kFileSize = 300000;
  TempFolder folder;
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> contents;
  for (int t = 0; t < kThreads; ++t) {
    contents.push_back(PatternBytes(kFileSize, t + 10));
    paths.push_back(folder.Write("file" + std::to_string(t) + ".bin", contents.back()));
  }
  AsyncFileWorker files;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run; the rest
    // is shared by reference and outlives the join.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        FileBlockSource source(paths[t].c_str(), 4096, &files);
        BufferedBlockReader reader;
        reader.Reset();
        reader.Attach(&source, 0, kFileSize);
        std::vector<uint8_t> out(kFileSize);
        size_t position = 0;
        // Small reads across block ends, then a large one, alternating.
        while (position < kFileSize) {
          // In round 0 a pass reads 2000 bytes in small steps and then 20000. With 14000 bytes
          // left, this gives 14000, and the second clamp below lowers it to 12000 once the small
          // reads have moved on.
          size_t large = std::min<size_t>(kFileSize - position, 20000 + round * 1000);
          for (int i = 0; i < 500 && position + 4 <= kFileSize; ++i, position += 4) reader.Read(&out[position], 4);
          large = std::min(large, kFileSize - position);
          reader.ReadLarge(&out[position], static_cast<uint32_t>(large));
          position += large;
        }
        // Detach returns the position reached, which must be the end of the file.
        if (reader.Detach() != kFileSize || out != contents[t] || reader.HasFailed()) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
