// Time from kill_thread to its return, for a thread blocked in each kind of
// wait the kit offers. The goal is well under 50 ms in every case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "wait_scenes.h"

namespace {

void KillLatency(benchmark::State& state, core_scenes::SceneKind kind) {
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<core_scenes::Scene> scene = kind.make();
    if (!scene->problem.empty()) {
      state.SkipWithError(scene->problem.c_str());
      break;
    }
    core_scenes::Runner runner(scene.get());
    if (!runner.StartAndBlock()) {
      state.SkipWithError("the thread never blocked in its wait");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    status_t result = kill_thread(runner.id);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != B_OK || runner.returned.load()) {
      state.SkipWithError("kill_thread did not stop the thread");
      break;
    }
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
    scene.reset();
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  for (const core_scenes::SceneKind& kind : core_scenes::all_scenes()) {
    benchmark::RegisterBenchmark((std::string("KillLatency/") + kind.name).c_str(), KillLatency, kind)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(30);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
