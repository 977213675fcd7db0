/*
 * Captures a call stack, turns its addresses into names and passes the results to hooks that
 * format them as lines of text. Trace fills an address buffer, SymbolizeFrames resolves the
 * entries and calls OnFrame, and the hooks end in WriteText. Symbol preparation runs on demand
 * before the first frame and reports the search path, the system and the loaded modules. WriteText
 * drops its text in the base writer; the two derived writers send it to the log or to a string.
 * Managed code is named by one describer shared by all writers.
 */
#include "app/diagnostics/call_stack_writer.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/debug/os_call_stack.h"
#include "platform/debug/os_modules.h"
#include "platform/debug/os_symbols.h"

namespace {
// While null, ResolveManagedFrame declines every address and only the system's symbols are used.
ManagedCodeAddressDescriber gManagedDescriber = nullptr;

constexpr const char* kUnknownModuleText = "?";
constexpr const char* kManagedModuleText = "[managed code]";
constexpr const char* kSymbolTypeText = "ELF";
// Room for the texts of the search path.
constexpr size_t kSearchPathCapacity = 4096;

// Appends part and separator when both fit; a part that does not fit is left out.
void AppendSearchPart(CoreString& path, const char* part) {
  if (part == nullptr || part[0] == '\0') return;
  // The extra 1 is the separator, and the >= keeps room for a terminator: with 4000 characters
  // present, a part of 94 still fits (4095), one of 95 does not (4096).
  if (path.Size() + std::strlen(part) + 1 >= kSearchPathCapacity) return;
  path.Append(part);
  path.Append(":");
}
}  // namespace

void SetManagedCodeAddressDescriber(ManagedCodeAddressDescriber describer) { gManagedDescriber = describer; }

// out must have room for kCallStackTextCapacity bytes, since the size is not passed in. Longer
// text is cut off and still terminated; a formatting error gives an empty text.
void FormatBoundedText(char* out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(out, kCallStackTextCapacity, format, arguments);
  va_end(arguments);
  if (written < 0) out[0] = '\0';
}

CallStackWriter::CallStackWriter(uint32_t options, const char* searchPath) : options_(options) {
  if (searchPath != nullptr) {
    ownSearchPath_ = searchPath;
    // A caller's own path is read only by BuildSearchPath, so giving one has to switch the
    // building on.
    options_ |= kCallStackBuildSearchPath;
  }
}

CallStackWriter::~CallStackWriter() = default;

// Joins the folders in order of preference, the caller's own path first. Each part ends with a
// colon, and parts that are null, empty or too long are skipped by AppendSearchPart.
void CallStackWriter::BuildSearchPath() {
  CoreString path;
  AppendSearchPart(path, ownSearchPath_.CStr());
  AppendSearchPart(path, ".");
  char folder[1024];
  if (getcwd(folder, sizeof folder) != nullptr) AppendSearchPart(path, folder);
  // readlink writes no terminator, so one byte is kept back for it.
  ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
  if (length > 0) {
    folder[length] = '\0';
    char* slash = std::strrchr(folder, '/');
    // Cuts the program's name off and leaves its folder. For a program directly under the root,
    // such as /tool, this leaves an empty text, which is not appended.
    if (slash != nullptr) *slash = '\0';
    AppendSearchPart(path, folder);
  }
  AppendSearchPart(path, std::getenv(kDebugInfoPathVariable));
  // The system's folder of separate debug information.
  if ((options_ & kCallStackExtraSearchEntry) != 0) AppendSearchPart(path, "/usr/lib/debug");
  effectiveSearchPath_ = path;
}

// Reports the engine line first, then one line for each module. It counts as prepared only when at
// least one module was listed; until then the next call starts over and writes the lines again.
bool CallStackWriter::PrepareSymbols() {
  if (symbolsPrepared_) return true;
  if ((options_ & kCallStackBuildSearchPath) != 0) BuildSearchPath();
  char user[256] = "";
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // A user without an entry also gives result 0, but with found null; the name then stays empty.
  // The name points into buffer, so it is copied out while buffer is alive.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    std::snprintf(user, sizeof user, "%s", found->pw_name);
  }
  OnSymbolEngineReady(effectiveSearchPath_.CStr(), options_, user);
  struct Visit {
    CallStackWriter* writer;
    static bool Module(const OsModuleInfo& module, void* data) {
      const char* slash = std::strrchr(module.path, '/');
      static_cast<Visit*>(data)->writer->OnModuleLoaded(module.path, slash != nullptr ? slash + 1 : module.path,
                                                         module.base, module.size, 0, kSymbolTypeText, module.path,
                                                         0);  // ELF files carry no version resource
      return true;
    }
  } visit{this};
  symbolsPrepared_ = OsEnumerateModules(Visit::Module, &visit) > 0;
  return symbolsPrepared_;
}

