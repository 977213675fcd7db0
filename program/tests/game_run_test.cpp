// Runs the built program as a child process: on a sample data folder in batch mode until SIGTERM,
// without a data folder or with a broken main archive, with a plug-in in the data folder, with a log
// file named on the command line, and with a client talking on the single-instance socket.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/single_instance_guard.h"
#include "physics2d/engine/engine_tunables.h"
#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"

namespace {

// The thread names of a running process in their start order. Thread ids are handed out in rising
// order from the process id on, but wrap around at the system's largest id; counting each id's
// distance from the process id past that wrap keeps the start order on a machine whose ids wrapped.
std::vector<std::string> ThreadNames(pid_t pid) {
  long pidMax = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  std::vector<std::pair<long, std::string>> threads;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  FILE* list = popen(("ls " + task).c_str(), "r");
  char line[64];
  while (list != nullptr && fgets(line, sizeof line, list) != nullptr) {
    const long tid = std::strtol(line, nullptr, 10);
    std::ifstream comm(task + "/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    threads.emplace_back(((tid - pid) % pidMax + pidMax) % pidMax, name);
  }
  if (list != nullptr) pclose(list);
  std::sort(threads.begin(), threads.end());
  std::vector<std::string> names;
  for (const auto& thread : threads) names.push_back(thread.second);
  return names;
}

size_t FirstIndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

TEST(GameRun, BatchRunOnTheSampleDataRunsFramesUntilSigtermAndShutsDownInOrder) {
  const std::string folder = MakeGameFolder("game-batch-run", 5, "--animation");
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
  // The animation module starts after the classes, then makes the other modules' property handlers.
  EXPECT_NE(output.find("animation module: started, 8 binding handlers"), std::string::npos) << output;
  // The upload channels' registry comes with the global managers; it sends nothing on its own.
  EXPECT_NE(output.find("Upload channel registry created"), std::string::npos) << output;
  // The session tracker is there before the first scene, whose load starts a session; the sample
  // never reports usage, so the core stays idle.
  EXPECT_NE(output.find("telemetry: session tracker ready"), std::string::npos) << output;
  EXPECT_NE(output.find("telemetry: core idle"), std::string::npos) << output;
  EXPECT_NE(output.find("telemetry: session started"), std::string::npos) << output;
  EXPECT_EQ(output.find("telemetry: core initialized"), std::string::npos) << output;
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
  // entity also holds the sample's script component (its script asset is read when it is resolved),
  // with the sample's camera (and its sound listener) and light on two entities of their own, the
  // ground (whose mesh is read when its collider resolves it) and the falling box (with its script
  // component, whose asset is read when it is resolved), the arm skeleton asset, whose class is known
  // and whose description reads whole, the sample controller, the sample clip and the clip player of
  // the second entity, and the first entity's controller component (the controller's two clips are
  // stored too and read when the component binds them), the skinned arm (its entity and the three
  // bones' entities with their transforms, its skinned renderer and its controller component; the
  // bar mesh, the clip Bend and the arm's controller are read when they are resolved), and the
  // chime's emitter on an entity of its own (its sound asset is read when the emitter resolves it),
  // the two 2D bodies (their entities, transforms and box colliders, and the falling square's rigid
  // body and script component, whose asset is read when it is resolved), the navigation mesh with
  // its binding (stored, read when they are resolved), and the agent Walker (its entity, transform
  // and agent) with the entity and transform of its goal, and the carving obstacle Crate (its entity,
  // transform and obstacle).
  EXPECT_NE(output.find("first scene: 'scene0': 57 objects read (19 entities, 19 transforms) of 72 stored"),
            std::string::npos)
      << output;
  // The built-in font, loaded by its table name from the built-in resources, measured once at its size.
  const std::string font =
      "built-in font: 'Fonts/Sans-Regular.font', family 'DejaVu Sans', dynamic, size 16: ascent 14.8516, line "
      "spacing 18.6250\n";
  const size_t fontLine = output.find(font);
  EXPECT_NE(fontLine, std::string::npos) << output;
  EXPECT_EQ(output.find("built-in font:", fontLine + 1), std::string::npos) << output;
  EXPECT_EQ(output.find("is not known"), std::string::npos) << output;
  // No component platform here: speech recognition says it is unavailable and makes nothing.
  EXPECT_NE(output.find("speech recognition: no platform recogniser"), std::string::npos) << output;
  EXPECT_EQ(output.find("Skeleton 'Arm Skeleton'"), std::string::npos) << output;
  EXPECT_EQ(output.find("Clip 'Sway'"), std::string::npos) << output;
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
  // 3D physics started with the modules, took its settings from slot 9, stepped the sample's falling
  // box while the frames ran and named it before the shutdown.
  EXPECT_NE(output.find("physics: module started (3D physics running)"), std::string::npos) << output;
  EXPECT_EQ(output.find("slot 9 (Physics3DSystem) stays empty"), std::string::npos) << output;
  EXPECT_NE(output.find("physics: rigid body 'FallingBox' at ("), std::string::npos) << output;
  EXPECT_EQ(output.find("physics: module stopped after 0 fixed steps simulated"), std::string::npos) << output;
  // The culling kit published its interface with the modules and withdrew it at shutdown.
  const size_t kitStarted = output.find("culling kit: module started, interface published\n");
  const size_t kitStopped = output.find("culling kit: module stopped, interface withdrawn\n");
  EXPECT_NE(kitStarted, std::string::npos) << output;
  EXPECT_NE(kitStopped, std::string::npos) << output;
  EXPECT_LT(kitStarted, kitStopped) << output;
  // 2D physics started with the modules and took its settings from slot 16.
  EXPECT_NE(output.find("physics2d: module started\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("slot 16 (Physics2DSystem) stays empty"), std::string::npos) << output;
  // The sample's two 2D colliders, each on its body, named before the objects are destroyed.
  EXPECT_NE(output.find("physics2d: collider 'Ground2D' (box) on the static body, 1 shape\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("physics2d: collider 'FallingSquare2D' (box) on rigid body 'FallingSquare2D', 1 shape\n"),
            std::string::npos)
      << output;
  // The particle systems started with the modules and, with no system in the sample, stop with none.
  const size_t particlesStarted = output.find("particles: module started\n");
  const size_t particlesStopped = output.find("particles: module stopped, 0 systems live\n");
  EXPECT_NE(particlesStarted, std::string::npos) << output;
  EXPECT_NE(particlesStopped, std::string::npos) << output;
  EXPECT_LT(particlesStarted, particlesStopped);
  // The classic particle components started in their own module place.
  EXPECT_NE(output.find("classic particles: started, emitters update in frame hook 69\n"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// With the managed runtime in the data folder: the script manager comes with the global managers and
// loads the engine assembly and the sample's scripts that its record names, before the first scene,
// and the scene's C# component runs.
TEST(GameRun, WithTheManagedRuntimeTheScriptManagerLoadsItsAssemblies) {
  const std::string folder = MakeGameFolder("game-managed-run", 2);
  const std::string game = folder + "/game";
  // The content tool put the sample's scripts there.
  ASSERT_TRUE(AddManagedRuntime(folder));
  Child child = SpawnWithManagedRuntime({game, "-batchmode", "-quit-after-frames", "61"});
  const RunResult run = WaitForChild(child);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  const size_t started = output.find("start-up: the managed runtime started");
  const size_t loaded = output.find("start-up: 3 script assemblies listed, loaded");
  // No module looks up a managed class before the engine's assembly is there to hold it.
  EXPECT_EQ(output.find("was not found in assembly"), std::string::npos) << output;
  const size_t scene = output.find("first scene: 'scene0'");
  ASSERT_NE(loaded, std::string::npos) << output;
  EXPECT_LT(started, loaded);
  EXPECT_LT(loaded, scene);
  // Every binding is registered once the runtime starts, before any managed code runs.
  const size_t bindings = output.find("script bindings: 66 core registration functions, ");
  EXPECT_NE(bindings, std::string::npos) << output;
  EXPECT_LT(bindings, loaded);
  // The sample's C# component on the scene's first entity: its first activation while the scene is
  // set up, then its first update and its frame count on the first frame and every 30th of the 61,
  // in that order (the count shows that the per-frame call ran in every frame between).
  size_t at = output.find("SampleCounter: first activation");
  ASSERT_NE(at, std::string::npos) << output;
  // Its fields hold what the content tool stored, after a full collection in between.
  EXPECT_NE(output.find("SampleCounter: greeting 'stored by the content tool', start count 40", at), std::string::npos)
      << output;
  at = output.find("SampleCounter: first update", at);
  ASSERT_NE(at, std::string::npos) << output;
  // The GUI's script side answers it: a new event is ignored, a named control is focused by its name.
  EXPECT_NE(output.find("SampleCounter: GUI event type 11, control 'sample' focused yes", at), std::string::npos)
      << output;
  // It finds the ground by its path and moves its own entity, reading the position back.
  EXPECT_NE(output.find("SampleCounter: Ground at (0.00, 0.00, 0.00), 0 children", at), std::string::npos) << output;
  EXPECT_NE(output.find("SampleCounter: moved to (1.00, 2.00, 3.00)", at), std::string::npos) << output;
  // The project's tag and layer that the content tool stored in the data folder's global managers:
  // the registry of global slot 2 is loaded, so the script's look-ups by name find them.
  EXPECT_NE(output.find("SampleCounter: tag 'Collectible', layer 8 'Scenery'", at), std::string::npos) << output;
  EXPECT_EQ(output.find("stays empty: its class is not part of this build"), std::string::npos) << output;
  // The frame clock's fixed step and the platform number (the frame delta depends on the run), the
  // open scene and its roots, and a shader loaded from the resource folders by a path in other letters.
  const size_t deltas = output.find("SampleCounter: deltas ", at);
  ASSERT_NE(deltas, std::string::npos) << output;
  const std::string deltaLine = output.substr(deltas, output.find('\n', deltas) - deltas);
  EXPECT_NE(deltaLine.find(" and 0.02, platform 2"), std::string::npos) << deltaLine;
  EXPECT_NE(output.find("SampleCounter: 1 scene(s); active 'scene0' with ", at), std::string::npos) << output;
  EXPECT_NE(output.find("SampleCounter: loaded 'Shaders/Font-Default.shader' by its path", at), std::string::npos)
      << output;
  // Seed 7 and three draws in [0, 100), as a plain xorshift128 gives them (the scripting tests'
  // reference); 1.0 as a half float; no key is down in a run without input.
  EXPECT_NE(output.find("SampleCounter: random 50, 80, 49 after seed 7", at), std::string::npos) << output;
  EXPECT_NE(output.find("SampleCounter: half of 1.0 is 0x3c00, no key held", at), std::string::npos) << output;
  // A path planned round the sample mesh's wall: start, at least one corner at the wall, goal.
  const size_t pathLine = output.find("SampleCounter: path across the navigation mesh planned, ", at);
  ASSERT_NE(pathLine, std::string::npos) << output;
  const std::string pathText = output.substr(pathLine, output.find('\n', pathLine) - pathLine);
  EXPECT_NE(pathText.find(" corners, status 0"), std::string::npos) << pathText;
  const int corners = std::atoi(pathText.c_str() + std::strlen("SampleCounter: path across the navigation mesh planned, "));
  EXPECT_GE(corners, 3) << pathText;
  // The scene's lighting data holder takes the second scale the script sets.
  EXPECT_NE(output.find("SampleCounter: second lighting scale 2.0", at), std::string::npos) << output;
  // Batch mode runs on the null device (renderer kind 4).
  EXPECT_NE(output.find("SampleCounter: renderer kind 4, shader level ", at), std::string::npos) << output;
  EXPECT_NE(output.find("SampleCounter: gradient at 0.5 is (0.50, 0.50, 0.50, 1.00), curve at 0.5 is 2.00", at),
            std::string::npos)
      << output;
  // The main camera of the sample scene, the ray through the middle of its view, and the lights.
  const size_t camera = output.find("SampleCounter: main camera field of view ", at);
  ASSERT_NE(camera, std::string::npos) << output;
  const std::string cameraLine = output.substr(camera, output.find('\n', camera) - camera);
  // The batch run has no display: the rectangle is empty, the camera looks along +z.
  EXPECT_EQ(cameraLine,
            "SampleCounter: main camera field of view 60.0, pixels (0, 0, 0, 0), centre ray (0.00, 0.00, 1.00), 1 light(s)");
  // The script's own texture: pixel 9 of what it wrote (144, 111, 128, 255), its PNG bytes and a
  // 64 x 64 render target.
  const size_t texture = output.find("SampleCounter: texture pixel (1, 2) is (0.565, 0.435, 0.502, 1.000), PNG of ", at);
  ASSERT_NE(texture, std::string::npos) << output;
  const std::string textureLine = output.substr(texture, output.find('\n', texture) - texture);
  EXPECT_NE(textureLine.find(" bytes, render target 64 x 64, power of two: yes"), std::string::npos) << textureLine;
  EXPECT_GT(std::atoi(textureLine.c_str() + textureLine.find("PNG of ") + std::strlen("PNG of ")), 8) << textureLine;
  // The audio output on the batch run's silent output, and the scene's emitter playing its sound once.
  EXPECT_NE(output.find("SampleCounter: audio at ", camera), std::string::npos) << output;
  EXPECT_NE(output.find(", master volume 1.00", camera), std::string::npos) << output;
  EXPECT_NE(output.find("SampleCounter: sound playing: yes", camera), std::string::npos) << output;
  for (int frame : {1, 30, 60}) {
    at = output.find("SampleCounter: frame " + std::to_string(frame) + "\n", at);
    ASSERT_NE(at, std::string::npos) << frame << output;
  }
  for (int frame : {2, 29, 31, 61}) {
    EXPECT_EQ(output.find("SampleCounter: frame " + std::to_string(frame) + "\n"), std::string::npos) << frame;
  }
  // The timed call it schedules at its first update runs once, in the world's phases.
  const size_t firstUpdate = output.find("SampleCounter: first update");
  const size_t timed = output.find("SampleCounter: timed call ran");
  EXPECT_NE(timed, std::string::npos) << output;
  EXPECT_LT(firstUpdate, timed);
  EXPECT_EQ(output.find("SampleCounter: timed call ran", timed + 1), std::string::npos);
  // Its numbers format through the runtime's own native helper library.
  EXPECT_NE(output.find("SampleCounter: 1.5 and 2.25", timed), std::string::npos) << output;
  // No session and no transport run; a file:// download of the data folder's global-managers file
  // is read whole (its size from the file system).
  EXPECT_NE(output.find("SampleCounter: network mode 0, transport started False"), std::string::npos) << output;
  struct stat managers {};
  ASSERT_EQ(stat((folder + "/game_Data/globalmanagers").c_str(), &managers), 0);
  EXPECT_NE(output.find("SampleCounter: downloaded " + std::to_string(managers.st_size) +
                        " bytes of the data folder's file\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("SampleCounter: first update", output.find("SampleCounter: first update") + 1),
            std::string::npos);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// With a window on a virtual X server of its own: the splash screen, then frames until the frame
// limit asks for the quit.
TEST(GameRun, WithAWindowTheFramesRunUntilTheLimitAsksForTheQuit) {
  const std::string folder = MakeGameFolder("game-window-run", 3);
  const std::string game = folder + "/game";
  // The server number search starts at a place of this process's own, so that runs started at once
  // do not pick the same free number.
  const std::string server = std::to_string(4300 + getpid() % 4000);
  Child child = Spawn({"/usr/bin/xvfb-run", "-a", "-n", server, "-s", "-noreset", game, "-quit-after-frames", "10"});
  const RunResult run = WaitForChild(child);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  EXPECT_EQ(output.find("no window"), std::string::npos) << output;
  EXPECT_NE(output.find("quit: 10 frames run"), std::string::npos) << output;
  EXPECT_NE(output.find("main loop ended after 10 frames"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// A client that talks to the first instance without pause: the main loop answers it once per pass
// and keeps running its frames, so the frame limit still ends the run while the client talks. (The
// loop used to serve one client for as long as it kept talking: no frame ran and the run never ended.)
TEST(GameRun, AClientThatKeepsTalkingOnTheInstanceSocketDoesNotHoldUpTheFrames) {
  const std::string folder = MakeGameFolder("game-instance-client", 2);
  const std::string game = folder + "/game";
  const char* display = std::getenv("DISPLAY");
  const std::string name = std::string(MakeSingleInstanceGuardName(game.c_str()).CStr()) +
                           kSingleInstanceMutexSuffix + (display != nullptr ? display : "");
  Child child = Spawn({game, "-batchmode", "-single-instance", "-quit-after-frames", "300"});
  std::string output;
  ASSERT_TRUE(ReadUntil(child.output, "threads started:", output)) << output;
  const int client = ConnectAbstract(name);
  ASSERT_GE(client, 0);
  // The client asks, waits for the answer and asks again, until the program hangs up.
  std::atomic<int> answers{0};
  std::thread talker([&] {
    for (;;) {
      const uint32_t request = 0x7777;
      if (send(client, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return;
      uint32_t answer = 0;
      if (recv(client, &answer, sizeof answer, MSG_WAITALL) != static_cast<ssize_t>(sizeof answer)) return;
      ++answers;
    }
  });
  // Bounded: a loop held up by the client never ends on its own, and the test then fails here.
  bool exited = false;
  int status = 0;
  for (int round = 0; round < 12000 && !exited; ++round) {  // about 120 s
    char buffer[4096];
    fcntl(child.output, F_SETFL, fcntl(child.output, F_GETFL) | O_NONBLOCK);
    ssize_t got;
    while ((got = read(child.output, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
    exited = waitpid(child.pid, &status, WNOHANG) == child.pid;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  shutdown(client, SHUT_RDWR);
  talker.join();
  close(client);
  output += ReadAll(child.output);
  close(child.output);
  ASSERT_TRUE(exited) << "the main loop did not reach its frame limit while a client talked\n" << output;
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("main loop ended after 300 frames"), std::string::npos) << output;
  // The client was served all along, one request per pass.
  EXPECT_GT(answers.load(), 0);
  EXPECT_LE(answers.load(), 301);
  std::system(("rm -rf '" + folder + "'").c_str());
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Without its main archive the first scene cannot be found: the run ends at start-up with 1 and says
// why, instead of running an empty world and ending with 0.
TEST(GameRun, AMissingOrDamagedMainArchiveEndsTheStartWithOneAndALogLine) {
  struct Case {
    const char* name;
    const char* damage;  // the shell command that breaks the archive, run in the data folder
    const char* logLine;
  };
  const Case cases[] = {
      {"missing", "rm data.pack", "data.pack': missing"},
      {"truncated", "truncate -s 40 data.pack", "data.pack': could not be read"},
      {"garbage", "head -c 4096 /dev/urandom > data.pack", "data.pack': could not be read"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = MakeGameFolder("game-broken-archive", 2);
    ASSERT_EQ(std::system(("cd '" + folder + "/game_Data' && " + test.damage).c_str()), 0);
    const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(test.logLine), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The first scene could not be loaded"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("main loop ended"), std::string::npos) << run.output;
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

uint32_t ReadWord(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
void WriteHalfWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Each damage stopped the whole process inside the managed runtime (a bus error, or its own abort
// on an index out of range, when a class was first looked at): the damaged sample scripts are
// refused at their load with the fault, and the game runs on without them.
TEST(GameRun, ADamagedScriptAssemblyIsRefusedAndTheGameRunsOn) {
  std::string whole;
  {
    const std::string folder = MakeGameFolder("game-damaged-assembly", 2);
    whole = ReadFileText(folder + "/game_Data/managed/SampleScripts.dll");
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  ASSERT_GT(whole.size(), 4096u);
  // Where the damages go: the 32-bit optional header, the table stream (found by its name in the
  // stream headers, its offset from the metadata root 8 bytes before) and the second type's row.
  const size_t optional = ReadWord(whole, 0x3c) + 24;
  ASSERT_EQ(whole[optional], 0x0b);
  const size_t root = whole.find("BSJB");
  const size_t tablesName = whole.find(std::string("#~\0\0", 4));
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(tablesName, std::string::npos);
  const size_t tables = root + ReadWord(whole, tablesName - 8);
  ASSERT_EQ(whole[tables + 6], 0) << "the heaps' indices are assumed 2 bytes wide";
  ASSERT_EQ(static_cast<uint8_t>(whole[tables + 8]) & 0x7, 0x7);  // a module, type references and types
  int present = 0;
  for (int i = 0; i < 8; ++i) present += __builtin_popcount(static_cast<uint8_t>(whole[tables + 8 + i]));
  const size_t rows = tables + 24;
  // One module row of 10 bytes, the type references of 6, then the types of 14 (small tables).
  const size_t secondType = rows + 4 * present + 10 * ReadWord(whole, rows) + 6 * ReadWord(whole, rows + 4) + 14;

  struct Case {
    const char* name;
    size_t at;
    uint16_t value;
    const char* fault;
  };
  const Case cases[] = {
      {"debug directory nowhere", optional + 96 + 6 * 8 + 6, 0x0400, "data directory 6 lies outside the file"},
      {"types past their stream", rows + 8, 0xffff, "table TypeDef reaches past the table stream"},
      {"type name past its heap", secondType + 4, 0xfffe, "table TypeDef, row 2: a name lies past the string heap"},
      {"methods past their table", secondType + 12, 0xfff0, "table TypeDef, row 2: the run from row 65520"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = MakeGameFolder("game-damaged-assembly", 2);
    ASSERT_TRUE(AddManagedRuntime(folder));
    std::string bytes = whole;
    WriteHalfWord(bytes, test.at, test.value);
    std::ofstream(folder + "/game_Data/managed/SampleScripts.dll", std::ios::binary | std::ios::trunc) << bytes;
    const RunResult run = WaitForChild(SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-quit-after-frames", "30"}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("The assembly managed/SampleScripts.dll is damaged and is not loaded: ") + test.fault),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("start-up: 3 script assemblies listed, some failed to load"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("main loop ended after 30 frames"), std::string::npos) << run.output;
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

// A plug-in the build settings list, in the data folder's plug-in folder, is loaded at start-up: it
// hears its load call and the device's creation.
TEST(GameRun, APluginOfTheDataFolderIsLoadedAtStartUpAndHearsTheDevice) {
  const std::string folder = MakeGameFolder("game-plugin", 2, "--plugin startupreport");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "/game_Data/Plug'").c_str()), 0);
  ASSERT_TRUE(CopyFile(STARTUP_PLUGIN_PATH, folder + "/game_Data/Plug/startupreport.so"));
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t loaded = run.output.find("startup plug-in: load call");
  const size_t device = run.output.find("startup plug-in: device event 0, renderer kind 4");
  ASSERT_NE(loaded, std::string::npos) << run.output;
  ASSERT_NE(device, std::string::npos) << run.output;
  EXPECT_LT(loaded, device);
  EXPECT_NE(run.output.find("plug-in 'startupreport': loaded from " + folder + "/game_Data/Plug/startupreport.so"),
            std::string::npos)
      << run.output;
  // Before the first frame.
  EXPECT_LT(device, run.output.find("main loop ended after 3 frames")) << run.output;
  // The plug-in looked the device-event interface up at its load and hears the device through it.
  const size_t heard = run.output.find("startup plug-in: device-event interface event 0, renderer kind 4");
  EXPECT_NE(heard, std::string::npos) << run.output;
  EXPECT_LT(loaded, heard);
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The sample lists the empty device first: no VR device is loaded unless the device-list option
// names the built-in one.
TEST(GameRun, TheDeviceListOptionSelectsTheBuiltInVrDevice) {
  const std::string folder = MakeGameFolder("game-vr", 2);
  const RunResult plain = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "2"});
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(plain.output.find("Loaded VR device"), std::string::npos) << plain.output;
  const RunResult chosen =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "2", "-vr-devices", "stereo-display"});
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_NE(chosen.output.find("Loaded VR device 'stereo-display'."), std::string::npos) << chosen.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The option alone writes the log there, although the sample's settings ask for no log file.
TEST(GameRun, ALogFileNamedOnTheCommandLineIsWritten) {
  const std::string folder = MakeGameFolder("game-log-file", 2);
  const std::string log = folder + "/run.log";
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3", "-log-file", log});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string text = ReadFileText(log);
  EXPECT_NE(text.find("main loop ended after 3 frames\n"), std::string::npos) << text;
  EXPECT_NE(text.find("first scene: 'scene0'"), std::string::npos) << text;
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(GameRun, WithoutADataFolderTheProgramEndsWithOneAndNamesItself) {
  const std::string folder = TemporaryFolder("game-no-data");
  const std::string game = folder + "/lonely-game";
  ASSERT_TRUE(PlaceProgram(GAME_EXECUTABLE_PATH, game));
  Child child = Spawn({game, "-batchmode"});
  const RunResult run = WaitForChild(child);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 1) << output;
  EXPECT_NE(output.find("The data folder for lonely-game is missing"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace

// The render preset a run selects is logged; a preset chosen on the command line is saved in the
// player's preferences and selected by the next run without it.
TEST(GameRun, TheSelectedRenderPresetIsLoggedAndAnEarlierRunsChoiceIsKept) {
  const std::string folder = MakeGameFolder("game-render-preset", 2);
  const std::string config = folder + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::vector<std::string> batch = {folder + "/game", "-batchmode", "-quit-after-frames", "2"};
  // No preference yet: the stored table's selection, the last of the six.
  RunResult run = RunGame(batch);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("render preset: 5 (Highest) of 6"), std::string::npos) << run.output;
  std::vector<std::string> choosing = batch;
  choosing.insert(choosing.end(), {"-start-quality", "2"});
  run = RunGame(choosing);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("render preset: 2 (Medium) of 6"), std::string::npos) << run.output;
  run = RunGame(batch);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("render preset: 2 (Medium) of 6"), std::string::npos) << run.output;
  // The preset is chosen before the first scene loads.
  EXPECT_LT(run.output.find("render preset:"), run.output.find("first scene:")) << run.output;
  unsetenv("XDG_CONFIG_HOME");
  std::system(("rm -rf '" + folder + "'").c_str());
}

// With the managed runtime, the falling box's script hears of its collision with the ground: one
// collision begin, naming the ground, with its contacts, and a ray cast down that finds the ground;
// and the 2D square's of its 2D collision.
TEST(GameRun, TheFallingBoxScriptLogsItsCollisionWithTheGroundOnce) {
  const std::string folder = MakeGameFolder("game-falling-box-script", 2);
  ASSERT_TRUE(AddManagedRuntime(folder));
  Child child = SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-quit-after-frames", "60", "-capture-frame-rate", "25"});
  const RunResult run = WaitForChild(child);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string line = "FallingBoxLog: collision begin with Ground, ";
  const size_t at = run.output.find(line);
  ASSERT_NE(at, std::string::npos) << run.output;
  EXPECT_GT(std::strtoul(run.output.c_str() + at + line.size(), nullptr, 10), 0u) << run.output;
  EXPECT_EQ(run.output.find("FallingBoxLog: collision begin", at + 1), std::string::npos) << run.output;
  // Its ray straight down from the box's centre meets the ground about half the box's size below,
  // while the box still moves (it has only just touched).
  const std::string below = "FallingBoxLog: ray down hits Ground at ";
  const size_t ray = run.output.find(below);
  ASSERT_NE(ray, std::string::npos) << run.output;
  const double distance = std::strtod(run.output.c_str() + ray + below.size(), nullptr);
  EXPECT_GT(distance, 0.3) << run.output;
  EXPECT_LT(distance, 0.7) << run.output;
  EXPECT_NE(run.output.find("), sleeping no", ray), std::string::npos) << run.output;
  // The 2D square's script hears of its 2D collision with Ground2D the same way, once.
  const std::string line2d = "FallingSquare2DLog: collision begin with Ground2D, ";
  const size_t at2d = run.output.find(line2d);
  ASSERT_NE(at2d, std::string::npos) << run.output;
  EXPECT_GT(std::strtoul(run.output.c_str() + at2d + line2d.size(), nullptr, 10), 0u) << run.output;
  EXPECT_EQ(run.output.find("FallingSquare2DLog: collision begin", at2d + 1), std::string::npos) << run.output;
  // Its first frame's ray straight down meets the ground's top, 3 - 0.51 below the ray's start at
  // the box's lower side; ten frames after landing the square rests.
  EXPECT_NE(run.output.find("FallingSquare2DLog: ray down hits Ground2D at distance 2.49"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("FallingSquare2DLog: velocity after landing (0.00, "), std::string::npos) << run.output;
  const size_t velocity = run.output.find("FallingSquare2DLog: velocity after landing (0.00, ");
  if (velocity != std::string::npos) {
    const char* y = run.output.c_str() + velocity + std::strlen("FallingSquare2DLog: velocity after landing (0.00, ");
    EXPECT_LT(std::fabs(std::strtod(y, nullptr)), 0.05) << run.output;
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The one sample tools/run.sh shows: the first-frame scene with GI, the image effect and the cookie
// together with the batch scene's objects. Its renderers of every kind read back whole, and each
// subsystem's sample logs what it did.
TEST(GameRun, TheWholeSampleShowsEverySubsystemInOneRun) {
  const std::string folder = MakeGameFolder(
      "game-whole-sample", 16,
      "--batch-objects --animation --particles --particle-modules --terrain --gi --image-effect --local-lights "
      "--spot-cookie");
  ASSERT_TRUE(AddManagedRuntime(folder));
  Child child =
      SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-quit-after-frames", "31", "-capture-frame-rate", "25"});
  const RunResult run = WaitForChild(child);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  for (const char* absent : {"went outside the stored data", "was not found in assembly", "object read ",
                              "is not a built-in asset", "shader is missing"}) {
    EXPECT_EQ(output.find(absent), std::string::npos) << absent << output;
  }
  // A newcomer's run reads cleanly: no report carries native frames, no start-up line names what the
  // build lacks, and no unknown number shows as the largest 32-bit one.
  for (const char* absent : {"line 0 in <no source>", "not part of this build", "4294967295"}) {
    EXPECT_EQ(output.find(absent), std::string::npos) << absent << output;
  }
  // The script's log report is followed by its managed frames alone (the script's method among
  // them), up to the line that names the report's source.
  const size_t report = output.find("SampleCounter: a log report from a script\n");
  ASSERT_NE(report, std::string::npos) << output;
  std::istringstream reportLines(output.substr(report));
  std::string frame;
  std::getline(reportLines, frame);
  std::vector<std::string> frames;
  while (std::getline(reportLines, frame) && !frame.empty() && frame.find(" (") != 0) frames.push_back(frame);
  ASSERT_FALSE(frames.empty()) << output.substr(report, 2000);
  bool scriptFrame = false;
  for (const std::string& line : frames) {
    EXPECT_EQ(line.find("at "), line.find_first_not_of(' ')) << line;
    EXPECT_EQ(line.find("0x"), std::string::npos) << line;
    scriptFrame = scriptFrame || line.find("SampleCounter.LogRunsAndMemory") != std::string::npos;
  }
  EXPECT_TRUE(scriptFrame) << output.substr(report, 2000);
  // The first-frame terrain's middle lies on its plateau, at half of its 0.9 height.
  for (const char* line :
       {"SampleCounter: Ground at ", "SampleCounter: terrain height 0.45 at its centre", "PrimitiveMaker: kind 3: ", "SampleImageInvert: first image inverted",
        "FallingBoxLog: collision begin with Ground, ", "FallingSquare2DLog: collision begin with Ground2D, ",
        "navigation: Walker route to WalkerGoal", "clip player: Cube B Sway", "particles: frame 30: 'Fountain' ",
        "classic particles: frame 30: 'Embers' ", "terrain: asset Hills", "GI: the runtime holds 3 lights",
        // The sample's terrain takes part in the one GI system with the two cubes.
        " lights 3 renderers, 1 of them terrains, from its output texture",
        // What the engine's builders made for the system's points.
        " has the engine's point state of 1 elements and its output set of 1 element and ",
        // The sample script's GI shape reaches the runtime's shape code, onto the system's points and
        // cube B's cube map, whose pass runs at each update.
        "SampleCounter: GI shape set True", "GI runtime: GI shapes: 1 shapes stamped onto 1 point states and 1 cube maps",
        " cube-map passes over 1 cube maps, their faces uploaded ",
        "skinning: Arm bone 1 rotation"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  EXPECT_EQ(output.find("GI: 0 cube-map passes"), std::string::npos) << output;
  // The row of fifty pebbles is drawn as dynamic batches, every pebble written by the batch's
  // transform on each of the 30 frames.
  EXPECT_NE(output.find("frame 30: dynamic batching has transformed 1500 renderer parts"), std::string::npos) << output;
  // SampleCounter sets a float on the first renderer's own material copy and reads it back, and a
  // clear it records into a command buffer takes room in it.
  const size_t material = output.find("SampleCounter: material '");
  ASSERT_NE(material, std::string::npos) << output;
  const std::string materialLine = output.substr(material, output.find('\n', material) - material);
  EXPECT_NE(materialLine.find(" (Owned)' level 0.75, command buffer of "), std::string::npos) << materialLine;
  EXPECT_EQ(materialLine.find(" of 0 bytes"), std::string::npos) << materialLine;
  // The sample controller's float parameter written by its name and read back by its name's CRC-32
  // (0xCEE7D1F2 as a signed id), with the controller's one layer; a clip player plays its clip.
  EXPECT_NE(output.find("SampleCounter: controller parameter 'Speed' set to 0.75 by name, read back by id -823668238: "
                        "0.75; 1 layer(s)"),
            std::string::npos)
      << output;
  // The controller's own update mode (per frame) beside the graph update mode it implies (scaled time).
  EXPECT_NE(output.find("SampleCounter: controller update mode 0, graph update mode 1, bone transforms bound, clip "
                        "events on"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("SampleCounter: clip player playing yes"), std::string::npos) << output;
  // The script's ten particles join the sparks; their start size, the constant 0.15, read back
  // through the value record and set again marks the system as changed by a script.
  const size_t sparks = output.find("SampleCounter: Sparks emitted 10 particles, ");
  ASSERT_NE(sparks, std::string::npos) << output;
  const std::string sparksLine = output.substr(sparks, output.find('\n', sparks) - sparks);
  EXPECT_NE(sparksLine.find(" live; start size mode 0, 0.00 to 0.15; script-modified 1"), std::string::npos) << sparksLine;
  // Two module settings set by the script read back: the sheet's cycle count as a whole number and
  // the speed limit's two constants.
  EXPECT_NE(output.find("SampleCounter: Sparks modules: flipbook cycle count 3; speed limit mode 3, 2.00 to 8.00"),
            std::string::npos)
      << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The sample's box falls from y 3 onto its ground: after 120 frames of 1/25 s (240 fixed steps) it
// rests on the ground's top, half its size above it, and sleeps.
TEST(GameRun, TheSamplesBoxFallsOntoItsGroundAndComesToRest) {
  const std::string folder = MakeGameFolder("game-falling-box", 2);
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "120", "-capture-frame-rate", "25"});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string line = "physics: rigid body 'FallingBox' at (";
  const size_t at = run.output.find(line);
  ASSERT_NE(at, std::string::npos) << run.output;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  char state[16] = {};
  ASSERT_EQ(std::sscanf(run.output.c_str() + at + line.size(), "%f, %f, %f), %15s", &x, &y, &z, state), 4) << run.output;
  EXPECT_NEAR(y, 0.5f, 0.05f) << run.output;
  EXPECT_STREQ(state, "asleep") << run.output;
  // The 2D square fell from y 3 onto Ground2D's top (y 0): half its size above it with both
  // shapes' skins between, asleep.
  const std::string line2d = "physics2d: rigid body 'FallingSquare2D' at (";
  const size_t at2d = run.output.find(line2d);
  ASSERT_NE(at2d, std::string::npos) << run.output;
  float x2d = 0.0f, y2d = 0.0f;
  char state2d[16] = {};
  ASSERT_EQ(std::sscanf(run.output.c_str() + at2d + line2d.size(), "%f, %f), %15s", &x2d, &y2d, state2d), 3)
      << run.output;
  EXPECT_EQ(x2d, 20.0f) << run.output;
  EXPECT_NEAR(y2d, 0.5f + 2.0f * kDefaultShapeSkinRadius2D, 0.05f) << run.output;
  EXPECT_STREQ(state2d, "asleep") << run.output;
  // The sample's script schedules its calls while the scene loads: the scheduler is there by then.
  EXPECT_EQ(run.output.find("A timed call cannot be scheduled"), std::string::npos) << run.output;
  const std::string steps = "physics: module stopped after ";
  const size_t stopped = run.output.find(steps);
  ASSERT_NE(stopped, std::string::npos) << run.output;
  const unsigned long long steps3d = std::strtoull(run.output.c_str() + stopped + steps.size(), nullptr, 10);
  EXPECT_GE(steps3d, 100u) << run.output;
  // The 2D world stepped in the same fixed-step loop: its count is within one of the 3D count.
  const std::string steps2d = "physics2d: module stopped after ";
  const size_t stopped2d = run.output.find(steps2d);
  ASSERT_NE(stopped2d, std::string::npos) << run.output;
  const unsigned long long count2d = std::strtoull(run.output.c_str() + stopped2d + steps2d.size(), nullptr, 10);
  EXPECT_GE(count2d, 200u) << run.output;
  EXPECT_LE(count2d, steps3d + 1) << run.output;
  EXPECT_GE(count2d + 1, steps3d) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

// The sample's agent Walker is sent round the mesh's wall to WalkerGoal: its route is complete with
// corners between start and goal, it never stands in the wall squares (x 6..8, z 0..6) nor on the
// footprint of the carving obstacle Crate (x and z 3..4), whose tile is logged as carved once, and it
// arrives within 0.5 of (13, 0, 1) before the last of 120 frames.
TEST(GameRun, TheSampleWalkerRoundsTheWallToItsGoal) {
  const std::string folder = MakeGameFolder("game-walker", 2);
  const RunResult run =
      RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "120", "-capture-frame-rate", "25"});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string route = "navigation: Walker route to WalkerGoal: ";
  const size_t at = run.output.find(route);
  ASSERT_NE(at, std::string::npos) << run.output;
  int polygons = 0, status = -1, corners = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at + route.size(), "%d polygons, status %d, %d corners", &polygons, &status,
                        &corners),
            3)
      << run.output;
  EXPECT_GT(polygons, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GE(corners, 3) << run.output;
  int positions = 0;
  for (size_t p = run.output.find("navigation: frame "); p != std::string::npos;
       p = run.output.find("navigation: frame ", p + 1)) {
    unsigned frame = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(run.output.c_str() + p, "navigation: frame %u Walker at (%f, %f, %f)", &frame, &x, &y, &z), 4);
    EXPECT_FALSE(x > 6.0f && x < 8.0f && z < 6.0f) << "frame " << frame << ": " << x << ", " << z;
    EXPECT_FALSE(x > 3.0f && x < 4.0f && z > 3.0f && z < 4.0f) << "frame " << frame << ": " << x << ", " << z;
    ++positions;
  }
  EXPECT_GE(positions, 3) << run.output;
  const std::string carved = "navigation: tile (0, 0) of surface 1 carved under Crate: ";
  const size_t carving = run.output.find(carved);
  ASSERT_NE(carving, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("carved under Crate", carving + carved.size()), std::string::npos) << run.output;
  const std::string arrived = "navigation: Walker arrived on frame ";
  const size_t arrival = run.output.find(arrived);
  ASSERT_NE(arrival, std::string::npos) << run.output;
  unsigned frame = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  ASSERT_EQ(std::sscanf(run.output.c_str() + arrival + arrived.size(), "%u at (%f, %f, %f)", &frame, &x, &y, &z), 4);
  EXPECT_LT(frame, 120u);
  EXPECT_LT(std::hypot(x - 13.0f, z - 1.0f), 0.5f);
  EXPECT_EQ(run.output.find(arrived, arrival + 1), std::string::npos) << run.output;
  std::system(("rm -rf '" + folder + "'").c_str());
}

namespace {

int CountReportLines(const std::string& output) {
  int count = 0;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.find("error") != std::string::npos || line.find("warning") != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// A scene that stores its visibility settings loads them as its per-scene manager, without a report.
TEST(GameRun, ASceneWithVisibilitySettingsLoadsWithoutReports) {
  const std::string plainFolder = MakeGameFolder("game-visibility-plain", 2);
  const std::string folder = MakeGameFolder("game-visibility", 2, "--visibility-settings");
  const RunResult plain = RunGame({plainFolder + "/game", "-batchmode", "-quit-after-frames", "3"});
  const RunResult run = RunGame({folder + "/game", "-batchmode", "-quit-after-frames", "3"});
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(run.status, 0) << run.output;
  int plainRead = 0, plainStored = 0, read = 0, stored = 0;
  const std::string text = "first scene: 'scene0': ";
  ASSERT_EQ(std::sscanf(plain.output.c_str() + plain.output.find(text) + text.size(),
                        "%d objects read (%*d entities, %*d transforms) of %d stored", &plainRead, &plainStored),
            2)
      << plain.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + run.output.find(text) + text.size(),
                        "%d objects read (%*d entities, %*d transforms) of %d stored", &read, &stored),
            2)
      << run.output;
  // One more stored object, a manager outside the scene's hierarchy.
  EXPECT_EQ(stored, plainStored + 1);
  EXPECT_EQ(read, plainRead);
  EXPECT_EQ(CountReportLines(run.output), CountReportLines(plain.output)) << run.output;
  std::system(("rm -rf '" + folder + "' '" + plainFolder + "'").c_str());
}

}  // namespace
