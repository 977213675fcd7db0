// The session soak as a program, outside the test run's time: the host runs in a process of its own
// (this program again, with --host) so that its memory is read apart from the clients'.
//   session_soak [--seconds S] [--clients N] [--memory-growth-kib K]
// Prints the host's resident memory each minute and the figures at the end; exits 1 when a rule
// broke or the host's memory grew more than K KiB after the first minute.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/soak/session_soak.h"

// Handed to posix_spawn below, so the host process runs with the same environment as this one.
extern char** environ;

namespace {

// The host's role: the port on the first line, then it follows the lines of its input.
int RunHost(const SessionSoakOptions& options) {
  SessionSoakHost host(options);
  if (!host.Start()) {
    // The parent reads a single line while it waits for the port, so the first line printed here
    // is the one it shows as the reason.
    for (const std::string& e : host.report.errors) std::printf("error %s\n", e.c_str());
    std::printf("end\n");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(host.Port()));
  // Standard output is a pipe in this role and therefore fully buffered. Without the flush the
  // parent would wait for the port while the host waits for its first line, and neither would go
  // on.
  std::fflush(stdout);
  char line[64];
  // Words are matched by prefix, so the newline that fgets keeps does not matter. The end of the
  // input leaves the loop just as "stop" does, so the host also stops when the parent has gone.
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    if (std::strncmp(line, "finish", 6) == 0) host.Finish();
    if (std::strncmp(line, "stop", 4) == 0) break;
  }
  host.Stop();
  const SessionSoakHostReport& r = host.report;
  // StopHost reads these numbers by position and takes the line only if all eight convert; the two
  // zeros fill the last places. Order and number must change in both functions together.
  std::printf("counts %llu %llu %llu %llu %llu %llu %llu %llu\n",
              static_cast<unsigned long long>(r.sent.reliableSent), static_cast<unsigned long long>(r.sent.unreliableSent),
              static_cast<unsigned long long>(r.received.reliableDelivered),
              static_cast<unsigned long long>(r.received.unreliableDelivered),
              static_cast<unsigned long long>(r.connectionsAccepted), static_cast<unsigned long long>(r.askedDepartures),
              0ull, 0ull);
  for (const std::string& e : r.errors) std::printf("error %s\n", e.c_str());
  std::printf("end\n");
  std::fflush(stdout);
  return 0;
}

// What the hooks share, passed to them as userData. Progress fills memoryKib and StopHost fills
// report, so main may judge them only after RunSessionSoakClients has returned.
struct Parent {
  pid_t child = -1;
  FILE* toHost = nullptr;
  FILE* fromHost = nullptr;
  SessionSoakHostReport report;
  std::vector<long> memoryKib;  // at each whole minute
  double nextMinute = 60;
};

// Gives -1 if the process's status file cannot be opened or has no VmRSS line. strtol skips the
// blanks before the number and stops at the unit after it.
long ResidentKib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(f);
  return kib;
}

void Progress(double seconds, void* userData) {
  auto* p = static_cast<Parent*>(userData);
  if (seconds < p->nextMinute) return;
  // The mark moves on by 60 instead of being set from seconds, so late calls do not drift: a
  // sample taken at 60.9 still leaves the next one due at 120.
  p->nextMinute += 60;
  const long kib = ResidentKib(p->child);
  p->memoryKib.push_back(kib);
  std::printf("minute %zu: host resident memory %ld KiB\n", p->memoryKib.size(), kib);
  std::fflush(stdout);
}

void Tell(Parent* p, const char* line) {
  std::fputs(line, p->toHost);
  // The host acts on a line only once it arrives. A "stop" left in the buffer would have StopHost
  // wait for an answer that cannot come.
  std::fflush(p->toHost);
}

void FinishHost(void* userData) { Tell(static_cast<Parent*>(userData), "finish\n"); }

