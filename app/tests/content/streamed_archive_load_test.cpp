// Archive bodies streamed into loads: when a load counts as done, how the process-wide list lets go
// of finished and failed loads, the loaded object taken once, and loads that outlive the list.
#include "app/content/streamed_archive_load.h"

#include "app/tests/content/content_fixture.h"

namespace {

class StreamedArchiveLoadTest : public ContentFixture {
 protected:
  // Feeds the pack in pieces, the last one marked.
  static void FeedAll(StreamedArchiveLoad* load, const pack_test::Bytes& bytes, bool last = true) {
    const size_t piece = 333;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t count = std::min(piece, bytes.size() - at);
      const bool isLast = at + count == bytes.size();
      if (isLast && !last) return;
      load->Feed(bytes.data() + at, static_cast<int32_t>(count), isLast);
    }
  }
  StreamedArchiveLoad* Create() {
    StreamedArchiveLoad* load = CreateStreamedArchiveLoad("http://127.0.0.1/sample.pack", Hash128{}, 0, false);
    EXPECT_NE(load, nullptr);
    load->AddReference();  // the request's own reference
    return load;
  }
};

TEST_F(StreamedArchiveLoadTest, ASuccessfulLoadIsDoneOnlyOnceThePruneStepClaimedIt) {
  StreamedArchiveLoad* load = Create();
  EXPECT_TRUE(load->IsListed());
  EXPECT_EQ(load->GetExpectedSize(), 0u);  // nothing of the header has arrived
  FeedAll(load, pack, false);
  EXPECT_FALSE(load->IsComplete());
  EXPECT_FALSE(load->IsDone());
  const size_t lastPiece = pack.size() % 333 == 0 ? 333 : pack.size() % 333;
  load->Feed(pack.data() + pack.size() - lastPiece, static_cast<int32_t>(lastPiece), true);
  EXPECT_TRUE(load->IsComplete());
  EXPECT_FALSE(load->HasFailed()) << load->GetErrorText().CStr();
  EXPECT_FALSE(load->IsDone());
  PruneFinishedStreamedArchiveLoads();
  EXPECT_TRUE(load->IsDone());
  EXPECT_FALSE(load->IsListed());
  PruneFinishedStreamedArchiveLoads();  // a second prune finds nothing more to drop
  EXPECT_EQ(load->GetBytesFed(), static_cast<int64_t>(pack.size()));
  PruneFinishedStreamedArchiveLoads();
  EXPECT_TRUE(load->IsDone());
  EXPECT_FALSE(load->IsListed());
  EXPECT_EQ(load->GetReferenceCount(), 1);  // the list let go of its own

  const GlobalObjectId id = load->GetLoadedObjectId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(load->GetLoadedObjectId(), id);  // the second call touches no operation
  Object* package = FindRegisteredObjectById(id);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->GetTypeInfo(), &ContentPackage::typeInfo);
  load->Release();
  UnloadContentPackage(static_cast<ContentPackage*>(package));
}

TEST_F(StreamedArchiveLoadTest, WaitUntilCompleteClaimsAFinishedLoad) {
  StreamedArchiveLoad* load = Create();
  std::thread feeder([&] { FeedAll(load, pack); });  // pieces arrive on the receiving thread
  load->WaitUntilComplete();
  feeder.join();
  EXPECT_TRUE(load->IsDone());
  EXPECT_FALSE(load->IsListed());
  const GlobalObjectId id = load->GetLoadedObjectId();
  ASSERT_NE(id, 0);
  load->Release();
  UnloadContentPackage(static_cast<ContentPackage*>(FindRegisteredObjectById(id)));
}

TEST_F(StreamedArchiveLoadTest, AFailedLoadIsDoneAtOnceAndLeavesTheListAtTheNextPrune) {
  struct Case {
    const char* name;
    pack_test::Bytes body;
  } cases[] = {{"not an archive", pack_test::Bytes(2000, 0x5A)},
               {"cut short", pack_test::Bytes(pack.begin(), pack.begin() + static_cast<std::ptrdiff_t>(pack.size() / 2))},
               {"empty", {}}};
  for (Case& c : cases) {
    StreamedArchiveLoad* load = Create();
    if (c.body.empty()) {
      load->Feed(nullptr, 0, true);
    } else {
      FeedAll(load, c.body);
    }
    EXPECT_TRUE(load->IsComplete()) << c.name;
    EXPECT_TRUE(load->HasFailed()) << c.name;
    EXPECT_TRUE(load->IsDone()) << c.name;
    EXPECT_FALSE(load->GetErrorText().Empty()) << c.name;
    EXPECT_TRUE(load->IsListed()) << c.name;
    PruneFinishedStreamedArchiveLoads();
    EXPECT_FALSE(load->IsListed()) << c.name;
    EXPECT_EQ(load->GetLoadedObjectId(), 0) << c.name;
    load->Feed(pack.data(), 10, true);  // later pieces are refused
    EXPECT_TRUE(load->HasFailed()) << c.name;
    load->Release();
  }
  EXPECT_EQ(CountListedStreamedArchiveLoads(), 0u);
}

// Destroying the list while a request holds a load keeps the load alive, unlisted; the request's
// later Release frees it (the leak checker sees it otherwise).
TEST_F(StreamedArchiveLoadTest, DestroyingTheListKeepsLoadsThatRequestsStillHold) {
  StreamedArchiveLoad* held = Create();
  StreamedArchiveLoad* unheld = CreateStreamedArchiveLoad("http://127.0.0.1/other.pack", Hash128{}, 0, false);
  ASSERT_NE(unheld, nullptr);
  FeedAll(held, pack);
  EXPECT_EQ(CountListedStreamedArchiveLoads(), 2u);
  DestroyStreamedArchiveLoadList();  // frees the load only the list held
  EXPECT_FALSE(HasStreamedArchiveLoadList());
  EXPECT_FALSE(held->IsListed());
  EXPECT_EQ(held->GetReferenceCount(), 1);
  EXPECT_TRUE(held->IsComplete());
  held->Release();
  CreateStreamedArchiveLoadList();
  EXPECT_EQ(CountListedStreamedArchiveLoads(), 0u);
}

}  // namespace
