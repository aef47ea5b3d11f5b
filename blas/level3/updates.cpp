// The operations on one triangle of C: GEMMT, and the rank-k and rank-2k updates.
#include "blas/gemm/gemm.h"
#include "blas/kernels/instances.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/drivers.h"
#include "blas/level3/level3.h"
#include "support/buffer.h"
#include "support/sweep.h"

namespace qel::blas {
namespace {

template <class T>
gemm_op_type type_of(const update_problem<T>& p) {
  if (p.kind == update_kind::gemmt) return gemm_op_gemmt;
  if (p.kind == update_kind::rank_k) return p.hermitian() ? gemm_op_herk : gemm_op_syrk;
  return p.hermitian() ? gemm_op_her2k : gemm_op_syr2k;
}

/// Adds the first product only. If there is no memory it returns false, and leaves in `p` the beta
/// that is still to be applied.
template <class T>
bool run_blocked(update_problem<T>& p) {
  const bool upper = p.uplo == triangle::upper;
  const char transa = letter_of(p.a.op), transb = letter_of(p.b.op);
  auto op = describe_operation(type_of(p),
                               {.uplo = upper ? "U" : "L", .transa = &transa, .transb = &transb},
                               p.alpha, p.beta);
  // B is described as n x k too, so that the width of its blocks follows k.
  const gemm_matrix_desc a = describe_operand(transa, p.a.data, p.n, p.k, p.a.ld);
  const gemm_matrix_desc b = describe_operand(transb, p.b.data, p.n, p.k, p.b.ld);
  const gemm_matrix_desc c = describe_matrix(
      p.c.data, p.n, p.n, p.c.ld, gemm_flag_plain | (upper ? gemm_flag_upper : gemm_flag_lower));

  const gemm_kernel_info info = default_kernel_info(op, a, b, &c);
  const index offset = 0;
  const std::int32_t status = info.syrk_driver(&op, &a, &b, &c, &offset, nullptr, &info);
  p.beta = op.beta;
  return status != no_pack_buffer;
}

template <class T>
void add_second_product(update_problem<T> p) {
  if (run_blocked(p)) return;
  qel_serv_check_ptr(nullptr, "rank2k");
  p.kind = update_kind::gemmt;
  update_direct(p);
}

/// The new values of a rank-2k update from y of the first product, and x of its transpose.
template <class T, class Old, class V = simd::vec<T>>
QEL_INLINE V combine(const update_problem<T>& p, V y, V x, Old old) {
  const V alpha = simd::broadcast(p.alpha), beta = simd::broadcast(p.beta);
  const bool stores = p.beta == T{};
  if constexpr (!is_complex<T>) {
    return stores ? alpha * (y + x) : fma(beta, old(), fma(alpha, y, alpha * x));
  } else if (p.hermitian()) {
    const V sum = fma(dup_re(alpha), y + conj(x), dup_im(alpha) * times_i(y - conj(x)));
    return stores ? sum : fma(dup_re(beta), old(), sum);
  } else {
    return stores ? mul(alpha, y + x) : add_product(beta, old(), mul(alpha, y + x));
  }
}

/// The second product of a rank-2k update is the transpose of the first, so one GEMM serves for
/// both. Returns false if C is too large for that, or there is no memory.
template <class T>
bool update_through_product(const update_problem<T>& p) {
  constexpr index largest_order = 128, product_ld = 192;
  constexpr std::int32_t alignment = 4 << 20;
  if (p.n > largest_order || p.alpha == T{}) return false;
  const work_buffer<T> work(product_ld * largest_order, alignment);
  if (!work) return false;

  const matrix_view<T> w{work.data(), product_ld};
  gemm<T>(letter_of(p.a.op), letter_of(p.b.op), p.n, p.n, max<index>(p.k, 0), one<T>,
          {p.a.data, p.a.ld}, {p.b.data, p.b.ld}, T{}, w);
  for (index j = 0; j < p.n; ++j) {
    sweep<T>(p.rows(j).begin, p.rows(j).end, [&](index i, auto lanes) QEL_LAMBDA {
      const auto y = simd::load(&w(i, j), lanes), x = simd::load_strided(&w(j, i), w.ld, lanes);
      const auto old = [&]() QEL_LAMBDA { return simd::load(&p.c(i, j), lanes); };
      simd::store(&p.c(i, j), combine(p, y, x, old), lanes);
    });
    if (p.hermitian()) p.c(j, j) = without_imag(p.c(j, j));
  }
  return true;
}

}  // namespace

template <class T>
void update_triangle(const update_problem<T>& problem) {
  if (problem.changes_nothing()) return;
  const bool two_products = problem.kind == update_kind::rank_2k;
  if (two_products && update_through_product(problem)) return;

  update_problem<T> p = problem;
  if (!run_blocked(p))
    update_direct(p);
  else if (two_products)
    add_second_product(p.swapped());
}

QEL_ALL_INSTANCES(update_triangle);

}  // namespace qel::blas
