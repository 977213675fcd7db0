/*
 * Catches fatal signals, logs the faulting stack and writes a report folder with a readable text,
 * a binary dump and a copy of the log. Setup outside the handler fixes what the handler cannot
 * work out: paths, user name, time offset, module table and alternate stack. On a signal
 * CrashSignalHandler calls HandleUnhandledSignal, which logs raw frames, lets WriteReport create
 * the folder, run the callback and write both files, and then tries a named stack. Global guards
 * and static buffers limit this path to one fault at a time.
 */
#include "app/diagnostics/crash_reporter.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "app/diagnostics/call_stack_writer.h"
#include "app/diagnostics/command_line_split.h"
#include "app/diagnostics/crash_report_text.h"
#include "app/diagnostics/error_detail.h"
#include "app/diagnostics/module_version_info.h"
#include "app/diagnostics/system_information.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/debug/os_call_stack.h"
#include "platform/debug/os_modules.h"
#include "platform/debug/os_safe_memory.h"

namespace {
constexpr size_t kPathCapacity = 1024;
constexpr int kMaxModules = 512;
constexpr size_t kModulePathCapacity = 512;
constexpr size_t kMaxStackBytes = 8192;
constexpr int kMaxCrashFrames = 128;
// Room for naming the stack after the report (libdw and the sanitizers need deep stacks).
constexpr size_t kAlternateStackSize = 512 * 1024;
// The position in this array is also the index into CrashReporter::previous, so Install and
// Release must walk it in the same order.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Modules in which a fault is not ours to report: graphics drivers and overlays that fault on
// their own threads. Compared without case.
constexpr const char* kExcludedModules[] = {
    "libnvidia-glcore.so", "libnvidia-eglcore.so", "libnvidia-tls.so", "libnvidia-glsi.so",
    "libGLX_nvidia.so.0",  "libEGL_nvidia.so.0",   "libnvidia-gpucomp.so", "libnvidia-rtcore.so",
    "libnvidia-vulkan-producer.so", "libvulkan_radeon.so", "libvulkan_intel.so", "libvulkan_nouveau.so",
    "radeonsi_dri.so",     "r600_dri.so",          "iris_dri.so",       "i965_dri.so",
    "crocus_dri.so",       "nouveau_dri.so",       "vmwgfx_dri.so",     "virtio_gpu_dri.so",
    "libamdgpu_dri.so",    "libgamemode.so",       "libMangoHud.so",
};

struct ModuleEntry {
  char path[kModulePathCapacity];
  uintptr_t base;
  uintptr_t size;
  // Read when the table is made: the handler cannot read files.
  char buildId[2 * 64 + 1];
  char version[32];
  uint16_t fileVersion[4];
  uint16_t productVersion[4];
};
ModuleEntry gModules[kMaxModules];
int gModuleCount = 0;

CrashReporter* gInstalled = nullptr;
CrashReporterHandle* gProgramHandle = nullptr;
// Set while WriteReport runs. It stays set after a fault in an excluded module, which turns away
// later reports too.
volatile sig_atomic_t gReportInProgress = 0;
// Tracks entries into HandleUnhandledSignal: 0 before the first fault, 1 from then on, 2 once a
// second has been noted. Nothing sets it back.
volatile sig_atomic_t gUnhandledEntryCount = 0;
char* gAlternateStack = nullptr;
thread_local char* tAlternateStack = nullptr;
// The texts of a report and of the log lines at a fault; one fault is handled at a time.
char gReportTextBuffer[CrashReportText::kCapacity];
char gLogTextBuffer[CrashReportText::kCapacity];
char gMessageBuffer[CrashReportText::kCapacity];

const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void CopyPath(char* target, size_t capacity, const char* source) {
  std::snprintf(target, capacity, "%s", source != nullptr ? source : "");
}

const ModuleEntry* FindModuleEntry(uintptr_t address) {
  for (int i = 0; i < gModuleCount; ++i) {
    // The subtraction runs after the first comparison has ruled out a wrap, and no base + size is
    // formed that might overflow. With base 0x1000 and size 0x200, 0x11FF matches and 0x1200 does
    // not.
    if (address >= gModules[i].base && address - gModules[i].base < gModules[i].size) return &gModules[i];
  }
  return nullptr;
}

// The end of the mapping that holds address, from /proc/self/maps; 0 when none does.
uintptr_t FindMappingEnd(uintptr_t address) {
  int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char chunk[4096];
  char line[512];
  size_t lineLength = 0;
  uintptr_t result = 0;
  ssize_t got;
  // line and lineLength outlive a chunk, so a line split between two reads is still put together.
  while (result == 0 && (got = read(file, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got && result == 0; ++i) {
      if (chunk[i] != '\n') {
        if (lineLength < sizeof line - 1) line[lineLength++] = chunk[i];
        continue;
      }
      line[lineLength] = '\0';
      lineLength = 0;
      uintptr_t start = 0, end = 0;
      const char* p = line;
      auto hex = [&p](uintptr_t& value) {
        for (; *p != '\0'; ++p) {
          char c = *p;
          int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
          if (digit < 0) break;
          value = value * 16 + static_cast<uintptr_t>(digit);
        }
      };
      hex(start);
      if (*p != '-') continue;
      ++p;
      hex(end);
      // The end is exclusive: for 7f0000-7f4000 the address 7f3ff8 gives 7f4000, while 7f4000
      // itself is outside.
      if (address >= start && address < end) result = end;
    }
  }
  close(file);
  return result;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Shifts the count to start at 0000-03-01. With years running from March, the leap day is the
  // last day of a year and needs no special case.
  days += 719468;
  // Eras are 400 years of 146097 days; the adjustment makes the division round down for negative
  // counts.
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  year = static_cast<int64_t>(yearOfEra) + era * 400;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February of the next calendar year.
  // Day 0 gives era 4, year of era 369, day of year 306 and mp 10: 1969 becomes 1970-01-01.
  month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
}

void WriteTwoDigits(CrashReportText& out, unsigned value) {
  out.Char(static_cast<char>('0' + value / 10 % 10)).Char(static_cast<char>('0' + value % 10));
}

void WriteLocalTime(CrashReportText& out, int64_t utcSeconds, int64_t offsetSeconds) {
  int64_t local = utcSeconds + offsetSeconds;
  // Rounds down, so the second of the day is not negative before 1970: local -1 gives day -1 and
  // second 86399, printed as 1969-12-31 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secondOfDay = local - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  out.SignedDecimal(year).Char('-');
  WriteTwoDigits(out, month);
  out.Char('-');
  WriteTwoDigits(out, day);
  out.Char(' ');
  WriteTwoDigits(out, static_cast<unsigned>(secondOfDay / 3600));
  out.Char(':');
  WriteTwoDigits(out, static_cast<unsigned>(secondOfDay / 60 % 60));
  out.Char(':');
  WriteTwoDigits(out, static_cast<unsigned>(secondOfDay % 60));
}

int LogDescriptor() {
  FILE* stream = GetLogStream();
  return stream != nullptr ? fileno(stream) : STDOUT_FILENO;
}

void WriteFrameLine(CrashReportText& out, int index, uintptr_t address) {
  out.Text("  #").Decimal(static_cast<uint64_t>(index)).Text(" 0x").Hex(address, 16);
  // An address outside the module table gets no name, just its 16 digits. Inside a module the line
  // ends in a form such as libexample.so+0x1A2B, which stays comparable between runs although the
  // load address changes.
  if (const ModuleEntry* module = FindModuleEntry(address)) {
    out.Text(" ").Text(FileNameOf(module->path)).Text("+0x").Hex(address - module->base, 1);
  }
  out.Line();
}

bool IsAccessFault(int signalNumber) { return signalNumber == SIGSEGV || signalNumber == SIGBUS; }
// Bit 1 of the page-fault error code says the access was a write.
bool IsWriteAccess(const ucontext_t* context) { return (context->uc_mcontext.gregs[REG_ERR] & 2) != 0; }

// A dump record is a tag, the payload length and the payload, in the machine's byte order. The
// length leaves out the 8 header bytes, so a reader can step over a tag it does not know.
void DumpRecord(int fd, uint32_t tag, const void* payload, uint32_t length) {
  uint32_t header[2] = {tag, length};
  WriteAllToDescriptor(fd, header, sizeof header);
  if (length > 0) WriteAllToDescriptor(fd, payload, length);
}
}  // namespace

// The state behind a handle. It comes from calloc and goes through free without constructor or
// destructor, so members must stay plain data whose zero value means empty, null or not yet.
struct CrashReporter {
  char firstText[256];
  char secondText[256];
  bool suppressMessage;
  CrashBeforeReportCallback beforeReport;
  char folderName[256];
  char folderPath[kPathCapacity];
  char reportTextPath[kPathCapacity];
  char dumpPath[kPathCapacity];
  struct sigaction previous[kFatalSignalCount];
  // Set by the first WriteReport that gets past the guards and not cleared, so a reporter makes at
  // most one attempt.
  volatile sig_atomic_t handled;
  // Prepared at creation, because the handler cannot ask for them.
  char logPath[kPathCapacity];
  char programPath[kPathCapacity];
  char userName[256];
  // The offset in force at creation. WriteLocalTime adds it to UTC because localtime_r may take
  // locks and read files, which a signal handler must not do.
  int64_t utcOffsetSeconds;

