/* The services of qel_core that most families share. All are thread-safe. */
#pragma once

#include "qel/types.h"

QEL_BEGIN_C

/* Memory. An alignment is a power of two up to 4 MiB. A request that cannot be met gives null, and
 * releasing null does nothing. A block goes back to the allocator that it came from. */

/** Work memory, usually for the length of one call. */
void* qel_serv_allocate(size_t bytes, int32_t alignment);
void qel_serv_deallocate(void* block);

/** Memory for handles, plans and other objects that outlive the call. */
void* qel_serv_malloc(size_t bytes, int32_t alignment);
void* qel_serv_calloc(size_t count, size_t size, int32_t alignment);
void qel_serv_free(void* block);

/** Nonzero when `block` is null; the core then notes that `routine` ran out of memory. */
int32_t qel_serv_check_ptr(const void* block, const char* routine);
/** The same, and the user is warned. */
int32_t qel_serv_check_ptr_and_warn(const void* block, const char* routine);

/* Threads. A lock word starts as 0 and is touched through these two functions only. */

void qel_serv_lock(int32_t* word);
void qel_serv_unlock(int32_t* word);
/** Gives up the rest of the time slice. */
void qel_serv_thread_yield(void);

/* Arguments. */

/** Nonzero when both start with the same letter, in either case. The lengths are not read. */
int32_t qel_serv_lsame(const char* a, const char* b, int64_t a_length, int64_t b_length);
/** Reports that argument number `*position` of `routine`, a name of `length` letters, is bad. */
void qel_serv_xerbla(const char* routine, const int64_t* position, int32_t length);

/* The processor. */

/** The processor path in use, numbered as dll_cpu_version numbers it. */
int32_t qel_serv_cpu_detect(void);
/** Nonzero on the later processor of the family, which has the four-iteration instructions. */
int32_t qel_serv_cpuisvog(void);
/** The size in bytes of the data cache of `level` 1, 2 or 3; 0 means the largest private one. */
int64_t qel_serv_get_cache_size(int32_t level);

QEL_END_C
