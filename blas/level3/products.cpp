// The operations with a square factor: TRSM, TRMM, SYMM and HEMM.
#include "blas/kernels/instances.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/drivers.h"
#include "blas/level3/level3.h"
#include "blas/level3/small_trmm.h"

namespace qel::blas {
namespace {

constexpr std::uint32_t flag_if(char option, char letter, gemm_matrix_flag flag) {
  return is_letter(option, letter) ? flag : 0;
}

// A letter that is neither U nor L gives 0, and choose_slots gives a square factor without either
// flag the direct driver.
constexpr std::uint32_t triangle_flag(char uplo) {
  return flag_if(uplo, 'U', gemm_flag_upper) | flag_if(uplo, 'L', gemm_flag_lower);
}

// Serves TRSM and TRMM alike. B is both the input and the result, so no C is passed on and beta is
// a constant one.
template <class T>
void run_triangular(gemm_op_type type, const triangular_letters& letters, index m, index n, T alpha,
                    matrix_view<const T> a, matrix_view<T> b) {
  auto op = describe_operation(type, {&letters.side, &letters.uplo, &letters.diag, &letters.trans},
                               alpha, one<T>);
  const index order = side_of(op) == side::left ? m : n;
  gemm_matrix_desc a_view = describe_operand(letters.trans, a.data, order, order, a.ld);
  a_view.flags |= triangle_flag(letters.uplo) | flag_if(letters.diag, 'U', gemm_flag_unit) |
                  flag_if(letters.diag, 'N', gemm_flag_non_unit);
  const gemm_matrix_desc b_view = describe_matrix(b.data, m, n, b.ld);

  const gemm_kernel_info info = default_kernel_info(op, a_view, b_view, nullptr);
  // The driver runs only if settle_alpha returns true; otherwise B stays as settle_alpha left it.
  if (settle_alpha(op, b_view, info)) info.driver(&op, &a_view, &b_view, nullptr, nullptr, &info);
}

}  // namespace

template <class T>
void trsm(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
          matrix_view<T> b) {
  run_triangular(gemm_op_trsm, letters, m, n, alpha, a, b);
}

template <class T>
void trmm(triangular_letters letters, index m, index n, T alpha, matrix_view<const T> a,
          matrix_view<T> b) {
  if constexpr (!is_complex<T>) {
    // Only the order of the triangle counts, not the other size of B: on the left, m = 10 with n =
    // 5000 takes the small path, and m = 11 does not. That path needs sizes of at least 1.
    if ((is_letter(letters.side, 'L') && m <= small_trmm_order) ||
        (is_letter(letters.side, 'R') && n <= small_trmm_order))
      return trmm_small_order(letters, m, n, alpha, a, b);
  }
  run_triangular(gemm_op_trmm, letters, m, n, alpha, a, b);
}

template <class T>
void symm(const symmetric_problem<T>& p, char uplo) {
  constexpr index too_small_to_pack = by_type<T>(10, 7, 7, 9);
  // Both sizes must be within the limit: where it is 7, a 7 by 7 result is formed directly, and a
  // 7 by 8 one goes through the driver.
  if (max(p.m, p.n) <= too_small_to_pack) return symm_direct(p);

  const bool left = p.on == side::left;
  auto op = describe_operation(p.kind == symmetry::hermitian ? gemm_op_hemm : gemm_op_symm,
                               {.side = left ? "L" : "R", .uplo = &uplo}, p.alpha, p.beta);
  const index order = left ? p.m : p.n;
  gemm_matrix_desc a = describe_matrix(p.a.data, order, order, p.a.ld, triangle_flag(uplo));
  const gemm_matrix_desc b = describe_matrix(p.b.data, p.m, p.n, p.b.ld);
  const gemm_matrix_desc c = describe_matrix(p.c.data, p.m, p.n, p.c.ld);

  // There is no settle_alpha here as in run_triangular: alpha and beta reach the driver within op.
  const gemm_kernel_info info = default_kernel_info(op, a, b, &c);
  info.driver(&op, &a, &b, &c, nullptr, &info);
}

QEL_ALL_INSTANCES(trsm);
QEL_ALL_INSTANCES(trmm);
QEL_ALL_INSTANCES(symm);

}  // namespace qel::blas
