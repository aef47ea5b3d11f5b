// The exports of qel/dft/general.h, but for the commits; and the copies. A macro stands for each
// calling style, and the list at the end names the members.
#include "dft/compute/four_step.h"
#include "dft/compute/shares.h"

using namespace qel;
using namespace qel::dft;
using enum direction;
using node_ptr = const dft_descriptor*;
using count_ptr = const int64_t*;

// The argument is pasted without being expanded, so a name must reach this macro already put
// together. In the plan for double, x##c##forward becomes xzforward, and the function is
// qel_dft_avx512_kor_xzforward.
#define QEL_NAME(name) qel_dft_avx512_kor_##name

// The in-place form: data is both input and output, and the last argument is true, where
// QEL_DRIVER_OUT passes false. The real and the complex driver of one direction get the same body,
// so only the node can tell run_sequential which kind of transform it is.
#define QEL_DRIVER(name, R, way)                                                    \
  dft_status QEL_NAME(name)(node_ptr node, void* data, int64_t count, void* work) { \
    return run_sequential<R>(*node, way, data, data, count, work, true);            \
  }
// A name without _out can still take two pointers: xscforward and xscforward_out have the same
// body, and so have xcsbackward and xcsbackward_out. The input is const here, unlike in
// QEL_DRIVER.
#define QEL_DRIVER_OUT(name, R, way)                                                               \
  dft_status QEL_NAME(name)(node_ptr node, const void* in, void* out, int64_t count, void* work) { \
    return run_sequential<R>(*node, way, in, out, count, work, false);                             \
  }
// One array and one pair of strides are handed over twice, as input and as output, to the routine
// that also serves separate arrays. No direction is among the arguments; the two passes are handed
// on as the caller chose them.
#define QEL_PLANE(name, R)                                                                       \
  dft_status QEL_NAME(name)(void* data, count_ptr stride0, count_ptr stride1,                    \
                            dft_node_pass* pass0, dft_node_pass* pass1, node_ptr node,           \
                            void* work) {                                                        \
    return complex_2d_out<R>(data, data, stride0, stride1, stride0, stride1, pass0, pass1, node, \
                             work);                                                              \
  }
// The problem first takes its layout from the node, and restrict_to_plane then puts the caller's
// four strides in its place. That has to happen before real_plane, and it is why p is not const.
// The stride pointers are read without a test, so none may be null. The names with one and with
// two complex letters, such as xscdft2d and xsccdft2d, share a body.
#define QEL_REAL_PLANE(name, R, way)                                                     \
  dft_status QEL_NAME(name)(const void* in, void* out, count_ptr in0, count_ptr in1,     \
                            count_ptr out0, count_ptr out1, node_ptr node, void* work) { \
    problem<R> p(*node, way, in, out, work);                                             \
    p.restrict_to_plane(sizes_of(*node, way), {*in0, *in1}, {*out0, *out1});             \
    return real_plane(p, way);                                                           \
  }

// One share of the rows, done in place: the same two strides describe input and output, while the
// kinds of line may differ, as in real to packed. The result goes to *status, which is overwritten
// and not merged, so a caller with several shares has to look at the status of each.
#define QEL_ROWS(name, R, from, to)                                                         \
  void QEL_NAME(name)(void* data, count_ptr s0, count_ptr s1, count_ptr count,              \
                      dft_node_pass* pass, node_ptr node, dft_status* status, void* work) { \
    *status = row_share<R, line::from, line::to>(data, data, *s0, *s1, *s0, *s1, *count,    \
                                                 {pass, node, work});                       \
  }
// Columns go through row_share too, with the strides exchanged: for s0 = 1 and s1 = 100 it
// receives 100 and then 1. The pass gets node->child, not the node itself, so the node must have a
// child, and the pass must be one that fits it.
#define QEL_COLUMNS(name, R, kind)                                                          \
  void QEL_NAME(name)(void* data, count_ptr s0, count_ptr s1, count_ptr count,              \
                      dft_node_pass* pass, node_ptr node, dft_status* status, void* work) { \
    *status = row_share<R, line::kind, line::kind>(data, data, *s1, *s0, *s1, *s0, *count,  \
                                                   {pass, node->child, work});              \
  }
// As QEL_ROWS, but input and output each have their own pair of strides. All the numbers come by
// pointer and are read once, before the share begins.
#define QEL_ROWS_OUT(name, R, from, to)                                                        \
  void QEL_NAME(name)(const void* in, void* out, count_ptr in0, count_ptr in1, count_ptr out0, \
                      count_ptr out1, count_ptr count, dft_node_pass* pass, node_ptr node,     \
                      dft_status* status, void* work) {                                        \
    *status = row_share<R, line::from, line::to>(in, out, *in0, *in1, *out0, *out1, *count,    \
                                                 {pass, node, work});                          \
  }
