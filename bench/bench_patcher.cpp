// Redraw cost of one node-drag step on a large patch: 500 nodes, 1000 wires,
// offscreen. A step must stay well inside one 60 Hz frame.
#include <chrono>
#include <cstdlib>
#include <random>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "controls/CXPatcherPanel.h"

namespace {

constexpr double kTargetMsPerStep = 16.0;
constexpr double kTargetMsPerRebuild = 100.0;

void Fill(CXPatcherPanel& panel, std::vector<CXPatcherNode*>& nodes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i)
    nodes.push_back(
        panel.AddNode(10 + (i % 25) * 50, 10 + (i / 25) * 44, "Node " + std::to_string(i), 2, 2, nullptr));
  for (int i = 0; i < 1000; ++i) {
    CXPatcherNode* a = nodes[rng() % nodes.size()];
    CXPatcherNode* b = nodes[rng() % nodes.size()];
    panel.AddConnection(a, int(rng() % 2), b, int(rng() % 2));
  }
}

void BM_PatcherNodeDragStep(benchmark::State& state) {
  CXPatcherPanel panel;
  panel.SetBounds(0, 0, 1280, 900);
  std::vector<CXPatcherNode*> nodes;
  Fill(panel, nodes);
  // Drag a handful of selected nodes, as a musician moving a group does.
  panel.ClearSelection();
  for (int i = 0; i < 5; ++i) panel.AddToSelection(nodes[size_t(i * 97)]);
  CXPatcherNode* grip = nodes[0];
  const int x = grip->Left + 20, y = grip->Top + 12;
  panel.MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
  int step = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int dx = (step++ & 1) ? -1 : 1;
    const auto t0 = std::chrono::steady_clock::now();
    panel.MouseMove(ssLeft, x + dx, y);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  panel.MouseUp(TMouseButton::mbLeft, 0, x, y);
  state.counters["ms_per_step"] = 1000.0 * seconds / double(state.iterations());
  state.counters["target_ms_per_step"] = kTargetMsPerStep;
}
BENCHMARK(BM_PatcherNodeDragStep)->Unit(benchmark::kMillisecond);

// Opening a large patch: the main window clears the panel and adds every node
// and wire, then the first paint shows it.
void BM_PatcherRebuild(benchmark::State& state) {
  CXPatcherPanel panel;
  panel.SetBounds(0, 0, 1280, 900);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    panel.Clear();
    std::vector<CXPatcherNode*> nodes;
    Fill(panel, nodes);
    panel.UpdateExtent();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ms_per_rebuild"] = 1000.0 * seconds / double(state.iterations());
  state.counters["target_ms_per_rebuild"] = kTargetMsPerRebuild;
}
BENCHMARK(BM_PatcherRebuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
