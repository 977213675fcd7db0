/*
 * Lets a second start of the program find the first through a named channel.
 * IsAnotherInstanceRunning binds the name or, when it is taken, asks its holder for the message id
 * that both sides compute from the same path; only after a match does ActivateOtherInstance send
 * its request. On the first instance, the main loop's calls to ServiceRequests answer both
 * questions through Answer.
 */
#include "app/single_instance_guard.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/files/file_system.h"
#include "foundation/files/platform_file_handler.h"
#include "foundation/reporting/report.h"

namespace {

constexpr size_t kGuardNameBytes = 30;

// A registered message id: the same for every process that registers the same text, in the range
// such ids take, never 0.
uint32_t RegisterMessageId(const CoreString& text) {
  // Unsigned overflow wraps here; the remainder, 0 to 0x3FFF, puts the id between 0xC000 and
  // 0xFFFF, so it cannot equal the activate request, 1.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < text.Size(); ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
  return 0xC000u + h % 0x4000u;
}

struct ServeContext {
  SingleInstanceGuard* guard;
  SingleInstanceGuard::ActivationHandler onActivate;
  void* userData;
};

uint32_t Answer(uint32_t request, void* data) {
  ServeContext& context = *static_cast<ServeContext*>(data);
  if (request == kSingleInstanceActivateRequest) {
    if (context.onActivate != nullptr) context.onActivate(context.userData);
    return 1;
  }
  return context.guard->GetActivationMessage(request);
}

}  // namespace

CoreString MakeSingleInstanceGuardName(const char* executablePath) {
  const char* text = executablePath != nullptr ? executablePath : "";
  size_t length = std::strlen(text);
  // Keeps the tail: a 42-byte path is entered at byte 12, which leaves 30 bytes.
  if (length > kGuardNameBytes) text += length - kGuardNameBytes;
  CoreString name(text);
  for (size_t i = 0; i < name.Size(); ++i) {
    char c = name[i];
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!keep) name[i] = '-';
  }
  return name;
}

SingleInstanceGuard::SingleInstanceGuard(const char* executablePath)
    : name_(MakeSingleInstanceGuardName(executablePath)) {
  // The id leaves out the display; only the mutex name tells displays apart.
  CoreString message = name_;
  message.Append(kSingleInstanceMessageSuffix);
  messageId_ = RegisterMessageId(message);
}

bool SingleInstanceGuard::IsAnotherInstanceRunning() {
  if (messageId_ == 0) return false;
  mutexName_ = name_;
  mutexName_.Append(kSingleInstanceMutexSuffix);
  // The display stands for the desktop: instances on different displays are separate.
  if (const char* display = std::getenv("DISPLAY")) mutexName_.Append(display);
  if (channel_.Open(mutexName_.CStr()) != InstanceChannel::kOtherInstanceExists) return false;
  uint32_t answer = 0;
  // A holder that stays silent or returns another id counts as no instance found.
  otherFound_ = channel_.Ask(messageId_, answer, kSingleInstanceAnswerMilliseconds) && answer == messageId_;
  return otherFound_;
}

bool SingleInstanceGuard::ActivateOtherInstance() {
  if (!otherFound_) return false;
  uint32_t answer = 0;
  return channel_.Ask(kSingleInstanceActivateRequest, answer, kSingleInstanceAnswerMilliseconds) && answer == 1;
}

int SingleInstanceGuard::ServiceRequests(ActivationHandler onActivate, void* userData) {
  ServeContext context = {this, onActivate, userData};
  // The count runs on across calls, so comparing it logs one line per call however many peers were
  // refused.
  const uint64_t refusedBefore = channel_.GetRefusedPeerCount();
  const int answered = channel_.ServeRequests(&Answer, &context);
  if (channel_.GetRefusedPeerCount() != refusedBefore) {
    LogFormatted("single instance: a connection of another user was refused\n");
  }
  return answered;
}

SingleInstanceGuard* GetSingleInstanceGuard() {
  static SingleInstanceGuard* guard = nullptr;
  if (guard == nullptr) {
    FileSystem* files = GetFileSystem();
    // Without a file system the name is empty, and stays so, since a guard once made keeps its
    // name.
    CoreString path = files != nullptr ? files->GetPlatformHandler()->GetExecutablePath() : CoreString();
    // Lives for the rest of the process: the first instance keeps its name bound all along.
    guard = new (std::nothrow) SingleInstanceGuard(path.CStr());
    if (guard == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not create the single-instance guard");
  }
  return guard;
}
