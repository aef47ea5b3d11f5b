// Bounded texts and printing.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qel/core/pde.h"

int32_t qel_serv_strncpy_s(char* to, size_t room, const char* from, size_t count) {
  if (!to || room == 0) return 1;
  const size_t length = from ? strnlen(from, count) : 0;
  if (length >= room) {
    *to = 0;
    return 1;
  }
  std::memcpy(to, from, length);
  to[length] = 0;
  return 0;
}

int32_t qel_serv_strncat_s(char* to, size_t room, const char* from, size_t count) {
  if (!to || !from) return 1;
  const size_t held = strnlen(to, room), length = strnlen(from, count);
  if (held == room || held + length >= room) return 1;
  std::memcpy(to + held, from, length);
  to[held + length] = 0;
  return 0;
}

int32_t qel_serv_printf_s(const char* format, ...) {
  va_list values;
  va_start(values, format);
  const int written = std::vprintf(format, values);
  va_end(values);
  return written;
}

int32_t qel_serv_fprintf_s(FILE* stream, const char* format, ...) {
  va_list values;
  va_start(values, format);
  const int written = std::vfprintf(stream, format, values);
  va_end(values);
  return written;
}

int32_t qel_serv_format_print(int32_t, const char* format, int32_t count, ...) {
  va_list values;
  va_start(values, count);
  const int written = std::vprintf(format, values);
  va_end(values);
  std::fflush(stdout);
  return written;
}
