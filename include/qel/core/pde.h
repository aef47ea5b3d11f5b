/* What the Poisson solvers and the trigonometric transforms need of qel_core: numbered messages,
 * bounded texts and printing. Their transforms come from qel/core/dfti.h. */
#pragma once

#include <stdio.h>

#include "qel/types.h"

QEL_BEGIN_C

/** Message `number` with `count` arguments put in its places. An argument is a double for the
 * messages that show a real value and a zero-terminated text for all others. The result lives in a
 * buffer of the calling thread until its next call; an unknown number gives a text that says so. */
const char* qel_serv_get_msg(int32_t number, int32_t count, ...);
/** Prints message `number`, as qel_serv_get_msg composes it, on a line of its own. `kind` is
 * accepted for the caller's sake and not used. */
void qel_serv_print(int32_t kind, int32_t number, int32_t count, ...);

/** Copies at most `count` characters of `from` and a terminator into `to`, which holds `room`.
 * Returns 0, or nonzero with an empty text when they do not fit. */
int32_t qel_serv_strncpy_s(char* to, size_t room, const char* from, size_t count);
/** Appends at most `count` characters of `from` to the text in `to`, which holds `room`. Returns
 * 0, or nonzero and leaves `to` as it was when they do not fit. */
int32_t qel_serv_strncat_s(char* to, size_t room, const char* from, size_t count);
/** printf on the standard output, and fprintf on a stream. */
int32_t qel_serv_printf_s(const char* format, ...);
int32_t qel_serv_fprintf_s(FILE* stream, const char* format, ...);

QEL_END_C
