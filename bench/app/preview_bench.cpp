// Times the preview commands end to end through the real dispatcher (argument
// reading, the blocking pool, the engine, the reply text), as the page calls
// them. One mode per run, so the peak resident memory printed at the end
// belongs to that mode alone. Driven by bench/preview.sh.
//
//   preview_bench edit PHOTO RUNS         "preview_edit" at maxEdge 2000
//   preview_bench thumb-cold PHOTO RUNS   "get_thumbnail" 256, cache emptied first
//   preview_bench thumb-warm PHOTO RUNS   "get_thumbnail" 256 from the cache
//   preview_bench thumb-many PHOTO COUNT  COUNT calls at once on COUNT copies
//
// Prints "first_ms best_ms median_ms peak_rss_mib budget_mib reply_bytes".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace {

using nlohmann::json;
using qd_vanteq_lib::testing::Harness;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Peak resident memory of this process (VmHWM), in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

json edit_args(const std::string& path) {
  const json options = {{"width", 1200},         {"height", 1200},        {"keepAspect", true},
                        {"mode", "fit"},         {"allowUpscale", false}, {"padColor", {255, 255, 255}},
                        {"padTransparent", false}, {"format", "jpeg"},    {"quality", 85},
                        {"pngLevel", "balanced"}, {"nameSuffix", false}};
  const json edit = {{"enhance", {{"enabled", true}, {"auto", {{"enabled", true}, {"strength", 50}}}}},
                     {"watermark", {{"enabled", true}, {"text", {{"content", "QD Vanteq © 2026"}, {"sizePct", 5}}}}}};
  return {{"path", path}, {"options", options}, {"edit", edit}, {"maxEdge", 2000}};
}

struct Timing {
  std::vector<double> runs_ms;
  std::size_t reply_bytes = 0;
};

// One call; exits when it fails, so a wrong setup never passes for a fast one.
double timed_call(Harness& h, const std::string& command, const json& args, std::size_t& reply_bytes) {
  const auto start = Clock::now();
  const auto reply = h.invoke(command, args, std::chrono::minutes(5));
  const double elapsed = ms_since(start);
  if (!reply) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply.error().c_str());
    std::exit(1);
  }
  reply_bytes = reply->size();
  return elapsed;
}

void print(const Timing& t, const Harness& h) {
  std::vector<double> sorted = t.runs_ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%.2f %.2f %.2f %.0f %.0f %zu\n", t.runs_ms.front(), sorted.front(), sorted[sorted.size() / 2],
              peak_rss_mib(), static_cast<double>(h.state().budget().capacity()) / (1 << 20), t.reply_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s edit|thumb-cold|thumb-warm|thumb-many PHOTO RUNS\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string photo = argv[2];
  const int runs = std::max(1, std::atoi(argv[3]));
  // This machine's memory and processors, so the budget is the one the application would have.
  qd_vanteq_lib::testing::HarnessOptions options;
  options.facts = qd_vanteq_lib::state::query_system_facts();
  Harness h(std::move(options));
  Timing t;
  const json thumb = {{"path", photo}, {"edge", 256}};

  if (mode == "edit") {
    const json args = edit_args(photo);
    for (int i = 0; i < runs; ++i) t.runs_ms.push_back(timed_call(h, "preview_edit", args, t.reply_bytes));
  } else if (mode == "thumb-cold") {
    for (int i = 0; i < runs; ++i) {
      h.state().thumbs().clear();
      t.runs_ms.push_back(timed_call(h, "get_thumbnail", thumb, t.reply_bytes));
    }
  } else if (mode == "thumb-warm") {
    (void)timed_call(h, "get_thumbnail", thumb, t.reply_bytes);  // fills the cache
    for (int i = 0; i < runs; ++i) t.runs_ms.push_back(timed_call(h, "get_thumbnail", thumb, t.reply_bytes));
  } else if (mode == "thumb-many") {
    // Distinct paths (hard links) so every call misses the cache and decodes.
    std::vector<std::string> paths;
    for (int i = 0; i < runs; ++i) {
      paths.push_back(h.root() + "/copy" + std::to_string(i) + ".jpg");
      std::filesystem::create_hard_link(photo, paths.back());
    }
    std::vector<std::optional<qd_vanteq_lib::shell::Reply>> replies(paths.size());
    const auto start = Clock::now();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      h.host().bridge().handle("main", "get_thumbnail", json{{"path", paths[i]}, {"edge", 256}}.dump(),
                               [&replies, i](qd_vanteq_lib::shell::Reply reply) { replies[i] = std::move(reply); });
    }
    const bool done = h.host().pump_until(
        [&] { return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); }); },
        std::chrono::minutes(10));
    const double elapsed = ms_since(start);
    for (const auto& r : replies) {
      if (!done || !r || !*r) {
        std::fprintf(stderr, "get_thumbnail failed: %s\n", r && !*r ? r->error().c_str() : "no reply");
        return 1;
      }
      t.reply_bytes = (*r)->size();
    }
    t.runs_ms.push_back(elapsed);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  print(t, h);
  return 0;
}
