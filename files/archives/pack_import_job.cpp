/*
 * Turns the bytes of an arriving pack archive into a stored copy or a re-encoded archive. Feed
 * appends to stream_, and Step then goes as far as the bytes allow: it opens the archive, tells
 * the listener, and moves data to whichever of outputFile_ and writer_ is set. Step runs inside
 * Feed or in a loop on the worker thread, and resumes from processed_ on each call. Finish ends
 * the stream, joins the worker and runs Step a last time on the calling thread. stream_ lives
 * through reader_, and archive_ reads through reader_ too, so both depend on it.
 */
#include "files/archives/pack_import_job.h"

#include "foundation/reporting/report.h"

namespace {
constexpr uint64_t kCopyPieceSize = 65536;
// Bytes of the first read that recognises an archive and its header.
constexpr uint64_t kHeaderProbeSize = 4096;
// The read-ahead part of the chunk limit a re-encode asks for never goes beyond this many chunks
// (64 MiB).
constexpr uint64_t kMaxImportChunks = (64u << 20) / GrowingStream::kChunkSize;
// A whole block is decoded only once all of it has arrived, so the stream must hold the largest one
// besides the read-ahead; an archive whose blocks need more than this is refused.
constexpr uint64_t kMaxImportHeldBytes = uint64_t{1} << 30;

// The stored size of the largest block that is decoded whole (compressed and not streamed).
uint64_t LargestWholeBlock(const PackArchive& archive) {
  uint64_t largest = 0;
  for (const PackBlock& block : archive.GetBlocks()) {
    // Streamed and stored blocks can be read in parts, so they don't count. Whole blocks stored in
    // 900 and 1200 bytes give 1200; an archive without such blocks gives 0.
    if (!block.IsStreamed() && block.Kind() != kCompressionNone && block.compressedSize > largest) {
      largest = block.compressedSize;
    }
  }
  return largest;
}
}  // namespace

// Cannot report failure to its caller, so when memory runs out it leaves stream_ null; Feed, Step
// and Finish test for that first and fail.
PackImportJob::PackImportJob(PackImportListener* listener, bool threaded)
    : listener_(listener), stream_(nullptr), received_(0), consumedPosition_(0), reader_(nullptr), archive_(nullptr),
      bytesNeeded_(0), processed_(0), total_(0), opened_(false), directoryAnnounced_(false), failureReported_(false),
      outputFile_(nullptr), writer_(nullptr), blockSize_(0), threaded_(threaded), finished_(false),
      workerResult_(kPackImportWaiting) {
  archiveEntry_.Clear();
  buffer_.tag = kMemoryTagFileSystem;
  stream_ = NewTagged<GrowingStream>(kMemoryTagFileSystem, kMemoryTagFileSystem);
  if (stream_ == nullptr) {
    ENGINE_ERROR("An archive import could not start: out of memory");
    return;
  }
  // Only the worker may wait inside a read. Without a thread, the caller that reads is also the
  // one that delivers, so a wait would never end.
  stream_->SetBlocking(threaded);
  reader_ = NewTagged<StreamFile>(kMemoryTagFileSystem, kMemoryTagFileSystem, stream_, kStreamFileRead);
  stream_->ReleaseOwn();  // the reader holds it
  if (reader_ == nullptr) {
    stream_ = nullptr;
    ENGINE_ERROR("An archive import could not start: out of memory");
  }
}

PackImportJob::~PackImportJob() {
  // A worker may be waiting in a read for bytes that will not come; blocking is turned off first,
  // or the join below could hang. The join in turn comes before the deletions, because Step uses
  // all of these objects.
  if (stream_ != nullptr) stream_->SetBlocking(false);
  if (worker_.IsRunning() || worker_.handle != 0) worker_.WaitForExit(true);
  DeleteTagged(outputFile_, kMemoryTagFileSystem);
  DeleteTagged(writer_, kMemoryTagFileSystem);
  // Goes before reader_, which the archive reads through by way of archiveEntry_.
  if (archive_ != nullptr) {
    archive_->ReleaseFile();
    archive_->ReleaseOwn();
  }
  DeleteTagged(reader_, kMemoryTagFileSystem);
  buffer_.FreeStorage();
}

// Logs the first failure and stays silent on later ones, so one cause gives one message. The
// result is handed back so that callers can return the call itself.
int PackImportJob::ReportFailure(const char* what) {
  if (!failureReported_) ENGINE_ERROR("Archive import failed: %s", what);
  failureReported_ = true;
  return kPackImportFailed;
}

