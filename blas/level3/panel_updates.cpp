// Rank-k updates that cut C into triangles on the diagonal, and panels beside them for GEMM.
#include "blas/gemm/gemm.h"
#include "blas/kernels/dots.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/pack.h"
#include "blas/level3/direct/columns.h"
#include "blas/level3/direct/direct.h"
#include "blas/level3/level3.h"
#include "support/buffer.h"

namespace qel::blas {
namespace {

constexpr std::int32_t work_alignment = 128;

/// to := alpha A(rows, :) B(:, columns) + beta to.
template <class T>
void multiply_block(const update_problem<T>& p, range rows, range columns, T beta,
                    matrix_view<T> to) {
  // GEMM receives the stored arrays together with the letters, so the addresses must allow for the
  // operation: row 32 of a transposed A is its stored column 32.
  gemm<T>(letter_of(p.a.op), letter_of(p.b.op), rows.size(), columns.size(), p.k, p.alpha,
          {p.a.address(rows.begin, 0), p.a.ld}, {p.b.address(0, columns.begin), p.b.ld}, beta, to);
}

// The first or last block has no panel beside it, and then nothing is called. Beta applies to the
// whole panel, so a caller that passes the real beta must visit each panel once.
template <class T>
void update_panel(const update_problem<T>& p, range rows, range columns, T beta) {
  if (!rows.empty() && !columns.empty())
    multiply_block(p, rows, columns, beta, p.c.from(rows.begin, columns.begin));
}

/// Adds to the panel that lies below a block, or to the right of it.
template <class T>
void add_trailing_panel(const update_problem<T>& p, range block) {
  // With n = 300 and a block 0 to 128, the rest is 128 to 300. Upper takes rows 0 to 128 of those
  // columns, and lower the mirror image. Beta is one because the callers have scaled the triangle
  // already.
  const range rest{block.end, p.n};
  const bool upper = p.uplo == triangle::upper;
  update_panel(p, upper ? block : rest, upper ? rest : block, one<T>);
}

// Real: the rows of a block are copied, a chunk of depth at a time, and give dot products.

constexpr index real_block = 32, real_chunk = 72;

template <class T>
void update_real_triangle(const update_problem<T>& p, range block, range chunk, T* work) {
  const index order = block.size();
  // Flipping the operand puts each row of the block into a contiguous column of `work`, with depth
  // running downwards.
  copy_scaled<T>(chunk.size(), order, 1, flipped(p.a.from(block.begin, chunk.begin)),
                 {work, real_chunk});
  // Beta may act only once. With k = 100 the chunk 0 to 72 applies it, and the chunk 72 to 100
  // adds with a beta of one.
  const gemm_problem<T> products{order,
                                 order,
                                 chunk.size(),
                                 p.alpha,
                                 {work, real_chunk, operation::transpose},
                                 {work, real_chunk},
                                 chunk.begin == 0 ? p.beta : 1,
                                 p.c.from(block.begin, block.begin)};
  for_each_span(order, 2, [&](range pair) {
    const range rows = p.uplo == triangle::upper ? range{0, pair.end} : range{pair.begin, order};
    const gemm_problem<T> part = products.rows(rows).columns(pair);
    const auto finish = [&](index i, index j, simd::vec<T> lanes) QEL_LAMBDA {
      // A pair of columns shares one range of rows, which can reach past the triangle. For the
      // upper pair 2 to 4, element (3, 2) is computed but must not be stored.
      if (!stored_rows(p.uplo, pair.begin + j, order).contains(rows.begin + i)) return;
      const T term = part.alpha * fold_row(lanes);
      // A zero beta never reads C, so a NaN there does not survive.
      part.c(i, j) = part.beta == 0 ? term : fma(part.c(i, j), part.beta, term);
    };
    // The width is a template argument, so the single column left by an odd order needs its own
    // call.
    if (pair.size() == 2)
      dot_rows<dot_order::one_sum, 2>(part, finish);
    else
      dot_rows<dot_order::one_sum, 1>(part, finish);
  });
}

template <class T>
void update_real(const update_problem<T>& p, T* work) {
  if (!p.has_product()) return scale_triangle(p);
  const bool upper = p.uplo == triangle::upper;
  // Lower blocks are cut from the far end: n = 100 gives 68 to 100, then 36 to 68, 4 to 36 and 0
  // to 4.
  for_each_span(p.n, real_block, [&](range done) {
    const range block = upper ? done : range{p.n - done.end, p.n - done.begin};
    update_panel(p, upper ? range{0, block.begin} : range{block.end, p.n}, block, p.beta);
    for_each_span(p.k, real_chunk,
                  [&](range chunk) { update_real_triangle(p, block, chunk, work); });
  });
}

// Complex symmetric: GEMM forms the whole square of a block, whose lower half is then used.

constexpr index product_block = 128, transposed_double_block = 32;

template <class T>
void update_symmetric(const update_problem<T>& p, T* work) {
  // Beta is used up here, so all later steps only add to C.
  scale_triangle(p);
  if (p.alpha == T{}) return;
  const matrix_view<T> product{work, product_block};
  const index size = !is_single<T> && p.a.transposed() ? transposed_double_block : product_block;
  for_each_span(p.n, size, [&](range block) {
    multiply_block(p, block, block, T{}, product);
    const matrix_view<T> c = p.c.from(block.begin, block.begin);
    for (index j = 0; j < block.size(); ++j) {
      // The product equals its own transpose, so its lower half can also fill an upper triangle,
      // with the indices exchanged.
      for (index i = j; i < block.size(); ++i)
        (p.uplo == triangle::upper ? c(j, i) : c(i, j)) += product(i, j);
    }
    add_trailing_panel(p, block);
  });
}

// Hermitian: dot products straight from A, a chunk of depth at a time.

template <class T>
void update_hermitian(const update_problem<T>& p) {
  constexpr index size = 2 * simd::vec<T>::lanes, chunk_size = 48;
  scale_triangle(p);
  if (p.alpha == T{}) return;
  for_each_span(p.n, size, [&](range block) {
    for_each_span(p.k, chunk_size, [&](range chunk) {
      for (index j = block.begin; j < block.end; ++j) {
        const range rows = clipped(p.rows(j), block);
        for (index i = rows.begin; i < rows.end; ++i) {
          const T sum = dot_columns(chunk, flipped(p.a.from(i, 0)), p.b.from(0, j));
          // Alpha came from a real scalar, so its real part is all that is needed.
          p.c(i, j) = fma_parts(p.alpha.re, sum, p.c(i, j));
        }
        // Rounding may leave an imaginary part, but the diagonal of a Hermitian matrix is real.
        p.c(j, j).im = 0;
      }
    });
    add_trailing_panel(p, block);
  });
}

}  // namespace

template <class T>
void update_by_panels(const update_problem<T>& p) {
  if (p.changes_nothing()) return;
  if constexpr (std::is_same_v<T, float>) {
    alignas(simd::vector_bytes) T work[real_block * real_chunk];
    update_real(p, work);
  } else if constexpr (std::is_same_v<T, double>) {
    const work_buffer<T> work(real_block * real_chunk, work_alignment);
    // The fallback must come before C is touched, because update_direct receives the problem with
    // its beta still to be applied.
    if (qel_serv_check_ptr_and_warn(work.data(), "DSYRK")) return update_direct(p);
    update_real(p, work.data());
  } else {
    if (p.hermitian()) return update_hermitian(p);
    const work_buffer<T> work(product_block * product_block, work_alignment);
    const bool refused = is_single<T> ? qel_serv_check_ptr_and_warn(work.data(), "CSYRK")
                                      : qel_serv_check_ptr(work.data(), "ZSYRK");
    if (refused) return update_direct(p);
    update_symmetric(p, work.data());
  }
}

QEL_ALL_INSTANCES(update_by_panels);

}  // namespace qel::blas
