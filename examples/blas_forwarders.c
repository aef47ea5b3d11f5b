/* The level-1 routines with 32-bit integers, which the library hands on to the core: a call through
 * the library gives the bits of the same call made on the core, and the right answer. */
#include <qel/blas.h>
#include <qel/core.h>
#include <string.h>

#include "example.h"

/* `at_most` counts parts, not elements: two parts for a complex element, times the stride, times
   nine elements, which is 36. Real types use only the first half of it for x. */
enum { most = 9, stride = 2, at_most = 2 * stride * most };

/* The size 0 checks that a call leaves y as it was and that an empty dot product is zero. These
   are objects rather than enumerators because the routines take their integers by address. */
static const int32_t sizes[] = {0, most}, one = 1, step = stride;

/* A complex value in double precision; a real one has no imaginary part. */
typedef struct {
  double re, im;
} value;

/* Neither factor is conjugated. The first complex term of axpy is (0.75 - 0.375i)(1/3 + 1/4 i):
   the real part is 0.25 + 0.09375 = 0.34375 and the imaginary part 0.1875 - 0.125 = 0.0625. With
   both imaginary parts zero this is the plain real product. */
static value product(value a, value b) {
  return (value){a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

/* How far the parts of a result (`width` to an element) are from the values that they should have,
 * or infinity if they are not the core's bits. */
static double distance(const void* library, const void* core, size_t bytes, const value* right,
                       int count, int width, int is_float) {
  /* The bytes are compared, not the numbers, so +0.0 and -0.0 count as different and equal NaNs as
     the same. The infinity is above any finite tolerance. */
  if (memcmp(library, core, bytes)) return 1.0 / 0.0;
  double error = 0;
  /* `count` is the full length of the result and not the size of the call, so at size 0 the
     elements that had to stay untouched are checked as well. */
  for (int i = 0; i < count; ++i)
    for (int part = 0; part < width; ++part) {
      /* Parts are interleaved: with a width of 2, the imaginary part of element 3 is at 7. */
      const int at = width * i + part;
      /* The buffers come untyped, so the flag says how to read them. A float widens to double
         exactly, which adds no error of its own. */
      const double got = is_float ? ((const float*)library)[at] : ((const double*)library)[at];
      /* The expected values are computed in double from inputs already rounded to the tested type,
         so the rounding of the inputs is not counted as an error of the routine. */
      error = worst(error, got - (part ? right[i].im : right[i].re));
    }
  return error;
}

/* The four routines of one element type T, made of `width` parts of type P. Each runs at every
 * size, with x at a stride and y packed, and adds its error to errors[routine]. */
#define CHECK_TYPE(p, T, P, width)                                                                \
  static void check_##p(double errors[4]) {                                                       \
    P xs[at_most], ys[at_most], library[at_most], core[at_most];                                  \
    value x[stride * most], y[most], right[most];                                                 \
    for (int i = 0; i < width * stride * most; ++i) xs[i] = (P)(1.0 / (i + 3));                   \
    for (int i = 0; i < width * most; ++i) ys[i] = (P)(-1.0 / (2 * i + 5));                       \
    for (int i = 0; i < stride * most; ++i)                                                       \
      x[i] = (value){xs[width * i], width > 1 ? xs[width * i + 1] : 0};                           \
    for (int i = 0; i < most; ++i)                                                                \
      y[i] = (value){ys[width * i], width > 1 ? ys[width * i + 1] : 0};                           \
    const P alphas[2] = {(P)0.75, (P)-0.375};                                                     \
    const T* alpha = (const T*)alphas;                                                            \
    const value a = {alphas[0], width > 1 ? alphas[1] : 0};                                       \
    const size_t bytes = sizeof(P) * width * most;                                                \
    const int is_float = sizeof(P) == sizeof(float);                                              \
    for (int s = 0; s < 2; ++s) {                                                                 \
      const int32_t* n = &sizes[s];                                                               \
      memcpy(library, ys, bytes);                                                                 \
      memcpy(core, ys, bytes);                                                                    \
      qel_blas_lp64_##p##axpy(n, alpha, (const T*)xs, &step, (T*)library, &one);                  \
      qel_core_lp64_##p##axpy(n, alpha, (const T*)xs, &step, (T*)core, &one);                     \
      for (int i = 0; i < most; ++i) {                                                            \
        const value ax = product(a, x[stride * i]);                                               \
        right[i] = i < *n ? (value){ax.re + y[i].re, ax.im + y[i].im} : y[i];                     \
      }                                                                                           \
      errors[0] = worst(errors[0], distance(library, core, bytes, right, most, width, is_float)); \
                                                                                                  \
      memcpy(library, ys, bytes);                                                                 \
      memcpy(core, ys, bytes);                                                                    \
      qel_blas_lp64_##p##copy(n, (const T*)xs, &step, (T*)library, &one);                         \
      qel_core_lp64_##p##copy(n, (const T*)xs, &step, (T*)core, &one);                            \
      for (int i = 0; i < most; ++i) right[i] = i < *n ? x[stride * i] : y[i];                    \
      errors[1] = worst(errors[1], distance(library, core, bytes, right, most, width, is_float)); \
                                                                                                  \
      memcpy(library, ys, bytes);                                                                 \
      memcpy(core, ys, bytes);                                                                    \
      qel_blas_lp64_##p##scal(n, alpha, (T*)library, &one);                                       \
      qel_core_lp64_##p##scal(n, alpha, (T*)core, &one);                                          \
      for (int i = 0; i < most; ++i) right[i] = i < *n ? product(a, y[i]) : y[i];                 \
      errors[2] = worst(errors[2], distance(library, core, bytes, right, most, width, is_float)); \
                                                                                                  \
      P dots[2][2] = {{0}};                                                                       \
      DOT_##width(p, T, n, xs, ys, dots);                                                         \
      value sum = {0, 0};                                                                         \
      for (int i = 0; i < *n; ++i) {                                                              \
        const value term = product(x[stride * i], y[i]);                                          \
        sum = (value){sum.re + term.re, sum.im + term.im};                                        \
      }                                                                                           \
      errors[3] =                                                                                 \
          worst(errors[3], distance(dots[0], dots[1], sizeof dots[0], &sum, 1, width, is_float)); \
    }                                                                                             \
  }

/* The real dot product returns its value, the complex one writes it. */
#define DOT_1(p, T, n, xs, ys, dots)                           \
  dots[0][0] = qel_blas_lp64_##p##dot(n, xs, &step, ys, &one); \
  dots[1][0] = qel_core_lp64_##p##dot(n, xs, &step, ys, &one)
/* The unconjugated product is the one called, to match `product`. Both results go to zeroed pairs,
   so in the real case the unused second part is equal on both sides and the comparison of whole
   pairs still holds. */
#define DOT_2(p, T, n, xs, ys, dots)                                                \
  qel_blas_lp64_##p##dotu((T*)dots[0], n, (const T*)xs, &step, (const T*)ys, &one); \
  qel_core_lp64_##p##dotu((T*)dots[1], n, (const T*)xs, &step, (const T*)ys, &one)

/* The width picks DOT_1 or DOT_2 by name when the macro is expanded, so both must be defined above
   this line. The compared results take 36 bytes for s, 72 for d and c, and 144 for z. */
CHECK_TYPE(s, float, float, 1)
CHECK_TYPE(d, double, double, 1)
CHECK_TYPE(c, qel_complex_float, float, 2)
CHECK_TYPE(z, qel_complex_double, double, 2)

int main(void) {
  /* The checks fold their errors into what is already there, so the table must start at zero. Row
     0 is single precision and row 1 double. */
  double errors[2][4] = {{0}};
  check_s(errors[0]);
  /* The real and the complex type of a precision share a row, so each reported figure covers both. */
  check_c(errors[0]);
  check_d(errors[1]);
  check_z(errors[1]);

  /* The order is that of the indices at which CHECK_TYPE stores its errors: a routine moved there
     must move here too. */
  static const char* const names[] = {"axpy", "copy", "scal", "dot"};
  /* Indexed by precision like the rows of `errors`. They bound the distance from the values worked
     out here; a difference from the core's bits fails under either. */
  const double tolerances[2] = {1e-6, 1e-15};
  char what[80];
  for (int precision = 0; precision < 2; ++precision)
    for (int routine = 0; routine < 4; ++routine) {
      /* The longest text has 51 characters, so it fits with its terminator. */
      snprintf(what, sizeof what, "%s, %s: the core's bits, through the library",
               precision ? "d and z" : "s and c", names[routine]);
      /* Calls of nine elements at most, interleaved with their checks: a time would say nothing. */
      report(what, errors[precision][routine], tolerances[precision], -1);
    }
}
