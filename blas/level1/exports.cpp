// The exports of level 1. In each macro, T is the element type and p its letter; for a complex T,
// R is the type of a part and r its letter. No scalar is read when the vector is empty.
#include "blas/level1/extremes.h"
#include "blas/level1/rotation_setup.h"
#include "blas/level1/sparse_vectors.h"
#include "qel/blas.h"

using namespace qel;
using namespace qel::blas;

// Turns calls whose arguments all come by pointer into calls of the level 1 templates. Each macro
// defines the functions of one element type or one family of names, and the instantiations near
// the end supply letters and types. A function reads the length, pairs each dense pointer with its
// increment as a strided vector, and passes both on; nothing is kept between calls. Where alpha or
// a rotation goes by value, n is tested here, because the dereference would come before any test
// inside the template. The search for an extreme gets the raw increment, since it answers 0 for
// one that is not positive.
#define QEL_EVERY_TYPE(p, T)                                                                     \
  void qel_blas_avx512_kor_x##p##axpy(const int64_t* n, const T* alpha, const T* x,              \
                                      const int64_t* incx, T* y, const int64_t* incy) {          \
    if (*n > 0) axpy(*n, *alpha, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));          \
  }                                                                                              \
  void qel_blas_avx512_kor_x##p##axpby(const int64_t* n, const T* alpha, const T* x,             \
                                       const int64_t* incx, const T* beta, T* y,                 \
                                       const int64_t* incy) {                                    \
    if (*n > 0) axpby(*n, *alpha, blas_vector(x, *n, *incx), *beta, blas_vector(y, *n, *incy));  \
  }                                                                                              \
  void qel_blas_avx512_kor_x##p##copy(const int64_t* n, const T* x, const int64_t* incx, T* y,   \
                                      const int64_t* incy) {                                     \
    if (*n > 0) copy(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));                  \
  }                                                                                              \
  void qel_blas_avx512_kor_x##p##swap(const int64_t* n, T* x, const int64_t* incx, T* y,         \
                                      const int64_t* incy) {                                     \
    if (*n > 0) swap(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));                  \
  }                                                                                              \
  void qel_blas_avx512_kor_x##p##scal(const int64_t* n, const T* alpha, T* x,                    \
                                      const int64_t* incx) {                                     \
    if (*n > 0) scal(*n, *alpha, blas_vector(x, *n, *incx));                                     \
  }                                                                                              \
  int64_t qel_blas_avx512_kor_xi##p##amax(const int64_t* n, const T* x, const int64_t* incx) {   \
    return position_of_extreme<extreme::largest, T>(*n, {x, *incx});                             \
  }                                                                                              \
  int64_t qel_blas_avx512_kor_xi##p##amin(const int64_t* n, const T* x, const int64_t* incx) {   \
    return position_of_extreme<extreme::smallest, T>(*n, {x, *incx});                            \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##axpyi(const int64_t* nz, const T* alpha, const T* x,             \
                                      const int64_t* indx, T* y) {                               \
    if (*nz > 0) axpyi(*nz, *alpha, x, {indx}, y);                                               \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##gthr(const int64_t* nz, const T* y, T* x, const int64_t* indx) { \
    gthr(*nz, y, x, {indx});                                                                     \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##gthrz(const int64_t* nz, T* y, T* x, const int64_t* indx) {      \
    gthrz(*nz, y, x, {indx});                                                                    \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##sctr(const int64_t* nz, const T* x, const int64_t* indx, T* y) { \
    sctr(*nz, x, {indx}, y);                                                                     \
  }

// The names of these have both letters, for a complex type.
#define QEL_NORMS_AND_ROT(norm_prefix, rot_prefix, T, R)                                          \
  R qel_blas_avx512_kor_x##norm_prefix##asum(const int64_t* n, const T* x, const int64_t* incx) { \
    return asum(*n, blas_vector(x, *n, *incx));                                                   \
  }                                                                                               \
  R qel_blas_avx512_kor_x##norm_prefix##nrm2(const int64_t* n, const T* x, const int64_t* incx) { \
    return nrm2<T>(*n, {x, std::abs(*incx)});                                                     \
  }                                                                                               \
  void qel_blas_avx512_kor_x##rot_prefix##rot(const int64_t* n, T* x, const int64_t* incx, T* y,  \
                                              const int64_t* incy, const R* c, const R* s) {      \
    if (*n > 0) rot(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy), *c, *s);            \
  }

