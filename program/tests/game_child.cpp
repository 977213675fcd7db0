// The built program as a child process for the program's tests.
#include "program/tests/game_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "platform/d3d11/d3d11_shader_check.h"

// Runs a program with its output captured in a pipe, and builds the throwaway folders it runs in.
// MakeGameFolder fills a folder with the program, the graphics layers found beside it and
// generated data; Spawn then starts a process and hands back its pid with the read end of the
// pipe. A caller may watch that pipe with ReadUntil before WaitForChild drains it, closes it and
// reaps the process, so WaitForChild comes last and once per child. The folders are noted in one
// list shared by the whole test process and are deleted at its exit.
extern char** environ;

namespace {

// The folders this test program made: removed when it ends, unless a test failed (then they are
// kept to look at).
std::vector<std::string>& MadeFolders() {
  // Allocated and never freed, so the list still exists when the exit handler walks it.
  static auto* folders = new std::vector<std::string>;
  return *folders;
}

void RemoveMadeFolders() {
  // Passed() speaks for the whole test program: one failed test keeps the folders of the passing
  // ones too.
  if (!testing::UnitTest::GetInstance()->Passed()) return;
  for (const std::string& folder : MadeFolders()) std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace

std::string TemporaryFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
  std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Tested before the push below, so the handler is registered by the first folder alone.
  if (MadeFolders().empty()) std::atexit(RemoveMadeFolders);
  MadeFolders().push_back(folder);
  return folder;
}

bool PlaceProgram(const std::string& from, const std::string& to) {
  // link() fails when the target name exists. Removing the name first also makes the fallback copy
  // write a new file instead of writing through an old hard link into the built program.
  unlink(to.c_str());
  if (link(from.c_str(), to.c_str()) == 0) return true;
  return CopyFile(from, to);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  // The mode is set because a newly created stream file has no execute permission, and the copy
  // may be a program to start. An empty source counts as failure, since inserting no characters
  // sets the output's fail bit.
  return in.good() && out.good() && chmod(to.c_str(), 0755) == 0;
}

bool ReadPpmPicture(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(file >> magic >> *width >> *height >> maximum) || magic != "P6" || maximum != 255 || *width <= 0 ||
      *height <= 0) {
    return false;
  }
  file.get();  // the one white-space character before the pixels
  // Three bytes a pixel: a 4 by 2 picture needs 24. A file that ends sooner gives a smaller gcount
  // below and so false, with the outputs already written.
  rgb->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3, 0);
  file.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
  return file.gcount() == static_cast<std::streamsize>(rgb->size());
}

// To the end of the stream, blocking.
std::string ReadAll(int fd) {
  // ReadUntil leaves the descriptor non-blocking; without this reset a read on an empty pipe would
  // return -1 and end the loop before the child's output does.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

Child Spawn(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams go to the one pipe, so their text arrives in the order the child writes it out.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Child child;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end must go, or reads would never report the end of the stream after
  // the child exits.
  close(pipeFds[1]);
  child.output = pipeFds[0];
  return child;
}

// Reads until the text appears (or the child ends), up to a bound of about 60 s.
bool ReadUntil(int fd, const std::string& marker, std::string& text) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (int round = 0; round < 6000; ++round) {
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
    // The whole text is searched, not just the new piece, so a marker split over two reads is
    // found, as is one already in the text passed in. It is tested before the end of the stream,
    // so a marker in the last output still counts.
    if (text.find(marker) != std::string::npos) return true;
    if (got == 0) return false;
    // 6000 rounds of 10 ms give the 60 s. A read of -1, when nothing is waiting, also comes here
    // and tries again.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string MakeGameFolder(const char* name, int entities, const std::string& moreArguments) {
  const std::string folder = TemporaryFolder(name);
  EXPECT_TRUE(PlaceProgram(GAME_EXECUTABLE_PATH, folder + "/game"));
  // The Direct3D 11, 9 and 12 layers (and the first's shader checker) are loaded from the program's
  // folder; they are built beside the program.
  const std::string built = GAME_EXECUTABLE_PATH;
  for (const char* name : {kD3D11LibraryName, kD3D11ShaderCheckProgramName, kD3D9LibraryName, kD3D12LibraryName}) {
    // The prefix keeps its slash: "/b/game" gives "/b/". Without a slash, npos + 1 wraps to 0 and
    // the bare name is used.
    const std::string layer = built.substr(0, built.rfind('/') + 1) + name;
    // A layer that was not built is skipped without failing the test.
    if (access(layer.c_str(), R_OK) == 0) {
      EXPECT_TRUE(CopyFile(layer, folder + "/" + name));
    }
  }
  const std::string make = std::string(MAKE_SCENE_PATH) + " --data-folder '" + folder + "/game_Data' --entities " +
                           std::to_string(entities) + " " + moreArguments;
  EXPECT_EQ(std::system(make.c_str()), 0);
  return folder;
}

RunResult WaitForChild(Child child) {
  RunResult result;
  fcntl(child.output, F_SETFL, fcntl(child.output, F_GETFL) | O_NONBLOCK);
  // Bounded (about 120 s): a run that never ends on its own is killed and counts as failed.
  bool ended = false;
  for (int round = 0; round < 12000 && !ended; ++round) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(child.output, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
    // 0 means that every write end is closed; -1 means nothing to read yet, so the loop sleeps and
    // polls again.
    ended = got == 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child.pid, SIGKILL);
    result.output += "\n[the run did not end within the time limit and was killed]\n";
  }
  close(child.output);
  int status = 0;
  // A child ended by a signal, the SIGKILL above included, is reaped here but keeps the status -1.
  if (waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

int ConnectAbstract(const std::string& name) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The name starts at the second byte: the zero byte before it marks an abstract address, which
  // has no file.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // An abstract name is not null-terminated; the length alone ends it. Passing the full structure
  // size would make the trailing zeros part of the name and match no listener bound to the short
  // one.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(client);
    return -1;
  }
  return client;
}


RunResult RunGame(const std::vector<std::string>& arguments) { return WaitForChild(Spawn(arguments)); }

RunResult RunSampleBatch(const char* name, int entities, const std::string& moreArguments, int frames) {
  const std::string folder = MakeGameFolder(name, entities, moreArguments);
  // The folder outlives the run, as it is removed only at exit.
  return RunGame({folder + "/game", "-batchmode", "-quit-after-frames", std::to_string(frames), "-capture-frame-rate",
                  "25"});
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  // The port was left 0, so bind picks a free one and getsockname tells which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // Closing frees the port for the program that is to be given its number.
  close(fd);
  return port;
}

