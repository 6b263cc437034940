// masks/open.cpp: open_impl.
#include "masks/open.hpp"

#include <algorithm>

#include "commands/data_url.hpp"
#include "masks/session.hpp"

namespace qd_vanteq_lib::masks {

// Opens an editing session through the engine and repacks the result for the page: sizes are
// copied, and images become data URLs that travel inside the JSON reply. The base and the
// operations are optional and stay unset when the engine gives none.
std::expected<RefineOpenResult, std::string> open_impl(const vanteq_core::FileSystem& fs,
                                                       vanteq_core::MemoryBudget& budget,
                                                       std::string_view refine_dir, std::string_view picture_path,
                                                       std::uint32_t max_edge) {
  // A request of 100 becomes 256 and one of 5000 becomes 3000, so an odd value is adjusted, not
  // refused.
  const std::uint32_t edge = std::clamp(max_edge, kMinProxyEdge, kMaxProxyEdge);
  auto opened = vanteq_core::refine::session::open(fs, budget, refine_dir, picture_path, edge);
  if (!opened) return std::unexpected(opened.error().message);

  RefineOpenResult reply;
  reply.width = opened->width;
  reply.height = opened->height;
  reply.proxy_w = opened->proxy_width;
  reply.proxy_h = opened->proxy_height;
  reply.image = commands::data_url(opened->mime, opened->image);
  if (opened->base_png) reply.base = commands::data_url("image/png", *opened->base_png);
  reply.stale = opened->stale;
  if (opened->ops_text) {
    // Passed on as saved; the page checks the operations itself.
    auto parsed = json::OrderedJson::parse(*opened->ops_text, nullptr, false);
    // Parsing runs with exceptions off, so bad text yields a discarded value. It is left out, and
    // the session still opens.
    if (!parsed.is_discarded()) reply.ops = std::move(parsed);
  }
  return reply;
}

}  // namespace qd_vanteq_lib::masks
