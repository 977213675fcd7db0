// The native side of one managed phrase recogniser: a keyword-list or grammar-file constraint that
// the phrase session compiles into its recogniser, the managed object recognised phrases go to, and
// the least confidence a result needs. Created disabled; Start enables it and counts it running in
// the session, Stop disables it. Main thread, except RequestDestroyFromAnyThread.
#pragma once

#include <cstdint>

#include "foundation/text/flex_string.h"
#include "scripting/speech/platform_access.h"

struct ManagedObject;

class PhraseMatcher {
 public:
  SpeechConstraint* constraint = nullptr;  // one counted reference
  uint32_t managedHandle = 0xFFFFFFFFu;    // kNoSpeechHandle for the session's placeholder
  // The highest platform confidence value delivered: 0 high, 1 medium, 2 low, 3 rejected.
  int32_t minimumConfidence = 0;
  uint8_t running = 0;

  void Start();
  void Stop();
  // Ends the matcher (running or not) and frees it.
  void Destroy();
  // Queues a destroy request for the main thread, holding the managed object until it ran.
  void RequestDestroyFromAnyThread();
  // True when the managed callback was called.
  bool Deliver(RecognitionResult* result);

  // Adds a reference to the constraint; registers the matcher in the session.
  void Construct(ManagedObject* object, int32_t confidence, SpeechConstraint* speechConstraint);
};

// Creation: a new matcher, or null after filling error (cleared first); a failed look-up of the
// constraint class gives null and an empty text.
// From a managed string array: its elements' characters (up to the first zero) as keywords.
PhraseMatcher* CreateKeywordMatcherFromManaged(ManagedObject* object, ManagedObject* keywords, int32_t minimumConfidence,
                                               FlexString& error);
PhraseMatcher* CreateKeywordMatcher(ManagedObject* object, const char16_t* const* keywords, uint32_t count,
                                    int32_t minimumConfidence, FlexString& error);
PhraseMatcher* CreateListMatcher(ManagedObject* object, StringIterable* keywords, int32_t minimumConfidence,
                                 FlexString& error);
PhraseMatcher* CreateGrammarMatcher(ManagedObject* object, const char16_t* path, uint32_t pathLength,
                                    int32_t minimumConfidence, FlexString& error);