void StopHost(void* userData) {
  auto* p = static_cast<Parent*>(userData);
  Tell(p, "stop\n");
  char line[1024];
  // Blocks until the host has stopped and written its report, so the figures are complete when the
  // hook returns. If the pipe ends before "end", the loop ends too and report keeps what it has.
  while (std::fgets(line, sizeof(line), p->fromHost) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    if (std::strcmp(line, "end") == 0) break;
    unsigned long long v[8];
    if (std::sscanf(line, "counts %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7]) == 8) {
      p->report.sent.reliableSent = v[0];
      p->report.sent.unreliableSent = v[1];
      p->report.received.reliableDelivered = v[2];
      p->report.received.unreliableDelivered = v[3];
      p->report.connectionsAccepted = v[4];
      p->report.askedDepartures = v[5];
    } else if (std::strncmp(line, "error ", 6) == 0) {
      // Each error takes one line and the six characters of its prefix are dropped. A line of any
      // other form is ignored.
      p->report.errors.push_back(line + 6);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  SessionSoakOptions options;
  bool hostRole = false;
  long growthLimitKib = 4096;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--host") {
      hostRole = true;
    } else if (a == "--seconds" && i + 1 < argc) {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (a == "--clients" && i + 1 < argc) {
      options.clients = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
    } else if (a == "--memory-growth-kib" && i + 1 < argc) {
      growthLimitKib = std::strtol(argv[++i], nullptr, 10);
    } else {
      // An option that lacks its value fails the i + 1 < argc test and ends up here like an
      // unknown word.
      std::fprintf(stderr, "usage: %s [--seconds S] [--clients N] [--memory-growth-kib K]\n", argv[0]);
      return 2;
    }
  }
  if (hostRole) return RunHost(options);

  // The host: this program again, its input and output on pipes.
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The host must not hold the parent's ends. With its own copy of in[1] open, it would never see
  // the end of its input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string clients = std::to_string(options.clients);
  char hostFlag[] = "--host";
  char clientsFlag[] = "--clients";
  // Only the client count is passed on; the host's other options keep their defaults, and the
  // lines on its input decide when it ends.
  std::vector<char*> childArgs = {argv[0], hostFlag, clientsFlag, const_cast<char*>(clients.c_str()), nullptr};
  Parent parent;
  // /proc/self/exe names the running program itself, whatever argv[0] says and wherever it was
  // started from.
  if (posix_spawn(&parent.child, "/proc/self/exe", &actions, nullptr, childArgs.data(), environ) != 0) {
    std::fprintf(stderr, "the host process could not start\n");
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While the parent held this write end, reading from a host that had died would block instead of
  // reporting the end of the pipe.
  close(out[1]);
  parent.toHost = fdopen(in[1], "w");
  parent.fromHost = fdopen(out[0], "r");
  unsigned port = 0;
  char line[256];
  if (std::fgets(line, sizeof(line), parent.fromHost) == nullptr || std::sscanf(line, "port %u", &port) != 1) {
    std::fprintf(stderr, "the host did not start: %s\n", line);
    return 1;
  }
  std::printf("host on port %u, %d secured clients, %.0f s\n", port, options.clients, options.seconds);
  std::fflush(stdout);
  SessionSoakHooks hooks;
  hooks.progress = &Progress;
  hooks.finishHost = &FinishHost;
  hooks.stopHost = &StopHost;
  hooks.userData = &parent;
  const SessionSoakResult result = RunSessionSoakClients(options, static_cast<uint16_t>(port), hooks);
  // Closing the pipe ends the host's input, so a host still in its read loop leaves it and the
  // wait below can finish.
  std::fclose(parent.toHost);
  int status = 0;
  waitpid(parent.child, &status, 0);

  std::printf("%s", DescribeSessionSoak(result, parent.report).c_str());
  std::vector<std::string> problems = JudgeSessionSoak(result, parent.report);
  // Growth needs a sample to compare with, so a run that reaches fewer than two minute marks is
  // not judged on memory.
  if (parent.memoryKib.size() >= 2) {
    long highest = parent.memoryKib[0];
    for (long kib : parent.memoryKib) highest = kib > highest ? kib : highest;
    std::printf("host memory after the first minute: %ld KiB at minute 1, at most %ld KiB after\n", parent.memoryKib[0],
                highest);
    // With 20000 KiB at minute 1 and a peak of 25000 KiB, the growth is 5000 and breaks the
    // default limit of 4096. A later fall does not undo a peak.
    if (highest - parent.memoryKib[0] > growthLimitKib) problems.push_back("the host's memory grew after the first minute");
  }
  for (const std::string& p : problems) std::printf("FAILED: %s\n", p.c_str());
  std::printf("%s\n", problems.empty() ? "soak held" : "soak FAILED");
  return problems.empty() ? 0 : 1;
}
