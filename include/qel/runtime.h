/* The library's identity. */
#pragma once

#include "qel/types.h"
#include "qel/version.h"

QEL_BEGIN_C

/** The number by which the core knows this processor path: always 6. */
int32_t dll_cpu_version(void);

QEL_END_C
