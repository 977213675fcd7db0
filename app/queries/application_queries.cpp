/*
 * Answers small questions from the application settings and the audio module, and starts the
 * desktop's opener for links that pass a strict check. Opening a link first collects finished
 * openers, then checks the text, then spawns through a replaceable set of operations. Process ids
 * from the real spawn are remembered under a lock until a later call collects them, so the list is
 * shared by all threads that open links.
 */
#include "app/queries/application_queries.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/application_settings.h"
#include "app/queries/audio_module_interface.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "foundation/text/utf8_conversion.h"
#include "foundation/threads/thread.h"

extern char** environ;

CoreString GetSettingsFirstText() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->applicationIdentifier : CoreString();
}

CoreString GetSettingsSecondText() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr ? settings->versionText : CoreString();
}

namespace {

constexpr int32_t kPlatformCode = 2;
std::atomic<int32_t> gPlatformCode{-1};

}  // namespace

int32_t GetPlatformCode() {
  int32_t expected = -1;
  // Succeeds just once, while the word still holds -1; later calls leave it alone and load the 2.
  gPlatformCode.compare_exchange_strong(expected, kPlatformCode);
  return gPlatformCode.load();
}

bool IsPlatformCodeInGroup(int32_t code) { return code >= 3 && code <= 5; }

bool IsAudioOutputFlagSet() {
  AudioModuleInterface* module = GetAudioModuleInterface();
  return module != nullptr && module->GetOutputFlag() != 0;
}

// Opening links.

namespace {

const ShellOpenOps kRealShellOpenOps = {&SpawnWithoutShell, nullptr};
std::atomic<const ShellOpenOps*> gShellOpenOps{&kRealShellOpenOps};

// Openers started and not yet collected, so that they do not stay behind as zombies.
std::mutex gOpenerLock;
std::vector<pid_t> gRunningOpeners;

struct AllowedScheme {
  const char* name;  // lower case
  bool needsHost;    // "//" and a host must follow the colon
};
constexpr AllowedScheme kAllowedSchemes[] = {{"http", true}, {"https", true}, {"mailto", false}};

// The allowed scheme the text starts with, or null.
const AllowedScheme* FindScheme(const char* text, size_t byteCount) {
  for (const AllowedScheme& scheme : kAllowedSchemes) {
    size_t length = std::strlen(scheme.name);
    // The length test comes first because the text need not reach the colon's position. For
    // "https:" the entry "http" fails here, since index 4 holds 's', and the next entry matches.
    if (byteCount <= length || text[length] != ':') continue;
    if (CompareCharsIgnoreCase(text, scheme.name, length) == 0) return &scheme;
  }
  return nullptr;
}

// The scheme part of a refused text for the log line: letters, digits, '+', '-' and '.' before the
// first ':', at most 16 of them; empty when there is none.
CoreString SchemeForLog(const char* text, size_t byteCount) {
  size_t length = 0;
  while (length < byteCount && length < 16) {
    char c = text[length];
    bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.';
    if (!schemeChar) break;
    ++length;
  }
  CoreString scheme;
  if (length > 0 && length < byteCount && text[length] == ':') scheme.Assign(text, length);
  return scheme;
}

}  // namespace

// Tests replace the spawn here; `game` runs the system's address handler.
void SetShellOpenOps(const ShellOpenOps* ops) { gShellOpenOps.store(ops != nullptr ? ops : &kRealShellOpenOps); }

int SpawnWithoutShell(const char* program, char* const argv[], pid_t* pid, void*) {
  // posix_spawnp searches PATH and returns the error number itself, which is the result that
  // ShellOpenOps asks for.
  return posix_spawnp(pid, program, nullptr, nullptr, argv, environ);
}

int32_t ReapFinishedShellOpeners() {
  std::lock_guard<std::mutex> guard(gOpenerLock);
  size_t kept = 0;
  for (pid_t pid : gRunningOpeners) {
    // Waits for the listed ids one by one, not for any child, so the exit status of other child
    // processes is left for their owners. WNOHANG keeps the call from blocking.
    pid_t result = waitpid(pid, nullptr, WNOHANG);
    // Packs the list in place: with the middle one of three finished, the third moves to index 1.
    // The write position never passes the read position.
    if (result == 0) gRunningOpeners[kept++] = pid;  // still running; an error means it is gone
  }
  gRunningOpeners.resize(kept);
  return static_cast<int32_t>(kept);
}

const char* CheckShellOpenText(const char* text, size_t byteCount) {
  if (text == nullptr || byteCount == 0) return "the link is empty";
  // The link becomes an argument of the opener, which could take a leading '-' for an option.
  if (text[0] == '-') return "the link starts with '-'";
  for (size_t i = 0; i < byteCount; ++i) {
    // Unsigned, because as negative values the bytes of non-ASCII UTF-8 would count as control
    // characters. The test below also refuses a zero byte, which would cut the argument short.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return "the link contains a control character";
    if (c == ' ') return "the link contains a space";
  }
  if (!IsWellFormedUtf8(reinterpret_cast<const uint8_t*>(text), byteCount)) return "the link is not valid UTF-8";
  const AllowedScheme* scheme = FindScheme(text, byteCount);
  if (scheme == nullptr) return "the link's scheme is not http, https or mailto";
  size_t rest = std::strlen(scheme->name) + 1;
  if (scheme->needsHost) {
    if (byteCount < rest + 2 || text[rest] != '/' || text[rest + 1] != '/') return "the link has no \"//\" after its scheme";
    rest += 2;
    if (rest >= byteCount || text[rest] == '/' || text[rest] == '?' || text[rest] == '#') return "the link has no host";
  } else if (rest >= byteCount) {
    return "the link has no address";
  }
  return nullptr;
}

int32_t OpenWithShell(const CoreString& text) {
  ReapFinishedShellOpeners();
  if (const char* refusal = CheckShellOpenText(text.CStr(), text.Size())) {
    CoreString scheme = SchemeForLog(text.CStr(), text.Size());
    LogFormatted("Refused to open a link (scheme \"%s\"): %s\n", scheme.CStr(), refusal);
    return kShellOpenRefused;
  }
  // The link is one argument of its own; nothing is joined into a command line.
  char programName[] = "xdg-open";
  static_assert(sizeof(programName) == sizeof("xdg-open"));
  char* argv[] = {programName, const_cast<char*>(text.CStr()), nullptr};
  // Loaded once, so the spawn and the test after it see the same operations even if another thread
  // replaces them meanwhile.
  const ShellOpenOps* ops = gShellOpenOps.load();
  pid_t pid = 0;
  int error = ops->spawn(kShellOpenerProgram, argv, &pid, ops->context);
  if (error != 0) {
    LogFormatted("Could not start %s to open a link (error %d: %s); result code %d\n", kShellOpenerProgram, error,
                 std::strerror(error), static_cast<int>(kShellOpenSpawnFailed));
    return kShellOpenSpawnFailed;
  }
  // A replacement's process id need not belong to a child of this process, so it is not kept for
  // waitpid.
  if (ops == &kRealShellOpenOps) {
    std::lock_guard<std::mutex> guard(gOpenerLock);
    gRunningOpeners.push_back(pid);
  }
  // Says that the opener was started, not that the link opened; its exit status is discarded when
  // it is collected.
  return kShellOpenStarted;
}
