/* The allocator of the transform engine. Thread-safe. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** A block that starts on a 64-byte boundary, or null. */
void* qel_dft_ovrMalloc(size_t bytes);
void qel_dft_ovrFree(void* block);

QEL_END_C
