/* The core's own Fourier transform interface, of which convolutions and trigonometric transforms
 * are clients. Option values and statuses are those of qel/dft/descriptor.h.
 *
 * A failed creation leaves a null handle, on which every other call fails with
 * dft_inconsistent_configuration (3). So does a null pointer that a call needs: the handle's
 * address, an argument by address, the lengths, or an array. */
#pragma once

#include "qel/dft/descriptor.h"

QEL_BEGIN_C

typedef dft_descriptor* dfti_handle;

/** The parameters that can be set. */
enum {
  dfti_forward_scale = dft_forward_scale,
  dfti_backward_scale = dft_backward_scale,
  dfti_conjugate_even_storage = 10,
  dfti_placement = 11,
  dfti_packed_format = 21,
  dfti_user_threads = 26
};

/** The class of the status 0. */
enum { dfti_no_error = 0 };

/* Arguments by value. */

/** The last of `lengths` is the contiguous dimension, while the descriptor's `get_lengths` and its
 * stride arrays run fastest first: lengths {6, 8} read back as {8, 6}, with strides {0, 1, 8}.
 * These creators make one transform with dense strides; for strides, distances or a number of
 * transforms, a program uses the creators and methods of qel/dft.h. */
dft_status qel_dft_dfticreatedescriptor_s_1d(dfti_handle* handle, int32_t domain, int64_t length);
dft_status qel_dft_dfticreatedescriptor_d_1d(dfti_handle* handle, int32_t domain, int64_t length);
dft_status qel_dft_dfticreatedescriptor_s_md(dfti_handle* handle, int32_t domain, int64_t rank,
                                             const int64_t* lengths);
dft_status qel_dft_dfticreatedescriptor_d_md(dfti_handle* handle, int32_t domain, int64_t rank,
                                             const int64_t* lengths);
/** The value is a double for a scale, and an int otherwise. A scale must be passed as a double
 * (1.0 / n, not 1): an int is read as a double that is not there, and gives a meaningless scale,
 * in practice 0 or near it, with status 0. */
dft_status qel_dft_dftisetvalue(dfti_handle handle, int32_t parameter, ...);
dft_status qel_dft_dfticommitdescriptor(dfti_handle handle);
/** (data) in place, and (input, output) otherwise. */
dft_status qel_dft_dfticomputeforward(dfti_handle handle, void* data, ...);
dft_status qel_dft_dfticomputebackward(dfti_handle handle, void* data, ...);
/** Also clears the handle. */
dft_status qel_dft_dftifreedescriptor(dfti_handle* handle);
/** Nonzero when `status` is of the class. */
int32_t qel_dft_dftierrorclass(dft_status status, int32_t error_class);

/* Arguments by address, for transforms in place. */

/** `precision` holds 35 or 36, and `rank` 1. */
dft_status qel_dft_dfti_create_descriptor_s_1d(dfti_handle* handle, const float* precision,
                                               const int64_t* domain, const int64_t* rank,
                                               const int64_t* length);
dft_status qel_dft_dfti_create_descriptor_d_1d(dfti_handle* handle, const double* precision,
                                               const int64_t* domain, const int64_t* rank,
                                               const int64_t* length);
dft_status qel_dft_dfti_set_value_intval(dfti_handle* handle, const int64_t* parameter,
                                         const int64_t* value);
dft_status qel_dft_dfti_commit_descriptor_external(dfti_handle* handle);
dft_status qel_dft_dfti_compute_forward_s(dfti_handle* handle, float* data);
dft_status qel_dft_dfti_compute_forward_d(dfti_handle* handle, double* data);
dft_status qel_dft_dfti_compute_backward_s(dfti_handle* handle, float* data);
dft_status qel_dft_dfti_compute_backward_d(dfti_handle* handle, double* data);
dft_status qel_dft_dfti_free_descriptor_external(dfti_handle* handle);
/** A text for `*status`, cut and terminated within `size` characters. */
void qel_dft_dfti_error_message_external(char* text, int32_t size, const int64_t* status);

QEL_END_C
