// Immediate-mode GUI control ids: 20 participants of 200 controls each asking for their ids in an
// unchanged order, as every event of a frame does, against a plain walk over an array of the same ids.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/input/input_event.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_state.h"

namespace {

constexpr int kParticipants = 20;
constexpr int kControls = 200;

void BM_GuiControlIds(benchmark::State& state) {
  if (!CreateGuiStates()) {
    state.SkipWithError("no GUI states");
    return;
  }
  GuiState* gui = GetGuiState(0);
  gui->currentEvent->type = kInputEventRepaintPass;
  std::vector<ControlIdList> lists(kParticipants);
  std::vector<int32_t> ids;
  for (ControlIdList& list : lists) {
    gui->BeginGui(&list);
    for (int c = 0; c < kControls; ++c) ids.push_back(gui->GetControlId(c * 7 + 1, kGuiFocusKeyboard));
    gui->EndGui();
  }
  int64_t engineSum = 0;
  int64_t peerSum = 0;
  RunPaired(
      state, "array", kParticipants * kControls,
      [&] {
        for (ControlIdList& list : lists) {
          gui->BeginGui(&list);
          for (int c = 0; c < kControls; ++c) engineSum += gui->GetControlId(c * 7 + 1, kGuiFocusKeyboard);
          gui->EndGui();
        }
        benchmark::DoNotOptimize(engineSum);
      },
      [&] {
        for (int p = 0; p < kParticipants; ++p) {
          const int32_t* row = ids.data() + p * kControls;
          for (int c = 0; c < kControls; ++c) {
            peerSum += row[c];
            benchmark::DoNotOptimize(peerSum);
          }
        }
      },
      10);
  if (engineSum != peerSum) state.SkipWithError("the ids changed between events");
  lists.clear();
  DestroyGuiStates();
}
BENCHMARK(BM_GuiControlIds);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
