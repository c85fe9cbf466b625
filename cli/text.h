// Text the commands and the source readers share: line breaks, texts quoted
// in messages, the base names of paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// CR LF and a lone CR become LF.
std::string NormalizeLineBreaks(std::string_view text);

// A text for a message, in double quotes: at most its first 60 bytes, not
// cutting a UTF-8 sequence, with "..." before the closing quote when more
// was left out.
std::string Quoted(std::string_view text);

// What follows the last '/' of a path, less the first of `extensions` it
// ends with unless that is the whole of it: BaseName("in/words.index",
// {".index", ".ifo"}) is "words".
std::string BaseName(std::string_view path, const std::vector<std::string_view>& extensions = {});
