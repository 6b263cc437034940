// Fuzzes what a bug report reads from outside: any text goes through the
// report test and the scrubber; any text that parses is read as the dialog's
// input, and an input that reads must give a document that is valid UTF-8
// JSON and passes the report test itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.hpp"
#include "bugreport/document.hpp"
#include "bugreport/report_input.hpp"
#include "bugreport/scrub.hpp"
#include "bugreport/validity.hpp"
#include "json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qd_vanteq_lib;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto report = bugreport::is_our_report(text)) {
    if (!report->is_object() || (*report)["kind"] != bugreport::kReportKind) std::abort();
  }
  const std::string scrubbed = bugreport::scrub_text(text, "ann");
  if (!vanteq_core::text::is_valid_utf8(scrubbed)) std::abort();

  auto value = json::parse(text);
  if (!value) return 0;
  auto input = bugreport::read_report_input(*value);
  if (!input) {
    if (input.error().empty()) std::abort();  // every failure has a text
    return 0;
  }
  const bugreport::DocumentFacts facts{1, "ann", {scrubbed}};
  auto document = bugreport::build_document(*input, facts);
  if (!document) {
    if (document.error() != "bug_empty") std::abort();
    return 0;
  }
  if (!vanteq_core::text::is_valid_utf8(*document) || !bugreport::is_our_report(*document)) std::abort();
  return 0;
}