  bool WriteReport(int signalNumber, const siginfo_t* info, const ucontext_t* context);
  void WriteReportText(CrashReportText& out, int signalNumber, const siginfo_t* info, const ucontext_t* context,
                       const char* faultingModule);
  void WriteDump(int signalNumber, const siginfo_t* info, const ucontext_t* context);
};

namespace {
void WriteRegisters(CrashReportText& out, const ucontext_t* context) {
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                    {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"R8 ", REG_R8},  {"R9 ", REG_R9},
                    {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
                    {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL}, {"ERR", REG_ERR}, {"TRP", REG_TRAPNO}};
  out.Line().Text("Registers:").Line();
  int column = 0;
  for (const auto& reg : kRegisters) {
    out.Text(reg.name).Text("=").Hex(static_cast<uint64_t>(context->uc_mcontext.gregs[reg.index]), 16);
    out.Text(++column % 3 == 0 ? "\n" : "   ");
  }
  // The kernel packs the selectors into one register slot, 16 bits each: CS lowest, then GS, then
  // FS.
  uint64_t segments = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_CSGSFS]);
  out.Text("CS=").Hex(segments & 0xFFFF, 4).Text("   GS=").Hex((segments >> 16) & 0xFFFF, 4);
  out.Text("   FS=").Hex((segments >> 32) & 0xFFFF, 4).Line();
}

