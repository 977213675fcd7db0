// Return addresses of a call stack through libunwind: of the calling thread, of a saved signal
// context, or of another thread of this process (a reserved real-time signal makes that thread copy
// its own context and walk it).
#pragma once

#include <pthread.h>
#include <ucontext.h>

#include <cstdint>

// The signal that asks a thread for its stack; reserved for this use.
int OsCallStackSignal();

// The calling thread's stack, innermost first: the first address lies in this function's caller
// (the capture's own frame is left out). Returns the number stored.
int OsCaptureCallStack(uintptr_t* addresses, int capacity);

// The stack that a signal context describes (a crash handler's third argument), starting at the
// context's instruction pointer (at the return address on the stack when that pointer is 0, as
// after a call through a null pointer). Only walks; safe in a signal handler as long as the fault is not
// inside the dynamic loader. Returns the number stored.
int OsCaptureContextCallStack(const ucontext_t* context, uintptr_t* addresses, int capacity);

// Another thread's stack, starting where the signal interrupted it. Waits at most timeoutMs for
// the thread to answer; -1 when it does not (or the signal could not be sent). The calling thread
// itself is refused (-1): use OsCaptureCallStack. Requests are serialised.
int OsCaptureThreadCallStack(pthread_t thread, uintptr_t* addresses, int capacity, int timeoutMs);
