#include "arj_compressor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "arj_archive.h"
#include "crc32.h"
#include "process.h"

namespace {

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool ReadBytes(const std::string& path, Bytes& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::string PageName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%06zu", i);
  return name;
}

void PutLittle(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes MakeLiteralEntry(const Bytes& content) {
  // The bit stream: for each byte a 0 bit (a length code of 0) and the byte,
  // most significant bit first.
  Bytes data;
  std::uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t value, int n) {
    acc = (acc << n) | value;
    bits += n;
    while (bits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
    acc &= (1u << bits) - 1;
  };
  for (std::uint8_t b : content) put(b, 9);  // 0 then the 8 bits of b
  if (bits > 0) put(0, 8 - bits);

  // The basic header: the fixed fields, then the name "p" and an empty comment.
  Bytes basic;
  basic.push_back(30);  // first header size
  basic.push_back(11);  // archiver version
  basic.push_back(1);   // minimum version to extract
  basic.push_back(2);   // host OS: UNIX
  basic.push_back(0);   // flags
  basic.push_back(4);   // method 4
  basic.push_back(0);   // file type: binary
  basic.push_back(0);   // reserved
  PutLittle(basic, 0, 4);  // date and time
  PutLittle(basic, static_cast<std::uint32_t>(data.size()), 4);
  PutLittle(basic, static_cast<std::uint32_t>(content.size()), 4);
  PutLittle(basic, Crc32(content.data(), content.size()), 4);
  PutLittle(basic, 0, 2);      // entry name position
  PutLittle(basic, 0644, 2);   // file access mode
  PutLittle(basic, 0, 2);      // host data
  basic.push_back('p');
  basic.push_back(0);
  basic.push_back(0);  // empty comment

  Bytes entry;
  entry.reserve(4 + basic.size() + 6 + data.size());
  PutLittle(entry, 0xEA60, 2);  // header id
  PutLittle(entry, static_cast<std::uint32_t>(basic.size()), 2);
  for (std::uint8_t b : basic) entry.push_back(b);
  PutLittle(entry, Crc32(basic.data(), basic.size()), 4);
  PutLittle(entry, 0, 2);  // no extended header
  for (std::uint8_t b : data) entry.push_back(b);
  return entry;
}

std::string FindArjProgram() {
  if (::access("/usr/bin/arj", X_OK) == 0) return "/usr/bin/arj";
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
      const std::size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty() && dir[0] == '/' && ::access((dir + "/arj").c_str(), X_OK) == 0) return dir + "/arj";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return {};
}

bool CompressPages(const std::vector<Bytes>& pages, int method, std::vector<CompressedPage>& out, std::string& error,
                   const std::function<void(std::size_t)>& progress) {
  out.assign(pages.size(), CompressedPage{});
  if (method < 1 || method > 4) {
    error = "the ARJ method must be 1, 2, 3 or 4";
    return false;
  }
  const std::string arj = FindArjProgram();
  if (arj.empty()) {
    error = "the arj program is not installed (Debian package arj)";
    return false;
  }
  TemporaryFolder folder("vocari-build-");
  if (folder.Path().empty()) {
    error = "cannot make a temporary folder";
    return false;
  }
  // HOME points at the private folder and nothing else of the caller's
  // environment is passed, so no configuration or ARJ_SW switches of the
  // user's change what arj does.
  const std::vector<std::string> environment = {"HOME=" + folder.Path(), "PATH=/usr/bin:/bin", "LANG=C"};

  // Every page into one folder, then one arj run over all of them: arj's
  // own wildcard "*" reads the folder once, where a list of names makes it
  // search the folder again for each.
  const std::string pageFolder = folder.Path() + "/pages";
  if (::mkdir(pageFolder.c_str(), 0700) != 0) {
    error = "cannot make a temporary folder";
    return false;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!WriteBytes(pageFolder + "/" + PageName(i), pages[i])) {
      error = "cannot write a page to the temporary folder";
      return false;
    }
  }
  if (pages.empty()) return true;
  // a: add; -m: method; -y: yes to every question; -i: no progress
  // indicator; -e: store names without paths.
  const std::string archive = folder.Path() + "/pages.arj";
  const std::vector<std::string> args = {"a", "-m" + std::to_string(method), "-y", "-i", "-e", archive, "*"};
  const int status = RunProgram(arj, args, pageFolder, environment, folder.Path() + "/arj.log");
  Bytes bytes;
  if (status != 0 || !ReadBytes(archive, bytes)) {
    error = "arj failed (exit status " + std::to_string(status) + ")";
    return false;
  }
  const ArjArchive listing = ListArjArchive(bytes);
  if (!listing.error.empty()) {
    error = "cannot read the archive arj wrote: " + listing.error;
    return false;
  }
  std::map<std::string, const ArjArchiveEntry*> byName;
  for (const ArjArchiveEntry& entry : listing.entries) byName[entry.name] = &entry;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto it = byName.find(PageName(i));
    if (it == byName.end()) {
      error = "arj left page " + std::to_string(i) + " out of its archive";
      return false;
    }
    const ArjArchiveEntry& entry = *it->second;
    out[i].entry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.size));
    out[i].method = entry.method;
    if (progress && i % 256 == 0) progress(i);
  }
  if (progress) progress(pages.size());
  return true;
}