void WriteCodeBytes(CrashReportText& out, uintptr_t instruction) {
  out.Line().Text("Bytes at RIP:").Line();
  for (int i = 0; i < 16; ++i) {
    uint8_t byte;
    if (OsReadMemory(reinterpret_cast<const void*>(instruction + static_cast<uintptr_t>(i)), &byte, 1)) {
      out.Hex(byte, 2).Char(' ');
    } else {
      out.Text("?? ");
    }
  }
  out.Line();
}

void WriteStackDump(CrashReportText& out, uintptr_t stackPointer) {
  out.Line().Text("Stack dump:").Line();
  uintptr_t end = FindMappingEnd(stackPointer);
  // Without a known mapping the dump still tries the full 8192 bytes and relies on the read below
  // to stop it.
  if (end == 0 || end - stackPointer > kMaxStackBytes) end = stackPointer + kMaxStackBytes;
  size_t words = (end - stackPointer) / 8;
  for (size_t row = 0; row * 4 < words; ++row) {
    uintptr_t rowAddress = stackPointer + row * 32;
    // The last row may be short: 72 bytes are 9 words, shown as rows of 4, 4 and 1.
    size_t inRow = words - row * 4 < 4 ? words - row * 4 : 4;
    uint64_t values[4];
    if (!OsReadMemory(reinterpret_cast<const void*>(rowAddress), values, inRow * 8)) {
      out.Text("The rest of the stack cannot be read.").Line();
      return;
    }
    out.Hex(rowAddress, 16).Text(": ");
    for (size_t i = 0; i < 4; ++i) {
      if (i < inRow) out.Hex(values[i], 16).Char(' ');
      else out.Text("                 ");
    }
    for (size_t i = 0; i < inRow; ++i) {
      for (int b = 0; b < 8; ++b) {
        // Takes the lowest byte first, which is memory order on this little-endian machine, so
        // strings on the stack read forwards.
        char c = static_cast<char>((values[i] >> (8 * b)) & 0xFF);
        out.Char(c >= 0x20 && c <= 0x7E ? c : '.');
      }
    }
    out.Line();
  }
  out.Line();
}

void WriteModuleList(CrashReportText& out) {
  out.Line().Text("Modules:").Line();
  for (int i = 0; i < gModuleCount; ++i) {
    const ModuleEntry& module = gModules[i];
    struct stat status;
    bool known = stat(module.path, &status) == 0;
    out.Decimal(static_cast<uint64_t>(i + 1)).Text(" ").Text(module.path).Line();
    out.Text("  Image base: 0x").Hex(module.base, 16).Text("  Image size: 0x").Hex(module.size, 8).Line();
    out.Text("  File size: ").Decimal(known ? static_cast<uint64_t>(status.st_size) : 0);
    out.Text("  File time: ");
    if (known) WriteLocalTime(out, status.st_mtime, 0);
    out.Text(" UTC").Line();
    out.Text("  Version: ").Text(module.version[0] != '\0' ? module.version : "(none)");
    out.Text("  File version: ");
    for (int part = 0; part < 4; ++part) out.Text(part > 0 ? "." : "").Decimal(module.fileVersion[part]);
    out.Text("  Product version: ");
    for (int part = 0; part < 4; ++part) out.Text(part > 0 ? "." : "").Decimal(module.productVersion[part]);
    out.Line();
    out.Text("  Build id: ").Text(module.buildId[0] != '\0' ? module.buildId : "(none)").Line().Line();
  }
}
}  // namespace

