/*
 * Answers the processor version query with a constant, without reading the processor.
 */
#include "qel/runtime.h"

int32_t dll_cpu_version() { return 6; }
