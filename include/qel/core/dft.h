/* What the Fourier transforms import from qel_core. */
#pragma once

#include "qel/dft/descriptor.h"

QEL_BEGIN_C

/** Fills the services of a descriptor's `env`. Only the first call does anything. */
void qel_dft_fill_env(dft_env* env);

void qel_serv_libm_sincos(double angle, double* sine, double* cosine);
void qel_serv_libm_sincosf(float angle, float* sine, float* cosine);

QEL_END_C
