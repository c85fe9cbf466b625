// One entry of a dictionary: a headword and its article. The sources
// `vocari-dict build` reads give entries, the builder takes them and the
// export writers take them again. Outside the file they are UTF-8 with LF
// line breaks; inside the builder and the page writer, bytes in the file's
// code page.
#pragma once

#include <string>

struct DictEntry {
  std::string headword;  // never empty in a file: an empty headword ends a page
  std::string article;
};