bool CrashReporter::WriteReport(int signalNumber, const siginfo_t* info, const ucontext_t* context) {
  if (handled || gReportInProgress) return false;
  handled = 1;
  gReportInProgress = 1;
  uintptr_t instruction = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
  const ModuleEntry* module = FindModuleEntry(instruction);
  const char* faultingModule = module != nullptr ? FileNameOf(module->path) : kUnknownNameText;
  for (const char* excluded : kExcludedModules) {
    if (EqualsIgnoreCase(faultingModule, excluded)) return false;  // both guards stay set
  }
  // Every level of the folder, so that a first crash of a new user still finds it.
  char partial[kPathCapacity];
  // Makes the levels in turn: for /a/b the prefixes are /a and /a/b. Starting at 1 skips the
  // leading slash, and the loop ends after the round that met the terminator.
  for (size_t i = 1; folderPath[i - 1] != '\0'; ++i) {
    if (folderPath[i] != '/' && folderPath[i] != '\0') continue;
    std::memcpy(partial, folderPath, i);
    partial[i] = '\0';
    // The result is ignored since existing levels fail here as a matter of course; a folder that
    // is really missing shows up when the report file is opened.
    mkdir(partial, 0700);
  }
  // Runs after the folder levels are made and before the report is opened, so the callback can put
  // files there. It runs in the signal handler and has to keep to what is allowed in one.
  if (beforeReport != nullptr) beforeReport(folderPath);
  int fd = open(reportTextPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    // rmdir removes the folder only if it is empty, so a log already copied there survives.
    // handled stays set and the attempt is not repeated.
    rmdir(folderPath);
    gReportInProgress = 0;
    return false;
  }
  {
    CrashReportText out(fd, gReportTextBuffer);
    WriteReportText(out, signalNumber, info, context, faultingModule);
    // CrashReportText does not flush on destruction; without this call the last bytes of the
    // report would be lost.
    out.Flush();
  }
  // The text is forced to disk before the dump starts, so a fault during the dump does not cost
  // it.
  fsync(fd);
  close(fd);
  WriteDump(signalNumber, info, context);
  if (!suppressMessage) {
    CrashReportText message(STDERR_FILENO, gMessageBuffer);
    message.Text("The program has crashed. A report was written to ").Text(folderPath).Line();
    message.Flush();
  }
  gReportInProgress = 0;
  return true;
}

