// Batches in a real temporary folder: the flag lines, reads through a small buffer with lines across
// its pieces and a half-written last line, ids of batches begun in the same second, and removal.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/files/file_test_support.h"
#include "network/telemetry/event_batch.h"

namespace {

// Tests save a batch under root_, then load it into a second EventBatch, so that what they compare
// has come from the disk and not from memory.
class EventBatchTest : public FileLayerTest {
 protected:
  // The batch keeps the event alive after this Release, which gives up only the creating
  // reference.
  void AddText(EventBatch& batch, const std::string& text, uint32_t flags = 0) {
    UploadEvent* event = UploadEvent::Create(text.data(), text.size(), flags);
    ASSERT_NE(event, nullptr);
    batch.AddEvent(event);
    event->Release();
  }
  // Built from pointer and size, so an empty text compares as empty. The index is not checked
  // here: tests assert the event count first.
  static std::string Text(const EventBatch& batch, size_t index) {
    return std::string(batch.events[index]->text.CStr(), batch.events[index]->text.Size());
  }
  // Meaningful only while root_ holds a single entry; with several it returns whichever comes
  // last, with none an empty name.
  std::string OnlyFolderName() {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) found = entry.path().filename().string();
    return found;
  }

  // The piece size for reads in Load(); files longer than this are read in several pieces.
  char buffer_[2048];
};

TEST_F(EventBatchTest, FlaggedEventsSurviveSaveAndLoadAndFlagLookalikesStayPlain) {
  EventBatch batch;
  batch.folder = root_.c_str();
  batch.context = "{\"session\":7}";
  batch.key = "2";
  AddText(batch, "plain");
  AddText(batch, "flagged;with separator", kUploadEventCloseBatch | kUploadEventStoreNow);
  // It starts like a flag line and even has digits, but lacks the separator, so it must load as
  // plain text with flags 0.
  const std::string lookalike = std::string(kBatchFlagsPrefix) + "12 no separator";
  AddText(batch, lookalike);
  AddText(batch, "", kUploadEventCloseBatch);  // a flagged empty text keeps its line
  // The second and fourth events; the lookalike does not count.
  EXPECT_EQ(batch.flaggedCount, 2u);
  ASSERT_TRUE(batch.Save());
  EXPECT_EQ(batch.dirty, 0);
  const std::string name = OnlyFolderName();
  EXPECT_EQ(name, std::string(batch.idText.CStr()));
  // The folder name starts with the decimal id and a dash, so the id can be read back from the
  // name alone.
  EXPECT_EQ(name.rfind(std::to_string(batch.id) + "-", 0), 0u);

  EventBatch loaded;
  loaded.folder = root_.c_str();
  ASSERT_TRUE(loaded.Load(CoreString(name.c_str()), buffer_, sizeof(buffer_)));
  ASSERT_EQ(loaded.events.size(), 4u);
  EXPECT_EQ(Text(loaded, 0), "plain");
  EXPECT_EQ(loaded.events[0]->flags, 0u);
  EXPECT_EQ(Text(loaded, 1), "flagged;with separator");
  EXPECT_EQ(loaded.events[1]->flags, kUploadEventCloseBatch | kUploadEventStoreNow);
  EXPECT_EQ(Text(loaded, 2), lookalike);
  EXPECT_EQ(loaded.events[2]->flags, 0u);
  EXPECT_EQ(Text(loaded, 3), "");
  EXPECT_EQ(loaded.flaggedCount, 2u);
  EXPECT_STREQ(loaded.context.CStr(), "{\"session\":7}");
  EXPECT_STREQ(loaded.key.CStr(), "2");
  EXPECT_EQ(loaded.id, batch.id);
  // The batch key "2" is not turned back into an event kind: the loaded event reads 0.
  EXPECT_EQ(loaded.events[0]->kind, 0u);
  // The loaded batch is the only holder of its events.
  EXPECT_EQ(loaded.events[0]->references.load(), 1);
}

// A damaged events file: empty lines make no event, a flag line naming flags 0 with nothing after its
// separator is an event with flags 0 and an empty text, and the last line without a line feed is lost.
TEST_F(EventBatchTest, EmptyLinesMakeNoEventAndAFlagLineWithoutTextMakesAnEmptyOne) {
  MakeFolder("7");
  // In order: an empty line, the flag line, two more empty lines and an unfinished one. The last
  // literal is split because a hex escape takes in every hex digit after it, and "\x0e1" would be
  // a single character.
  Write("7/" + std::string(kBatchEventsFileName), "\n" + std::string(kBatchFlagsPrefix) + "0" + kBatchFlagsSeparator +
                                                      "\n\n\n\x0e" "1");
  EventBatch batch;
  batch.folder = root_.c_str();
  ASSERT_TRUE(batch.Load(CoreString("7"), buffer_, sizeof(buffer_)));
  ASSERT_EQ(batch.events.size(), 1u);
  EXPECT_EQ(Text(batch, 0), "");
  EXPECT_EQ(batch.events[0]->flags, 0u);
  EXPECT_EQ(batch.flaggedCount, 0u);
}

