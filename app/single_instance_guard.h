// When the settings or the command line ask for one instance only, a second start of the program
// finds the first one, asks it to come to the front, and ends. The guard is named after the last 30
// bytes of the program's path, so copies of the program in different folders whose paths differ only
// earlier share it; instances on different displays do not see each other.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "platform/instance/instance_channel.h"

constexpr const char* kSingleInstanceMessageSuffix = "-activate";
constexpr const char* kSingleInstanceMutexSuffix = "-instance";
constexpr int kSingleInstanceAnswerMilliseconds = 200;
constexpr uint32_t kSingleInstanceActivateRequest = 1;

class SingleInstanceGuard {
 public:
  // The guard of the program at executablePath.
  explicit SingleInstanceGuard(const char* executablePath);

  // Makes this process the first instance, or finds the first one; true when another instance runs
  // and answered within the time limit.
  bool IsAnotherInstanceRunning();
  // Asks the instance found to come to the front; true when it agreed.
  bool ActivateOtherInstance();
  // The message id when message is it, else 0: how the first instance answers.
  uint32_t GetActivationMessage(uint32_t message) const { return message == messageId_ && message != 0 ? message : 0; }

  // First instance, from the main loop: answers waiting second instances; activation requests call the
  // handler (which raises the main window). Returns the number of requests answered.
  using ActivationHandler = void (*)(void* userData);
  int ServiceRequests(ActivationHandler onActivate, void* userData);

  // The descriptor a blocking main loop waits on for requests; -1 when this is no first instance.
  int GetRequestDescriptor() const { return channel_.GetListeningDescriptor(); }

  const CoreString& GetName() const { return name_; }
  const CoreString& GetMutexName() const { return mutexName_; }
  uint32_t GetMessageId() const { return messageId_; }

 private:
  CoreString name_;
  CoreString mutexName_;
  uint32_t messageId_;
  bool otherFound_ = false;
  InstanceChannel channel_;
};

// The guard of this program, made on first use from its own path; never destroyed.
SingleInstanceGuard* GetSingleInstanceGuard();
// The guard name of a path: its last 30 bytes, each byte other than 0-9, A-Z and a-z made '-'.
CoreString MakeSingleInstanceGuardName(const char* executablePath);
