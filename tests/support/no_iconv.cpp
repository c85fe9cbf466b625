// Preloaded into a program (LD_PRELOAD) to stand for a system whose iconv
// has no converters, as when glibc's gconv modules are missing: every
// iconv_open fails the way glibc's does then.
#include <iconv.h>

#include <cerrno>

extern "C" iconv_t iconv_open(const char*, const char*) {
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}
