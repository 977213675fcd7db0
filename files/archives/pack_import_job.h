// PackImportJob: takes a pack archive that arrives piece by piece (a download) and, while it
// arrives, parses it, announces its header and directory to a listener and stores it: copied byte
// for byte into an output file, or re-encoded block by block through a PackWriter when its blocks
// are not in the wanted compression. The work runs inside each Feed, or on the job's own thread,
// which blocks in the stream until enough has arrived.
#pragma once

#include "files/archives/pack_archive.h"
#include "files/archives/pack_writer.h"
#include "files/streams/growing_stream.h"
#include "files/streams/stream_file.h"
#include "foundation/threads/thread.h"

class PackImportJob;

class PackImportListener {
 public:
  // False from either aborts the job. OnHeaderRead typically chooses the output.
  virtual bool OnHeaderRead(PackImportJob& job, PackArchive& archive) = 0;
  virtual bool OnDirectoryRead(PackImportJob& job, PackArchive& archive) = 0;

 protected:
  ~PackImportListener() = default;
};

// Step results.
constexpr int kPackImportDone = 0;
constexpr int kPackImportWaiting = 1;
constexpr int kPackImportFailed = -1;

class PackImportJob {
 public:
  PackImportJob(PackImportListener* listener, bool threaded);
  ~PackImportJob();
  PackImportJob(const PackImportJob&) = delete;
  PackImportJob& operator=(const PackImportJob&) = delete;

  // 0 or 1 (waiting for more) on success, -1 when the job failed and should be abandoned.
  int Feed(const void* data, uint64_t size);
  // Once the archive is open and before any output: re-encodes into kind when NeedsReencoding says
  // so, else copies the archive as it arrives.
  bool ConfigureOutput(const char* path, uint32_t kind, uint32_t blockSize);
  // Ends the stream and completes the work: false when the archive was cut short or damaged, or
  // the output failed (each reported). Without an output, true once the archive was read.
  bool Finish(uint32_t* crcOut);

  float GetProgress() const;
  const DynamicArray<PackEntry>* GetDirectory() const;
  uint64_t EstimateStoredSize() const;
  bool NeedsReencoding(uint32_t kind) const;
  void SetWorkerPriority(int32_t priority) { worker_.SetPriority(priority); }
  PackArchive* GetArchive() { return archive_; }

 private:
  int TryOpen();
  int Step();
  int ReportFailure(const char* what);
  static uint32_t WorkerMain(void* job);

  PackImportListener* listener_;
  GrowingStream* stream_;  // held through reader_
  uint64_t received_;
  uint64_t consumedPosition_;
  StreamFile* reader_;
  FileEntry archiveEntry_;  // the archive's view of reader_
  PackArchive* archive_;
  uint64_t bytesNeeded_;
  std::atomic<uint64_t> processed_;
  uint64_t total_;
  bool opened_;
  bool directoryAnnounced_;
  bool failureReported_;
  File* outputFile_;
  PackWriter* writer_;
  DynamicArray<uint8_t> buffer_;
  uint32_t blockSize_;
  Thread worker_;
  bool threaded_;
  std::atomic<bool> finished_;
  std::atomic<int> workerResult_;
};
