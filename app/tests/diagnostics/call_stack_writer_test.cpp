/*
 * Traces real threads and made-up addresses through the call stack writer and checks the texts
 * that come out. Where the whole trace matters, a StringCallStackWriter gathers it in one string
 * that is searched for a known function; where the number and order of texts matter,
 * RecordingWriter keeps each text apart. The trace of another thread relies on two flags, one
 * telling that the thread has arrived and one letting it go.
 */
#include "app/diagnostics/call_stack_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
// Keeps every text with its kind of origin.
class RecordingWriter : public CallStackWriter {
 public:
  RecordingWriter() : CallStackWriter(kCallStackAllOptions, "/opt/symbols") {}
  std::vector<std::string> texts;

 protected:
  void WriteText(const char* text) override { texts.emplace_back(text); }
};

// Not inlined, so that the function has a frame of its own for the trace to name.
__attribute__((noinline)) std::string TraceFromKnownFunction(int maximum) {
  CoreString out;
  StringCallStackWriter writer(out);
  EXPECT_TRUE(writer.Trace(nullptr, nullptr, maximum));
  asm volatile("" ::: "memory");
  return out.CStr();
}

std::atomic<bool> gParked{false};
std::atomic<bool> gRelease{false};
__attribute__((noinline)) void ParkedFunction() {
  gParked = true;
  while (!gRelease) std::this_thread::yield();
  asm volatile("" ::: "memory");
}
}  // namespace

TEST(CallStackWriterTest, CurrentThreadNamesTheKnownFunctionWithFileAndLine) {
  // Up to 248 frames fit the stack buffer; more come from the temporary heap.
  for (int maximum : {64, 248, 249, 1024}) {
    std::string text = TraceFromKnownFunction(maximum);
    // The walk starts inside the capture routine itself.
    EXPECT_NE(text.substr(0, text.find('\n')).find("CaptureFrameAddresses"), std::string::npos) << text;
    // A frame text: "<address> (<module>) <file>:<line>: <function>".
    bool named = false;
    // Tries each mention of this file, since the test's own frame can come from it as well.
    for (size_t at = text.find("call_stack_writer_test.cpp:"); at != std::string::npos && !named;
         at = text.find("call_stack_writer_test.cpp:", at + 1)) {
      // The file name with its colon is 27 characters long, so rest begins at the line number and
      // ends with the frame's text.
      std::string rest = text.substr(at + 27, text.find('\n', at) - at - 27);
      // The first digit must be 1 to 9, so a line number of 0 does not count as found.
      named = !rest.empty() && rest[0] >= '1' && rest[0] <= '9' && rest.find(": ") != std::string::npos &&
              rest.find("TraceFromKnownFunction") != std::string::npos;
    }
    EXPECT_TRUE(named) << text;
  }
}

TEST(CallStackWriterTest, AnotherThreadIsTracedWhereItWaits) {
  std::thread parked(ParkedFunction);
  while (!gParked) std::this_thread::yield();
  CoreString out;
  StringCallStackWriter writer(out);
  pthread_t handle = parked.native_handle();
  bool traced = writer.Trace(&handle, nullptr, 64);
  // Let go and joined before the checks, so the thread has ended whatever they find.
  gRelease = true;
  parked.join();
  EXPECT_TRUE(traced);
  EXPECT_NE(std::string(out.CStr()).find("ParkedFunction"), std::string::npos) << out.CStr();
}

TEST(CallStackWriterTest, PrepareSymbolsDescribesTheSetUpAndEveryModuleOnce) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.PrepareSymbols());
  ASSERT_FALSE(writer.texts.empty());
  EXPECT_NE(writer.texts[0].find("/opt/symbols:"), std::string::npos) << writer.texts[0];
  bool programListed = false;
  for (const std::string& text : writer.texts) {
    // The program may be listed by its bare name or with a folder before it; both forms are
    // accepted.
    programListed = programListed || text.find("app_diagnostics_tests:app_diagnostics_tests (0x") == 0 ||
                    text.find("/app_diagnostics_tests:app_diagnostics_tests (0x") != std::string::npos;
  }
  EXPECT_TRUE(programListed);
  size_t count = writer.texts.size();
  EXPECT_TRUE(writer.PrepareSymbols());
  EXPECT_EQ(writer.texts.size(), count);  // once for the life of the writer
}

TEST(CallStackWriterTest, AFrameWithoutSymbolsStillGetsItsText) {
  RecordingWriter writer;
  writer.PrepareSymbols();
  // Drops the texts of the set-up, so that index 0 below is the first text of SymbolizeFrames.
  writer.texts.clear();
  const uintptr_t addresses[] = {0x10, 0, 0x20};  // stops at the 0
  EXPECT_TRUE(writer.SymbolizeFrames(addresses, 3));
  ASSERT_EQ(writer.texts.size(), 2u);  // the lookup error, then the frame
  EXPECT_NE(writer.texts[0].find("failed"), std::string::npos);
  // The address is padded to 16 hex digits, the unknown module shows as "?", and the function's
  // name stays empty.
  EXPECT_EQ(writer.texts[1], "0x0000000000000010 (?): ");
}

TEST(CallStackWriterTest, BoundedTextsAreCut) {
  char text[kCallStackTextCapacity];
  std::string longName(5000, 'n');
  FormatBoundedText(text, "%s", longName.c_str());
  // One place is left for the terminating zero.
  EXPECT_EQ(std::strlen(text), kCallStackTextCapacity - 1);
}
