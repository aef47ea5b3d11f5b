/* What the Fourier transforms import from qel_core. A program calls one of these itself:
 * qel_dft_fill_env, the core's part of making a descriptor, before it uses a descriptor from the
 * library's creators of qel/dft.h. */
#pragma once

#include "qel/dft/descriptor.h"

QEL_BEGIN_C

/** Fills the services of a descriptor's `env`. Only the first call does anything. */
void qel_dft_fill_env(dft_env* env);

/** Releases the plan, chains a node to the descriptor for each further committed dimension, and
 * calls the general commit of the same name. */
typedef dft_status dft_node_commit(dft_descriptor* descriptor);
dft_node_commit qel_dft_commit_node_s_c2c_1d_omp, qel_dft_commit_node_s_c2c_md_omp;
dft_node_commit qel_dft_commit_node_s_r2c_1d_omp, qel_dft_commit_node_s_r2c_md_omp;
dft_node_commit qel_dft_commit_node_d_c2c_1d_omp, qel_dft_commit_node_d_c2c_md_omp;
dft_node_commit qel_dft_commit_node_d_r2c_1d_omp, qel_dft_commit_node_d_r2c_md_omp;

/** All transforms of the descriptor `*holder`, on at most its `thread_count` threads. The arguments
 * and the names follow the drivers of qel/dft/general.h; `work` serves the calling thread. */
typedef dft_status dft_parallel_driver(const dft_descriptor* const* holder, void* data, void* work);
typedef dft_status dft_parallel_driver_out(const dft_descriptor* const* holder, const void* in,
                                           void* out, void* work);
dft_parallel_driver qel_dft_compute_forward_c_par, qel_dft_compute_backward_c_par;
dft_parallel_driver qel_dft_compute_forward_z_par, qel_dft_compute_backward_z_par;
dft_parallel_driver qel_dft_compute_forward_s_par, qel_dft_compute_backward_s_par;
dft_parallel_driver qel_dft_compute_forward_d_par, qel_dft_compute_backward_d_par;
dft_parallel_driver_out qel_dft_compute_forward_c_out_par, qel_dft_compute_backward_c_out_par;
dft_parallel_driver_out qel_dft_compute_forward_z_out_par, qel_dft_compute_backward_z_out_par;
dft_parallel_driver_out qel_dft_compute_forward_s_out_par, qel_dft_compute_backward_s_out_par;
dft_parallel_driver_out qel_dft_compute_forward_d_out_par, qel_dft_compute_backward_d_out_par;
dft_parallel_driver_out qel_dft_compute_forward_sc_par, qel_dft_compute_backward_cs_par;
dft_parallel_driver_out qel_dft_compute_forward_sc_out_par, qel_dft_compute_backward_cs_out_par;
dft_parallel_driver_out qel_dft_compute_forward_dz_par, qel_dft_compute_backward_zd_par;
dft_parallel_driver_out qel_dft_compute_forward_dz_out_par, qel_dft_compute_backward_zd_out_par;

/** The word that is nonzero in verbose mode. */
int32_t* qel_serv_verbose_mode(void);
void qel_serv_print_verbose_info(int32_t kind, const char* text, double seconds);
/** Like snprintf, with "%Ii" for a 64-bit integer. What does not fit gives -1 and an empty text. */
int32_t qel_serv_sprintf_s(char* text, size_t room, const char* format, ...);
/** The version text, terminated within `size` characters. */
void qel_serv_get_version_string_c(char* text, int32_t size);

void qel_serv_libm_sincos(double angle, double* sine, double* cosine);
void qel_serv_libm_sincosf(float angle, float* sine, float* cosine);

QEL_END_C
