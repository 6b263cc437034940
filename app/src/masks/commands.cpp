// masks/commands.cpp: argument taking and replies of the mask commands.
#include "masks/commands.hpp"

#include "json/op_json.hpp"
#include "json/output.hpp"
#include "masks/commit.hpp"
#include "masks/import.hpp"
#include "masks/open.hpp"
#include "masks/session_writer.hpp"
#include "masks/status.hpp"

namespace qd_vanteq_lib::masks {
namespace {

// Connects the mask operations to the command layer. The three heavy commands check their
// arguments at once and return a closure that later calls the matching blocking function, which
// adds the file system, memory budget and refine folder from the application state. The status and
// clear commands do their work directly and return the outcome. A failure leaves as an error reply
// carrying its text, a success as compact JSON or null.
template <class Reply>
commands::Outcome reply(const std::expected<Reply, std::string>& result) {
  if (!result) return commands::reply_error(result.error());
  return json::compact(to_json(*result));
}

}  // namespace

commands::Outcome refine_open_blocking(const state::AppState& state, const std::string& path,
                                       std::uint32_t max_edge) {
  return reply(open_impl(state.fs(), state.budget(), refine_dir_of(state.data_dir()), path, max_edge));
}

commands::Outcome refine_commit_blocking(const state::AppState& state, const std::string& path,
                                         const std::vector<vanteq_core::refine::OpDto>& ops, std::uint64_t cursor) {
  return reply(commit_impl(state.fs(), state.budget(), refine_dir_of(state.data_dir()), path, ops, cursor));
}

commands::Outcome refine_import_mask_blocking(const state::AppState& state, const std::string& path,
                                              const std::string& mask_path) {
  return reply(import_impl(state.fs(), state.budget(), refine_dir_of(state.data_dir()), path, mask_path));
}

std::expected<commands::BlockingBody, std::string> refine_open_command(const commands::Services& services,
                                                                       const commands::Args& args) {
  // Arguments are taken before the closure is built, so a bad one is reported without starting
  // blocking work, and the first bad one decides the error.
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto max_edge = args.u32("maxEdge");
  if (!max_edge) return std::unexpected(max_edge.error());
  // The closure runs after this function has returned, so it owns its path and edge and takes its
  // own copy of the state handle; it keeps no reference to services or args.
  return [state = services.state, path = std::move(*path), max_edge = *max_edge] {
    return refine_open_blocking(*state, path, max_edge);
  };
}

std::expected<commands::BlockingBody, std::string> refine_commit_command(const commands::Services& services,
                                                                         const commands::Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  // read_ops turns the JSON list into operations here, so a malformed list fails before the
  // picture is touched.
  auto ops = args.record<std::vector<vanteq_core::refine::OpDto>>("ops", json::read_ops);
  if (!ops) return std::unexpected(ops.error());
  auto cursor = args.usize("cursor");
  if (!cursor) return std::unexpected(cursor.error());
  // The operations are moved into the closure and later passed on by const reference, so the list
  // is not copied on the way to commit_impl.
  return [state = services.state, path = std::move(*path), ops = std::move(*ops), cursor = *cursor] {
    return refine_commit_blocking(*state, path, ops, cursor);
  };
}

std::expected<commands::BlockingBody, std::string> refine_import_mask_command(const commands::Services& services,
                                                                              const commands::Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto mask_path = args.text("maskPath");
  if (!mask_path) return std::unexpected(mask_path.error());
  // Both paths are owned by the closure for the same reason as in refine_open_command.
  return [state = services.state, path = std::move(*path), mask_path = std::move(*mask_path)] {
    return refine_import_mask_blocking(*state, path, mask_path);
  };
}

commands::Outcome refine_status_command(const commands::Services& services, const commands::Args& args) {
  auto paths = args.text_list("paths");
  if (!paths) return commands::reply_error(paths.error());
  // The folder is the same for all rows, so it is worked out once before the loop.
  const std::string refine_dir = refine_dir_of(services.state->data_dir());
  json::OrderedJson rows = json::OrderedJson::array();
  // One row per path in the order given, repeats included, so the caller can match rows to paths
  // by index. An empty list gives "[]" and not null, because the value starts as an array.
  for (const std::string& path : *paths) rows.push_back(to_json(mask_status_row(refine_dir, path)));
  return json::compact(rows);
}

commands::Outcome refine_clear_command(const commands::Services& services, const commands::Args& args) {
  auto path = args.text("path");
  if (!path) return commands::reply_error(path.error());
  auto cleared = clear_session(refine_dir_of(services.state->data_dir()), *path);
  // Success carries no data, so only the error text needs passing on; the reply is otherwise null.
  if (!cleared) return commands::reply_error(cleared.error());
  return commands::reply_null();
}

}  // namespace qd_vanteq_lib::masks
