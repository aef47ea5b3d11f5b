/* What convolutions need of qel_core, beside memory and the transforms of qel/core/dfti.h. */
#pragma once

#include "qel/conv.h"

QEL_BEGIN_C

typedef void (*conv_thread_callback)(int32_t thread, int32_t threads, void* context);

/** Runs the callback once on each thread of a team, and waits for all. */
void qel_conv_do_parallel(conv_thread_callback callback, void* context);

/** The core's task interface, to which the names in mixed case lead. */
conv_newtask qel_conv_newtask;
conv_newtaskx qel_conv_newtaskx;
conv_copytask qel_conv_copytask;
conv_edittask qel_conv_edittask;
conv_deletetask qel_conv_deletetask;
conv_exec qel_conv_exec;
conv_execx qel_conv_execx;

QEL_END_C
