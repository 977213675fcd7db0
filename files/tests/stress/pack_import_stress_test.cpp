// A download thread feeds an archive to an import job that re-encodes it on its own thread
// through a bounded growing stream; the two meet only in the stream.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "files/archives/pack_import_job.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"

namespace {

// Sets the job's output as soon as the header is read and accepts any directory. The callbacks
// leave no other trace, so the test judges the job by Finish and its progress.
class Reencode final : public PackImportListener {
 public:
  explicit Reencode(std::string path) : path_(std::move(path)) {}
  bool OnHeaderRead(PackImportJob& job, PackArchive&) override {
    return job.ConfigureOutput(path_.c_str(), kCompressionLz4, 64u << 10);
  }
  bool OnDirectoryRead(PackImportJob&, PackArchive&) override { return true; }

 private:
  std::string path_;
};

TEST(PackImportStress, FeedingThreadAndWorkerMeetInTheStream) {
  CreateFileSystem();
  TempFolder folder;
  pack_test::Bytes content = PatternBytes(2u << 20, 3);
  for (size_t i = 0; i < content.size(); ++i) {
    // Three of every four bytes are constant over 1024 bytes and the fourth stays noisy, so the
    // codecs have both matches and literals to handle.
    if (i % 4 != 0) content[i] = static_cast<uint8_t>(i >> 10);
  }
  for (bool streamed : {false, true}) {
    pack_test::Layout layout;
    layout.kind = kCompressionLzma;
    layout.streamed = streamed;
    // 256 KiB, an eighth of the 2 MiB of content.
    layout.blockSize = 256u << 10;
    pack_test::Bytes archive = pack_test::BuildPack({{"m", content}}, layout);
    std::string out = folder.Path() + (streamed ? "/s.pack" : "/w.pack");
    // Declared before the job, and so destroyed after it: the job holds a pointer to the listener.
    Reencode listener(out);
    PackImportJob job(&listener, true);
    // The pieces ignore block bounds, so headers and blocks arrive split; the last piece may be
    // shorter than 4096 bytes.
    for (size_t at = 0; at < archive.size(); at += 4096) {
      ASSERT_GE(job.Feed(archive.data() + at, std::min<size_t>(4096, archive.size() - at)), 0);
    }
    // Called only after the last piece, since it marks the end of the input.
    ASSERT_TRUE(job.Finish(nullptr)) << streamed;
    EXPECT_FLOAT_EQ(job.GetProgress(), 1.0f);
  }
  DestroyFileSystem();
}

}  // namespace
