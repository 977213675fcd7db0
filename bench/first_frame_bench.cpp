// The first-frame scene (two lit, textured cubes at 320 x 240) rendered by the program's own
// start-up and frame loop on OpenGL into an off-screen pbuffer of the window's size, against the
// plain-GL reference program drawing the same scene in the same process: one engine frame, then
// one reference frame, in turn. On Vulkan the program presents to its window and the peer is the
// plain-Vulkan reference presenting to a 320 x 240 window of its own; on Direct3D 12 likewise, the
// peer the plain Direct3D 12 reference over the same translation layer (goal: within 1.5x with the
// queue worker on). Both finish their GL work inside the time (the engine reads a pixel
// of its back buffer back through the device before presenting, the reference reads one of its
// framebuffer). Run with the direct device and with the recording device and its render worker;
// the two devices are also compared on frames run back to back and finished once at the end
// (without the peer), where the render worker can overlap the main thread's next frame.
// Every frame is the program's whole frame but for the wait of its frame pacing: the measurement
// takes the pacing slot and runs the frame clock's update there without the wait, so the time is the
// frame's work and not an interval of the pacing. The engine's frame also prints its CPU time per frame outside
// the GL driver's rasteriser threads and in them, beside the reference's.
// After the measured frames the engine's picture is compared with the reference's, so that the
// times are of the scene drawn right.
//
// The headset case: the program renders both eyes through the signed test headset (eye textures
// of the window's size, the left eye mirrored into the window) against the reference drawing the
// scene twice a frame; the mirrored picture is the reference's as well. Goal: within 2x.
//
// Each case runs the program once in a child process of its own (the program's start-up and
// shutdown happen once a process); the child sends its sums back through a pipe. The program's
// window stays hidden but needs an X display: without one the benchmark runs itself under xvfb-run.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "bench/bench_support.h"
#include "bench/ratio_reporter.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "program/game_main.h"
#include "program/reference/first_frame_d3d12_reference.h"
#include "program/reference/first_frame_reference.h"
#include "program/reference/first_frame_vulkan_reference.h"
#include "objects/interfaces/vr_module_interface.h"

#include <X11/Xlib.h>

