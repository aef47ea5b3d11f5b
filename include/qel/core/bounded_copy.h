/* The core's checked block copy. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/** Copies `count` bytes and returns 0; if `room` is too small, copies nothing and returns 1. */
int32_t qel_serv_memcpy_s(void* to, size_t room, const void* from, size_t count);

QEL_END_C
