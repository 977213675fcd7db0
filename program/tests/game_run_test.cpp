// Runs the built program as a child process: on a sample data folder in batch mode until SIGTERM,
// and without a data folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string TemporaryFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr ? base : "/tmp") + "/" + name + "-" + std::to_string(getpid());
  std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return folder;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in.good() && out.good() && chmod(to.c_str(), 0755) == 0;
}

// To the end of the stream, blocking.
std::string ReadAll(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

struct Child {
  pid_t pid = -1;
  int output = -1;  // standard output and standard error together
};

Child Spawn(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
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
    if (text.find(marker) != std::string::npos) return true;
    if (got == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A folder with a copy of the program and a sample data folder of that many entities.
std::string WriteSampleGame(const char* name, int entities) {
  const std::string folder = TemporaryFolder(name);
  EXPECT_TRUE(CopyFile(GAME_EXECUTABLE_PATH, folder + "/game"));
  const std::string make = std::string(MAKE_SCENE_PATH) + " --data-folder '" + folder + "/game_Data' --entities " +
                           std::to_string(entities);
  EXPECT_EQ(std::system(make.c_str()), 0);
  return folder;
}

// Everything the child writes until it ends, and its exit code (-1 when it did not exit).
std::string WaitForChild(Child& child, int& exitCode) {
  const std::string output = ReadAll(child.output);
  close(child.output);
  int status = 0;
  exitCode = waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// The thread names of a running process by ascending id, which is their start order.
std::vector<std::string> ThreadNames(pid_t pid) {
  std::string command = "ls /proc/" + std::to_string(pid) + "/task | sort -n";
  std::vector<std::string> names;
  FILE* list = popen(command.c_str(), "r");
  char line[64];
  while (list != nullptr && fgets(line, sizeof line, list) != nullptr) {
    std::string tid(line);
    tid.erase(tid.find_last_not_of("\n") + 1);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  if (list != nullptr) pclose(list);
  return names;
}

size_t FirstIndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

TEST(GameRun, BatchRunOnTheSampleDataRunsFramesUntilSigtermAndShutsDownInOrder) {
  const std::string folder = WriteSampleGame("game-batch-run", 5);
  const std::string game = folder + "/game";

  Child child = Spawn({game, "-batchmode"});
  std::string output;
  ASSERT_TRUE(ReadUntil(child.output, "threads started:", output)) << output;
  // Frames run until the signal: wait for a few, then ask for the quit the way a service manager does.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<std::string> threads = ThreadNames(child.pid);
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  output += ReadAll(child.output);
  close(child.output);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;

  // The null device and no window; batch mode forces the null kind and the log names it.
  EXPECT_NE(output.find("renderer kind 4, no window"), std::string::npos) << output;
  EXPECT_NE(output.find("graphics device: renderer kind 4 (null) forced"), std::string::npos) << output;
  EXPECT_NE(output.find("graphics device: created renderer kind 4 (null)"), std::string::npos) << output;
  // Threads in their start order: the object-deletion thread, the file I/O thread, the job workers,
  // the background job workers.
  const size_t deletion = FirstIndexOf(threads, "Object deletion");
  const size_t fileIo = FirstIndexOf(threads, "Async file I/O");
  const size_t jobs = FirstIndexOf(threads, "Job.Worker");
  const size_t background = FirstIndexOf(threads, "Background.Job");
  ASSERT_LT(background, threads.size()) << output;
  EXPECT_LT(deletion, fileIo);
  EXPECT_LT(fileIo, jobs);
  EXPECT_LT(jobs, background);
  // What was loaded: the essential managers and the first scene out of the main archive, whose first
  // entity also holds the sample's script component (its script asset is read when it is resolved).
  EXPECT_NE(output.find("first scene: 'scene0': 11 objects read (5 entities, 5 transforms) of 12 stored"),
            std::string::npos)
      << output;
  // The signal took the ordinary quit road, after frames had run.
  const size_t signal = output.find("quit: signal 15 received");
  const size_t stopped = output.find("quit: engine stopped");
  const size_t ended = output.find("main loop ended after ");
  const size_t shutdown = output.find("shutdown: engine, devices and threads stopped");
  ASSERT_NE(ended, std::string::npos) << output;
  EXPECT_LT(signal, stopped);
  EXPECT_LT(stopped, ended);
  EXPECT_LT(ended, shutdown);
  EXPECT_NE(shutdown, std::string::npos);
  EXPECT_GT(std::strtoull(output.c_str() + ended + std::strlen("main loop ended after "), nullptr, 10), 0u);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// With the managed runtime in the data folder: the script manager comes with the global managers and
// loads the engine assembly and the sample's scripts that its record names, before the first scene,
// and the scene's C# component runs.
TEST(GameRun, WithTheManagedRuntimeTheScriptManagerLoadsItsAssemblies) {
  const std::string folder = WriteSampleGame("game-managed-run", 2);
  const std::string game = folder + "/game";
  // The content tool put the sample's scripts there.
  const std::string managed = folder + "/game_Data/managed";
  for (const char* name : {"libgame_script_runtime.so", "GameEngine.dll"}) {
    ASSERT_TRUE(CopyFile(std::string(ENGINE_MANAGED_FOLDER) + "/" + name, managed + "/" + name)) << name;
  }
  // The runtime keeps its allocations to the end and scans native stacks (see the managed tests).
  const char* previous = std::getenv("ASAN_OPTIONS");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0", 1);
  Child child = Spawn({game, "-batchmode", "-quit-after-frames", "10"});
  if (previous != nullptr) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  int exitCode = 0;
  const std::string output = WaitForChild(child, exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  const size_t started = output.find("start-up: the managed runtime started");
  const size_t loaded = output.find("start-up: 3 script assemblies listed, loaded");
  const size_t scene = output.find("first scene: 'scene0'");
  ASSERT_NE(loaded, std::string::npos) << output;
  EXPECT_LT(started, loaded);
  EXPECT_LT(loaded, scene);
  // The sample's C# component on the scene's first entity: its first activation while the scene is
  // set up, then its first update and one per-frame call in each of the 10 frames, in that order.
  size_t at = output.find("SampleCounter: first activation");
  ASSERT_NE(at, std::string::npos) << output;
  at = output.find("SampleCounter: first update", at);
  ASSERT_NE(at, std::string::npos) << output;
  for (int frame = 1; frame <= 10; ++frame) {
    at = output.find("SampleCounter: frame " + std::to_string(frame) + "\n", at);
    ASSERT_NE(at, std::string::npos) << frame << output;
  }
  EXPECT_EQ(output.find("SampleCounter: frame 11"), std::string::npos) << output;
  EXPECT_EQ(output.find("SampleCounter: first update", output.find("SampleCounter: first update") + 1),
            std::string::npos);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// With a window on a virtual X server of its own: the splash screen, then frames until the frame
// limit asks for the quit.
TEST(GameRun, WithAWindowTheFramesRunUntilTheLimitAsksForTheQuit) {
  const std::string folder = WriteSampleGame("game-window-run", 3);
  const std::string game = folder + "/game";
  // The server number search starts at a place of this process's own, so that runs started at once
  // do not pick the same free number.
  const std::string server = std::to_string(4300 + getpid() % 4000);
  Child child = Spawn({"/usr/bin/xvfb-run", "-a", "-n", server, "-s", "-noreset", game, "-quit-after-frames", "10"});
  int exitCode = 0;
  const std::string output = WaitForChild(child, exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_EQ(output.find("no window"), std::string::npos) << output;
  EXPECT_NE(output.find("quit: 10 frames run"), std::string::npos) << output;
  EXPECT_NE(output.find("main loop ended after 10 frames"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameRun, WithoutADataFolderTheProgramEndsWithOneAndNamesItself) {
  const std::string folder = TemporaryFolder("game-no-data");
  const std::string game = folder + "/lonely-game";
  ASSERT_TRUE(CopyFile(GAME_EXECUTABLE_PATH, game));
  Child child = Spawn({game, "-batchmode"});
  int exitCode = 0;
  const std::string output = WaitForChild(child, exitCode);
  EXPECT_EQ(exitCode, 1) << output;
  EXPECT_NE(output.find("The data folder for lonely-game is missing"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
