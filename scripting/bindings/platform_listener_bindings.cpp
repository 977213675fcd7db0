// GameEngine.PlatformListenerService, TextListener and ContinuousListener over the speech features.
// A creation's failure text is copied out of its record, which is released, before the raise: the
// raise leaves this frame without running its destructors.
#include "scripting/bindings/platform_listener_bindings.h"

#include <cstdio>

#include "foundation/text/flex_string.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/platform_access.h"
#include "scripting_bindings.gen.h"

namespace {

// The size includes the terminating zero, so at most 511 bytes of a failure text reach the
// exception and snprintf cuts the rest.
constexpr size_t kCreationErrorCapacity = 512;

// Takes the error text out of its record; true when there was one.
bool TakeCreationError(FlexString& error, char (&text)[kCreationErrorCapacity]) {
  // An empty record means no failure was reported; text is then left unwritten and must not be
  // read.
  if (error.Empty()) return false;
  std::snprintf(text, sizeof text, "%s", error.CStr());
  return true;
}

[[noreturn]] void RaiseListenerCreationError(const char* text) {
  // The failure text is passed as an argument, not as the format, so a percent sign in it is
  // printed as it stands.
  RaiseExceptionFromScriptImage("The listener could not be created: %s", text);
}

template <class Listener, class Make>
void* CreateListener(Make make) {
  // A plain array needs no destructor, so it can still be alive when the raise leaves the frame,
  // while the FlexString has to end with the inner block.
  char text[kCreationErrorCapacity];
  bool failed = false;
  Listener* made = nullptr;
  {
    FlexString error(kMemoryTagString);
    made = make(error);
    failed = TakeCreationError(error, text);
  }
  if (failed) RaiseListenerCreationError(text);
  // Covers a creation that gave neither a listener nor a reason.
  if (made == nullptr) RaiseExceptionFromScriptImage("The listener could not be created");
  return made;
}

}  // namespace

PhraseMatcher* TextListenerOf(void* listener) {
  // The raise does not come back, so the cast sees only a non-null address. The address must come
  // from one of the two TextListener creation bodies, since nothing in it tells a matcher from a
  // dictation session.
  if (listener == nullptr) RaiseNullObjectException();
  return static_cast<PhraseMatcher*>(listener);
}

DictationSession* ContinuousListenerOf(void* listener) {
  if (listener == nullptr) RaiseNullObjectException();
  return static_cast<DictationSession*>(listener);
}

int32_t Body_PlatformListenerService_GetStatus() {
  PhraseSession* session = GetPhraseSession();
  // Without a session the status reads as stopped, whereas Start raises in the same case and
  // Shutdown does nothing.
  return session != nullptr ? session->status : kSpeechStatusStopped;
}

void Body_PlatformListenerService_Start() {
  PhraseSession* session = GetPhraseSession();
  if (session == nullptr) RaiseExceptionFromScriptImage("%s", kSpeechNotSupportedMessage);
  session->Start();
}

void Body_PlatformListenerService_Shutdown() {
  if (PhraseSession* session = GetPhraseSession()) session->Shutdown();
}

void* Body_TextListener_CreateFromList(ManagedObject* listener, ManagedObject* keywords, int32_t confidence) {
  return CreateListener<PhraseMatcher>([&](FlexString& error) {
    return CreateKeywordMatcherFromManaged(listener, keywords, confidence, error);
  });
}

void* Body_TextListener_CreateFromText(ManagedObject* listener, ManagedObject* grammarPath, int32_t confidence) {
  const ManagedStringRef path{grammarPath};
  // A null grammar path goes on as a zero-length text with a non-null pointer, so the matcher's
  // creation gets usable units either way.
  const char16_t empty[] = {0};
  const char16_t* units = path.IsNull() ? empty : path.GetChars();
  const uint32_t length = path.IsNull() ? 0u : static_cast<uint32_t>(path.GetLength());
  return CreateListener<PhraseMatcher>([&](FlexString& error) {
    return CreateGrammarMatcher(listener, units, length, confidence, error);
  });
}

// Follows CreateListener's steps with one more: a session returned together with an error text is
// destroyed before the raise, which would skip any cleanup placed after it. The support check
// comes first, while there is nothing to release.
void* Body_ContinuousListener_Create(ManagedObject* listener, int32_t confidence, int32_t scenario) {
  if (!IsSpeechRecognitionSupported()) RaiseExceptionFromScriptImage("%s", kSpeechNotSupportedMessage);
  char text[kCreationErrorCapacity];
  bool failed = false;
  DictationSession* made = nullptr;
  {
    FlexString error(kMemoryTagString);
    made = DictationSession::Create(listener, confidence, scenario, error);
    failed = TakeCreationError(error, text);
    // A failed construction still holds what it obtained: its own release ends it.
    if (failed && made != nullptr) made->Destroy();
  }
  if (failed) RaiseListenerCreationError(text);
  if (made == nullptr) RaiseExceptionFromScriptImage("The listener could not be created");
  return made;
}