namespace {

constexpr int kWidth = 320, kHeight = 240;
// Frames before the measurement (uploads, program builds, caches filling) and measured frames.
constexpr uint64_t kWarmUpFrames = 30;
constexpr uint64_t kMeasuredFrames = 400;
// Frames back to back take less than a paired frame each and vary more with the machine's load.
constexpr uint64_t kStreamFrames = 2000;
uint64_t gMeasuredFrames = kMeasuredFrames;
// The slot the program paces its frames in: the measurement runs there, with the frame clock's update.
constexpr int32_t kPacingSlot = 0;
constexpr int32_t kPresentSlot = 97;

// What a child sends back: plain numbers, written once the program has shut down.
struct Sums {
  double engine = 0;
  double peer = 0;
  // CPU time over the measured frames: the GL driver's rasteriser threads, and every other thread
  // of the process (the program's own, with the GL calls made on them).
  double engineDriverCpu = 0;
  double engineOtherCpu = 0;
  double engineMainCpu = 0;
  double peerDriverCpu = 0;
  double peerOtherCpu = 0;
  uint64_t frames = 0;
  int32_t exitCode = -1;
  int32_t peerFailed = 0;
  int32_t pictureDiffers = 1;  // until the check has found the picture right
};

// The child's measurement state (the child runs one program and ends).
Sums gSums;
uint64_t gFrame = 0;
double gMark = 0;
double gStart = 0;
FrameHook gPresent = nullptr;
ReferenceRenderer* gPeer = nullptr;
// The Vulkan and Direct3D 12 cases' peers, their display and window: both present, as the program does.
bool gVulkan = false;
bool gD3D12 = false;
bool Presents() { return gVulkan || gD3D12; }
// The headset case: both eyes through the signed test headset, the peer drawing twice a frame.
bool gStereo = false;
std::string gVrChain;
VulkanReferenceRenderer* gVulkanPeer = nullptr;
D3D12ReferenceRenderer* gD3D12Peer = nullptr;
Display* gPeerDisplay = nullptr;
Window gPeerWindow = 0;

// The peer's frame: false when it could not be drawn.
bool DrawPeerFrame() {
  if (gVulkan) return gVulkanPeer != nullptr && gVulkanPeer->DrawFrame();
  if (gD3D12) return gD3D12Peer != nullptr && gD3D12Peer->DrawFrame();
  if (gStereo && (gPeer == nullptr || !gPeer->DrawFrame())) return false;
  return gPeer != nullptr && gPeer->DrawFrame();
}
// Paired: each engine frame finished and timed, then a reference frame. Else the measured frames
// run back to back and are finished once at the end, so the recording device's render worker may
// work on one frame while the main thread prepares the next.
bool gPaired = true;

double ClockNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
double NowNanoseconds() { return ClockNanoseconds(CLOCK_MONOTONIC); }

// The CPU clocks of the GL driver's rasteriser threads (named "llvmpipe-N" by the software driver),
// found once both contexts exist. The kernel's clock of another thread of this process by its id.
std::vector<clockid_t> gDriverClocks;
void FindDriverThreads() {
  gDriverClocks.clear();
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string comm = std::string("/proc/self/task/") + entry->d_name + "/comm";
    char name[32] = {};
    if (FILE* file = std::fopen(comm.c_str(), "r")) {
      if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
      std::fclose(file);
    }
    if (std::strncmp(name, "llvmpipe", 8) != 0) continue;
    const auto tid = static_cast<clockid_t>(std::atoi(entry->d_name));
    gDriverClocks.push_back(static_cast<clockid_t>((~tid) << 3) | 6);  // per-thread, scheduler time
  }
  closedir(tasks);
}
struct CpuReading {
  double driver = 0;
  double all = 0;
  double main = 0;
};
CpuReading ReadCpu() {
  CpuReading reading;
  for (clockid_t clock : gDriverClocks) reading.driver += ClockNanoseconds(clock);
  reading.all = ClockNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  reading.main = ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
  return reading;
}
// Adds the CPU time from `from` to now to the two sums; the reading is taken outside the timed spans.
CpuReading AddCpuSince(const CpuReading& from, double* driver, double* other) {
  const CpuReading now = ReadCpu();
  *driver += now.driver - from.driver;
  *other += (now.all - from.all) - (now.driver - from.driver);
  return now;
}
CpuReading gCpuMark;

