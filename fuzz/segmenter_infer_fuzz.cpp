// segmenter_infer_fuzz.cpp: graphs the loader accepts, run once. A malformed
// graph may reach the kernels with short operands, odd ranks or huge sizes;
// every such case must end in an EngineError, never in a bad read or write.
#include "segment/model.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  auto graph = vanteq_core::ai_mediapipe::SelfieSegmenter::parse(std::span(data, size));
  if (!graph) return 0;
  // Keep each run short: skip graphs that declare a lot of work.
  std::size_t declared = 0;
  for (const auto& node : graph->nodes) {
    const std::size_t n = vanteq_core::ai_mediapipe::element_count(graph->shapes[node.output]);
    if (n > (1u << 20) || declared > (1u << 22)) return 0;
    declared += n;
  }
  static const std::vector<float> input(256 * 256 * 3, 0.5f);
  auto out = graph->infer(input, [] { return false; });
  if (out && out->size() != 256 * 256) __builtin_trap();
  return 0;
}
