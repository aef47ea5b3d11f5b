// Split storage as the tests lay it out, independently of the core's builder, and a model of the
// products that follows the stated order of every sum one element at a time.
#pragma once

#include "tests/sparse/forms.h"
#include "tests/support/complex_model.h"

namespace qel::test {

template <class T, class I>
struct split_kernels;

// clang-format off
#define QEL_SPLIT_KERNELS(p, T, w, I)                  \
  template <>                                          \
  struct split_kernels<T, I> {                         \
    QEL_ALIAS(mv, p##_mv_symgs_ker, w)                 \
    QEL_ALIAS(dotmv, p##_dotmv_symgs_ker, w)           \
    QEL_ALIAS(fwd, p##_mv_fwd_ker, w)                  \
    QEL_ALIAS(bwd, p##_mv_bwd_ker, w)                  \
    QEL_ALIAS(all, p##_mv_all_ker, w)                  \
    QEL_ALIAS(dotmv_all, p##_dotmv_all_ker, w)         \
  }
// clang-format on
QEL_SPARSE_FORMS(QEL_SPLIT_KERNELS, ;)

/// A square matrix: its strict parts by rows in storage order, and its diagonal.
struct split_matrix {
  std::vector<std::vector<sparse_entry>> lower, upper;
  wide_vector diag;

  index order() const { return index(diag.size()); }
};

/// Entries at random columns of each strict part, some rows empty, one column named twice.
inline split_matrix random_split(random_source& random, index n, bool complex, digits filled) {
  split_matrix a;
  a.lower.resize(n);
  a.upper.resize(n);
  a.diag = random_vector(random, n, {complex, filled});
  for (index i = 0; i < n; ++i) {
    const auto fill = [&](std::vector<sparse_entry>& row, index low, index high) {
      if (low >= high) return;
      const index count = i % 7 == 3 ? 0 : random.between(0, 6);
      for (index k = 0; k < count; ++k)
        row.push_back(
            {random.between(low, high - 1), random_vector(random, 1, {complex, filled})[0]});
      if (i % 5 == 1 && !row.empty()) row.push_back(row.front());
    };
    fill(a.lower[i], 0, i);
    fill(a.upper[i], i + 1, n);
  }
  return a;
}

/// Which rows make a block, and which thread runs which blocks, in order.
struct split_plan {
  index height;
  std::vector<index> block_starts;  ///< With the end.
  std::vector<std::vector<index>> thread_blocks;
};

/// The arrays of the record, and the record over them.
template <class T, class I>
struct split_storage {
  index h;
  std::vector<I> block_row_ptr, thread_task_ptr, thread_chunk_start, task_block;
  std::vector<I> lower_ptr, upper_ptr;
  guarded_array<I> lower_col, upper_col;
  guarded_array<T> lower_val, upper_val, diag;
  sparse_sliced_lu_record<I> record{};
  /// The first chunk of each block, and the chunks of the whole storage.
  std::vector<index> block_chunk;

  split_storage(const split_matrix& a, const split_plan& plan) : h(plan.height) {
    const index n = a.order();
    for (const index r : plan.block_starts) block_row_ptr.push_back(I(r));
    block_chunk.assign(plan.block_starts.size(), -1);
    std::vector<I> lcol, ucol;
    wide_vector lval, uval;
    lower_ptr.push_back(0);
    upper_ptr.push_back(0);
    index chunk = 0;
    thread_task_ptr.push_back(0);
    // Fillers of a partial chunk: NaN, at a column that only the d kernels may read.
    const index filler_col = std::is_same_v<T, double> ? n - 1 : n;
    for (const auto& blocks : plan.thread_blocks) {
      thread_chunk_start.push_back(I(chunk));
      for (const index b : blocks) {
        task_block.push_back(I(b));
        block_chunk[b] = chunk;
        const index first = plan.block_starts[b], end = plan.block_starts[b + 1];
        for (index r0 = first; r0 < end; r0 += h, ++chunk) {
          const auto lay = [&](const std::vector<std::vector<sparse_entry>>& part,
                               std::vector<I>& ptr, std::vector<I>& col, wide_vector& val) {
            index steps = 0;
            for (index r = r0; r < std::min(r0 + h, end); ++r)
              steps = std::max(steps, index(part[r].size()));
            for (index s = 0; s < steps; ++s)
              for (index lane = 0; lane < h; ++lane) {
                const index r = r0 + lane;
                if (r >= end) {
                  col.push_back(I(filler_col));
                  val.push_back(widen(poison<T>));
                } else if (s < index(part[r].size())) {
                  col.push_back(I(part[r][s].column));
                  val.push_back(part[r][s].value);
                } else {
                  col.push_back(I((r * 7 + s) % n));
                  val.push_back(0);
                }
              }
            ptr.push_back(I(index(ptr.back()) + steps));
          };
          lay(a.lower, lower_ptr, lcol, lval);
          lay(a.upper, upper_ptr, ucol, uval);
        }
      }
      thread_task_ptr.push_back(I(task_block.size()));
    }
    lower_col = guarded_array<I>(lcol);
    upper_col = guarded_array<I>(ucol);
    lower_val = narrow_all<T>(lval);
    upper_val = narrow_all<T>(uval);
    diag = narrow_all<T>(a.diag);
    record.slice_height = I(h);
    record.diag = diag.data();
    record.block_row_ptr = block_row_ptr.data();
    record.lower_chunk_ptr = lower_ptr.data();
    record.lower_col = lower_col.data();
    record.lower_val = lower_val.data();
    record.upper_chunk_ptr = upper_ptr.data();
    record.upper_col = upper_col.data();
    record.upper_val = upper_val.data();
    record.thread_task_ptr = thread_task_ptr.data();
    record.thread_chunk_start = thread_chunk_start.data();
    record.task_block = task_block.data();
  }
};

enum class split_case { full, lower, upper };

/// The new y of the rows first..end-1, one chain per row: U, then L, then the diagonal. Of the
/// complex rows of a chunk, those of whole pairs of vectors let the value lead; the others x.
template <class T>
std::vector<T> model_rows(const split_matrix& a, split_case which, bool upper_first, index h,
                          index first, index end, const std::vector<T>& x,
                          const std::vector<T>& y) {
  std::vector<T> out;
  constexpr index pair = is_complex<T> ? 2 * simd::vec<T>::lanes : 0;
  for (index r = first; r < end; ++r) {
    const index chunk_first = first + (r - first) / h * h;
    const index rows = std::min(h, end - chunk_first);
    const bool value_leads = pair > 0 && r - chunk_first < rows / pair * pair;
    T acc = which == split_case::lower ? y[r] : T{};
    const auto add = [&](const std::vector<sparse_entry>& row) {
      for (const auto& e : row) {
        const T v = narrow<T>(e.value), xc = x[e.column];
        acc = led_product_sum(value_leads ? v : xc, value_leads ? xc : v, acc);
      }
    };
    if (which != split_case::lower && upper_first) add(a.upper[r]);
    if (which != split_case::upper) add(a.lower[r]);
    if (which == split_case::full && !upper_first) add(a.upper[r]);
    if (which != split_case::upper) acc = led_product_sum(x[r], narrow<T>(a.diag[r]), acc);
    out.push_back(acc);
  }
  return out;
}

/// The dot product of the new rows y and x over one task or range, in the stated lanes.
template <class T>
real_t<T> model_dot(index h, const std::vector<T>& y, const std::vector<T>& x) {
  using R = real_t<T>;
  const index n = index(y.size());
  const auto term = [&](index i) -> R {
    if constexpr (is_complex<T>)
      return led_product(y[i], x[i]).re;
    else
      return 0;
  };
  if constexpr (std::is_same_v<T, double>) {
    double v[8] = {};
    for (index i = 0; i < n; ++i) v[i % 8] = std::fma(y[i], x[i], v[i % 8]);
    double s[4];
    for (int k = 0; k < 4; ++k) s[k] = v[k] + v[k + 4];
    return (s[1] + s[2]) + (s[0] + s[3]);
  } else {
    constexpr int lanes = std::is_same_v<T, float> ? 16 : is_single<T> ? 8 : 4;
    R total = 0;
    for (index c = 0; c < n; c += h) {
      const index rows = std::min(h, n - c);
      const bool partial = rows < h;
      R p[16] = {}, q[16] = {};
      const auto into = [&](R* lanes_of, int j, index i) {
        if constexpr (is_complex<T>)
          lanes_of[j] = lanes_of[j] + term(i);
        else
          lanes_of[j] = std::fma(y[i], x[i], lanes_of[j]);
      };
      const index pairs = rows / (2 * lanes);
      for (index g = 0; g < pairs; ++g)
        for (int j = 0; j < lanes; ++j) {
          into(p, j, c + 2 * lanes * g + j);
          into(q, j, c + 2 * lanes * g + lanes + j);
        }
      const auto merge = [&] {
        for (int j = 0; j < lanes; ++j) p[j] = p[j] + q[j];
      };
      const bool early = std::is_same_v<T, float> && !partial;
      if (early) merge();
      for (index i = c + 2 * lanes * pairs; i < c + rows; ++i) {
        if constexpr (lanes == 4)
          total = total + term(i);
        else
          into(p, int((i - c - 2 * lanes * pairs) % lanes), i);
      }
      if (!early) merge();
      R value;
      if constexpr (lanes == 16) {
        R r[8];
        for (int j = 0; j < 8; ++j) r[j] = p[j] + p[j + 8];
        value = ((r[0] + r[6]) + (r[2] + r[4])) + ((r[1] + r[7]) + (r[3] + r[5]));
      } else if constexpr (lanes == 8) {
        R r[4];
        for (int j = 0; j < 4; ++j) r[j] = p[j] + p[j + 4];
        value = (r[0] + r[2]) + (r[1] + r[3]);
      } else {
        value = (p[0] + p[2]) + (p[1] + p[3]);
      }
      total = value + total;
    }
    return total;
  }
}

}  // namespace qel::test