void CrashReporter::WriteReportText(CrashReportText& out, int signalNumber, const siginfo_t* info,
                                    const ucontext_t* context, const char* faultingModule) {
  const greg_t* registers = context->uc_mcontext.gregs;
  uintptr_t instruction = static_cast<uintptr_t>(registers[REG_RIP]);
  out.Text(firstText).Line().Text(secondText).Line().Line();
  out.Text(faultingModule).Text(" caused ").Text(GetSignalCodeName(signalNumber, info->si_code));
  out.Text(" (signal ").Decimal(static_cast<uint64_t>(signalNumber)).Text(", code ");
  out.SignedDecimal(info->si_code).Text(")").Line();
  out.Text("in module ").Text(faultingModule).Text(" at ");
  out.Hex(static_cast<uint64_t>(registers[REG_CSGSFS]) & 0xFFFF, 4).Char(':').Hex(instruction, 16).Line().Line();

  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  out.Text("Time: ");
  WriteLocalTime(out, now.tv_sec, utcOffsetSeconds);
  out.Line();
  out.Text("Program: ").Text(programPath[0] != '\0' ? programPath : kUnknownNameText).Line();
  out.Text("User: ").Text(userName[0] != '\0' ? userName : kUnknownNameText).Line();
  struct sysinfo memory;
  if (sysinfo(&memory) == 0 && memory.totalram > 0) {
    uint64_t unit = memory.mem_unit;
    // Rounds up to whole MiB: 1048577 bytes count as 2. sysinfo reports in units of mem_unit
    // bytes, hence the multiplications by unit below.
    auto mib = [](uint64_t bytes) { return (bytes + 1048575) >> 20; };
    out.Text("Memory load: ").Decimal((memory.totalram - memory.freeram) * 100 / memory.totalram).Text("%").Line();
    out.Text("Physical memory: ").Decimal(mib(memory.totalram * unit)).Text(" MiB total, ");
    out.Decimal(mib(memory.freeram * unit)).Text(" MiB free").Line();
    out.Text("Swap: ").Decimal(mib(memory.totalswap * unit)).Text(" MiB total, ");
    out.Decimal(mib(memory.freeswap * unit)).Text(" MiB free").Line();
  }
  if (IsAccessFault(signalNumber)) {
    out.Line().Text(IsWriteAccess(context) ? "Write to" : "Read from").Text(" location ");
    out.Hex(reinterpret_cast<uintptr_t>(info->si_addr), 16).Text(" caused an access violation.").Line();
  }
  WriteRegisters(out, context);
  WriteCodeBytes(out, instruction);
  WriteStackDump(out, static_cast<uintptr_t>(registers[REG_RSP]));
  out.Text("Call stack:").Line();
  uintptr_t frames[kMaxCrashFrames];
  int count = OsCaptureContextCallStack(context, frames, kMaxCrashFrames);
  for (int i = 0; i < count; ++i) WriteFrameLine(out, i, frames[i]);
  WriteModuleList(out);
  out.Text("End of report ").Text(kCrashReportFileName).Line();
}

// Writes the binary counterpart of the text: magic and version, then records in the order signal,
// registers, code bytes, stack, modules and frames. It returns quietly when the file cannot be
// created, and WriteReport still succeeds.
void CrashReporter::WriteDump(int signalNumber, const siginfo_t* info, const ucontext_t* context) {
  int fd = open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAllToDescriptor(fd, kCrashDumpMagic, sizeof kCrashDumpMagic);
  WriteAllToDescriptor(fd, &kCrashDumpVersion, sizeof kCrashDumpVersion);
  // Packed to 20 bytes; normal alignment would pad it to 24 and change the record length.
  struct {
    int32_t signal;
    int32_t code;
    uint64_t address;
    uint32_t write;
  } __attribute__((packed)) fault{signalNumber, info->si_code, reinterpret_cast<uint64_t>(info->si_addr),
                                  IsAccessFault(signalNumber) && IsWriteAccess(context) ? 1u : 0u};
  DumpRecord(fd, kDumpSignal, &fault, sizeof fault);
  DumpRecord(fd, kDumpRegisters, context->uc_mcontext.gregs, sizeof context->uc_mcontext.gregs);
  uint8_t code[32] = {};
  uintptr_t instruction = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
  // Bytes 0 to 15 hold the code and bytes 16 to 31 say whether each could be read, which tells a
  // real zero from an unreadable byte.
  for (int i = 0; i < 16; ++i) {
    code[16 + i] = OsReadMemory(reinterpret_cast<const void*>(instruction + static_cast<uintptr_t>(i)), &code[i], 1);
  }
  DumpRecord(fd, kDumpCodeBytes, code, sizeof code);
  // The stack: whole pages while they read, at most kMaxStackBytes.
  static uint8_t stack[8 + kMaxStackBytes];
  uint64_t stackPointer = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
  std::memcpy(stack, &stackPointer, 8);
  size_t stackBytes = 0;
  // Reads 8 bytes at a time, so it ends at the first unreadable word and keeps what came before;
  // an unreadable stack pointer leaves a record of just the address.
  while (stackBytes < kMaxStackBytes &&
         OsReadMemory(reinterpret_cast<const void*>(stackPointer + stackBytes), stack + 8 + stackBytes, 8)) {
    stackBytes += 8;
  }
  DumpRecord(fd, kDumpStack, stack, static_cast<uint32_t>(8 + stackBytes));
  for (int i = 0; i < gModuleCount; ++i) {
    static uint8_t record[16 + kModulePathCapacity];
    uint64_t base = gModules[i].base, size = gModules[i].size;
    std::memcpy(record, &base, 8);
    std::memcpy(record + 8, &size, 8);
    // The path goes in without a terminator; its length is the record length minus 16. The record
    // fits because CopyPath limits the path to 511 bytes.
    size_t pathLength = std::strlen(gModules[i].path);
    std::memcpy(record + 16, gModules[i].path, pathLength);
    DumpRecord(fd, kDumpModule, record, static_cast<uint32_t>(16 + pathLength));
  }
  uintptr_t frames[kMaxCrashFrames];
  int count = OsCaptureContextCallStack(context, frames, kMaxCrashFrames);
  uint64_t wide[kMaxCrashFrames];
  for (int i = 0; i < count; ++i) wide[i] = frames[i];
  DumpRecord(fd, kDumpFrames, wide, static_cast<uint32_t>(count * 8));
  fsync(fd);
  close(fd);
}