// A maximum below 1 is raised to 1. False means that the addresses could not be captured or that
// memory ran out; the capture failures are also written as text.
bool CallStackWriter::Trace(const pthread_t* thread, const ucontext_t* context, int maximum) {
  if (maximum <= 0) maximum = 1;
  // Small stacks on the stack (below 2,000 bytes of addresses), large ones from the temporary heap.
  constexpr int kLocalFrames = 248;
  uintptr_t local[kLocalFrames];
  uintptr_t* buffer = local;
  size_t bytes = static_cast<size_t>(maximum) * sizeof(uintptr_t);
  // With 8-byte addresses, 248 entries take 1984 bytes and stay local; 249 go to the heap.
  if (maximum > kLocalFrames) {
    buffer = static_cast<uintptr_t*>(ENGINE_ALLOCATE_ALIGNED(bytes, 8, kMemoryTagThreadTemp));
    if (buffer == nullptr) {
      WriteText("The call stack could not be captured: no memory for its addresses.");
      return false;
    }
  }
  int count = 0;
  bool result;
  if (CaptureFrameAddresses(buffer, maximum, &count, thread, context)) {
    result = SymbolizeFrames(buffer, count);
  } else {
    WriteText("The call stack could not be captured.");
    result = false;
  }
  // Reached after a failed capture too, so the heap buffer is freed on both paths.
  if (buffer != local) ENGINE_FREE(buffer, kMemoryTagThreadTemp);
  return result;
}

// Picks the source in a fixed order: a given context wins over a thread, and a thread wins over
// the caller's own stack. It must not be inlined, because its own address is reported as the first
// frame.
__attribute__((noinline)) bool CallStackWriter::CaptureFrameAddresses(uintptr_t* buffer, int maximum, int* count,
                                                                      const pthread_t* thread,
                                                                      const ucontext_t* context) {
  *count = 0;
  if (maximum <= 0) return true;
  if (context != nullptr) {
    *count = OsCaptureContextCallStack(context, buffer, maximum);
    // A context that yields no frame counts as a failure, while another thread with 0 frames is
    // accepted below as an empty stack.
    return *count > 0;
  }
  // Naming the calling thread itself is treated like naming none.
  if (thread != nullptr && !pthread_equal(*thread, pthread_self())) {
    int captured = OsCaptureThreadCallStack(*thread, buffer, maximum, 1000);
    if (captured < 0) return false;
    *count = captured;
    return true;
  }
  // The walk starts in this routine: its own address comes first, then its callers.
  __asm__ volatile("lea (%%rip), %0" : "=r"(buffer[0]));
  *count = 1 + OsCaptureCallStack(buffer + 1, maximum - 1);
  return true;
}

bool CallStackWriter::SymbolizeFrames(const uintptr_t* addresses, int count) {
  // The result is not needed here: frames are resolved even when no module could be listed.
  if (!symbolsPrepared_) PrepareSymbols();
  StackFrameRecord* record = static_cast<StackFrameRecord*>(ENGINE_ALLOCATE(sizeof(StackFrameRecord), kMemoryTagDefault));
  OsSymbolInfo* symbol = static_cast<OsSymbolInfo*>(ENGINE_ALLOCATE(sizeof(OsSymbolInfo), kMemoryTagDefault));
  if (record == nullptr || symbol == nullptr) {
    ENGINE_FREE(record, kMemoryTagDefault);
    ENGINE_FREE(symbol, kMemoryTagDefault);
    OnSymbolError("SymbolizeFrames", 12, 0);  // no memory
    return false;
  }
  int reported = 0;
  // An address of 0 ends the stack early, even when count is larger.
  for (int i = 0; i < count && addresses[i] != 0; ++i) {
    // Cleared for each frame, so that a frame without a source file or module does not show those
    // of the frame before it.
    std::memset(record, 0, sizeof *record);
    record->address = addresses[i];
    // The managed describer is asked first; the system's symbols are looked up only when it
    // declines the address.
    if (!ResolveManagedFrame(record->address, *record)) {
      // Every frame but the first holds a return address, which lies after its call.
      if (OsDescribeCodeAddress(addresses[i], i > 0, *symbol)) {
        CopySymbolText(record->name, symbol->completeName);
        CopySymbolText(record->undecoratedName, symbol->name);
        CopySymbolText(record->completeName, symbol->completeName);
        record->symbolOffset = symbol->symbolOffset;
        // The lookup succeeded but found no name. The error is reported, and the frame still goes
        // out with the module and source data that were found.
        if (symbol->completeName[0] == '\0') OnSymbolError("OsDescribeCodeAddress", 0, record->address);
        if (symbol->sourceFile[0] != '\0') {
          CopySymbolText(record->sourceFile, symbol->sourceFile);
          record->lineNumber = symbol->line;
        }
        const char* slash = std::strrchr(symbol->modulePath, '/');
        CopySymbolText(record->moduleName, slash != nullptr ? slash + 1 : symbol->modulePath);
        CopySymbolText(record->loadedImageName, symbol->modulePath);
        record->imageBase = symbol->moduleBase;
        record->symbolType = kSymbolTypeText;
      } else {
        OnSymbolError("OsDescribeCodeAddress", 0, record->address);
      }
    }
    // Unresolved frames are reported as well, with little more than their address, so the stack
    // shows no gap.
    OnFrame(reported == 0 ? kFirstFrame : kLaterFrame, *record);
    ++reported;
  }
  // Closes the sequence with the last record again. Three frames give kFirstFrame, kLaterFrame,
  // kLaterFrame, kAfterLastFrame; an empty stack gives no call at all.
  if (reported > 0) OnFrame(kAfterLastFrame, *record);
  ENGINE_FREE(record, kMemoryTagDefault);
  ENGINE_FREE(symbol, kMemoryTagDefault);
  return true;
}

