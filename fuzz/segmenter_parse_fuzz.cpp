// segmenter_parse_fuzz.cpp: SelfieSegmenter::parse on arbitrary bytes. A
// rejected model is the normal outcome; reading outside the bytes, overflow
// or a huge allocation is the fault this target looks for.
#include "segment/model.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  auto graph = vanteq_core::ai_mediapipe::SelfieSegmenter::parse(std::span(data, size));
  if (graph) {
    // Every node the loader accepts must only name tensors of the model.
    for (const auto& node : graph->nodes) {
      for (std::size_t in : node.inputs) {
        if (in >= graph->shapes.size()) __builtin_trap();
      }
      if (node.output >= graph->shapes.size()) __builtin_trap();
    }
  }
  return 0;
}
