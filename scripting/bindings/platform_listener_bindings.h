// The native listeners behind the addresses scripts hold: a null address raises the null-object
// exception before anything is asked of a listener.
#pragma once

class DictationSession;
class PhraseMatcher;

PhraseMatcher* TextListenerOf(void* listener);
DictationSession* ContinuousListenerOf(void* listener);