// received_ is both the count of bytes taken so far and the stream position of the next piece, so
// pieces must come in archive order. With a worker, the result only says that the bytes were kept
// and the thread runs; a failure in the work shows in a later Feed, through finished_.
int PackImportJob::Feed(const void* data, uint64_t size) {
  if (stream_ == nullptr) return kPackImportFailed;
  if (stream_->WriteAt(received_, size, data) < size) return ReportFailure("the received bytes could not be kept");
  received_ += size;
  if (!threaded_) return Step();
  if (finished_.load(std::memory_order_acquire)) return kPackImportFailed;
  // The first Feed starts the worker. A handle that is not 0 means it was started before, so it is
  // not started twice.
  if (!worker_.IsRunning() && worker_.handle == 0 && !worker_.Run(&WorkerMain, this)) return kPackImportFailed;
  return kPackImportDone;
}

int PackImportJob::TryOpen() {
  uint64_t length = stream_->GetLength();
  bool ended = stream_->HasEnded();
  // Runs until bytesNeeded_ is known. If the info block ends at byte 5000, a call with 4096 bytes
  // stores 5000 and waits, and later calls go straight to the length test below.
  if (bytesNeeded_ == 0 && length > 12) {
    // The main form says where its info block ends; the older forms are opened once complete.
    uint8_t probe[kHeaderProbeSize];
    uint64_t count = 0;
    reader_->ReadAt(0, length < sizeof probe ? length : sizeof probe, probe, &count);
    PackCursor cursor{probe, count, 0};
    PackHeader header;
    int result = ReadPackSignature(cursor, header);
    if (result == kPackFormatError) return ReportFailure("not a pack archive");
    if (result == kPackOk && header.signature == kPackSignature) {
      result = ReadMainHeader(cursor, header);
      if (result == kPackFormatError) return ReportFailure("its header is damaged");
      if (result == kPackOk) bytesNeeded_ = header.GetInfoEnd();
    }
  }
  // A bytesNeeded_ of 0 means the end of the info block is unknown, so opening waits for the end
  // of the stream. Once the stream has ended, opening is tried with whatever is there.
  if (!ended && (bytesNeeded_ == 0 || length < bytesNeeded_)) return kPackImportWaiting;
  if (ended && length <= 12) return ReportFailure("the archive is cut short");
  if (!MakeStreamFileEntry(archiveEntry_, kMemoryTagFileSystem, reader_, false)) return kPackImportFailed;
  archive_ = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  if (archive_ == nullptr) return ReportFailure("out of memory");
  archive_->ExpectArrivingData();
  int result = archive_->OpenEntry(archiveEntry_, 0);
  if (result != kPackOk) {
    archive_->ReleaseOwn();
    archive_ = nullptr;
    failureReported_ = true;  // the archive reported why
    return kPackImportFailed;
  }
  consumedPosition_ = reader_->GetPosition();
  processed_.store(0, std::memory_order_relaxed);
  total_ = archive_->GetTotalUncompressedSize();
  opened_ = true;
  return kPackImportDone;
}

// Can be called again at any time: opened_, directoryAnnounced_ and processed_ record what is
// behind it. An output chosen in OnHeaderRead is picked up further down in the same call.
int PackImportJob::Step() {
  if (stream_ == nullptr) return kPackImportFailed;
  if (!opened_) {
    int result = TryOpen();
    if (result != kPackImportDone) return result;
    if (listener_ != nullptr && !listener_->OnHeaderRead(*this, *archive_)) return ReportFailure("the listener refused it");
  }
  // The directory may still be absent when the header is announced, so it is looked for on each
  // step until it has been announced once.
  if (!directoryAnnounced_ && archive_->GetDirectory() != nullptr) {
    directoryAnnounced_ = true;
    if (listener_ != nullptr && !listener_->OnDirectoryRead(*this, *archive_)) {
      return ReportFailure("the listener refused its directory");
    }
  }
  if (outputFile_ != nullptr) {
    if (!ResizeByteArray(buffer_, kCopyPieceSize)) return ReportFailure("out of memory");
    // A header without an archive size leaves total_ at 0. The length of the ended stream then
    // serves, and until the end UINT64_MAX stands for unknown. A known total of 150000 is copied
    // as 65536, 65536 and 18928 bytes.
    uint64_t total = total_ != 0 ? total_ : (stream_->HasEnded() ? stream_->GetLength() : UINT64_MAX);
    uint64_t processed = processed_.load(std::memory_order_relaxed);
    while (processed < total) {
      uint64_t want = total - processed < kCopyPieceSize ? total - processed : kCopyPieceSize;
      uint64_t count = 0;
      if (!reader_->ReadAt(processed, want, buffer_.data, &count)) return ReportFailure("a read failed");
      if (count == 0) {
        if (!stream_->HasEnded()) return kPackImportWaiting;
        // Without a known total, running out of bytes after the end of the stream is the normal
        // finish; with one, it means bytes are missing.
        if (total == UINT64_MAX) break;
        return ReportFailure("the archive is cut short");
      }
      uint64_t written = 0;
      if (!outputFile_->Write(count, buffer_.data, &written) || written != count) {
        return ReportFailure("the output could not be written");
      }
      // Advances by what was read, which may be less than want, and only after the write
      // succeeded, so the next step resumes at the first byte not yet written.
      processed += count;
      processed_.store(processed, std::memory_order_relaxed);
      consumedPosition_ = processed;
      stream_->ReleaseBelow(consumedPosition_);
    }
    return kPackImportDone;
  }
  if (writer_ != nullptr) {
    if (!ResizeByteArray(buffer_, blockSize_)) return ReportFailure("out of memory");
    // Here processed_ and total_ count uncompressed bytes, whereas the copy above counts stored
    // ones.
    uint64_t processed = processed_.load(std::memory_order_relaxed);
    while (processed < total_) {
      uint64_t want = total_ - processed < blockSize_ ? total_ - processed : blockSize_;
      uint64_t count = 0;
      if (!archive_->ReadData(processed, want, buffer_.data, &count)) return ReportFailure("a block could not be read");
      if (count == 0) {
        if (!stream_->HasEnded()) return kPackImportWaiting;
        return ReportFailure("the archive is cut short");
      }
      if (!writer_->WriteData(buffer_.data, count)) return kPackImportFailed;
      processed += count;
      processed_.store(processed, std::memory_order_relaxed);
      // The uncompressed position says nothing direct about the stored one, so the archive is
      // asked which file position is still needed. Releasing beyond that would drop stored bytes
      // of a block still being read.
      consumedPosition_ = archive_->GetNeededFilePosition(processed, reader_->GetPosition());
      stream_->ReleaseBelow(consumedPosition_);
    }
    return kPackImportDone;
  }
  // No output chosen: the archive has been read as far as its directory.
  return kPackImportDone;
}

