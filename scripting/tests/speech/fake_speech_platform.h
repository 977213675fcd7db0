// A platform for the speech tests: bound in place of the component platform, it activates a
// recogniser with a continuous session, constraint factories, storage files and string handles of
// its own, logs the calls the speech features make, and completes their asynchronous operations and
// raises session events on a second thread when the test says so. It notes when an operation is
// started while another of the same recogniser is still out (steps must never overlap).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/speech/speech_platform_interfaces.h"

struct FakePhrase {
  std::u16string text;
  int32_t confidence = 0;
  // The constraint that produced it (one of Constraints()), or null.
  SpeechConstraint* constraint = nullptr;
  std::vector<FakePhrase> alternates;
  // Property names with their values.
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> meanings;
  int64_t start = 0;
  int64_t duration = 0;
};

class FakeSpeechPlatform {
 public:
  FakeSpeechPlatform();
  ~FakeSpeechPlatform();
  FakeSpeechPlatform(const FakeSpeechPlatform&) = delete;
  FakeSpeechPlatform& operator=(const FakeSpeechPlatform&) = delete;

  // Completions and events run on the thread that asks for them instead of the platform thread: a
  // single-threaded driver (the fuzz target) then pays no thread hand-over per step.
  void SetCompletionsOnCaller(bool onCaller);
  // As a new platform would start: what is outstanding is cancelled, the recognisers and constraints
  // are released and the calls forgotten. The platform thread stays, for runs that reuse one platform.
  void Reset();

  // The calls made so far ("StartAsync", "PauseAsync", "Clear", "Append", "CompileConstraintsAsync",
  // "Resume", "StopAsync", ...), and forgetting them.
  std::vector<std::string> Calls();
  void ClearCalls();
  size_t PendingOperations();
  // Completes the oldest outstanding operation on the platform thread and returns once its handler
  // has run: a start, stop or pause action with the action's result, a compilation with its status, a
  // file open with the file (or, when the file does not exist, the file-not-found error).
  void CompleteNext(int32_t asyncStatus = kAsyncCompleted, PlatformResult actionResult = kPlatformOk,
                    int32_t compileStatus = 0);
  // Session events of the newest session, on the platform thread.
  void RaiseSessionCompleted(int32_t status);
  void RaiseResult(const FakePhrase& phrase);
  void RaiseHypothesis(const std::u16string& text);
  // The constraints the factories made, oldest first (no reference added).
  std::vector<SpeechConstraint*> Constraints();
  // Platform string handles still alive (every owned string the features received must be deleted).
  int LiveStrings();
  bool OverlapSeen();

  // Activation of the recogniser fails with this when set.
  PlatformResult activationFailure = kPlatformOk;
  // Calls made on the timeouts and silence-timeout accessors.
  int timeoutCalls = 0;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The live platform (null when none).
FakeSpeechPlatform* GetFakeSpeechPlatform();
