// Turns a call stack (of the calling thread, of another engine thread, or of a saved signal
// context) into readable texts: one text per frame with module, source file and line and the
// function name, preceded by texts that describe the symbol set-up and every module of the process.
// Subclasses decide where the texts go. A writer belongs to one thread at a time.
#pragma once

#include <pthread.h>
#include <ucontext.h>

#include <cstdint>

#include "foundation/text/core_string.h"

constexpr size_t kStackFrameTextCapacity = 2048;
// Every text a default operation produces is cut to this many bytes, terminator included.
constexpr size_t kCallStackTextCapacity = 2048;

// Options of a writer. The constructor adds kCallStackBuildSearchPath when a search path is given;
// bits 0x01, 0x02 and 0x04 are accepted and have no effect.
constexpr uint32_t kCallStackReadFileVersions = 0x08;
constexpr uint32_t kCallStackBuildSearchPath = 0x10;
constexpr uint32_t kCallStackExtraSearchEntry = 0x20;
constexpr uint32_t kCallStackAllOptions = 0x3F;

// The environment variable whose folders are searched for separate debug information.
constexpr const char* kDebugInfoPathVariable = "GAME_DEBUG_INFO_PATH";

struct StackFrameRecord {
  uint64_t address;
  char name[kStackFrameTextCapacity];
  char undecoratedName[kStackFrameTextCapacity];
  char completeName[kStackFrameTextCapacity];
  uint64_t symbolOffset;
  uint32_t lineOffset;
  uint32_t lineNumber;
  char sourceFile[kStackFrameTextCapacity];
  const char* symbolType;  // a fixed text, or null
  char moduleName[kStackFrameTextCapacity];
  uint64_t imageBase;
  char loadedImageName[kStackFrameTextCapacity];
};

// Kinds of OnFrame.
enum StackFrameKind : int { kFirstFrame = 0, kLaterFrame = 1, kAfterLastFrame = 2 };

// What the managed runtime knows about a code address of JIT-compiled code. Absent until the
// runtime installs its describer.
struct ManagedCodeAddressInfo {
  CoreString methodName;
  CoreString fullName;
  CoreString sourceFile;
  uint32_t lineNumber;
};
using ManagedCodeAddressDescriber = bool (*)(uint64_t address, ManagedCodeAddressInfo& out);
void SetManagedCodeAddressDescriber(ManagedCodeAddressDescriber describer);

// A cut-off text: formats into kCallStackTextCapacity bytes.
void FormatBoundedText(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

class CallStackWriter {
 public:
  // Nothing is loaded yet.
  CallStackWriter(uint32_t options, const char* searchPath);
  virtual ~CallStackWriter();
  CallStackWriter(const CallStackWriter&) = delete;
  CallStackWriter& operator=(const CallStackWriter&) = delete;

  // Builds the search path and reports the set-up and every module once; true when modules were seen.
  bool PrepareSymbols();
  // Writes the texts of one call stack: the calling thread's (thread and context null), another
  // thread's (thread not null), or a signal context's. False (with one text saying so) when the
  // stack could not be captured.
  bool Trace(const pthread_t* thread, const ucontext_t* context, int maximum);
  // Frame addresses only. The calling thread's walk starts inside this routine.
  bool CaptureFrameAddresses(uintptr_t* buffer, int maximum, int* count, const pthread_t* thread,
                             const ucontext_t* context);
  // One OnFrame per address, stopping at the first 0; then OnFrame(kAfterLastFrame) with the last.
  bool SymbolizeFrames(const uintptr_t* addresses, int count);

  uint32_t Options() const { return options_; }
  const char* SearchPath() const { return effectiveSearchPath_.CStr(); }

 protected:
  virtual void OnSymbolEngineReady(const char* searchPath, uint32_t symbolOptions, const char* userName);
  virtual void OnModuleLoaded(const char* imagePath, const char* moduleName, uint64_t imageBase, uint64_t imageSize,
                              uint32_t resultCode, const char* symbolType, const char* symbolFile,
                              uint64_t fileVersion);
  virtual void OnFrame(int kind, const StackFrameRecord& record);
  virtual void OnSymbolError(const char* function, int32_t errorCode, uint64_t address);
  // Where every text goes; the base drops it.
  virtual void WriteText(const char* text);
  virtual bool ResolveManagedFrame(uint64_t address, StackFrameRecord& record);

 private:
  void BuildSearchPath();

  bool symbolsPrepared_ = false;
  CoreString ownSearchPath_;
  CoreString effectiveSearchPath_;
  uint32_t options_;
};

// Writes every text as a log line.
class LogCallStackWriter : public CallStackWriter {
 public:
  using CallStackWriter::CallStackWriter;

 protected:
  void WriteText(const char* text) override;
};

// Collects the frame texts, one a line, and drops the set-up and module texts.
class StringCallStackWriter : public CallStackWriter {
 public:
  explicit StringCallStackWriter(CoreString& out) : CallStackWriter(0, nullptr), out_(out) {}

 protected:
  void OnSymbolEngineReady(const char*, uint32_t, const char*) override {}
  void OnModuleLoaded(const char*, const char*, uint64_t, uint64_t, uint32_t, const char*, const char*,
                      uint64_t) override {}
  void WriteText(const char* text) override;

 private:
  CoreString& out_;
};
