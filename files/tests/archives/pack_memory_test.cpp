// Pack archive reads when a block's buffer cannot be allocated, on the real heaps, whose large
// blocks come from the system allocator and its failure hook: the read fails with a report and
// the archive reads normally once memory is there again.
#include <gtest/gtest.h>

#include <string>

#include "files/archives/pack_archive.h"
#include "files/archives/pack_entry_reader.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "platform/os/system_allocator.h"

namespace {

bool FailFromOneMebibyte(size_t size, void*) { return size >= (1u << 20); }

TEST(PackArchiveMemory, BlockBufferRefusedThenRead) {
  CreateFileSystem();
  static int reports = 0;
  SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) { ++reports; });
  TempFolder folder;
  pack_test::Bytes content(6u << 20);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>((i / 4096) ^ (i % 7));
  for (bool streamed : {false, true}) {
    pack_test::Layout layout;
    layout.kind = streamed ? 1 : 2;
    layout.streamed = streamed;
    layout.blockSize = 4u << 20;
    std::string path = folder.Write(streamed ? "s.pack" : "w.pack", pack_test::BuildPack({{"m", content}}, layout));
    auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
    ASSERT_EQ(archive->Open(path.c_str(), 0), 0);
    const PackEntry* entry = &archive->GetDirectory()->data[0];
    pack_test::Bytes out(content.size());
    uint64_t count = 0;
    reports = 0;
    SetSystemAllocationFailureHook(&FailFromOneMebibyte, nullptr);
    bool read = archive->ReadData(0, out.size(), out.data(), &count);
    SetSystemAllocationFailureHook(nullptr, nullptr);
    // A streamed block decodes in small pieces and needs no large buffer.
    EXPECT_EQ(read, streamed);
    EXPECT_EQ(reports > 0, !streamed);
    PackEntryReader reader(archive, entry);
    ASSERT_TRUE(reader.Read(out.size(), out.data(), &count));
    EXPECT_EQ(count, content.size());
    EXPECT_TRUE(out == content);
    reader.Close();
    archive->ReleaseFile();
    archive->ReleaseOwn();
  }
  SetReportHandler(nullptr);
  DestroyFileSystem();
}

}  // namespace
