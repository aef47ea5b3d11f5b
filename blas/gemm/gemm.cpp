#include "blas/gemm/gemm.h"

#include "blas/gemm/kernel_info.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/shortcuts.h"
#include "blas/kernels/tiny.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

/// Runs the real shapes that have a kernel of their own, and tells whether this is one.
template <std::floating_point T>
bool take_shortcut(const gemm_problem<T>& p, char, char) {
  if (p.k < 1 || p.b.transposed()) return false;
  if (p.a.op == operation::transpose && p.n >= tn_small_n_min && p.n <= tn_small_n_max) {
    gemm_tn_small_n(p);
    return true;
  }
  if constexpr (!is_single<T>) {
    if (!p.a.transposed() && p.n == 2 && p.m > 500 && p.k < 100) {
      gemm_nn_n2(p);
      return true;
    }
  }
  return false;
}

/// The same for the tiny complex shapes, where an unknown letter transposes.
template <class R>
bool take_shortcut(gemm_problem<complex<R>> p, char transa, char transb) {
  const bool tiny = min(p.m, p.n) >= 3 && p.k >= 1 && max(max(p.m, p.n), p.k) <= tiny_max_size;
  if (!tiny || p.beta != one<complex<R>>) return false;
  const bool a_plain = qel_serv_lsame(&transa, "N", 1, 1),
             b_plain = qel_serv_lsame(&transb, "N", 1, 1);
  const auto read = [](bool plain, char letter) {
    const bool conjugated = qel_serv_lsame(&letter, "C", 1, 1);
    return plain        ? operation::plain
           : conjugated ? operation::conjugate_transpose
                        : operation::transpose;
  };
  p.a.op = read(a_plain, transa);
  p.b.op = read(b_plain, transb);
  gemm_tiny(p);
  return true;
}

template <class T>
bool is_for_selfpack(const gemm_problem<T>& p) {
  constexpr index thin = 96, thin_transposed = 48;
  if (is_complex<T> || p.alpha == T{}) return false;
  if (p.a.transposed()) return p.m < thin_transposed && !(p.n > p.m && p.k > p.m);
  return p.n < thin || (p.m < thin && (is_single<T> || !p.b.transposed()));
}

template <class T>
bool is_too_small_to_pack(const gemm_problem<T>& p, const gemm_kernel_info& info) {
  return p.a.transposed() && !p.b.transposed() ? p.m < info.min_m : p.n < info.min_n;
}

}  // namespace

template <class T>
void gemm(char transa, char transb, index m, index n, index k, T alpha, matrix_view<const T> a,
          matrix_view<const T> b, T beta, matrix_view<T> c) {
  if (m < 1 || n < 1) return;
  const gemm_problem<T> p{
      m,    n, k, alpha, {a.data, a.ld, operation_of(transa)}, {b.data, b.ld, operation_of(transb)},
      beta, c};
  if (take_shortcut(p, transa, transb)) return;

  auto op = describe_operation(gemm_op_gemm, {.transa = &transa, .transb = &transb}, alpha, beta);
  gemm_matrix_desc a_view = describe_operand(transa, a.data, m, k, a.ld);
  const gemm_matrix_desc b_view = describe_operand(transb, b.data, k, n, b.ld);
  const gemm_matrix_desc c_view = describe_matrix(c.data, m, n, c.ld);

  const bool selfpack = is_for_selfpack(p);
  gemm_kernel_info info;
  kernel_map_init<T>(info.map);
  if (selfpack)
    info.map.mode = gemm_mode_selfpack;
  else if (has_vog_kernels<T>)
    info.map.alt_packer = qel_serv_cpuisvog() != 0;
  initialize_kernel_info(op, a_view, b_view, &c_view, info.map, info);

  if (alpha == T{})
    apply_beta(m, n, beta, c);
  else if (!selfpack && is_too_small_to_pack(p, info))
    info.direct(&op, &a_view, &b_view, &c_view);
  else
    info.driver(&op, &a_view, &b_view, &c_view, nullptr, &info);
}

QEL_ALL_INSTANCES(gemm);

}  // namespace qel::blas
