/* Memory for code that is generated at run time. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Whole pages, or null. The alignment is that of a page, 4096, at most. */
void* qel_serv_jit_alloc(size_t bytes, int32_t alignment);
void qel_serv_jit_free(void* area, size_t bytes);

/** Makes the pages under the first `bytes` of an area either executable (1) or writable (0), never
 * both. Nonzero is success. */
int32_t qel_serv_jit_set_exec(void* area, size_t bytes, int32_t executable);

/** Tells the core the name of a finished function, for profilers. */
void qel_serv_register_jit_function(const void* code, size_t bytes, const char* name);

/** The length of a name, but no more than `limit`. */
size_t qel_serv_strnlen_s(const char* name, size_t limit);

QEL_END_C