// Repeats Step until it fails, the stream ends or the destructor or Finish asks it to quit.
uint32_t PackImportJob::WorkerMain(void* userData) {
  auto* job = static_cast<PackImportJob*>(userData);
  int result = kPackImportWaiting;
  while (!job->worker_.IsQuitRequested()) {
    result = job->Step();
    if (result == kPackImportFailed) break;
    // Read after Step, so last bytes may have arrived in between and be left undone when the loop
    // ends; the Step in Finish takes care of them.
    bool ended = job->stream_->HasEnded();
    if (result == kPackImportDone && (ended || (job->opened_ && (job->outputFile_ != nullptr || job->writer_ != nullptr)))) {
      // Everything that has arrived is done: wait for more without spinning.
      if (ended) break;
      SleepSeconds(0.002);
    } else if (result == kPackImportWaiting && ended) {
      break;
    } else if (result == kPackImportWaiting && !job->opened_) {
      SleepSeconds(0.001);  // not enough for the header yet
    }
  }
  // The result is stored before finished_, whose release store pairs with the acquire load in
  // Feed.
  job->workerResult_.store(result, std::memory_order_release);
  job->finished_.store(true, std::memory_order_release);
  return 0;
}

// Can be called from OnHeaderRead, since archive_ and total_ are set by then. Only one output can
// be chosen: a second call returns false, but after a failed one the pointers are null again and
// another try is possible.
bool PackImportJob::ConfigureOutput(const char* path, uint32_t kind, uint32_t blockSize) {
  if (outputFile_ != nullptr || writer_ != nullptr || archive_ == nullptr) return false;
  if (NeedsReencoding(kind)) {
    uint64_t largestBlock = LargestWholeBlock(*archive_);
    // Matters only with a worker, because only then is the stream given a limit below.
    if (threaded_ && largestBlock > kMaxImportHeldBytes) {
      ENGINE_ERROR("Archive import refused: a block of %llu bytes is more than an import holds in memory (%llu)",
                   static_cast<unsigned long long>(largestBlock), static_cast<unsigned long long>(kMaxImportHeldBytes));
      return false;
    }
    writer_ = NewTagged<PackWriter>(kMemoryTagFileSystem);
    bool ready = writer_ != nullptr && writer_->Open(path, false) &&
                 (kind != kCompressionNone ? writer_->ConfigureBlocks(kind, 1, blockSize)
                                           : writer_->ConfigureStreamed(kCompressionNone, 1));
    if (!ready) {
      DeleteTagged(writer_, kMemoryTagFileSystem);
      writer_ = nullptr;
      return false;
    }
    // This is the amount asked of ReadData per round and the size of buffer_, so it must not stay
    // 0.
    blockSize_ = blockSize == 0 ? kCopyPieceSize : blockSize;
    if (threaded_) {
      // With a read-ahead hint of 1 MiB and smaller blocks, the window is 3 MiB, and the limit
      // starts as the chunks for 6 MiB plus two. The cap applies to this part alone, before the
      // room for the largest block is added.
      uint64_t window = 3ull * archive_->GetReadAheadHint();
      if (window < blockSize_) window = blockSize_;
      uint64_t chunks = 2 * window / GrowingStream::kChunkSize + 2;
      if (chunks > kMaxImportChunks) chunks = kMaxImportChunks;
      // Room for the largest whole block on top: with less the feeder waits for the worker while
      // the worker waits for the rest of that block.
      chunks += (largestBlock + GrowingStream::kChunkSize - 1) / GrowingStream::kChunkSize + 2;
      stream_->SetUnbounded(false);
      stream_->RaiseChunkLimit(static_cast<uint32_t>(chunks));
    }
    return true;
  }
  outputFile_ = NewTagged<File>(kMemoryTagFileSystem);
  if (outputFile_ == nullptr || !outputFile_->OpenPath(path, kFileOpenWrite, 0)) {
    DeleteTagged(outputFile_, kMemoryTagFileSystem);
    outputFile_ = nullptr;
    ENGINE_ERROR("Archive import: '%s' could not be created", path);
    return false;
  }
  // Replaces the uncompressed total set by TryOpen, as a copy is measured in stored bytes. It may
  // be 0, which Step handles and GetProgress shows as 0.
  total_ = archive_->GetHeader().archiveSize;
  return true;
}

