/*
 * Forwards allocation and release to the service allocator, as a matching pair.
 */
#include "qel/core/transform_memory.h"

#include "qel/core/services.h"

void* qel_dft_ovrMalloc(size_t bytes) { return qel_serv_malloc(bytes, 64); }
void qel_dft_ovrFree(void* block) { qel_serv_free(block); }
