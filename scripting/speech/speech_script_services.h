// What the speech features ask of the managed runtime: handles to the managed recogniser objects,
// managed strings, the managed callbacks of the common managed types table, and managed exceptions.
// The default goes through the script bridge; tests install a recording stand-in.
#pragma once

#include <cstdint>

struct ManagedObject;

// The "no managed object" handle of matchers and dictation sessions.
constexpr uint32_t kNoSpeechHandle = 0xFFFFFFFFu;

class SpeechScriptServices {
 public:
  virtual ~SpeechScriptServices() = default;
  // A handle of the second kind to the object; kNoSpeechHandle for none.
  virtual uint32_t CreateWeakHandle(ManagedObject* object);
  // A strong handle to the object behind a handle; kNoSpeechHandle for none.
  virtual uint32_t CreateStrongHandleFrom(uint32_t handle);
  virtual void ReleaseHandle(uint32_t handle);

  // Dictation callbacks (instance methods on the session's object).
  virtual void DictationCompleted(uint32_t handle, int32_t code);
  virtual void DictationError(uint32_t handle, const char* message, int32_t code);
  virtual void DictationHypothesis(uint32_t handle, const char16_t* text);
  virtual void DictationResult(uint32_t handle, const char16_t* text, int32_t confidence);
  // Phrase session callbacks (static).
  virtual void PhraseError(int32_t code);
  virtual void PhraseStatusChanged(int32_t status);
  // A matcher's recognised phrase (instance method); meanings may be null.
  virtual void PhraseRecognized(uint32_t handle, const char16_t* text, int32_t confidence, ManagedObject* meanings,
                                int64_t start, int64_t duration);
  // The managed semantic meanings of key i: counts[i] consecutive value texts.
  virtual ManagedObject* BuildSemanticMeanings(const char16_t* const* keyTexts, const char16_t* const* valueTexts,
                                               const int32_t* counts, int32_t keyCount);
  // Raises a managed exception with the message; the default does not return.
  virtual void RaiseException(const char* message);
};

// Null restores the default.
void SetSpeechScriptServices(SpeechScriptServices* services);
SpeechScriptServices& GetSpeechScriptServices();
