// TRMM with a packed triangle, unpacked one block at a time. Each block on the diagonal first adds
// its share to the lines of B that are finished, and then replaces its own.
#include "blas/gemm/gemm.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/mscale.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/level3.h"
#include "support/buffer.h"

namespace qel::blas {
namespace {

constexpr index block_order = 128, least_size_to_unpack = 4;
/// The most of B that one product takes.
constexpr index pass_columns = 1000;
template <class T>
constexpr index pass_rows = is_single<T> ? 1024 : 512;

/// A block of A as it is stored, with zeros outside the triangle, and with ones for a unit
/// diagonal.
template <class T>
matrix_view<const T> unpack_block(const triangular_problem<T>& p, range rows, range columns,
                                  T* work) {
  const matrix_view<T> block{work, rows.size()};
  for (index j = columns.begin; j < columns.end; ++j) {
    T* to = block.column(j - columns.begin);
    if (rows.contains(j)) {
      std::fill_n(to, rows.size(), T{});
      to[j - rows.begin] = p.unit() ? one<T> : p.element(j, j);
    }
    const range stored = clipped(p.off_diagonal(j), rows);
    if (!stored.empty())
      std::copy_n(p.column(j) + stored.begin, stored.size(), to + (stored.begin - rows.begin));
  }
  return block;
}

/// Adds to the lines `finished` of B what they take from the lines `block`.
template <class T>
void add_share(const triangular_problem<T>& p, range finished, range block, T* work) {
  const bool left = p.on == side::left;
  const char trans = letter_of(p.a.op);
  const matrix_view<const T> a = left != p.a.transposed() ? unpack_block(p, finished, block, work)
                                                          : unpack_block(p, block, finished, work);
  if (left) {
    return gemm<T>(trans, 'N', finished.size(), p.n, block.size(), p.alpha, a,
                   p.b.from(block.begin, 0), one<T>, p.b.from(finished.begin, 0));
  }
  for_each_span(p.m, pass_rows<T>, [&](range rows) {
    gemm<T>('N', trans, rows.size(), finished.size(), block.size(), p.alpha,
            p.b.from(rows.begin, block.begin), a, one<T>, p.b.from(rows.begin, finished.begin));
  });
}

template <class T>
void multiply_by_blocks(const triangular_problem<T>& p, triangular_letters letters, T* work) {
  const bool left = p.on == side::left, forward = p.shape() == line_shape::tail;
  const index order = p.order();
  for_each_span(order, block_order, [&](range done) {
    const range block = forward ? done : range{order - done.end, order - done.begin};
    for_each_span(forward ? range{0, block.begin} : range{block.end, order},
                  left ? pass_rows<T> : pass_columns, direction::forward,
                  [&](range finished) { add_share(p, finished, block, work); });
    const matrix_view<const T> a = unpack_block(p, block, block, work);
    if (left)
      trmm(letters, block.size(), p.n, p.alpha, a, p.b.from(block.begin, 0));
    else
      trmm(letters, p.m, block.size(), p.alpha, a, p.b.from(0, block.begin));
  });
}

/// On the left side alpha goes on B first.
template <class T>
void ptrmm_direct(triangular_problem<T> p) {
  if (p.on == side::left) apply_beta(p.m, p.n, std::exchange(p.alpha, one<T>), p.b);
  trmm_direct(p);
}

}  // namespace

template <class T>
void ptrmm(triangular_letters letters, index m, index n, T alpha, const T* packed,
           matrix_view<T> b) {
  if (alpha == T{}) return mscale(m, n, alpha, b);
  const operation op = is_letter(letters.trans, 'N') ? operation::plain : operation::transpose;
  const diagonal diag = is_letter(letters.diag, 'U') ? diagonal::unit : diagonal::stored;
  triangular_problem<T> p{
      side_of(letters.side), triangle_of(letters.uplo), diag, m, n, alpha, {packed, 0, op}, b,
      storage::packed};
  if (min(m, n) < least_size_to_unpack) return ptrmm_direct(p);
  const work_buffer<T> work(block_order * max(pass_columns, pass_rows<T>), 128);
  if (!work) return ptrmm_direct(p);

  // Every block must read an unknown letter as this routine does.
  letters = {letters.side, p.uplo == triangle::upper ? 'U' : 'L', letter_of(op),
             p.unit() ? 'U' : 'N'};
  if (p.on == side::right) return multiply_by_blocks(p, letters, work.data());
  for_each_span(n, pass_columns, [&](range columns) {
    p.n = columns.size();
    p.b = b.from(0, columns.begin);
    multiply_by_blocks(p, letters, work.data());
  });
}

QEL_REAL_INSTANCES(ptrmm);

}  // namespace qel::blas