namespace {
void CrashSignalHandler(int signalNumber, siginfo_t* info, void* context) {
  HandleUnhandledSignal(signalNumber, info, static_cast<const ucontext_t*>(context), true);
  // Let the system end the process the way the signal asks (exit status, core dump): the default
  // action, delivered when this handler returns.
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  // Needed because a signal that was sent, rather than raised by a faulting instruction, does not
  // recur by itself when the handler returns.
  raise(signalNumber);
}

bool CaptureModule(const OsModuleInfo& module, void*) {
  if (gModuleCount >= kMaxModules) return false;
  ModuleEntry& entry = gModules[gModuleCount++];
  CopyPath(entry.path, sizeof entry.path, module.path);
  entry.base = module.base;
  entry.size = module.size;
  static ModuleVersionInfo info;  // large; the table is made on one thread at a time
  info.Load(module.path);
  info.CopyStringValue(kModuleBuildId, entry.buildId, sizeof entry.buildId);
  info.CopyStringValue(kModuleVersionText, entry.version, sizeof entry.version);
  info.GetFileVersion(entry.fileVersion);
  info.GetProductVersion(entry.productVersion);
  info.Release();
  return true;
}
}  // namespace

// Rebuilds the table from the start. A library loaded afterwards is unknown to the handler until
// this runs again, and because the entries are static it must not run on two threads at once.
void RefreshCrashModuleTable() {
  gModuleCount = 0;
  OsEnumerateModules(CaptureModule, nullptr);
}

// Gives the calling thread a separate stack for signal handlers. After a stack overflow the normal
// stack has no room for one, and sigaltstack works per thread, so a thread that should be covered
// has to call this itself.
void PrepareCrashHandlingForThread() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= kAlternateStackSize) {
    return;  // the thread has one already
  }
  char* memory = static_cast<char*>(std::malloc(kAlternateStackSize));
  if (memory == nullptr) return;
  stack_t stack;
  stack.ss_sp = memory;
  stack.ss_size = kAlternateStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  tAlternateStack = memory;
  // The first one (the installing thread's) lives as long as the process.
  if (gAlternateStack == nullptr) gAlternateStack = memory;
}

void ReleaseCrashHandlingForThread() {
  if (tAlternateStack == nullptr || tAlternateStack == gAlternateStack) return;
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_flags = SS_DISABLE;
  // Freed only once the system has let go of it. The call fails while the thread is running on
  // that stack, and the memory is then left alone.
  if (sigaltstack(&stack, nullptr) == 0) std::free(tAlternateStack);
  tAlternateStack = nullptr;
}

// Prepares the paths and texts the handler will use and returns null when memory or path space is
// lacking. The folder is named now, so its time is that of the set-up and not of the crash;
// nothing is created on disk yet.
CrashReporterHandle* CrashReporterHandle::Create(const char* firstText, const char* secondText, const char* baseFolder,
                                                 const char* logPath) {
  void* memory = std::calloc(1, sizeof(CrashReporter));
  void* handleMemory = std::calloc(1, sizeof(CrashReporterHandle));
  if (memory == nullptr || handleMemory == nullptr) {
    std::free(memory);
    std::free(handleMemory);
    return nullptr;
  }
  CrashReporter* reporter = static_cast<CrashReporter*>(memory);
  CopyPath(reporter->firstText, sizeof reporter->firstText, firstText);
  CopyPath(reporter->secondText, sizeof reporter->secondText, secondText);
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  reporter->utcOffsetSeconds = local.tm_gmtoff;
  // Seconds and the process id keep two crashes in the same second apart.
  std::snprintf(reporter->folderName, sizeof reporter->folderName, "%s%04d-%02d-%02d_%02d-%02d-%02d_%d",
                kCrashFolderPrefix, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(getpid()));
  // Paths that do not fit make no reporter: the handler could not use them.
  int folderLength = std::snprintf(reporter->folderPath, sizeof reporter->folderPath, "%s/%s",
                                   baseFolder != nullptr ? baseFolder : ".", reporter->folderName);
  for (char* c = reporter->folderPath; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  int textLength = std::snprintf(reporter->reportTextPath, sizeof reporter->reportTextPath, "%s/%s",
                                 reporter->folderPath, kCrashReportFileName);
  int dumpLength = std::snprintf(reporter->dumpPath, sizeof reporter->dumpPath, "%s/%s", reporter->folderPath,
                                 kCrashDumpFileName);
  // No size test for folderLength is needed: a folder path cut to 1023 bytes makes the file paths
  // at least 1024 long, which fails here.
  if (folderLength < 0 || textLength < 0 || dumpLength < 0 ||
      static_cast<size_t>(textLength) >= kPathCapacity || static_cast<size_t>(dumpLength) >= kPathCapacity) {
    std::free(memory);
    std::free(handleMemory);
    return nullptr;
  }
  CopyPath(reporter->logPath, sizeof reporter->logPath, logPath);
  ssize_t length = readlink("/proc/self/exe", reporter->programPath, sizeof reporter->programPath - 1);
  reporter->programPath[length > 0 ? length : 0] = '\0';
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // Looked up here since it may read files and allocate. Without an entry the name stays empty and
  // the report prints kUnknownNameText.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    CopyPath(reporter->userName, sizeof reporter->userName, found->pw_name);
  }
  CrashReporterHandle* handle = static_cast<CrashReporterHandle*>(handleMemory);
  handle->reporter = reporter;
  return handle;
}