// The peer draws on its own context; the engine's (current on this thread with the direct device)
// is made current again afterwards, and the peer's released, so both see only their own.
struct CurrentContext {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  EGLContext context = eglGetCurrentContext();
  void Restore() const {
    EGLDisplay peer = eglGetCurrentDisplay();
    if (peer != EGL_NO_DISPLAY) eglMakeCurrent(peer, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglMakeCurrent(display, draw, read, context);
  }
};

// One pixel of the back buffer read back through the device: the frame's GL work is done then,
// on the render worker too.
void FinishEngineFrame(RenderDevice* device) {
  uint32_t pixel = 0;
  device->ReadPixelsRGBA32(0, 0, 1, 1, &pixel);
  benchmark::DoNotOptimize(pixel);
}

// The frame after the measured ones, outside the times: the engine's back buffer must be the
// reference's picture (at least 99 % of pixels within 8 a channel), or the times are of something
// else. The peer's objects go here too, while the engine's heaps still exist.
void CheckPictureAndClosePeer(RenderDevice* device) {
  const CurrentContext engine;
  ReferencePicture reference;
  std::string error;
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  // The engine's first: the peer's calls make the peer's context current on this thread.
  const bool read = device->ReadPixelsRGBA32(0, 0, kWidth, kHeight, pixels.data());
  const bool peerRead = gVulkan  ? gVulkanPeer != nullptr && gVulkanPeer->ReadPicture(&reference, &error)
                        : gD3D12 ? gD3D12Peer != nullptr && gD3D12Peer->ReadPicture(&reference, &error)
                                 : gPeer != nullptr && gPeer->DrawFrame() && gPeer->ReadPicture(&reference, &error);
  if (!read || !peerRead) {
    gSums.pictureDiffers = 1;
  } else {
    size_t matching = 0;
    for (int y = 0; y < kHeight; ++y) {
      // The device's rows start at the bottom, the picture's at the top.
      const auto* row = reinterpret_cast<const uint8_t*>(&pixels[static_cast<size_t>(kHeight - 1 - y) * kWidth]);
      const uint8_t* expected = &reference.rgb[static_cast<size_t>(y) * kWidth * 3];
      for (int x = 0; x < kWidth; ++x) {
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(row[4 * x + c] - expected[3 * x + c]) <= 8;
        matching += close ? 1 : 0;
      }
    }
    gSums.pictureDiffers = matching * 100 < pixels.size() * 99 ? 1 : 0;
  }
  delete gPeer;
  gPeer = nullptr;
  delete gVulkanPeer;
  gVulkanPeer = nullptr;
  delete gD3D12Peer;
  gD3D12Peer = nullptr;
  if (gPeerDisplay != nullptr) {
    XDestroyWindow(gPeerDisplay, gPeerWindow);
    XCloseDisplay(gPeerDisplay);
    gPeerDisplay = nullptr;
  }
  engine.Restore();
}

// Before the present (paired): the frame finished inside the engine's time.
void FinishThenPresentHook() {
  if (RenderDevice* device = GetMainRenderDevice()) {
    if (gPaired) FinishEngineFrame(device);
    if (gFrame == kWarmUpFrames + gMeasuredFrames + 1) CheckPictureAndClosePeer(device);
  }
  if (gPresent != nullptr) gPresent();
}

// At the start of each frame: the engine's previous frame ends here, then the peer draws one.
// The program's pacing hook without its wait, which would be the measurement's own artefact: at the
// most frames a second the pacing allows it still waits out the rest of a 1 ms interval; paired,
// the peer's frame falls inside that interval and the wait would stretch the engine's frame to the
// interval less the peer's, and back to back it would hold every frame at the interval. The hook's
// other work, the frame clock's update, runs as in the program.
void AdvanceFrameClockWithoutPacing() {
  if (FrameClock* clock = GetFrameClock()) clock->Update();
}

void PairedMeasureHook() {
  const double now = NowNanoseconds();
  ++gFrame;
  const bool measuring = gFrame > kWarmUpFrames && gFrame <= kWarmUpFrames + gMeasuredFrames;
  // Frame gFrame - 1 ran from the last mark to now.
  if (gFrame > kWarmUpFrames + 1 && gFrame <= kWarmUpFrames + gMeasuredFrames + 1) {
    gSums.engine += now - gMark;
    ++gSums.frames;
    gSums.engineMainCpu -= gCpuMark.main;
    gSums.engineMainCpu += AddCpuSince(gCpuMark, &gSums.engineDriverCpu, &gSums.engineOtherCpu).main;
  }
  if (measuring && (gPeer != nullptr || gVulkanPeer != nullptr || gD3D12Peer != nullptr)) {
    const CurrentContext engine;
    // Both contexts and their threads exist once the warm-up is done.
    if (gFrame == kWarmUpFrames + 1) FindDriverThreads();
    const CpuReading before = ReadCpu();
    const double start = NowNanoseconds();
    if (!DrawPeerFrame()) gSums.peerFailed = 1;
    gSums.peer += NowNanoseconds() - start;
    AddCpuSince(before, &gSums.peerDriverCpu, &gSums.peerOtherCpu);
    engine.Restore();
  }
  AdvanceFrameClockWithoutPacing();
  gCpuMark = ReadCpu();
  gMark = NowNanoseconds();
}

// At the start of each frame (not paired): the clock starts on the first measured frame, with the
// warm-up's work finished, and stops once the last measured frame is.
void StreamMeasureHook() {
  ++gFrame;
  RenderDevice* device = GetMainRenderDevice();
  if (device != nullptr && gFrame == kWarmUpFrames + 1) {
    FinishEngineFrame(device);
    gStart = NowNanoseconds();
  } else if (device != nullptr && gFrame == kWarmUpFrames + gMeasuredFrames + 1) {
    FinishEngineFrame(device);
    gSums.engine = NowNanoseconds() - gStart;
    gSums.frames = gMeasuredFrames;
  }
  AdvanceFrameClockWithoutPacing();
}

void InstallMeasurement() {
  // The headset case measures nothing without the headset.
  VrModuleInterface* vr = GetVrModuleInterface();
  if (gStereo && (vr == nullptr || !vr->IsActive())) gSums.peerFailed = 1;
  gPresent = GetFrameHook(kPresentSlot);
  SetFrameHook(kPresentSlot, &FinishThenPresentHook);
  SetFrameHook(kPacingSlot, gPaired ? &PairedMeasureHook : &StreamMeasureHook);
  const CurrentContext engine;
  std::string error;
  ReferenceScene scene;
  scene.width = kWidth;
  scene.height = kHeight;
  if (Presents()) {
    // The peer's own window beside the program's, on the same X server.
    gPeerDisplay = XOpenDisplay(nullptr);
    if (gPeerDisplay != nullptr) {
      gPeerWindow = XCreateSimpleWindow(gPeerDisplay, DefaultRootWindow(gPeerDisplay), 0, 0, kWidth, kHeight, 0, 0, 0);
      XMapWindow(gPeerDisplay, gPeerWindow);
      XSync(gPeerDisplay, False);
    }
  }
  if (gD3D12) {
    // Over the layer the program loaded: its swap chains present on the display the program lent it.
    gD3D12Peer = new D3D12ReferenceRenderer();
    if (gPeerDisplay == nullptr || !gD3D12Peer->Open(scene, ENGINE_D3D12_LAYER_PATH, gPeerWindow, &error)) {
      std::fprintf(stderr, "the plain Direct3D 12 reference could not start: %s\n", error.c_str());
      gSums.peerFailed = 1;
      delete gD3D12Peer;
      gD3D12Peer = nullptr;
    }
    return;
  }
  if (gVulkan) {
    gVulkanPeer = new VulkanReferenceRenderer();
    if (gPeerDisplay == nullptr || !gVulkanPeer->Open(scene, gPeerDisplay, gPeerWindow, &error)) {
      std::fprintf(stderr, "the plain-Vulkan reference could not start: %s\n", error.c_str());
      gSums.peerFailed = 1;
      delete gVulkanPeer;
      gVulkanPeer = nullptr;
    }
    return;
  }
  gPeer = new ReferenceRenderer();
  if (!gPeer->Open(scene, &error)) {
    std::fprintf(stderr, "the plain-GL reference could not start: %s\n", error.c_str());
    gSums.peerFailed = 1;
    delete gPeer;
    gPeer = nullptr;
  }
  engine.Restore();
}

std::string gProgram;  // this program's path
std::string gDataFolder;
std::string gConfigFolder;

// The child: the program's start-up, frames and shutdown with the measurement in its frame hooks.
[[noreturn]] void RunProgramInChild(const char* threadingOption, int resultFd, const std::string& logPath) {
  if (FILE* log = std::freopen(logPath.c_str(), "w", stdout)) dup2(fileno(log), 2);
  const std::string frames = std::to_string(kWarmUpFrames + gMeasuredFrames + 2);
  const std::string width = std::to_string(kWidth), height = std::to_string(kHeight);
  // OpenGL draws into an off-screen surface of the hidden window's size; Vulkan and Direct3D 12
  // present to their window, as their peers do.
  const char* arguments[] = {gProgram.c_str(),
                             gVulkan ? "-renderer-vulkan" : (gD3D12 ? "-renderer-d3d12" : "-renderer-gl"),
                             threadingOption,
                             Presents() ? "-start-fullscreen" : "-gl-offscreen-surface",
                             Presents() ? "0" : "-hide-window",
                             "-start-fullscreen",
                             "0",
                             "-start-width",
                             width.c_str(),
                             "-start-height",
                             height.c_str(),
                             "-quit-after-frames",
                             frames.c_str(),
                             "-no-log",
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};
  const std::string anchors = gVrChain + "/anchors.pem", signers = gVrChain + "/signers.txt";
  size_t count = sizeof arguments / sizeof arguments[0] - 8;
  if (gStereo) {
    for (const char* extra : {"-vr-devices", "signed-headset", "-vr-runtime-anchors", anchors.c_str(),
                              "-vr-runtime-signers", signers.c_str()}) {
      arguments[count++] = extra;
    }
  }
  // The program looks for the layer beside itself; the benchmark's is where it was built.
  if (gD3D12) SetD3D12LibraryPaths(ENGINE_D3D12_LAYER_PATH, ENGINE_D3D12_LAYER_PATH);
  SetGameStartedCallback(&InstallMeasurement);
  gSums.exitCode = GameMain(static_cast<int>(count), const_cast<char**>(arguments));
  std::fflush(nullptr);
  const ssize_t written = write(resultFd, &gSums, sizeof gSums);
  _exit(written == static_cast<ssize_t>(sizeof gSums) ? 0 : 1);
}

void RunFirstFrames(benchmark::State& state, const char* threadingOption, bool paired, bool vulkan = false,
                    bool stereo = false, bool d3d12 = false) {
  gPaired = paired;
  gVulkan = vulkan;
  gD3D12 = d3d12;
  gStereo = stereo;
  gMeasuredFrames = paired ? kMeasuredFrames : kStreamFrames;
  const char* temporary = std::getenv("TMPDIR");
  const std::string logPath = std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
                              "/bench_first_frame-" + std::to_string(getpid()) + (threadingOption + 1) +
                              (paired ? "" : "-stream") + (vulkan ? "-vulkan" : "") + (stereo ? "-vr" : "") + (d3d12 ? "-d3d12" : "") + ".log";
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    RunProgramInChild(threadingOption, fds[1], logPath);
  }
  close(fds[1]);
  Sums sums;
  const ssize_t got = child > 0 ? read(fds[0], &sums, sizeof sums) : -1;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof sums) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      sums.exitCode != 0 || sums.peerFailed != 0 || sums.frames != gMeasuredFrames) {
    std::fprintf(stderr, "the program's run failed (see %s)\n", logPath.c_str());
    state.SkipWithError("the program's run failed");
    return;
  }
  if (sums.pictureDiffers != 0) {
    std::fprintf(stderr, "the program's frame is not the reference's picture (see %s)\n", logPath.c_str());
    state.SkipWithError("the program's frame is not the reference's picture of the scene");
    return;
  }
  unlink(logPath.c_str());
  for (auto _ : state) state.SetIterationTime(sums.engine / 1e9 / static_cast<double>(sums.frames));
  if (paired) {
    const char* peer = vulkan ? "plain_vulkan" : (d3d12 ? "plain_d3d12" : (stereo ? "plain_gl_twice" : "plain_gl"));
    PairedTimes{sums.engine, sums.peer}.Report(state, peer, static_cast<double>(sums.frames));
    // CPU per frame: "cpu_us" outside the GL driver's rasteriser threads (the program's threads,
    // the GL calls they make included), "driver_cpu_us" in those threads; the same for the peer.
    const double frames = static_cast<double>(sums.frames) * 1e3;
    state.counters["cpu_us"] = sums.engineOtherCpu / frames;
    state.counters["driver_cpu_us"] = sums.engineDriverCpu / frames;
    state.counters["main_cpu_us"] = sums.engineMainCpu / frames;
    state.counters["peer_cpu_us"] = sums.peerOtherCpu / frames;
    state.counters["peer_driver_cpu_us"] = sums.peerDriverCpu / frames;
  }
}

