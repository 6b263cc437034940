// masks/replies.cpp: mask shares and the reply forms.
#include "masks/replies.hpp"

#include <algorithm>

#include "json/output.hpp"

namespace qd_vanteq_lib::masks {

// Reduces mask bytes to figures and turns command results into JSON objects. A mask passes through
// mask_shares to become two percentages, refine_stats joins these to the picture size, and the
// to_json overloads write each result with its keys in insertion order. No state is kept between
// calls.
MaskShares mask_shares(std::span<const std::uint8_t> mask) {
  // An empty mask has to leave here, because 0.0 / 0.0 below would give NaN.
  if (mask.empty()) return {};
  const auto zeros = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), std::uint8_t{0}));
  const auto full = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), std::uint8_t{255}));
  const double total = static_cast<double>(mask.size());
  // The shares need not add up to 100, since values 1 to 254 count in neither: samples 0, 0, 128,
  // 255 give 50 and 25.
  return {static_cast<float>(static_cast<double>(zeros) * 100.0 / total),
          static_cast<float>(static_cast<double>(full) * 100.0 / total)};
}

RefineStats refine_stats(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> mask) {
  const MaskShares shares = mask_shares(mask);
  return {width, height, shares.removed_pct, shares.kept_pct};
}

json::OrderedJson to_json(const RefineOpenResult& reply) {
  json::OrderedJson out = json::OrderedJson::object();
  out["width"] = reply.width;
  out["height"] = reply.height;
  out["proxyW"] = reply.proxy_w;
  out["proxyH"] = reply.proxy_h;
  out["image"] = reply.image;
  // An absent base, like absent ops below, keeps its key with null as the value, so a reader finds
  // the same keys in every reply.
  out["base"] = reply.base ? json::OrderedJson(*reply.base) : json::OrderedJson(nullptr);
  out["stale"] = reply.stale;
  out["ops"] = reply.ops ? *reply.ops : json::OrderedJson(nullptr);
  return out;
}

json::OrderedJson to_json(const RefineStats& reply) {
  json::OrderedJson out = json::OrderedJson::object();
  out["width"] = reply.width;
  out["height"] = reply.height;
  out["removedPct"] = json::f32_value(reply.removed_pct);
  out["keptPct"] = json::f32_value(reply.kept_pct);
  return out;
}

json::OrderedJson to_json(const MaskStatus& reply) {
  json::OrderedJson out = json::OrderedJson::object();
  out["path"] = json::text_value(reply.path);
  out["hasMask"] = reply.has_mask;
  return out;
}

}  // namespace qd_vanteq_lib::masks
