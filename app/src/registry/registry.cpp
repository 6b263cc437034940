// registry.cpp: the one list of command names. Each row names where the
// command runs and its body; a command appears here only once its body is
// real. Keep the rows sorted by name.
#include "registry/registry.hpp"

#include <array>

#include "ai/dispatch.hpp"
#include "bugreport/commands.hpp"
#include "commands/inspect.hpp"
#include "commands/preview.hpp"
#include "commands/reveal.hpp"
#include "commands/sync.hpp"
#include "history/list_history.hpp"
#include "jobs/batch_commands.hpp"
#include "masks/commands.hpp"
#include "update/commands.hpp"

namespace qd_vanteq_lib::registry {

namespace {

using namespace commands;  // the rows' types and the bodies of the general commands

// Builds the command table at compile time and hands out a view of it. Three small helpers turn a
// name and a function into a row, so that where a command runs and which function field is filled
// cannot disagree. The finished array is then checked for order and duplicates during compilation,
// and command_table exposes it without copying.
constexpr Command main_command(std::string_view name, RunFn run) { return Command{name, Runs::Main, run, nullptr}; }
[[maybe_unused]] constexpr Command task_command(std::string_view name, RunFn run) {
  return Command{name, Runs::Task, run, nullptr};
}
// Fills the fourth field and leaves the third null, the reverse of the other two helpers, so a
// reader of the table has to tell the kinds apart before calling through a row.
[[maybe_unused]] constexpr Command pool_command(std::string_view name, PrepareFn prepare) {
  return Command{name, Runs::Pool, nullptr, prepare};
}

// The array takes its length from the rows, so adding a command needs no count to be updated. A
// function that does not convert to its helper's parameter type stops the build.
constexpr auto kCommands = std::to_array<Command>({
    main_command("ai_cancel", ai::cancel_command),
    main_command("ai_remove_background", ai::remove_background_command),
    main_command("ai_status", ai::status_command),
    main_command("bug_report_config", bugreport::bug_report_config),
    main_command("bug_report_open_mail", bugreport::bug_report_open_mail),
    main_command("bug_report_preview", bugreport::bug_report_preview),
    main_command("bug_report_save", bugreport::bug_report_save),
    pool_command("bug_report_submit", bugreport::bug_report_submit),
    main_command("cancel_batch", jobs::cancel_batch),
    main_command("clear_thumb_cache", clear_thumb_cache),
    pool_command("estimate_batch", estimate_batch),
    pool_command("get_preview", get_preview),
    main_command("get_system_info", get_system_info),
    pool_command("get_thumbnail", get_thumbnail),
    main_command("list_history", history::list_history),
    main_command("log_event", log_event),
    main_command("output_size", output_size),
    pool_command("preview_edit", preview_edit),
    pool_command("preview_names", preview_names),
    pool_command("preview_resize", preview_resize),
    pool_command("process_memory", process_memory),
    task_command("refine_clear", masks::refine_clear_command),
    pool_command("refine_commit", masks::refine_commit_command),
    pool_command("refine_import_mask", masks::refine_import_mask_command),
    pool_command("refine_open", masks::refine_open_command),
    task_command("refine_status", masks::refine_status_command),
    main_command("reveal_in_finder", reveal_in_finder),
    pool_command("scan_paths", scan_paths),
    main_command("start_batch", jobs::start_batch),
    main_command("test_output_dir", test_output_dir),
    pool_command("update_check", update::update_check),
    pool_command("update_download", update::update_download),
    main_command("update_install", update::update_install),
    main_command("update_status", update::update_status),
    pool_command("watermark_check", watermark_check),
    main_command("watermark_fonts", watermark_fonts),
    pool_command("watermark_logo_info", watermark_logo_info),
});

// Comparing neighbours is enough, because the order carries over from one pair to the next. The
// loop starts at 1 so that i - 1 is a valid index.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kCommands.size(); ++i) {
    // The strict comparison rejects equal names as well as misplaced ones. For example,
    // refine_clear passes before refine_commit because l sorts before o at index 8, while two
    // refine_open rows would fail.
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  }
  return true;
}
// A misplaced or repeated row is a compile error, so users of the table can depend on the order
// without checking it at run time.
static_assert(sorted_and_unique(), "keep the command rows sorted by name, each name once");

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run.
std::span<const commands::Command> command_table() { return kCommands; }

}  // namespace qd_vanteq_lib::registry