TEST_F(EventBatchTest, LinesAcrossBufferPiecesLoadAndAHalfWrittenLastLineIsDropped) {
  // About 5,000 bytes of lines of varied lengths, so that many lines straddle the 2,048-byte pieces.
  std::string file;
  std::vector<std::string> lines;
  for (int i = 0; file.size() < 5000; ++i) {
    // The number of x's runs 0, 37, 74, 111, 148, 35 and so on, so line ends fall at ever
    // different places relative to the pieces.
    std::string line = "event " + std::to_string(i) + " " + std::string(static_cast<size_t>(i * 37 % 150), 'x');
    lines.push_back(line);
    file += line + "\n";
  }
  MakeFolder("123");
  Write("123/" + std::string(kBatchEventsFileName), file);
  // The second pass adds an unfinished line to the same file and expects exactly the same events
  // as the first.
  for (const bool halfWritten : {false, true}) {
    SCOPED_TRACE(halfWritten);
    if (halfWritten) Write("123/" + std::string(kBatchEventsFileName), file + "cut sh");
    EventBatch batch;
    batch.folder = root_.c_str();
    ASSERT_TRUE(batch.Load(CoreString("123"), buffer_, sizeof(buffer_)));
    ASSERT_EQ(batch.events.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Text(batch, i), lines[i]);
  }
  // A small buffer: every line straddles.
  EventBatch batch;
  batch.folder = root_.c_str();
  char tiny[7];
  // Even the shortest line, "event 0 ", has 8 bytes and cannot fit into 7. The file still ends in
  // the unfinished line from the second pass.
  ASSERT_TRUE(batch.Load(CoreString("123"), tiny, sizeof(tiny)));
  ASSERT_EQ(batch.events.size(), lines.size());
  EXPECT_EQ(Text(batch, lines.size() - 1), lines.back());
}

TEST_F(EventBatchTest, LoadFailsWithoutEventsOrContextAndRewritesDropOldLines) {
  MakeFolder("55");
  EventBatch empty;
  empty.folder = root_.c_str();
  // The folder exists but has no events file. The next call fails as well, having no buffer to
  // read into.
  EXPECT_FALSE(empty.Load(CoreString("55"), buffer_, sizeof(buffer_)));
  EXPECT_FALSE(empty.Load(CoreString("55"), nullptr, 0));

  EventBatch batch;
  batch.folder = root_.c_str();
  for (int i = 0; i < 5; ++i) AddText(batch, "long event text " + std::to_string(i));
  ASSERT_TRUE(batch.Save());
  batch.DropFirstEvents(3);
  EXPECT_EQ(batch.dirty, 1);
  // Dropping 3 of 5 events marks the batch dirty, and saving again must replace the longer file.
  // If old lines stayed behind, the load below would find more than 2 events.
  ASSERT_TRUE(batch.Save());
  EventBatch loaded;
  loaded.folder = root_.c_str();
  ASSERT_TRUE(loaded.Load(batch.idText, buffer_, sizeof(buffer_)));
  ASSERT_EQ(loaded.events.size(), 2u);
  EXPECT_EQ(Text(loaded, 0), "long event text 3");
  // Dropping more events than the batch has (10 of 2) empties it.
  batch.DropFirstEvents(10);
  EXPECT_TRUE(batch.events.empty());
}

TEST_F(EventBatchTest, BatchesOfOneSecondDifferByCounterAndShareTheTime) {
  EventBatch first;
  EventBatch second;
  uint16_t counters[2];
  do {
    // Both ids are taken anew on each try, since only ids from the same second can be compared by
    // counter.
    counters[0] = first.AssignId();
    counters[1] = second.AssignId();
  } while (first.time != second.time);  // retried only when a second boundary fell between them
  // Subtracting two uint16_t values gives an int, so it is cast back before widening. With
  // counters 4 and 5 both sides are 1.
  EXPECT_EQ(second.id - first.id, static_cast<uint64_t>(static_cast<uint16_t>(counters[1] - counters[0])));
  const BatchName a = EventBatch::ParseBatchName(EventBatch::FormatIdText(first.id, first.context).CStr());
  const BatchName b = EventBatch::ParseBatchName(EventBatch::FormatIdText(second.id, second.context).CStr());
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.time, first.time);
  EXPECT_EQ(a.counter, counters[0]);
  EXPECT_EQ(b.counter, counters[1]);
  EXPECT_EQ(EventBatch::ParseBatchName("not a number").id, 0u);
  // This number does not fit into 64 bits. It gives id 0, like text that is no number, instead of
  // a wrapped value.
  EXPECT_EQ(EventBatch::ParseBatchName("99999999999999999999999").id, 0u);
}

TEST_F(EventBatchTest, RemoveDeletesTheFolderAndMarkersAreSeen) {
  EventBatch batch;
  batch.folder = root_.c_str();
  AddText(batch, "one");
  ASSERT_TRUE(batch.Save());
  const CoreString name = batch.idText;
  EXPECT_FALSE(batch.HasMarker(name));
  batch.TouchMarker(name);
  EXPECT_TRUE(batch.HasMarker(name));
  // The marker lies inside the batch folder and goes with it.
  EXPECT_TRUE(batch.Remove(name));
  EXPECT_FALSE(Exists(name.CStr()));
  // Removing a folder that does not exist counts as success, so a removal can be repeated.
  EXPECT_TRUE(batch.Remove(CoreString("never there")));
  batch.Clear();
  EXPECT_EQ(batch.id, 0u);
  EXPECT_TRUE(batch.events.empty());
  // Clear() resets the batch but keeps its folder, so the object can be used again in the same
  // place.
  EXPECT_STREQ(batch.folder.CStr(), root_.c_str());
}

}  // namespace