// No strides come in, and the whole node goes to column_share instead of its child, so the layout
// has to be found from the node. Only the kind of the incoming line is named: pair for one format,
// complex for the other.
#define QEL_COLUMNS_OUT(name, R, from)                                                 \
  void QEL_NAME(name)(const void* in, void* out, count_ptr count, dft_node_pass* pass, \
                      node_ptr node, dft_status* status, void* work) {                 \
    *status = column_share<R, line::from>(in, out, *count, pass, *node, work);         \
  }

// The problem is always built as forward, since no direction comes with the call; pass0 and pass1
// are handed on as the caller chose them. The in-place function goes through p.on_input(), while
// the one with two arrays uses the problem just as it was built.
#define QEL_PLANES(name, name_out, R)                                                             \
  dft_status QEL_NAME(name)(void* data, count_ptr count, dft_node_pass* pass0,                    \
                            dft_node_pass* pass1, node_ptr node, void* work) {                    \
    const problem<R> p(*node, forward, data, data, work);                                         \
    return complex_plane_share(p.on_input(), *count, pass0, pass1);                               \
  }                                                                                               \
  dft_status QEL_NAME(name_out)(const void* in, void* out, count_ptr count, dft_node_pass* pass0, \
                                dft_node_pass* pass1, node_ptr node, void* work) {                \
    return complex_plane_share<R>({*node, forward, in, out, work}, *count, pass0, pass1);         \
  }
// The forward function ignores its two passes and the backward one its second node; they only fill
// places in the signature. Backward, the planes come after the axes: they read the intermediate,
// which is built here from `in` and in QEL_BACKWARD_AXIS from `out`, and write the real result.
// Both steps therefore need to be given the same array there, and a matching work.
#define QEL_REAL_PLANES(name_forward, name_backward, R)                                         \
  dft_status QEL_NAME(name_forward)(const void* in, void* out, count_ptr count, dft_node_pass*, \
                                    dft_node_pass*, node_ptr node, void* work) {                \
    return real_plane_share<R>({*node, forward, in, out, work}, *count, forward);               \
  }                                                                                             \
  dft_status QEL_NAME(name_backward)(const void* in, void* out, count_ptr count, node_ptr node, \
                                     node_ptr, void* work) {                                    \
    const problem<R> p(*node, backward, in, out, work);                                         \
    return real_plane_share(between(intermediate<R>(*node, in, work), p), *count, backward);    \
  }
// on_side is the name of a member function and is pasted in as a call: on_input or on_output. Even
// the _out versions take a single array, because this step works in place on what is already in
// the output. `along` is handed on with the pass, apart from the node that describes the whole
// problem.
#define QEL_AXIS(name, R, on_side)                                                           \
  dft_status QEL_NAME(name)(void* data, count_ptr count, count_ptr dimension, node_ptr node, \
                            dft_node_pass* pass, node_ptr along, void* work) {               \
    const problem<R> p(*node, forward, data, data, work);                                    \
    return axis_share(p.on_side(), *count, *dimension, pass, along);                         \
  }
// The first step of a backward real transform: it goes from the input to the intermediate, so that
// the caller's input stays const, and the planes follow. Mind the signature: pass stands before
// node here, but after it in QEL_AXIS.
#define QEL_BACKWARD_AXIS(name, R)                                                             \
  dft_status QEL_NAME(name)(const void* in, void* out, count_ptr count, count_ptr dimension,   \
                            dft_node_pass* pass, node_ptr node, node_ptr along, void* work) {  \
    const problem<R> p(*node, backward, in, out, work);                                        \
    return axis_share(between(p, intermediate<R>(*node, out, work)), *count, *dimension, pass, \
                      along);                                                                  \
  }

// Strides count complex values and lattices count reals, hence the factors of 2. A sign of 1 means
// forward, and any other value backward. `in` points to the first column of the share, not to
// column 0, while `first` only sets the twiddles: with first = 8 and count = 4, the four columns
// at `in` are twiddled as 8 to 11. The rows are transformed in place, with one lattice for both
// sides.
#define QEL_FOUR_STEP(set_up_name, columns_name, rows_name, R)                                     \
  dft_status QEL_NAME(set_up_name)(dft_descriptor * node, dft_descriptor*) {                       \
    return four_step<R>::set_up(*node);                                                            \
  }                                                                                                \
  dft_status QEL_NAME(columns_name)(node_ptr node, int64_t, int64_t stride, void* in, void* out,   \
                                    dft_node_pass* pass, int64_t count, void* work,                \
                                    const dft_4step_record* record, int64_t first, int64_t sign) { \
    return four_step<R>::columns(                                                                  \
        *node, *record, sign == 1 ? forward : backward, {pass, record->short_descriptor, work},    \
        {static_cast<R*>(in), 2 * stride, 2}, static_cast<R*>(out), {first, first + count});       \
  }                                                                                                \
  dft_status QEL_NAME(rows_name)(void* data, int64_t stride, int64_t length, int64_t,              \
                                 dft_node_pass* pass, int64_t count, node_ptr sub, void* work,     \
                                 R scale) {                                                        \
    const lattice<R> rows{static_cast<R*>(data), 2 * stride, 2};                                   \
    return four_step<R>::rows({pass, sub, work}, scale, count, complex_vectors(rows, length),      \
                              rows);                                                               \
  }