// The time is the engine's per frame; "x_plain_gl" is its time over the reference's.
void BM_FirstFrame(benchmark::State& state, const char* threadingOption) {
  RunFirstFrames(state, threadingOption, true);
}
// On Vulkan; "x_plain_vulkan" is the engine's time over the plain-Vulkan reference's (goal 1.5 with
// the direct device).
void BM_FirstFrameVulkan(benchmark::State& state, const char* threadingOption) {
  RunFirstFrames(state, threadingOption, true, true);
}
// On Direct3D 12 over the translation layer; "x_plain_d3d12" is the engine's time over the plain
// Direct3D 12 reference's (goal 1.5 with the queue worker on).
void BM_FirstFrameD3D12(benchmark::State& state, const char* threadingOption) {
  RunFirstFrames(state, threadingOption, true, false, false, true);
}
// Both eyes through the signed test headset; "x_plain_gl_twice" is the engine's time over the
// reference's drawing the scene twice (goal 2).
void BM_FirstFrameVrStereo(benchmark::State& state, const char* threadingOption) {
  RunFirstFrames(state, threadingOption, true, false, true);
}
// Frames back to back without a peer, finished once: the time per frame the program sustains.
void BM_FirstFrameStream(benchmark::State& state, const char* threadingOption) {
  RunFirstFrames(state, threadingOption, false);
}
// Each repetition is a run of the program; the ratios are of the medians.
constexpr int kRuns = 3;
BENCHMARK_CAPTURE(BM_FirstFrame, Direct, "-graphics-threading-off")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrame, RenderWorker, "-graphics-render-worker")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameVulkan, Direct, "-graphics-threading-off")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameVulkan, RenderWorker, "-graphics-render-worker")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameD3D12, Direct, "-graphics-threading-off")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameD3D12, RenderWorker, "-graphics-render-worker")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameVrStereo, Direct, "-graphics-threading-off")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameStream, Direct, "-graphics-threading-off")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstFrameStream, RenderWorker, "-graphics-render-worker")
    ->Iterations(1)->Repetitions(kRuns)->UseManualTime()->Unit(benchmark::kMicrosecond);