// The order matters: the end is marked first so that waiting reads can finish, and the worker is
// joined before Step runs here, so that two threads never step the job at once.
bool PackImportJob::Finish(uint32_t* crcOut) {
  if (crcOut != nullptr) *crcOut = 0;
  if (stream_ == nullptr) return false;
  stream_->EndOfStream();
  stream_->SetBlocking(false);
  if (worker_.handle != 0) worker_.WaitForExit(true);
  // Waiting counts as failure too, since nothing more can arrive.
  if (Step() != kPackImportDone) {
    if (!opened_) ReportFailure("the archive is cut short");
    return false;
  }
  if (outputFile_ != nullptr) {
    bool closed = outputFile_->Close();
    DeleteTagged(outputFile_, kMemoryTagFileSystem);
    outputFile_ = nullptr;
    if (!closed) ENGINE_ERROR("Archive import: the output could not be closed");
    return closed;
  }
  if (writer_ != nullptr) {
    const DynamicArray<PackEntry>* directory = archive_->GetDirectory();
    // ReportFailure never returns kPackImportDone, so the comparison simply yields false.
    if (directory == nullptr) return ReportFailure("its directory never arrived") == kPackImportDone;
    // Offsets and sizes are passed on unchanged: the writer got the same uncompressed bytes in the
    // same order from position 0.
    for (const PackEntry& entry : *directory) {
      if (!writer_->AddEntry(entry.path.CStr(), entry.flags, entry.offset, entry.size)) return false;
    }
    return writer_->Finalize(crcOut);
  }
  return true;
}

float PackImportJob::GetProgress() const {
  if (!opened_ || total_ == 0) return 0.0f;
  return static_cast<float>(processed_.load(std::memory_order_relaxed)) / static_cast<float>(total_);
}

const DynamicArray<PackEntry>* PackImportJob::GetDirectory() const {
  return archive_ != nullptr ? archive_->GetDirectory() : nullptr;
}

// Adds the records to total_, which is the uncompressed size until a copy is chosen. Three blocks
// and two entries with paths of 10 and 12 characters add 30 + 31 + 33 = 94 bytes, besides the
// header and the fixed 24.
uint64_t PackImportJob::EstimateStoredSize() const {
  if (archive_ == nullptr) return 0;
  uint64_t size = total_ + archive_->GetHeader().GetHeaderSize() + 20 + kPackBlockRecordSize * archive_->GetBlocks().size + 4;
  if (const DynamicArray<PackEntry>* directory = archive_->GetDirectory()) {
    for (const PackEntry& entry : *directory) size += kPackEntryRecordMinimum + entry.path.Size();
  }
  return size;
}

// A single unsuitable block decides for the whole archive. For LZ4, stored, LZ4 and
// high-compression LZ4 blocks may stay, even mixed; for another kind, each block must have exactly
// that kind. An archive without blocks is copied.
bool PackImportJob::NeedsReencoding(uint32_t kind) const {
  if (archive_ == nullptr) return false;
  for (const PackBlock& block : archive_->GetBlocks()) {
    uint32_t blockKind = block.Kind();
    // Comes first, so a compressed streamed block forces re-encoding even when its kind is the
    // wanted one.
    if (block.IsStreamed() && blockKind != kCompressionNone) return true;
    if (kind != kCompressionLz4 && blockKind != kind) return true;
    if (kind == kCompressionLz4 && blockKind != kCompressionNone && blockKind != kCompressionLz4 &&
        blockKind != kCompressionLz4HighCompression) {
      return true;
    }
  }
  return false;
}