// If either increment is zero, nothing is copied and y keeps its values. The vector count is 1, so
// the distance between vectors is never used and is given as 0.
#define QEL_COPY(name, T)                                                              \
  void QEL_NAME(name)(count_ptr n, const T* x, count_ptr incx, T* y, count_ptr incy) { \
    if (*incx != 0 && *incy != 0)                                                      \
      copy_vectors<T>(*n, 1, lattice_of(x, *incx, 0), lattice_of(y, *incy, 0));        \
  }
// alpha is real although the plan uses this with complex T, so dft_csscal and dft_zdscal multiply
// both parts of a value by the same real factor. The first function takes its numbers by pointer,
// the second by value.
#define QEL_SCALE_AND_SCATTER(scale_name, scatter_name, T)                                 \
  void QEL_NAME(scale_name)(count_ptr n, const real_t<T>* alpha, T* x, count_ptr incx) {   \
    scale(*n, *alpha, x, *incx);                                                           \
  }                                                                                        \
  void QEL_NAME(scatter_name)(int64_t length, int64_t count, const T* rows, int64_t pitch, \
                              T* data, int64_t stride, int64_t distance) {                 \
    scatter_strided(length, count, rows, pitch, data, stride, distance);                   \
  }

/// One precision: s and c are its letters for real and for complex data.
#define QEL_GENERAL_PLAN(R, s, c)                                                \
  QEL_DRIVER(x##c##forward, R, forward)                                          \
  QEL_DRIVER(x##c##backward, R, backward)                                        \
  QEL_DRIVER(x##s##forward, R, forward)                                          \
  QEL_DRIVER(x##s##backward, R, backward)                                        \
  QEL_DRIVER_OUT(x##c##forward_out, R, forward)                                  \
  QEL_DRIVER_OUT(x##c##backward_out, R, backward)                                \
  QEL_DRIVER_OUT(x##s##forward_out, R, forward)                                  \
  QEL_DRIVER_OUT(x##s##backward_out, R, backward)                                \
  QEL_DRIVER_OUT(x##s##c##forward, R, forward)                                   \
  QEL_DRIVER_OUT(x##c##s##backward, R, backward)                                 \
  QEL_DRIVER_OUT(x##s##c##forward_out, R, forward)                               \
  QEL_DRIVER_OUT(x##c##s##backward_out, R, backward)                             \
  QEL_PLANE(x##c##dft2d, R)                                                      \
  QEL_REAL_PLANE(x##s##c##dft2d, R, forward)                                     \
  QEL_REAL_PLANE(x##c##s##dft2d, R, backward)                                    \
  QEL_REAL_PLANE(x##s##c##c##dft2d, R, forward)                                  \
  QEL_REAL_PLANE(x##c##c##s##dft2d, R, backward)                                 \
  QEL_ROWS(c##2_c_dft, R, complex, complex)                                      \
  QEL_ROWS(s##c##2_c_dft, R, real, packed)                                       \
  QEL_ROWS(c##s##2_c_dft, R, packed, real)                                       \
  QEL_ROWS(c##c##s##2_c_dft, R, real, real)                                      \
  QEL_COLUMNS(c##2_r_dft, R, complex)                                            \
  QEL_COLUMNS(s##c##2_r_dft, R, pair)                                            \
  QEL_COLUMNS(c##s##2_r_dft, R, pair)                                            \
  QEL_ROWS_OUT(c##2_c_out_dft, R, complex, complex)                              \
  QEL_ROWS_OUT(s##s##c##2_c_out_dft, R, real, half_spectrum)                     \
  QEL_COLUMNS_OUT(c##s##2_r_out_dft, R, pair)                                    \
  QEL_COLUMNS_OUT(c##c##s##2_r_out_dft, R, complex)                              \
  QEL_PLANES(c##2_nd_par, c##2_nd_out_par, R)                                    \
  QEL_REAL_PLANES(s##s##c##2_nd_out_par, c##c##s##2_nd_out_par, R)               \
  QEL_AXIS(c##1_nd_par, R, on_input)                                             \
  QEL_AXIS(c##1_nd_out_par, R, on_output)                                        \
  QEL_AXIS(s##s##c##1_nd_out_par, R, on_output)                                  \
  QEL_BACKWARD_AXIS(c##c##s##1_nd_out_par, R)                                    \
  QEL_FOUR_STEP(x##c##_init_data_1d_via_2d, x##c##_4step_1_2, x##c##_4step_3, R) \
  QEL_COPY(dft_##s##copy, R)                                                     \
  QEL_COPY(dft_##c##copy, complex<R>)                                            \
  QEL_SCALE_AND_SCATTER(dft_##c##s##scal, scatter_##c##_##c, complex<R>)

// The letters go into the names and R into the template arguments, and nothing ties the two
// together. Since the drivers take void*, a letter beside the wrong R would still compile, and the
// data would be read in the wrong precision.
QEL_GENERAL_PLAN(float, s, c)
QEL_GENERAL_PLAN(double, d, z)
