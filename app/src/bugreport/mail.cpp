// bugreport/mail.cpp: the mail body, the link and the mail program.
#include "bugreport/mail.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "bugreport/chars.hpp"
#include "bugreport/settings.hpp"
#include "bugreport/validity.hpp"
#include "state/build_info.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

// A missing key and a value that is not a string both read as empty, so get is never asked for a
// type the member does not have.
std::string text_member(const json::Json& document, const char* key) {
  const auto it = document.find(key);
  if (it == document.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // char may be signed; as unsigned, bytes from 0x80 up stay positive, so the shift below gives
    // an index from 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      // The high four bits come first: a line feed, 0x0A, becomes "%0A", and the two bytes C3 A9
      // become "%C3%A9".
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string mail_body(std::string_view description, std::string_view steps, std::string_view saved_file_name) {
  const std::string body =
      vanteq_core::text::lossy_utf8(fmt::format("{}\n\nSteps:\n{}\n\nQD Vanteq {} / {} {}\nPlease attach the saved report file {}",
                                                description, steps, state::kAppVersion, state::kOsName,
                                                state::kArchName, saved_file_name));
  // The limit covers the finished body, fixed lines included, and applies before percent-encoding,
  // so the link itself can be much longer.
  return std::string(first_chars(body, kMailBodyChars));
}

std::string mail_link(std::string_view support_address, std::string_view body) {
  // Subject and body are encoded because a raw "&" or "#" in them would end the field early. The
  // address goes in as given, so the settings must hold it in a form that fits a link.
  return fmt::format("mailto:{}?subject={}&body={}", support_address, percent_encode(kMailSubject),
                     percent_encode(body));
}

std::string saved_file_name(const std::optional<std::string>& saved_file) {
  if (!saved_file) return {};
  const auto name = vanteq_core::text::file_name(*saved_file);
  if (!name) return {};
  return vanteq_core::text::lossy_utf8(*name);
}

std::expected<void, std::string> start_detached(const std::string& program, const std::string& argument) {
  // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the program from an
  // intermediate child that it reaps at once, so no zombie is left behind;
  // it reports a program that cannot be executed.
  std::string program_copy = program;
  // The argument array takes pointers to non-const characters, so both strings are copied into
  // buffers that outlive the call.
  std::string argument_copy = argument;
  // The link is a single element, so spaces or shell characters in it are neither split nor
  // interpreted. The null ends the array.
  gchar* argv[] = {program_copy.data(), argument_copy.data(), nullptr};
  GError* error = nullptr;
  // G_SPAWN_SEARCH_PATH finds a bare program name through PATH. The null folder and environment
  // mean the child inherits ours.
  const gboolean started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
  if (!started) {
    // The message belongs to the error, so it is copied before the error is freed.
    std::string text = error ? error->message : "cannot start the program";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::expected<void, std::string> bug_report_open_mail(std::string_view report,
                                                      const std::optional<std::string>& saved_file) {
  // The check hands back the parsed document, so the members below come from the very parse that
  // passed it.
  const auto document = is_our_report(report);
  if (!document) return std::unexpected("bug_invalid");
  // One copy supplies both the address and the program, so the two belong together even if the
  // settings are replaced meanwhile.
  const ReportSettings settings = current_settings();
  const std::string body =
      mail_body(text_member(*document, "description"), text_member(*document, "steps"), saved_file_name(saved_file));
  // Success means only that the program was started, not that a mail was sent. The system's text
  // is dropped for a fixed code.
  if (!start_detached(settings.mail_program, mail_link(settings.support_email, body))) {
    return std::unexpected("bug_mail_failed");
  }
  return {};
}

}  // namespace qd_vanteq_lib::bugreport
