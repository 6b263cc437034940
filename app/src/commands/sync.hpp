// sync.hpp: the small commands that run on the main loop and answer at once:
// the log from the page, the thumbnail cache, facts about the machine, the
// output size of the size options, the watermark fonts and the preset output
// folder. Batch commands live in jobs/, revealing a file in reveal.hpp.
#pragma once

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::commands {

// {level, message}: one log line "[ui] {message}" at WARN for exactly "warn",
// ERROR for exactly "error", INFO otherwise; the message is cut to 8 KiB.
// Replies null.
Outcome log_event(const Services& services, const Args& args);

// Deletes every file directly in the thumbnail folder; replies null.
Outcome clear_thumb_cache(const Services& services, const Args& args);

// SystemInfo: version, system, processor family, processors online, memory
// figures, default workers, the three folders and the thumbnail cache's size.
Outcome get_system_info(const Services& services, const Args& args);

// Replies null: this application never presets an output folder.
Outcome test_output_dir(const Services& services, const Args& args);

// {srcWidth, srcHeight, options}: [width, height] of the output canvas the
// size options give for a source of that size, or the planner's message
// ("Source has zero size", "Enter a width, a height, or both", ...).
Outcome output_size(const Services& services, const Args& args);

// The three watermark fonts {id, name, thai}.
Outcome watermark_fonts(const Services& services, const Args& args);

// The longest page message written to the log, in bytes.
inline constexpr std::size_t kMaxPageMessageBytes = 8 * 1024;

}  // namespace qd_vanteq_lib::commands