// The five numbers at `param` are viewed in place as a `modified_rotation`, so the order flag,
// h11, h21, h12, h22 of that struct is part of the interface, and so is its having no other field.
// `rotmg` may leave some of them unwritten: d1 = d2 = 1, x1 = 2, y1 = 1 gives flag 0, param[2] =
// -0.5 and param[3] = 0.5, while param[1] and param[4] keep the caller's values. `dot` needs no
// guard, as it returns zero for n <= 0, but its increments are read even then. `cabs1` is here
// because its name starts with the letter of its real result.
#define QEL_REAL(p, T)                                                                           \
  QEL_EVERY_TYPE(p, T)                                                                           \
  QEL_NORMS_AND_ROT(p, p, T, T)                                                                  \
  T qel_blas_avx512_kor_x##p##dot(const int64_t* n, const T* x, const int64_t* incx, const T* y, \
                                  const int64_t* incy) {                                         \
    return dot(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));                        \
  }                                                                                              \
  void qel_blas_avx512_kor_x##p##rotm(const int64_t* n, T* x, const int64_t* incx, T* y,         \
                                      const int64_t* incy, const T* param) {                     \
    if (*n > 0)                                                                                  \
      rotm(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy),                             \
           *reinterpret_cast<const modified_rotation<T>*>(param));                               \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##rotg(T* a, T* b, T* c, T* s) { rotg(*a, *b, *c, *s); }           \
  void qel_blas_avx512_kor_##p##rotmg(T* d1, T* d2, T* x1, const T* y1, T* param) {              \
    rotmg(*d1, *d2, *x1, *y1, *reinterpret_cast<modified_rotation<T>*>(param));                  \
  }                                                                                              \
  T qel_blas_avx512_kor_##p##cabs1(const complex<T>* z) { return magnitude(*z); }                \
  T qel_blas_avx512_kor_##p##doti(const int64_t* nz, const T* x, const int64_t* indx,            \
                                  const T* y) {                                                  \
    return doti(*nz, x, {indx}, y);                                                              \
  }                                                                                              \
  void qel_blas_avx512_kor_##p##roti(const int64_t* nz, T* x, const int64_t* indx, T* y,         \
                                     const T* c, const T* s) {                                   \
    if (*nz > 0) roti(*nz, x, {indx}, y, *c, *s);                                                \
  }

// The stem gives two names: `cdotu` makes `xcdotu` for strided vectors and `cdotui` for a sparse x
// with its indices. The value goes out through the first argument, which is written only after the
// sum is complete, and is zero for a strided pair with n <= 0. The flag conjugates x, not y: for
// the single pair x = i, y = i the plain product is -1 and the conjugated one 1.
#define QEL_COMPLEX_DOTS(stem, T, conjugate)                                                     \
  void qel_blas_avx512_kor_x##stem(T* result, const int64_t* n, const T* x, const int64_t* incx, \
                                   const T* y, const int64_t* incy) {                            \
    *result = dot<conjugate>(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));          \
  }                                                                                              \
  void qel_blas_avx512_kor_##stem##i(T* result, const int64_t* nz, const T* x,                   \
                                     const int64_t* indx, const T* y) {                          \
    *result = complex_doti<conjugate>(*nz, x, {indx}, y);                                        \
  }

// The two letters are joined in both orders, because the norms put the real one first and the
// rotation the complex one: c and s give `xscasum` and `xscnrm2`, but `xcsrot` and `xcsscal`. The
// type of the scalar picks the overload. With a real sine, `rot` turns real and imaginary parts
// alike and may treat contiguous vectors as 2n reals; with a complex sine it needs the conjugate
// in the second row. The complex `rotg` overwrites a but takes b by value, so b is not replaced as
// in the real one.
#define QEL_COMPLEX(p, T, r, R)                                                         \
  QEL_EVERY_TYPE(p, T)                                                                  \
  QEL_NORMS_AND_ROT(r##p, p##r, T, R)                                                   \
  QEL_COMPLEX_DOTS(p##dotu, T, false)                                                   \
  QEL_COMPLEX_DOTS(p##dotc, T, true)                                                    \
  void qel_blas_avx512_kor_x##p##r##scal(const int64_t* n, const R* alpha, T* x,        \
                                         const int64_t* incx) {                         \
    if (*n > 0) scal(*n, *alpha, blas_vector(x, *n, *incx));                            \
  }                                                                                     \
  void qel_blas_avx512_kor_x##p##rot(const int64_t* n, T* x, const int64_t* incx, T* y, \
                                     const int64_t* incy, const R* c, const T* s) {     \
    if (*n > 0) rot(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy), *c, *s);  \
  }                                                                                     \
  void qel_blas_avx512_kor_##p##rotg(T* a, const T* b, R* c, T* s) { rotg(*a, *b, *c, *s); }

// The macros write no `extern "C"`, so the linkage of these functions comes from their earlier
// declarations. For a complex type the third and fourth arguments must be the letter and type of
// its parts, or the pasted names and the scalar types no longer agree.
QEL_REAL(s, float)
QEL_REAL(d, double)
QEL_COMPLEX(c, cfloat, s, float)
QEL_COMPLEX(z, cdouble, d, double)

double qel_blas_avx512_kor_xdsdot(const int64_t* n, const float* x, const int64_t* incx,
                                  const float* y, const int64_t* incy) {
  // `real_dot` is called directly because `dot` would sum in the element type. Here each float is
  // widened before it is multiplied, so a product of two 24-bit significands fits in the 53 bits
  // of a double, and only the additions round.
  return real_dot<double>(*n, blas_vector(x, *n, *incx), blas_vector(y, *n, *incy));
}

// Adds the number at `sb` to a dot product of floats that is accumulated in double.
float qel_blas_avx512_kor_xsdsdot(const int64_t* n, const float* sb, const float* x,
                                  const int64_t* incx, const float* y, const int64_t* incy) {
  // The sum is still a double when sb joins it, and the cast rounds once at the end. With sb = 1,
  // x = (-1, 2^-15) and y = (1, 2^-15), the dot product is -1 + 2^-30 and the result 2^-30; in
  // float it would have rounded to -1 and left 0. For n <= 0, sb is read all the same, since it is
  // the result, and comes back unchanged.
  return *n > 0 ? float(qel_blas_avx512_kor_xdsdot(n, x, incx, y, incy) + *sb) : *sb;
}
