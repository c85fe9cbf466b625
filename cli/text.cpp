#include "cli/text.h"

#include "platform/code_page.h"

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  out += CutUtf8(text, kShown);
  if (text.size() > kShown) out += "...";
  return out += '"';
}

std::string BaseName(std::string_view path, const std::vector<std::string_view>& extensions) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view extension : extensions) {
    if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension) {
      name.remove_suffix(extension.size());
      break;
    }
  }
  return std::string(name);
}