void RemoveDataFolder() {
  std::system(("rm -rf '" + gDataFolder + "' '" + gConfigFolder + "' '" + gVrChain + "'").c_str());
}

// The sample data folder beside this program (where the program looks for it), written by the
// content tool for this run with the signed test headset (its trust in a folder of its own), and a
// preferences folder of its own.
bool MakeDataFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  gProgram = path;
  gDataFolder = gProgram + "_Data";
  gConfigFolder = gProgram + "_config";
  gVrChain = gProgram + "_vrchain";
  setenv("XDG_CONFIG_HOME", gConfigFolder.c_str(), 1);
  RemoveDataFolder();
  const std::string make =
      std::string(MAKE_SCENE_PATH) + " --data-folder '" + gDataFolder + "' --first-frame --vr-headset '" VR_TEST_RUNTIME_FULL
      "' '" + gVrChain + "' > /dev/null";
  return std::system(make.c_str()) == 0;
}

// The program's window needs an X display: without one, this program runs again on a virtual one.
void RunOnVirtualDisplayIfNone(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((display != nullptr && display[0] != '\0') || std::getenv("FIRST_FRAME_BENCH_ON_XVFB") != nullptr) return;
  setenv("FIRST_FRAME_BENCH_ON_XVFB", "1", 1);
  std::vector<char*> arguments = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                  const_cast<char*>("-noreset -screen 0 1024x768x24")};
  arguments.insert(arguments.end(), argv, argv + argc);
  arguments.push_back(nullptr);
  execvp("xvfb-run", arguments.data());
  std::fprintf(stderr, "no X display and no xvfb-run: the program's window cannot be made\n");
}

}  // namespace

// Nothing of the engine starts in this process before a child's program does: each child sets up
// the heaps itself, as the program's own main does.
int main(int argc, char** argv) {
  // A fixed number of rasteriser threads, whatever the machine, so that runs compare.
  setenv("LP_NUM_THREADS", "4", 0);
  RunOnVirtualDisplayIfNone(argc, argv);
  if (!MakeDataFolder()) {
    std::fprintf(stderr, "the sample data folder could not be written\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_FirstFrameStream/RenderWorker", "BM_FirstFrameStream/Direct"},
                        {"BM_FirstFrame/RenderWorker", "BM_FirstFrame/Direct"},
                        {"BM_FirstFrameVulkan/Direct", "BM_FirstFrame/Direct"},
                        {"BM_FirstFrameD3D12/RenderWorker", "BM_FirstFrameD3D12/Direct"},
                        {"BM_FirstFrameVrStereo/Direct", "BM_FirstFrame/Direct"}});
  benchmark::Shutdown();
  RemoveDataFolder();
  std::fflush(nullptr);
  _exit(0);
}
