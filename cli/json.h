// The tool's --json output, through nlohmann-json. Objects keep their keys
// in the order they are set.
//
// Every document is valid UTF-8: the text the dictionary store gives is, but
// a file name or a typed text is whatever bytes the command line held (a
// Latin-1 name from an old memory card), and bytes that are not UTF-8 are
// written as U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// The document on one line, with its line break.
inline std::string JsonLine(const Json& document) {
  return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
