// What the speech tests share: a stand-in for the managed runtime that records every callback, and a
// fixture with the engine's event queue, the fake platform and a clean phrase session.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/plugins/plugin_event_queue.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/platform_access.h"
#include "scripting/speech/speech_script_services.h"
#include "scripting/tests/speech/fake_speech_platform.h"

// Gives the speech tests a recorder in place of the managed runtime and a fixture that sets up and
// takes down the event queue, the fake platform and the phrase session. SetUp installs the
// recorder, but a test has to call UsePlatform before it uses the fake. From then on events wait
// in the queue until Dispatch, and the callbacks they cause become text lines that a test collects
// with Take. TearDown leaves the shared phrase session stopped and uncounted for the next test.
inline std::string Narrow(const char16_t* text) {
  std::string out;
  // A null pointer gives an empty string. Each unit is cut to one char, so only ASCII text is kept
  // faithfully.
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class RecordingSpeechScript : public SpeechScriptServices {
 public:
  uint32_t CreateWeakHandle(ManagedObject* object) override { return object != nullptr ? nextHandle++ : kNoSpeechHandle; }
  uint32_t CreateStrongHandleFrom(uint32_t handle) override {
    if (handle == kNoSpeechHandle) return kNoSpeechHandle;
    ++liveStrong;
    // Strong handles are the weak number plus 1000, so weak 7 gives 1007 and ReleaseHandle can
    // tell the kinds apart by value. This holds while weak numbers stay below 1000.
    return 1000 + handle;
  }
  void ReleaseHandle(uint32_t handle) override {
    if (handle >= 1000 && handle != kNoSpeechHandle) --liveStrong;
  }
  void DictationCompleted(uint32_t handle, int32_t code) override { Log("completed " + std::to_string(handle) + " " + std::to_string(code)); }
  void DictationError(uint32_t handle, const char* message, int32_t code) override {
    Log("error " + std::to_string(handle) + " " + std::to_string(code) + " " + message);
  }
  void DictationHypothesis(uint32_t handle, const char16_t* text) override {
    Log("hypothesis " + std::to_string(handle) + " " + Narrow(text));
  }
  void DictationResult(uint32_t handle, const char16_t* text, int32_t confidence) override {
    Log("result " + std::to_string(handle) + " " + Narrow(text) + " " + std::to_string(confidence));
  }
  void PhraseError(int32_t code) override { Log("phrase error " + std::to_string(code)); }
  void PhraseStatusChanged(int32_t status) override { Log("status " + std::to_string(status)); }
  void PhraseRecognized(uint32_t handle, const char16_t* text, int32_t confidence, ManagedObject* meanings, int64_t start,
                        int64_t duration) override {
    Log("recognized " + std::to_string(handle) + " " + Narrow(text) + " " + std::to_string(confidence) + " " +
        std::to_string(start) + " " + std::to_string(duration) + (meanings != nullptr ? " meanings" : ""));
  }
  ManagedObject* BuildSemanticMeanings(const char16_t* const* keys, const char16_t* const* values, const int32_t* counts,
                                       int32_t keyCount) override {
    std::string text = "meanings";
    // Runs on across the keys because the values form one flat array: with counts 2 and 0, the
    // first key takes values 0 and 1 and the second takes none.
    int32_t next = 0;
    for (int32_t i = 0; i < keyCount; ++i) {
      text += " " + Narrow(keys[i]) + "=";
      for (int32_t j = 0; j < counts[i]; ++j) text += Narrow(values[next++]) + (j + 1 < counts[i] ? "," : "");
    }
    Log(text);
    // Only a non-null marker; PhraseRecognized tests it against null and never reads it.
    return reinterpret_cast<ManagedObject*>(&meaningsObject);
  }
  void RaiseException(const char* message) override { Log(std::string("raise ") + message); }

  void Log(const std::string& line) { log.push_back(line); }
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    // The swap empties the log, so each expectation covers just the lines since the last Take.
    taken.swap(log);
    return taken;
  }
  std::vector<std::string> log;
  uint32_t nextHandle = 1;
  int liveStrong = 0;
  int meaningsObject = 0;
};

// A managed object stand-in: never dereferenced by the speech code.
inline ManagedObject* FakeManagedObject(int index) {
  // Valid indexes are 0 to 15, and each gives its own address.
  static int objects[16];
  return reinterpret_cast<ManagedObject*>(&objects[index]);
}

class SpeechTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(CreatePluginEventQueue(6), nullptr);
    SetSpeechScriptServices(&script);
    ForgetSpeechRecognitionSupport();
    SetPlatformWaitBound(kPlatformWaitSeconds);
  }
  void TearDown() override {
    if (PhraseSession* session = GetPhraseSession()) {
      if (session->status != kSpeechStatusStopped || session->session) {
        while (platform != nullptr && platform->PendingOperations() > 0) Complete();
        // Operations are finished first, so Shutdown does not sit out the wait bound on one that
        // nobody completes. The loop after it finishes whatever Shutdown itself sent.
        session->Shutdown();
      }
      while (platform != nullptr && platform->PendingOperations() > 0) Complete();
      Dispatch();
      session->activeCount = 0;
    }
    platform.reset();
    // Handles what is still queued while the queue and the recorder both exist; they are taken
    // away next.
    Dispatch();
    DestroyPluginEventQueue();
    SetSpeechScriptServices(nullptr);
    ForgetSpeechRecognitionSupport();
    SetPlatformWaitBound(kPlatformWaitSeconds);
  }
  void UsePlatform() {
    platform = std::make_unique<FakeSpeechPlatform>();
    ForgetSpeechRecognitionSupport();
  }
  void Dispatch() {
    if (PluginEventQueue* queue = GetPluginEventQueue()) queue->DispatchQueuedEvents();
  }
  // Completes the oldest outstanding operation and handles what it queued.
  void Complete(int32_t asyncStatus = kAsyncCompleted, PlatformResult result = kPlatformOk, int32_t compileStatus = 0) {
    // Without a platform there is nothing to complete, and nothing is dispatched either.
    if (platform == nullptr) return;
    platform->CompleteNext(asyncStatus, result, compileStatus);
    Dispatch();
  }

  RecordingSpeechScript script;
  std::unique_ptr<FakeSpeechPlatform> platform;
};
