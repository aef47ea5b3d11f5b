// The index transformations behind the handle's conversions, on one thread.
#include <algorithm>
#include <bit>
#include <numeric>

#include "arith/complex.h"
#include "core/sparse/lines.h"
#include "qel/core/sparse.h"
#include "qel/sparse.h"
#include "qel/sparse/records.h"
#include "support/compressed_arrays.h"

namespace qel::core {
namespace {

/// The `for_each` that yields the transpose of a compressed matrix.
template <class I>
auto transposed_entries(index lines, I base, const I* starts, const I* indices) {
  return [=](auto visit) {
    for (index line = 0; line < lines; ++line)
      for (index k = starts[line] - base; k < starts[line + 1] - base; ++k)
        visit(indices[k] - base, line, k);
  };
}

template <class T, class I>
qel_sparse_status coo_to_csr(const sparse_matrix_handle<I>& a, I** starts, I** indices,
                             T** values) {
  compressed_arrays<T, I> csr;
  if (!csr.allocate(a.rows, a.nnz, a.nnz)) return QEL_SPARSE_NO_MEMORY;
  const sparse_coo_record<I>& coo = *a.coo_record;
  const I base = a.index_base;
  const auto entries = [&](auto visit) {
    for (index k = 0; k < a.nnz; ++k)
      visit(coo.row_indices[k] - base, coo.col_indices[k] - base, k);
  };
  sort_into_lines(
      a.rows, base, csr.starts.data(), csr.indices.data(), entries,
      [&](index from, index to) { csr.values[to] = static_cast<T*>(coo.values)[from]; });
  *starts = csr.starts.release();
  *indices = csr.indices.release();
  *values = csr.values.release();
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
struct arrays {
  I* starts;
  I* indices;
  T* values;
};
template <class T, class I>
arrays(I*, I*, T*) -> arrays<T, I>;

template <class T, class I>
qel_sparse_status csc_to_csr(const I* job, index order, arrays<const T, const I> csc,
                             arrays<T, I> csr, bool conjugate) {
  const auto move = [&](index from, index to) {
    if (job[5] != 0) csr.values[to] = conjugate ? conj(csc.values[from]) : csc.values[from];
  };
  sort_into_lines(order, job[1], csr.starts, csr.indices,
                  transposed_entries(order, job[2], csc.starts, csc.indices), move);
  return QEL_SPARSE_SUCCESS;
}

/// Division of non-negative integers by one fixed positive divisor, as a multiplication and a
/// shift: with N the bits of I less the sign and s = ceil(log2 d), m = floor(2^(N + s) / d) + 1
/// gives floor(n / d) = floor(n m / 2^(N + s)) for every n below 2^N, since m d lies in
/// (2^(N + s), 2^(N + s) + 2^s].
template <class I>
class fixed_divisor {
  using U = std::make_unsigned_t<I>;
  using W = std::conditional_t<sizeof(I) <= 4, std::uint64_t, unsigned __int128>;
  static constexpr int bits = 8 * sizeof(I) - 1;

 public:
  explicit fixed_divisor(I d)
      : shift_(bits + std::bit_width(U(d - 1))), magic_(U((W(1) << shift_) / U(d) + 1)) {}

  I quotient(I n) const { return I((W(U(n)) * magic_) >> shift_); }

 private:
  int shift_;
  U magic_;
};

/// Blocks stand in the order in which they are first met. Repeated entries add up, as in a product.
template <class T, class I>
qel_sparse_status csr_to_bsr(const I* job, index order, I size, index stride,
                             arrays<const T, const I> csr, arrays<T, I> bsr) {
  const I csr_base = job[1], base = job[2];
  const bool fills = job[5] > 0, column_major = base == 1;
  const index block_rows = order / size;
  const fixed_divisor<I> by_size(size);
  const work_buffer<index> latest(block_rows);  // The newest block in each block column.
  if (!latest) return QEL_SPARSE_NO_MEMORY;
  std::fill_n(latest.data(), block_rows, -1);

  index blocks = 0;
  for (index block_row = 0; block_row < block_rows; ++block_row) {
    const index first_block = blocks;
    for (index r = 0; r < size; ++r) {
      const I* row = csr.starts + block_row * size + r;
      for (index k = row[0] - csr_base; k < row[1] - csr_base; ++k) {
        const I column = csr.indices[k] - csr_base, block_column = by_size.quotient(column);
        const I c = column - block_column * size;
        index& block = latest[block_column];
        const bool is_new = block < first_block;
        if (is_new) block = blocks++;
        if (!fills) continue;
        T* values = bsr.values + block * stride;
        if (is_new) {
          bsr.indices[block] = block_column + base;
          std::fill_n(values, stride, T{});
        }
        values[column_major ? c * size + r : r * size + c] += csr.values[k];
      }
    }
    bsr.starts[block_row + 1] = I(blocks + base);
  }
  bsr.starts[0] = fills ? base : I(blocks);
  return QEL_SPARSE_SUCCESS;
}

template <class T, class I>
qel_sparse_status transpose_bsr(const sparse_matrix_handle<I>& a, index size, std::int32_t layout,
                                std::int32_t op, sparse_matrix_handle<I>** out, auto create,
                                auto destroy) {
  const sparse_storage_record<I>& source = *a.storage_record;
  const I base = a.index_base;
  const index blocks = source.starts[a.rows] - source.starts[0], area = size * size;
  compressed_arrays<T, I> result;
  if (!result.allocate(a.cols, blocks, blocks * area)) return QEL_SPARSE_NO_MEMORY;

  const bool same_layout = (layout == QEL_SPARSE_COLUMN_MAJOR) == (source.col_major_blocks != 0);
  const auto move = [&](index from, index to) {
    const T* block = static_cast<const T*>(source.values) + from * area;
    for (index k = 0; k < area; ++k) {
      const T value = block[same_layout ? k % size * size + k / size : k];
      result.values[to * area + k] = op == QEL_SPARSE_CONJUGATE_TRANSPOSE ? conj(value) : value;
    }
  };
  I* starts = result.starts.data();
  sort_into_lines(a.cols, base, starts, result.indices.data(),
                  transposed_entries<I>(a.rows, base, source.starts, source.indices), move);

  sparse_matrix_handle<I>* created = nullptr;
  if (const qel_sparse_status failure =
          create(&created, base, layout, a.cols, a.rows, I(size), starts, starts + 1,
                 result.indices.data(), result.values.data())) {
    destroy(created);
    return failure;
  }
  result.disown();
  created->owns_arrays = 1;
  *out = created;
  return QEL_SPARSE_SUCCESS;
}

}  // namespace
}  // namespace qel::core

using namespace qel::core;

QEL_SPARSE_FORMS(QEL_CORE_COO_TO_CSR, { return coo_to_csr(*source, starts, indices, values); })

QEL_SPARSE_FORMS(QEL_CORE_CSC_TO_CSR, {
  return csc_to_csr(job, *order, arrays{csc_starts, csc_indices, csc_values},
                    arrays{csr_starts, csr_indices, csr_values}, conjugate != 0);
})

QEL_SPARSE_FORMS(QEL_CORE_CSR_TO_BSR, {
  return csr_to_bsr(job, *order, *block_size, *block_stride,
                    arrays{csr_starts, csr_indices, csr_values},
                    arrays{bsr_starts, bsr_indices, bsr_values});
})

#define QEL_TRANSPOSE_BSR(p, T, w, I)                                                         \
  QEL_CORE_TRANSPOSE_BSR(p, T, w, I) {                                                        \
    return transpose_bsr<T>(*source, block_size, layout, op, out,                             \
                            QEL_SPARSE_NAME(p##_create_bsr, w), QEL_SPARSE_NAME(destroy, w)); \
  }
QEL_SPARSE_FORMS(QEL_TRANSPOSE_BSR, )
