/* What the examples share: a clock, and a verdict on an answer. */
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static inline double now(void) {
#ifdef _WIN32
  return (double)clock() / CLOCKS_PER_SEC; /* There it is the wall clock. */
#else
  struct timespec t;
  timespec_get(&t, TIME_UTC);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
#endif
}

/* Prints one line for a result, with the time that it took unless `seconds` is negative, and ends
 * the program if its error is too large or NaN. */
static inline void report(const char* what, double error, double tolerance, double seconds) {
  const int right = error <= tolerance;
  char time[32] = "";
  if (seconds >= 0) snprintf(time, sizeof time, "%9.3f ms", 1e3 * seconds);
  printf("  %-58s error %7.1e  %12s  %s\n", what, error, time, right ? "ok" : "WRONG");
  if (!right) exit(EXIT_FAILURE);
}

/* The larger of an error so far and |difference|; a NaN stays. */
static inline double worst(double error, double difference) {
  if (difference < 0) difference = -difference;
  return error != error || difference <= error ? error : difference;
}