void CallStackWriter::OnSymbolEngineReady(const char* searchPath, uint32_t symbolOptions, const char* userName) {
  char text[kCallStackTextCapacity];
  FormatBoundedText(text, "Symbol search path: '%s', options 0x%" PRIx32 ", user '%s'", searchPath, symbolOptions,
                    userName);
  WriteText(text);
  utsname names;
  if (uname(&names) == 0) {
    FormatBoundedText(text, "System: %s %s %s %s", names.sysname, names.release, names.version, names.machine);
    WriteText(text);
  }
}

void CallStackWriter::OnModuleLoaded(const char* imagePath, const char* moduleName, uint64_t imageBase,
                                     uint64_t imageSize, uint32_t resultCode, const char* symbolType,
                                     const char* symbolFile, uint64_t fileVersion) {
  char text[kCallStackTextCapacity];
  // Version 0 stands for no version and leaves that part out. Otherwise the value holds four
  // 16-bit numbers, highest first: 0x0001000200030004 is written as 1.2.3.4.
  if (fileVersion == 0) {
    FormatBoundedText(text, "%s:%s (0x%016" PRIx64 "), size %" PRIu64 " (result %" PRIu32 "), symbols %s, file %s",
                      imagePath, moduleName, imageBase, imageSize, resultCode, symbolType, symbolFile);
  } else {
    FormatBoundedText(text,
                      "%s:%s (0x%016" PRIx64 "), size %" PRIu64 " (result %" PRIu32
                      "), symbols %s, file %s, version %u.%u.%u.%u",
                      imagePath, moduleName, imageBase, imageSize, resultCode, symbolType, symbolFile,
                      static_cast<unsigned>(fileVersion >> 48), static_cast<unsigned>((fileVersion >> 32) & 0xFFFF),
                      static_cast<unsigned>((fileVersion >> 16) & 0xFFFF), static_cast<unsigned>(fileVersion & 0xFFFF));
  }
  WriteText(text);
}

void CallStackWriter::OnFrame(int kind, const StackFrameRecord& record) {
  // The closing call repeats the last record, so writing it would show that frame twice.
  if (kind == kAfterLastFrame || record.address == 0) return;
  const char* module = record.moduleName[0] != '\0' ? record.moduleName : kUnknownModuleText;
  char text[kCallStackTextCapacity];
  if (record.sourceFile[0] != '\0') {
    FormatBoundedText(text, "0x%016" PRIx64 " (%s) %s:%" PRIu32 ": %s", record.address, module, record.sourceFile,
                      record.lineNumber, record.completeName);
  } else {
    FormatBoundedText(text, "0x%016" PRIx64 " (%s): %s", record.address, module, record.completeName);
  }
  WriteText(text);
}

void CallStackWriter::OnSymbolError(const char* function, int32_t errorCode, uint64_t address) {
  char text[kCallStackTextCapacity];
  FormatBoundedText(text, "%s failed (error %" PRId32 ") at 0x%016" PRIx64, function, errorCode, address);
  WriteText(text);
}

void CallStackWriter::WriteText(const char*) {}

// Leaves record untouched when it answers false, so the caller can go on to fill it from the
// system's symbols.
bool CallStackWriter::ResolveManagedFrame(uint64_t address, StackFrameRecord& record) {
  if (gManagedDescriber == nullptr) return false;
  ManagedCodeAddressInfo info{};
  if (!gManagedDescriber(address, info)) return false;
  CopySymbolText(record.name, info.methodName.CStr());
  CopySymbolText(record.undecoratedName, info.methodName.CStr());
  CopySymbolText(record.completeName, info.fullName.CStr());
  CopySymbolText(record.moduleName, kManagedModuleText);
  CopySymbolText(record.sourceFile, info.sourceFile.CStr());
  record.lineNumber = info.lineNumber;
  return true;
}

// The text is passed as an argument, not as the format, so percent signs in symbol names or paths
// are printed as they are.
void LogCallStackWriter::WriteText(const char* text) { LogFormatted("%s\n", text); }

// Adds to what out_ already holds, so several traces through one writer follow each other.
void StringCallStackWriter::WriteText(const char* text) {
  out_.Append(text);
  out_.Append("\n", 1);
}
