/* What the Poisson solvers and the trigonometric transforms need of qel_core: numbered messages,
 * bounded texts and printing, the thread count, and the stages of a solve. Their transforms come
 * from qel/core/dfti.h. */
#pragma once

#include <stdio.h>

#include "qel/types.h"

QEL_BEGIN_C

/** Message `number` with `count` arguments put in its places. An argument is a double for the
 * messages that show a real value and a zero-terminated text for all others. The result lives in a
 * buffer of the calling thread until its next call; an unknown number gives a text that says so. */
const char* qel_serv_get_msg(int32_t number, int32_t count, ...);
/** Prints message `number`, as qel_serv_get_msg composes it, on a line of its own. `kind` is
 * accepted for the caller's sake and not used. */
void qel_serv_print(int32_t kind, int32_t number, int32_t count, ...);

/** Copies at most `count` characters of `from` and a terminator into `to`, which holds `room`.
 * Returns 0, or nonzero with an empty text when they do not fit. */
int32_t qel_serv_strncpy_s(char* to, size_t room, const char* from, size_t count);
/** Appends at most `count` characters of `from` to the text in `to`, which holds `room`. Returns
 * 0, or nonzero and leaves `to` as it was when they do not fit. */
int32_t qel_serv_strncat_s(char* to, size_t room, const char* from, size_t count);
/** printf on the standard output, and fprintf on a stream. */
int32_t qel_serv_printf_s(const char* format, ...);
int32_t qel_serv_fprintf_s(FILE* stream, const char* format, ...);
/** Prints `count` arguments with `format` on the standard output; `kind` is not used. */
int32_t qel_serv_format_print(int32_t kind, const char* format, int32_t count, ...);

/** The number of threads a solver may use, into *threads; *stat receives 0. */
void qel_pdepl_pl_get_max_thread(int64_t* threads, int64_t* stat);

/** What a solve hands to its stage routines: 39 fields of 64 bits. A solve fills the fields of its
 * kind and precision; the others hold whatever the allocation did. Grid values are x fastest. */
typedef struct qel_pde_stage_context {
  double* f_d; /**< right-hand side in, solution out */
  float* f_s;
  double* reals_d; /**< the solver's real array */
  float* reals_s;
  double* spectrum_d; /**< 2-D and sphere: the spectrum of the transformed direction */
  float* spectrum_s;
  double* first_spectrum_d; /**< 3-D: the spectra of the two transformed directions */
  float* first_spectrum_s;
  double* second_spectrum_d;
  float* second_spectrum_s;
  int64_t* ints;   /**< the solver's integer array, with its transforms' blocks */
  double* sines_d; /**< sphere: sin(theta) at the nodes */
  float* sines_s;
  double q_d; /**< sphere: the Helmholtz coefficient, scaled by the step squared */
  float q_s;
  uint32_t q_s_padding;
  int64_t nx, ny, nz;
  int64_t singular; /**< 1: pin one unknown of the zero mode */
  int64_t status;   /**< 0 before the first stage; a stage that fails leaves it negative */
  int64_t unknowns_only;
  void* handle;     /**< 2-D and sphere: the descriptor of the transformed direction */
  void* handles[2]; /**< 3-D: the descriptors of the first and second transformed directions */
  int64_t unused;
  int64_t work[14]; /**< zero before the first stage */
} qel_pde_stage_context;

typedef void (*qel_pde_stage)(qel_pde_stage_context* context);

/* Stage routines. ft_*: forward transforms of every line of one direction, in place, so that
 * slot k holds the mode whose eigenvalue is spectrum[k]; inv_ft_* invert them. lu_*: one
 * tridiagonal solve per mode along the remaining direction. The suffix is the boundary pair of the
 * direction: dd, dn, nd, nn or pp. */
#define QEL_PDE_STAGES(p, stem)                                     \
  void qel_pdepl_##p##_##stem##_dd(qel_pde_stage_context* context); \
  void qel_pdepl_##p##_##stem##_dn(qel_pde_stage_context* context); \
  void qel_pdepl_##p##_##stem##_nd(qel_pde_stage_context* context); \
  void qel_pdepl_##p##_##stem##_nn(qel_pde_stage_context* context); \
  void qel_pdepl_##p##_##stem##_pp(qel_pde_stage_context* context);
QEL_PDE_STAGES(d, ft_2d)
QEL_PDE_STAGES(s, ft_2d)
QEL_PDE_STAGES(d, inv_ft_2d)
QEL_PDE_STAGES(s, inv_ft_2d)
QEL_PDE_STAGES(d, lu_2d)
QEL_PDE_STAGES(s, lu_2d)
QEL_PDE_STAGES(d, ft_3d_x)
QEL_PDE_STAGES(s, ft_3d_x)
QEL_PDE_STAGES(d, ft_3d_y)
QEL_PDE_STAGES(s, ft_3d_y)
QEL_PDE_STAGES(d, inv_ft_3d_x)
QEL_PDE_STAGES(s, inv_ft_3d_x)
QEL_PDE_STAGES(d, inv_ft_3d_y)
QEL_PDE_STAGES(s, inv_ft_3d_y)
QEL_PDE_STAGES(d, lu_3d)
QEL_PDE_STAGES(s, lu_3d)
/* The nonuniform solver's stages, single only: transforms along z, and the solve along x. */
#define QEL_PDE_NONUNIFORM_STAGES(stem)                         \
  void qel_pdepl_s_##stem##_dd(qel_pde_stage_context* context); \
  void qel_pdepl_s_##stem##_dn(qel_pde_stage_context* context); \
  void qel_pdepl_s_##stem##_nd(qel_pde_stage_context* context); \
  void qel_pdepl_s_##stem##_nn(qel_pde_stage_context* context); \
  void qel_pdepl_s_##stem##_pp(qel_pde_stage_context* context);
QEL_PDE_NONUNIFORM_STAGES(ft_3d_z)
QEL_PDE_NONUNIFORM_STAGES(inv_ft_3d_z)
QEL_PDE_NONUNIFORM_STAGES(lu_nonuniform_3d)
#undef QEL_PDE_NONUNIFORM_STAGES

/* The sphere's solves along theta: dd with zero ends, pp through the poles. */
void qel_pdepl_d_lu_sph_2d_dd(qel_pde_stage_context* context);
void qel_pdepl_d_lu_sph_2d_pp(qel_pde_stage_context* context);
void qel_pdepl_s_lu_sph_2d_dd(qel_pde_stage_context* context);
void qel_pdepl_s_lu_sph_2d_pp(qel_pde_stage_context* context);
#undef QEL_PDE_STAGES

QEL_END_C
