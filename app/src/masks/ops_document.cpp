// masks/ops_document.cpp: the ops file writer.
#include "masks/ops_document.hpp"

#include <variant>

namespace qd_vanteq_lib::masks {

using vanteq_core::refine::OpDto;
using vanteq_core::refine::ResetOp;
using vanteq_core::refine::StrokeOp;

nlohmann::ordered_json op_to_json(const OpDto& op) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (std::holds_alternative<ResetOp>(op)) {
    out["op"] = "reset";
    return out;
  }
  const auto& stroke = std::get<StrokeOp>(op);
  out["op"] = "stroke";
  out["mode"] = stroke.mode;
  out["size"] = stroke.size;
  out["softness"] = stroke.softness;
  auto pts = nlohmann::ordered_json::array();
  for (double v : stroke.pts) pts.push_back(v);
  out["pts"] = std::move(pts);
  return out;
}

std::string ops_document_text(std::span<const OpDto> ops, std::uint64_t cursor) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  auto list = nlohmann::ordered_json::array();
  for (const OpDto& op : ops) list.push_back(op_to_json(op));
  doc["ops"] = std::move(list);
  doc["cursor"] = cursor;
  // nlohmann writes doubles as their shortest round-trip form with ".0" kept
  // and non-finite values as null, which is the file's number form.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qd_vanteq_lib::masks
