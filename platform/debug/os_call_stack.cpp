#include "platform/debug/os_call_stack.h"

#include "platform/debug/os_safe_memory.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
int WalkCursor(unw_cursor_t& cursor, uintptr_t* addresses, int capacity) {
  int count = 0;
  while (count < capacity) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    addresses[count++] = static_cast<uintptr_t>(ip);
    if (unw_step(&cursor) <= 0) break;
  }
  return count;
}

// The one request slot, static so that an answer arriving after the requester gave up never writes
// into freed memory. The generation names the request an answer belongs to; active is held by the
// answering handler while it writes.
constexpr int kMaxThreadFrames = 1024;
struct ThreadStackRequest {
  std::atomic<int> generation{0};
  std::atomic<bool> active{false};
  int capacity = 0;
  int count = 0;
  uintptr_t addresses[kMaxThreadFrames];
  sem_t done;
};
ThreadStackRequest gRequest;
std::mutex gRequestLock;
std::once_flag gHandlerOnce;

void AnswerStackRequest(int, siginfo_t* info, void* context) {
  int generation = info->si_value.sival_int;
  if (generation != gRequest.generation.load()) return;  // a stale signal
  bool idle = false;
  if (!gRequest.active.compare_exchange_strong(idle, true)) return;
  // Checked again once active: the requester may have given up in between.
  if (generation == gRequest.generation.load()) {
    int savedErrno = errno;
    gRequest.count = OsCaptureContextCallStack(static_cast<const ucontext_t*>(context), gRequest.addresses,
                                               gRequest.capacity);
    sem_post(&gRequest.done);
    errno = savedErrno;
  }
  gRequest.active.store(false);
}

void InstallAnswerHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = AnswerStackRequest;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(OsCallStackSignal(), &action, nullptr);
}
}  // namespace

int OsCallStackSignal() { return SIGRTMIN + 3; }

__attribute__((noinline)) int OsCaptureCallStack(uintptr_t* addresses, int capacity) {
  if (capacity <= 0) return 0;
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return 0;
  // Step out of this function so that the first address lies in the caller.
  if (unw_step(&cursor) <= 0) return 0;
  return WalkCursor(cursor, addresses, capacity);
}

int OsCaptureContextCallStack(const ucontext_t* context, uintptr_t* addresses, int capacity) {
  if (context == nullptr || capacity <= 0) return 0;
  // libunwind may write into the context it walks: walk a copy.
  unw_context_t copy;
  std::memcpy(&copy, context, sizeof copy < sizeof *context ? sizeof copy : sizeof *context);
  // A call through a null pointer stops before any instruction of the callee: the stack starts at
  // the return address that the call left at the stack pointer.
  if (copy.uc_mcontext.gregs[REG_RIP] == 0) {
    uint64_t returnAddress = 0;
    const void* stackPointer = reinterpret_cast<const void*>(copy.uc_mcontext.gregs[REG_RSP]);
    if (!OsReadMemory(stackPointer, &returnAddress, sizeof returnAddress) || returnAddress == 0) return 0;
    copy.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(returnAddress);
    copy.uc_mcontext.gregs[REG_RSP] += 8;
  }
  unw_cursor_t cursor;
  if (unw_init_local2(&cursor, &copy, UNW_INIT_SIGNAL_FRAME) != 0) return 0;
  return WalkCursor(cursor, addresses, capacity);
}

int OsCaptureThreadCallStack(pthread_t thread, uintptr_t* addresses, int capacity, int timeoutMs) {
  if (pthread_equal(thread, pthread_self()) || capacity <= 0) return -1;
  std::call_once(gHandlerOnce, [] {
    sem_init(&gRequest.done, 0, 0);
    InstallAnswerHandler();
  });
  std::lock_guard<std::mutex> hold(gRequestLock);
  while (sem_trywait(&gRequest.done) == 0) {
  }  // answers to earlier requests that came too late
  gRequest.capacity = capacity < kMaxThreadFrames ? capacity : kMaxThreadFrames;
  gRequest.count = 0;
  int generation = gRequest.generation.fetch_add(1) + 1;
  sigval value;
  value.sival_int = generation;
  int result = -1;
  if (pthread_sigqueue(thread, OsCallStackSignal(), value) == 0) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    int waited;
    while ((waited = sem_timedwait(&gRequest.done, &deadline)) != 0 && errno == EINTR) {
    }
    if (waited == 0) {
      result = gRequest.count;
      std::memcpy(addresses, gRequest.addresses, static_cast<size_t>(result) * sizeof(uintptr_t));
    }
  }
  // Withdraw the request and let an answer already under way finish before the slot is reused.
  gRequest.generation.fetch_add(1);
  while (gRequest.active.load()) sched_yield();
  return result;
}
