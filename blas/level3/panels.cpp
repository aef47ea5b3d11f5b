#include "blas/level3/panels.h"

#include "arith/quotient.h"
#include "blas/kernels/instances.h"

namespace qel::blas {
namespace {

template <std::floating_point R>
R reciprocal(R p) {
  return scaled_mantissa_divide(R(1), p);
}

/// By the ratio of the parts, so that no square overflows. All after the ratio is in double.
template <class R>
complex<R> reciprocal(complex<R> p) {
  const bool steep = abs(p.im) >= abs(p.re);
  const R larger = steep ? p.im : p.re;
  const double ratio = scaled_mantissa_divide(steep ? p.re : p.im, larger);
  const mantissa_divisor<double> divisor(larger * fma(ratio, ratio, 1.0));
  return {R((steep ? ratio : 1.0) / divisor), R((steep ? -1.0 : -ratio) / divisor)};
}

template <class T, class Change>
void change_diagonal(const line_panel<T>& panel, Change change) {
  panel.for_each_micro_panel([&](range lines, range crossed, matrix_view<T> packed) {
    for (index p = crossed.begin; p < crossed.end; ++p)
      change(packed(p - panel.offset - lines.begin, p));
  });
}

/// Packs the depth steps `steps` of one micro-panel, from a source that starts at its first line.
template <class T>
void pack_steps(range steps, T alpha, gemm_operand<T> source, matrix_view<T> packed) {
  if (steps.empty()) return;
  copy_scaled(packed.ld, steps.size(), alpha, source.from(0, steps.begin),
              packed.from(0, steps.begin));
}

}  // namespace

template <class T>
void tri_pack(const line_panel<T>& panel, line_shape shape, T alpha, gemm_operand<T> source) {
  panel.for_each_micro_panel([&](range lines, range crossed, matrix_view<T> packed) {
    pack_steps(
        shape == line_shape::head ? range{0, crossed.end} : range{crossed.begin, panel.depth},
        alpha, source.from(lines.begin, 0), packed);
  });
}

template <class T>
void diag_unit(const line_panel<T>& panel) {
  change_diagonal(panel, [](T& p) { p = one<T>; });
}

template <class T>
void diag_recip(const line_panel<T>& panel) {
  change_diagonal(panel, [](T& p) { p = -reciprocal(p); });
}

template <class T>
void symm_pack(const line_panel<T>& panel, triangle uplo, symmetry kind, T alpha,
               matrix_view<const T> a) {
  using enum operation;
  // The lines of the right side are columns, which a Hermitian matrix has as conjugated rows.
  const bool hermitian = kind == symmetry::hermitian, left = panel.on == side::left;
  const gemm_operand<T> straight{a.data, a.ld, hermitian && !left ? conjugate : plain};
  const gemm_operand<T> mirrored{a.data, a.ld, hermitian && left ? conjugate_transpose : transpose};
  const gemm_operand<T> before = uplo == triangle::lower ? straight : mirrored;
  const gemm_operand<T> after = uplo == triangle::lower ? mirrored : straight;

  panel.for_each_micro_panel([&](range lines, range crossed, matrix_view<T> packed) {
    const index first = panel.offset + lines.begin;
    pack_steps({0, crossed.begin}, alpha, before.from(first, 0), packed);
    // The square on the diagonal is put together in its place, and scaled there.
    for (index p = crossed.begin; p < crossed.end; ++p) {
      for (index q = 0; q < lines.size(); ++q)
        packed(q, p) = (p < first + q ? before : after)(first + q, p);
      if (hermitian) packed(p - first, p) = without_imag(packed(p - first, p));
    }
    pack_steps<T>(crossed, alpha, {packed.data, packed.ld}, packed);
    pack_steps({crossed.end, panel.depth}, alpha, after.from(first, 0), packed);
  });
}

QEL_ALL_INSTANCES(tri_pack);
QEL_ALL_INSTANCES(diag_unit);
QEL_ALL_INSTANCES(diag_recip);
QEL_ALL_INSTANCES(symm_pack);

}  // namespace qel::blas
