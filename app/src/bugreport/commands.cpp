// bugreport/commands.cpp: arguments in, codes and replies out.
#include "bugreport/commands.hpp"

#include "bugreport/document.hpp"
#include "bugreport/mail.hpp"
#include "bugreport/report_input.hpp"
#include "bugreport/save.hpp"
#include "bugreport/settings.hpp"
#include "bugreport/upload.hpp"
#include "bugreport/validity.hpp"

namespace qd_vanteq_lib::bugreport {

using commands::Args;
using commands::Outcome;
using commands::Services;
using commands::reply_error;
using commands::reply_json;
using commands::reply_null;

// Connects the page's bug-report commands to the functions that build, save, mail and upload a
// report. Each command that takes arguments reads them first and replies with the error at once if
// one is unusable. Settings are fetched anew by each command that needs them. Submitting differs
// from the rest: it only prepares the upload and returns a body to be run later.
Outcome bug_report_config(const Services&, const Args&) {
  const ReportSettings settings = current_settings();
  nlohmann::ordered_json config;
  config["endpoint"] = upload_configured(settings.server);
  config["supportEmail"] = settings.support_email;
  return reply_json(config);
}

// The `bugreport::` call shares this command's name; its argument types select the overload that
// builds the document.
Outcome bug_report_preview(const Services& services, const Args& args) {
  auto input = args.record<ReportInput>("input", read_report_input);
  if (!input) return reply_error(input.error());
  auto document = bugreport::bug_report_preview(*input, services.state->log_dir());
  if (!document) return reply_error(document.error());
  return reply_json(nlohmann::json(*document));
}

Outcome bug_report_save(const Services& services, const Args& args) {
  auto report = args.text("report");
  if (!report) return reply_error(report.error());
  auto saved = bugreport::bug_report_save(*report, services.state->user_id());
  if (!saved) return reply_error(saved.error());
  return reply_json(nlohmann::json(*saved));  // a path that is not UTF-8 is written with U+FFFD
}

Outcome bug_report_open_mail(const Services&, const Args& args) {
  auto report = args.text("report");
  if (!report) return reply_error(report.error());
  // Two layers: the outer one carries an argument error, the inner one is empty when the page
  // names no saved file.
  auto saved_file = args.optional_text("savedFile");
  if (!saved_file) return reply_error(saved_file.error());
  auto opened = bugreport::bug_report_open_mail(*report, *saved_file);
  if (!opened) return reply_error(opened.error());
  return reply_null();
}

// Checks run now, in the caller; the upload happens when the returned body is called. Errors found
// here are therefore plain texts, while those of the upload become an Outcome inside the body.
std::expected<commands::BlockingBody, std::string> bug_report_submit(const Services&, const Args& args) {
  auto report = args.text("report");
  if (!report) return std::unexpected(report.error());
  if (!is_our_report(*report)) return std::unexpected("bug_invalid");
  // An unconfigured or non-https server fails inside the upload, before any connection.
  const ReportSettings settings = current_settings();
  const UploadOptions options{settings.ca_file, settings.upload_timeout};
  // The body owns the address, text and options, because `args` and these locals may be gone when
  // it runs. The report is moved only after the check above has read it.
  return [url = upload_url(settings.server), text = std::move(*report), options]() -> Outcome {
    auto id = bug_report_submit_blocking(url, text, options);
    if (!id) return reply_error(id.error());
    return reply_json(nlohmann::json(*id));
  };
}

}  // namespace qd_vanteq_lib::bugreport
