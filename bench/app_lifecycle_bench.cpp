// The frame pipeline's own cost per frame (all 100 slots empty, and all 100 holding an empty hook,
// against a plain loop that calls the same 100 pointers), and the whole program as a process: from
// its start on the sample data folder through start-up, one frame and the ordered shutdown.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/frame/frame_hooks.h"
#include "bench/bench_support.h"

extern char** environ;

namespace {

bool NoFixedStep() { return false; }
void EmptyHook() { benchmark::ClobberMemory(); }

void BM_FramePipelineEmptySlots(benchmark::State& state) {
  ClearFrameHooks();
  SetFixedStepQuery(&NoFixedStep);
  for (auto _ : state) RunFramePipeline();
  SetFixedStepQuery(nullptr);
}
BENCHMARK(BM_FramePipelineEmptySlots);

// Every slot an empty hook, against the floor: the same 100 calls from a plain array in slot order,
// the two in turn in every iteration, 100 frames each.
void BM_FramePipelineEverySlotAnEmptyHook(benchmark::State& state) {
  ClearFrameHooks();
  for (int32_t slot = 0; slot < kFrameHookSlotCount; ++slot) SetFrameHook(slot, &EmptyHook);
  SetFixedStepQuery(&NoFixedStep);
  FrameHook hooks[kFrameHookSlotCount];
  for (FrameHook& hook : hooks) hook = &EmptyHook;
  benchmark::DoNotOptimize(hooks);
  RunPaired(
      state, "plain_loop", 1, [] { RunFramePipeline(); },
      [&] {
        for (FrameHook hook : hooks) {
          if (hook != nullptr) hook();
        }
      },
      100);
  SetFixedStepQuery(nullptr);
  ClearFrameHooks();
}
BENCHMARK(BM_FramePipelineEverySlotAnEmptyHook);

// A copy of the program beside a sample data folder, made once.
const std::string& SampleProgram() {
  static const std::string program = [] {
    const std::string folder = "/tmp/game-startup-bench-" + std::to_string(getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    {
      std::ifstream in(GAME_EXECUTABLE_PATH, std::ios::binary);
      std::ofstream out(folder + "/game", std::ios::binary);
      out << in.rdbuf();
    }
    chmod((folder + "/game").c_str(), 0755);
    std::system((std::string(MAKE_SCENE_PATH) + " --data-folder '" + folder + "/game_Data' --entities 100 >/dev/null")
                    .c_str());
    return folder + "/game";
  }();
  return program;
}

void BM_GameStartToFirstFrameAndShutdown(benchmark::State& state) {
  const std::string& program = SampleProgram();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* arguments[] = {program.c_str(), "-batchmode", "-quit-after-frames", "1", "-no-log", nullptr};
  for (auto _ : state) {
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, const_cast<char**>(arguments), environ) != 0) {
      state.SkipWithError("the program could not be started");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not end with 0");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_GameStartToFirstFrameAndShutdown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