void CrashReporterHandle::SetBeforeReportCallback(CrashBeforeReportCallback callback, bool suppressMessage) {
  reporter->beforeReport = callback;
  reporter->suppressMessage = suppressMessage;
}

bool CrashReporterHandle::Install() {
  // One reporter can be installed at a time: a repeat call is true for the same one and false for
  // another.
  if (gInstalled != nullptr) return gInstalled == reporter;
  RefreshCrashModuleTable();
  PrepareCrashHandlingForThread();
  // Loaded now: the first unwind must not load libraries inside the handler.
  uintptr_t warm[4];
  OsCaptureCallStack(warm, 4);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Other fatal signals stay deliverable while one is handled, which is how HandleUnhandledSignal
  // can see a second fault. The signal being handled is blocked by the system.
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) sigaction(kFatalSignals[i], &action, &reporter->previous[i]);
  gInstalled = reporter;
  return true;
}

// The null test matters after Release, when both pointers are null and would compare equal.
bool CrashReporterHandle::IsInstalled() const { return gInstalled != nullptr && gInstalled == reporter; }

int CrashReporterHandle::HandleException(int signalNumber, const siginfo_t* info, const ucontext_t* context) {
  if (IsDebuggerAttached()) return 0;
  return reporter->WriteReport(signalNumber, info, context) ? 1 : 0;
}

void CrashReporterHandle::Release() {
  if (IsInstalled()) {
    // The old actions go back before the reporter is freed, so that a later signal no longer comes
    // to this handler.
    for (int i = 0; i < kFatalSignalCount; ++i) sigaction(kFatalSignals[i], &reporter->previous[i], nullptr);
    gInstalled = nullptr;
  }
  // The handle itself remains, with a null reporter; ReportFolderPath and the other calls that use
  // the reporter must not follow.
  std::free(reporter);
  reporter = nullptr;
}

const char* CrashReporterHandle::ReportFolderPath() const { return reporter->folderPath; }

CoreString GetCrashReportBaseFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  CoreString base;
  // A relative value is ignored, as the XDG rules ask. With HOME at /home/player the result starts
  // with /home/player/.local/state/; without a usable HOME it starts with /tmp/.local/state/.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = home != nullptr && home[0] == '/' ? home : "/tmp";
    base.Append("/.local/state");
  }
  base.Append("/");
  base.Append(kCrashFolderRoot);
  return base;
}

CrashReporterHandle* InstallCrashReporter(const char* logPath) {
  if (gProgramHandle != nullptr) return gProgramHandle;
  CoreString base = GetCrashReportBaseFolder();
  gProgramHandle = CrashReporterHandle::Create(kCrashIdentificationText, kCrashBuildText, base.CStr(), logPath);
  if (gProgramHandle == nullptr) return nullptr;
  // Set before Install, so a crash right after installation already finds the callback.
  gProgramHandle->SetBeforeReportCallback(CopyLogIntoCrashFolder, AreErrorDialogsSuppressed());
  gProgramHandle->Install();
  return gProgramHandle;
}

CrashReporterHandle* GetInstalledCrashReporterHandle() { return gProgramHandle; }

