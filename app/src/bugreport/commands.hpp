// bugreport/commands.hpp: the bug-report commands of the page. Failures are
// codes the page turns into its own texts: "bug_empty", "bug_invalid",
// "bug_save_failed", "bug_send_failed", "bug_mail_failed".
#pragma once

#include <expected>
#include <string>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::bugreport {

// {}: {"endpoint": an https report server is configured, "supportEmail"}.
commands::Outcome bug_report_config(const commands::Services& services, const commands::Args& args);
// {input: ReportInput}: the document's text as a JSON string, or "bug_empty".
commands::Outcome bug_report_preview(const commands::Services& services, const commands::Args& args);
// {report}: the saved file's path, or "bug_invalid" / "bug_save_failed".
commands::Outcome bug_report_save(const commands::Services& services, const commands::Args& args);
// {report, savedFile?}: null once the mail program was started, or
// "bug_invalid" / "bug_mail_failed".
commands::Outcome bug_report_open_mail(const commands::Services& services, const commands::Args& args);
// {report}: the server's reference (at most 40 characters, possibly empty),
// or "bug_invalid" (nothing sent) / "bug_send_failed". The upload runs on the
// blocking pool.
std::expected<commands::BlockingBody, std::string> bug_report_submit(const commands::Services& services,
                                                                     const commands::Args& args);

}  // namespace qd_vanteq_lib::bugreport
