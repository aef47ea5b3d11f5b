// Formatting, the verbose printer and the version text.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "qel/core/dft.h"

int32_t* qel_serv_verbose_mode() {
  static int32_t mode = 0;
  return &mode;
}

void qel_serv_print_verbose_info(int32_t, const char* text, double) {
  std::printf("QEL_VERBOSE %s\n", text);
}

int32_t qel_serv_sprintf_s(char* text, size_t room, const char* format, ...) {
  std::string standard = format;
  for (size_t at; (at = standard.find("%Ii")) != std::string::npos;)
    standard.replace(at, 3, "%" PRId64);
  va_list values;
  va_start(values, format);
  const int written = std::vsnprintf(text, room, standard.c_str(), values);
  va_end(values);
  if (written >= 0 && size_t(written) < room) return written;
  if (room > 0) *text = 0;
  return -1;
}

void qel_serv_get_version_string_c(char* text, int32_t size) {
  // No room, or a negative size, which would read as a huge one.
  if (size < 1) return;
  std::snprintf(text, std::size_t(size), "qel_core stand-in for the AVX-512 kernel layer");
}
