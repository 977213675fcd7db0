/*
 * Exercises AsyncFileWorker with real temporary files: queue order, failure statuses, completion
 * on destruction, and the small set of files it keeps open. A caller fills in a request, queues it
 * and waits, then reads the outcome from the request's status and the data from its own buffer.
 * Requests and buffers therefore have to outlive the work queued on them. The last test goes one
 * layer up and reads serialized records through FileBlockSource, which needs the global service
 * created before it and destroyed after it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/async_file_worker.h"
#include "files/tests/temp_files.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/file_block_source.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Collects reports while in scope. The handler is a plain function without a context argument, so
// the lambda can capture nothing and the totals are static; the constructor clears them, which
// means two instances must not overlap. The tests look at the totals only after Wait has returned.
struct ReportCount {
  ReportCount() {
    count = 0;
    text.clear();
    SetReportHandler([](const char* message, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {
      ++count;
      text += message;
    });
  }
  ~ReportCount() { SetReportHandler(nullptr); }
  static inline int count = 0;
  static inline std::string text;
};

// Only queues the request and returns. The caller must wait on it before looking at the buffer or
// using the same request again.
void Read(AsyncFileWorker& files, AsyncFileRequest& request, const std::string& path, void* buffer, uint32_t size,
          uint64_t offset, int32_t kind = kAsyncFileRead) {
  request.path = path.c_str();
  request.buffer = buffer;
  request.size = size;
  request.offset = offset;
  request.kind = kind;
  files.Enqueue(&request);
}

// Each request overwrites the second byte of the one before; only in queue order does every byte
// end up from the request that owns it.
TEST(AsyncFileWorker, RunsRequestsInQueueOrder) {
  TempFolder folder;
  std::vector<uint8_t> bytes = PatternBytes(400, 1);
  std::string path = folder.Write("ordered.bin", bytes);
  AsyncFileWorker files;
  constexpr int kRequests = 1000;
  // The last request reads bytes 1998 and 1999, so the file has to hold at least 2000. It is
  // replaced before anything is queued, so the worker has not opened the shorter one.
  bytes = PatternBytes(2 * kRequests + 2, 1);
  path = folder.Write("ordered.bin", bytes);
  std::vector<AsyncFileRequest> requests(kRequests);
  std::vector<uint8_t> buffer(kRequests + 1);
  // Request 3 puts file bytes 6 and 7 into buffer[3] and buffer[4], then request 4 puts byte 8
  // over buffer[4]. Were they swapped, buffer[4] would end up with byte 7. The extra buffer
  // element takes the second byte of the last request.
  for (int i = 0; i < kRequests; ++i) Read(files, requests[i], path, buffer.data() + i, 2, 2 * i);
  for (AsyncFileRequest& request : requests) files.Wait(&request);
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(requests[i].status.load(), kAsyncFileDone);
    ASSERT_EQ(buffer[i], bytes[2 * i]) << i;
  }
}

TEST(AsyncFileWorker, FailedRequests) {
  TempFolder folder;
  std::string path = folder.Write("small.bin", PatternBytes(100, 2));
  std::string missing = folder.Path() + "/missing.bin";
  struct Case {
    const char* name;
    const std::string* path;
    int32_t kind;
    uint32_t size;
    uint64_t offset;
    int32_t status;
    int reports;
  };
  // The file has 100 bytes, so a read of 8 at 96 finds only 4 and fails as a whole. The offset
  // 0x100000000 would become 0 if cut to 32 bits and the read would then succeed, so its failure
  // shows that the upper half counts. Only the file that cannot be opened is reported; the other
  // failures show in the status alone.
  const Case cases[] = {
      {"missing file", &missing, kAsyncFileRead, 4, 0, kAsyncFileFailed, 1},
      {"read past the end", &path, kAsyncFileRead, 8, 96, kAsyncFileFailed, 0},
      {"offset past 4 GiB", &path, kAsyncFileRead, 4, 0x100000000ull, kAsyncFileFailed, 0},
      {"zero bytes", &path, kAsyncFileRead, 0, 10, kAsyncFileDone, 0},
      {"unknown kind", &path, 7, 4, 0, kAsyncFileFailed, 0},
  };
  AsyncFileWorker files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, which sets the count back to zero.
    ReportCount reports;
    uint8_t buffer[8];
    AsyncFileRequest request;
    Read(files, request, *c.path, buffer, c.size, c.offset, c.kind);
    files.Wait(&request);
    EXPECT_EQ(request.status.load(), c.status);
    EXPECT_EQ(ReportCount::count, c.reports);
    if (c.reports > 0) {
      EXPECT_NE(ReportCount::text.find(missing), std::string::npos);
    }
  }
}

// The service is destroyed while the worker is still behind the queue: every request queued before
// that still runs, none is left queued for a waiter to hang on.
TEST(AsyncFileWorker, DestructionFinishesTheQueuedRequests) {
  TempFolder folder;
  std::vector<uint8_t> bytes = PatternBytes(4096, 4);
  std::string path = folder.Write("queued.bin", bytes);
  constexpr int kRequests = 2000;
  // Declared outside the inner scope because the worker still writes to both while it is being
  // destroyed.
  std::vector<AsyncFileRequest> requests(kRequests);
  std::vector<uint8_t> buffer(kRequests);
  {
    AsyncFileWorker files;
    // Nothing waits on these requests; leaving the scope is the only thing that makes them finish
    // before the checks below.
    for (int i = 0; i < kRequests; ++i) Read(files, requests[i], path, &buffer[i], 1, i % 4096);
  }
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(requests[i].status.load(), kAsyncFileDone) << i;
    ASSERT_EQ(buffer[i], bytes[i % 4096]) << i;
  }
}

// Five files stay open; a sixth replaces the one used least recently. A removed file stays readable
// only while the worker keeps it open, which shows which files are cached.
TEST(AsyncFileWorker, TheSixthFileReplacesTheLeastRecentlyUsed) {
  TempFolder folder;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(folder.Write("f" + std::to_string(i) + ".bin", PatternBytes(16, i)));
  AsyncFileWorker files;
  uint8_t buffer[4];
  AsyncFileRequest request;
  // One request and one buffer serve all reads, which is allowed because each read is waited for
  // before the next.
  auto read = [&](int file) {
    Read(files, request, paths[file], buffer, 4, 0);
    files.Wait(&request);
    return request.status.load();
  };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(read(i), kAsyncFileDone);
  ASSERT_EQ(read(0), kAsyncFileDone);  // file 1 is now the least recently used
  // From here on these five can be read only through handles that are already open, since opening
  // them by path again would fail. File 5 stays on disk because it has yet to be opened.
  for (int i = 0; i < 5; ++i) std::remove(paths[i].c_str());
  ASSERT_EQ(read(5), kAsyncFileDone);
  // These four and file 5 fill the five places. Each read must be served by an open handle, so
  // none of them pushes another file out before file 1 is tried.
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(read(i), kAsyncFileDone) << i;
  ReportCount reports;
  EXPECT_EQ(read(1), kAsyncFileFailed);  // evicted, and gone from the disk
  EXPECT_NE(ReportCount::text.find(paths[1]), std::string::npos);
}

// A removed file stays readable through the worker's cached handle until that handle is closed.
TEST(AsyncFileWorker, CloseFileSyncClosesTheCachedHandle) {
  TempFolder folder;
  std::string path = folder.Write("cached.bin", PatternBytes(64, 3));
  AsyncFileWorker files;
  uint8_t buffer[4];
  AsyncFileRequest request;
  Read(files, request, path, buffer, 4, 0);
  files.Wait(&request);
  ASSERT_EQ(request.status.load(), kAsyncFileDone);
  std::remove(path.c_str());
  Read(files, request, path, buffer, 4, 8);
  files.Wait(&request);
  EXPECT_EQ(request.status.load(), kAsyncFileDone);
  // The earlier request has been waited for, so no read is using the handle. The next read has to
  // open the path again, and the file is gone.
  files.CloseFileSync(path.c_str());
  // Keeps the expected report of the failed open away from the default handler.
  ReportCount reports;
  Read(files, request, path, buffer, 4, 8);
  files.Wait(&request);
  EXPECT_EQ(request.status.load(), kAsyncFileFailed);
}

// One Transfer serves both writing and reading, so the order of its calls is the stored layout.
// Align has to stay at the same place for both directions, or every field after it would be read
// from the wrong position.
struct Entry {
  static constexpr const char* kTransferTypeName = "Entry";
  bool visible = false;
  uint16_t kind = 0;
  uint32_t count = 0;
  double value = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(visible, "visible", kFieldBool);
    archive.Transfer(kind, "kind");
    archive.Align();
    archive.Transfer(count, "count");
    archive.Transfer(value, "value");
  }
};

// Records written through the memory sink, stored in a file and read back through the installed
// service: small values across block ends, and a large array through direct reads.
TEST(FileBlockSource, ReadsWhatTheWriterStoredThroughTheInstalledService) {
  constexpr uint32_t kEntries = 3000;
  std::vector<uint32_t> words(20000);
  // The product wraps at 32 bits, and since the multiplier is odd all words differ: 0, 2654435761,
  // 1013904226 and so on. A block that is lost, repeated or misplaced therefore shows up in the
  // comparison.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 2654435761u;
  DynamicArray<uint8_t> bytes;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    for (uint32_t i = 0; i < kEntries; ++i) {
      // Record 3 is true, 3, 21 and 1.5. Halves are exact in a double, so the values can be
      // compared for equality after reading.
      Entry entry{i % 3 == 0, static_cast<uint16_t>(i), i * 7, i * 0.5};
      entry.Transfer(writer);
    }
    uint32_t count = static_cast<uint32_t>(words.size());
    // The length goes first as a plain word, because the reader has to size its vector before it
    // can take the 80000 bytes that follow.
    writer.WriteWord(&count);
    writer.WriteBlockAligned(count * 4, words.data());
    // Finish must succeed before the collected bytes are used, as the file is written from them.
    ASSERT_TRUE(writer.writer.Finish());
  }
  TempFolder folder;
  std::string path = folder.Write("objects.bin", std::vector<uint8_t>(bytes.data, bytes.data + bytes.size));
  // Kept because the storage is freed next; after that the records exist only in the file.
  uint32_t size = static_cast<uint32_t>(bytes.size);
  bytes.FreeStorage();

  ASSERT_NE(CreateAsyncFileIO(), nullptr);
  {
    // The inner scope ends the source and the reader before the service they read through is
    // destroyed.
    FileBlockSource source(path.c_str(), kObjectFileBlockSize);
    ASSERT_EQ(source.GetTotalSize(), size);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, size);
    for (uint32_t i = 0; i < kEntries; ++i) {
      Entry entry;
      entry.Transfer(reader);
      ASSERT_EQ(entry.visible, i % 3 == 0);
      ASSERT_EQ(entry.kind, static_cast<uint16_t>(i));
      ASSERT_EQ(entry.count, i * 7);
      ASSERT_EQ(entry.value, i * 0.5);
    }
    uint32_t count = reader.ReadCount(4);
    ASSERT_EQ(count, words.size());
    std::vector<uint32_t> read(count);
    reader.ReadBlockAligned(count * 4, read.data());
    EXPECT_EQ(read, words);
    // Detach gives the end position, so equality with the file size means that reading consumed
    // exactly what was written, with nothing left over.
    EXPECT_EQ(reader.reader.Detach(), size);
    EXPECT_FALSE(reader.reader.HasFailed());
  }
  DestroyAsyncFileIO();
  EXPECT_EQ(GetAsyncFileIO(), nullptr);
}

}  // namespace
