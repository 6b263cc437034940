// bugreport/report_input.cpp: the ReportInput field table.
#include "bugreport/report_input.hpp"

#include "json/record.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

// The order of the entries is also the order of the values when the input is an array, so moving
// one changes which member a value lands in. Only the description is marked as required.
constexpr std::array kReportInputFields{
    json::field<json::Text, &ReportInput::description>("description", json::kRequired),
    json::field<json::Text, &ReportInput::steps>("steps"),
    json::field<json::Bool, &ReportInput::include_diagnostics>("includeDiagnostics"),
    json::field<json::Text, &ReportInput::lang>("lang"),
};

}  // namespace

json::Read<ReportInput> read_report_input(const json::Json& value) {
  return json::read_record(value, "ReportInput", kReportInputFields);
}

}  // namespace qd_vanteq_lib::bugreport
