// value.hpp: the JSON value types of the application layer and the result of
// a reader. Reading works on `Json`, whose objects keep their keys sorted
// byte by byte, so members are visited in ascending key order; replies and
// files are built as `OrderedJson`, which keeps keys in insertion order.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace qd_vanteq_lib::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A decoded value, or the reader's error text ("missing field `width`").
template <class T>
using Read = std::expected<T, std::string>;

}  // namespace qd_vanteq_lib::json