void CopyLogIntoCrashFolder(const char* reportFolder) {
  CrashReporter* reporter = gInstalled;
  CrashReportText line(LogDescriptor(), gMessageBuffer);
  line.Text("Writing the crash report into ").Text(reportFolder).Line();
  // Flushed before the copy, so this line is in it when the log stream writes to logPath.
  line.Flush();
  if (reporter == nullptr || reporter->logPath[0] == '\0') return;
  char target[kPathCapacity];
  size_t folderLength = std::strlen(reportFolder);
  const char* name = FileNameOf(reporter->logPath);
  if (folderLength + 1 + std::strlen(name) >= sizeof target) return;
  std::memcpy(target, reportFolder, folderLength);
  target[folderLength] = '/';
  std::memcpy(target + folderLength + 1, name, std::strlen(name) + 1);
  int source = open(reporter->logPath, O_RDONLY | O_CLOEXEC);
  if (source < 0) return;
  int copy = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (copy >= 0) {
    char chunk[4096];
    ssize_t got;
    while ((got = read(source, chunk, sizeof chunk)) > 0) {
      if (!WriteAllToDescriptor(copy, chunk, static_cast<size_t>(got))) break;
    }
    close(copy);
  }
  close(source);
}

// Takes the steps that need least first: raw frames to the log, then the report, then the named
// stack. The result is 1 when a report was written. A caller that passes allowReporter as false
// gets the log output alone.
int HandleUnhandledSignal(int signalNumber, const siginfo_t* info, const ucontext_t* context, bool allowReporter) {
  if (gUnhandledEntryCount == 1) {
    gUnhandledEntryCount = 2;
    char small[128];  // a second fault must not share the first one's buffers
    CrashReportText line(LogDescriptor(), small, sizeof small);
    line.Text("A second fatal signal arrived while the first was being handled.").Line();
    line.Flush();
    return 0;
  }
  if (gUnhandledEntryCount == 2) return 0;
  gUnhandledEntryCount = 1;
  {
    // The faulting stack goes into the log first, so that the log copied into the report holds it.
    // Straight to the descriptor: the fault may have struck inside the stream's own lock.
    CrashReportText log(LogDescriptor(), gLogTextBuffer);
    log.Text("========== Fatal signal ").Decimal(static_cast<uint64_t>(signalNumber)).Text(": ");
    log.Text(GetSignalCodeName(signalNumber, info->si_code)).Text(" ==========").Line();
    log.Text("Call stack:").Line();
    uintptr_t frames[kMaxCrashFrames];
    int count = OsCaptureContextCallStack(context, frames, kMaxCrashFrames);
    for (int i = 0; i < count; ++i) WriteFrameLine(log, i, frames[i]);
    log.Text("========== End of call stack ==========").Line();
    // The frames must reach the descriptor before HandleException, which runs the callback that
    // copies the log.
    log.Flush();
  }
  int result = 0;
  if (allowReporter && gProgramHandle != nullptr && gProgramHandle->IsInstalled()) {
    result = gProgramHandle->HandleException(signalNumber, info, context);
  }
  // Last, once everything else is on disk: the same stack with function names and source lines.
  // Naming allocates and reads files, which a broken heap or a held lock can defeat; a fault there
  // ends the process at once (the signal is blocked), and the alarm ends a wait that never returns.
  alarm(10);
  {
    LogCallStackWriter writer(0, nullptr);
    writer.Trace(nullptr, context, kMaxCrashFrames);
  }
  alarm(0);
  return result;
}

// Returns fixed texts, so the handler may call it. They complete a sentence of the form "module
// caused ..."; codes without a text of their own fall back to the general one for the signal.
const char* GetSignalCodeName(int signalNumber, int code) {
  switch (signalNumber) {
    case SIGSEGV:
      return code == SEGV_ACCERR ? "an access violation (protected memory)" : "an access violation";
    case SIGBUS:
      return code == BUS_ADRALN ? "a misaligned data access" : "an access violation (bus error)";
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? "a privileged instruction" : "an illegal instruction";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "an integer divide by zero";
        case FPE_INTOVF: return "an integer overflow";
        case FPE_FLTDIV: return "a floating-point divide by zero";
        case FPE_FLTOVF: return "a floating-point overflow";
        case FPE_FLTUND: return "a floating-point underflow";
        case FPE_FLTRES: return "an inexact floating-point result";
        case FPE_FLTINV: return "an invalid floating-point operation";
        default: return "a floating-point fault";
      }
    case SIGABRT:
      return "an abort";
    case SIGTRAP:
      return "a breakpoint";
    default:
      return "an unknown exception";
  }
}
