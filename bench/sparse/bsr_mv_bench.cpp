/*
 * Races block-sparse matrix-vector kernels against plain loops that compute the same product entry
 * by entry, and against the memory bandwidth for the bytes a product touches. The matrix and its x
 * are built together from a row count and a block size, and the three race functions read it
 * whole, as an upper triangle used symmetrically, or as a lower triangle. Each runs both sides
 * once, since the comparison needs both results, and then times them. The registrations at the end
 * pair a kernel with the block layout that its plain loop must use.
 */
#include "bench/support/race.h"
#include "qel/sparse.h"

namespace qel::bench {
namespace {

/// n block rows of 27 blocks each, in the block columns i - 13 to i + 13 wrapped round.
template <class T>
struct block_matrix {
  index rows, size;
  std::vector<int> pointers, columns;
  array<T> values, x;

  // The parameters hide the members of the same name and hold equal values. pointers{0} is one
  // element of value 0, the start of the first row.
  block_matrix(index rows, index size) : rows(rows), size(size), pointers{0} {
    for (index i = 0; i < rows; ++i) {
      // Adding rows keeps the remainder from going negative, and at least 27 rows are needed for a
      // row's columns to be distinct. The wrap leaves the columns unsorted near both ends: row 0
      // begins with column rows - 13 and reaches column 0 at its 14th block.
      for (index d = -13; d <= 13; ++d) columns.push_back(int((i + d + rows) % rows));
      pointers.push_back(int(columns.size()));
    }
    values = uniforms<T>(index(columns.size()) * size * size, 2);
    x = uniforms<T>(rows * size, 3);
  }

  // Counts the values, x and an equally long y, and the column numbers; the row pointers are left
  // out. For double blocks of 8 on 3125 block rows that is 43,200,000 + 400,000 + 337,500 bytes.
  index bytes() const {
    return index((values.size() + 2 * x.size()) * sizeof(T) + columns.size() * sizeof(int));
  }

  /// y := alpha A x, one entry at a time, blocks stored by rows or by columns.
  void plain(bool by_rows, T alpha, T* y) const {
    for (index i = 0; i < rows; ++i)
      for (index r = 0; r < size; ++r) {
        T sum{};
        for (index k = pointers[i]; k < pointers[i + 1]; ++k) {
          const T* block = values.data() + k * size * size;
          const T* s = x.data() + columns[k] * size;
          // Entry (r, q) of a block lies at r size + q by rows, and at q size + r by columns.
          for (index q = 0; q < size; ++q)
            sum = add_product(by_rows ? block[r * size + q] : block[q * size + r], s[q], sum);
        }
        // y is set and not added to, so a rerun gives the same result.
        y[i * size + r] = mul(alpha, sum);
      }
  }
};

template <class T>
void race_general(race& race, const block_matrix<T>& a, bool by_rows, T alpha, auto kernel) {
  array<T> ours(a.rows * a.size), theirs(ours.size());
  const auto run = [&] {
    kernel(0, int(a.rows), int(a.size), 0, T{}, alpha, ours.data(), a.x.data(), a.values.data(),
           a.pointers.data(), a.columns.data());
  };
  const auto plain = [&] { a.plain(by_rows, alpha, theirs.data()); };
  run(), plain();
  // One bound serves float and double alike, so it is set by what float can reach.
  race.agree<T>(ours, theirs, 1e-4);
  race.run({.ours = run,
            .peers = {{"plain loop", plain}, read_bandwidth(a.bytes())},
            .flops = 2.0 * double(a.values.size())});
}

/// The symmetric product of the upper triangle into one partial vector, and its gathering.
void race_symmetric(race& race, const block_matrix<cdouble>& a) {
  const index n = a.rows * a.size;
  array<cdouble> partial(n), ours(n), theirs(n);
  // The gathering takes a list of partial vectors; here there is one, covering all n entries.
  cdouble* parts[] = {partial.data()};
  const qel_sparse_structure_descr descr{21, 41, 50};
  const cdouble alpha{1, 0};
  const auto run = [&] {
    // A symmetric product also adds to rows other than the one being read, so the partial vector
    // starts from zeros on each run.
    std::fill(partial.begin(), partial.end(), cdouble{});
    qel_sparse_z_bsr0nsym_n_mv_ker_i4_avx512_kor(0, int(a.rows), int(a.size), 0, cdouble{}, alpha,
                                                 partial.data(), a.x.data(), a.values.data(),
                                                 a.pointers.data(), a.columns.data(), &descr);
    qel_sparse_z_gather_sym_part_i4_avx512_kor(nullptr, 1, 0, int(n), parts, ours.data(),
                                               cdouble{});
  };
  // The same product from the stored upper blocks, each used twice, one entry at a time.
  const auto plain = [&] {
    std::fill(theirs.begin(), theirs.end(), cdouble{});
    const index b = a.size;
    for (index i = 0; i < a.rows; ++i)
      for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) {
        const index q = a.columns[k];
        // Lower blocks are stored too, with values of their own, and are passed over. Of the
        // 108,000 blocks in 4000 block rows, 56,000 count: 4000 on the diagonal and half of the
        // rest.
        if (q < i) continue;
        const cdouble* block = a.values.data() + k * b * b;
        for (index r = 0; r < b; ++r)
          for (index c = 0; c < b; ++c) {
            // Within a diagonal block the same rule holds for single entries.
            if (q == i && c < r) continue;
            const cdouble v = block[r * b + c];
            theirs[i * b + r] = add_product(v, a.x[q * b + c], theirs[i * b + r]);
            // The mirrored entry, without conjugation. An entry on the diagonal is its own mirror
            // and would otherwise count twice.
            if (q != i || c != r)
              theirs[q * b + c] = add_product(v, a.x[i * b + r], theirs[q * b + c]);
          }
      }
  };
  run(), plain();
  race.agree<cdouble>(ours, theirs, 1e-9);
  race.run({.ours = run,
            .peers = {{"plain loop", plain},
                      read_bandwidth(a.bytes() + index(3 * n * sizeof(cdouble)))}});
}

/// The lower triangle, blocks stored by rows: the blocks up to the diagonal, and the lower
/// triangle of the diagonal block.
void race_triangular(race& race, const block_matrix<double>& a) {
  const index n = a.rows * a.size, b = a.size;
  array<double> ours(n), theirs(n);
  const qel_sparse_structure_descr descr{QEL_SPARSE_TRIANGULAR, QEL_SPARSE_LOWER, 50};
  const auto run = [&] {
    qel_sparse_d_bsr0nt_n_mv_ker_i4_avx512_kor(0, int(a.rows), int(b), 0, 0.0, 1.5, ours.data(),
                                               a.x.data(), a.values.data(), a.pointers.data(),
                                               a.columns.data(), &descr);
  };
  const auto plain = [&] {
    for (index i = 0; i < a.rows; ++i)
      for (index r = 0; r < b; ++r) {
        double sum = 0;
        for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) {
          const index q = a.columns[k];
          if (q > i) continue;
          const double* block = a.values.data() + k * b * b;
          // In the diagonal block, row r stops at its own column: for r = 2 the entries c = 0, 1
          // and 2 count.
          for (index c = 0; c < (q == i ? r + 1 : b); ++c)
            sum = add_product(block[r * b + c], a.x[q * b + c], sum);
        }
        theirs[i * b + r] = 1.5 * sum;
      }
  };
  run(), plain();
  race.agree<double>(ours, theirs, 1e-9);
  // What is read: the taken blocks, the diagonal ones whole, with their columns and x, and y.
  index taken = 0;
  // The comparison adds 0 or 1. With 3125 block rows, 43,750 of the 84,375 blocks are taken.
  for (index i = 0; i < a.rows; ++i)
    for (index k = a.pointers[i]; k < a.pointers[i + 1]; ++k) taken += a.columns[k] <= i;
  // x is counted as b entries for each taken block, unlike in bytes(). For b = 8 the sum is 43,750
  // * 72 * 8 + 337,500 + 200,000 = 25,737,500 bytes.
  const index bytes = taken * (b * b + b) * index(sizeof(double)) +
                      index(a.columns.size() * sizeof(int)) + n * index(sizeof(double));
  race.run({.ours = run, .peers = {{"plain loop", plain}, read_bandwidth(bytes)}});
}

const cases bsr_mv([] {
  for (index size : {3, 8})
    for (double alpha : {1.0, 2.0})
      add("bsr_mv/d by rows, 27 blocks of " + std::to_string(size) + ", alpha " +
              std::to_string(int(alpha)),
          [=](race& race) {
            // Dividing by size squared holds the stored values near 27 * 200,000 = 5.4 million
            // whatever the size, about 43 MB in double, so the cases stay comparable. Blocks of 3
            // get 22,222 block rows. The matrix is a temporary that lives until the race returns.
            race_general(race, block_matrix<double>(200'000 / (size * size), size), true, alpha,
                         qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor);
          });
  for (index size : {6, 10, 14, 18})
    add("bsr_mv/d by rows, 27 blocks of " + std::to_string(size) + ", alpha 1", [=](race& race) {
      race_general(race, block_matrix<double>(200'000 / (size * size), size), true, 1.0,
                   qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor);
    });
  add("bsr_mv/d by rows, 27 blocks of 5, alpha 2", [](race& race) {
    race_general(race, block_matrix<double>(200'000 / 25, 5), true, 2.0,
                 qel_sparse_d_bsr0ng_n_mv_ker_i4_avx512_kor);
  });
  add("bsr_mv/s by rows, 27 blocks of 5, alpha 2", [](race& race) {
    race_general(race, block_matrix<float>(200'000 / 25, 5), true, 2.0f,
                 qel_sparse_s_bsr0ng_n_mv_ker_i4_avx512_kor);
  });
  add("bsr_mv/d by columns, 27 blocks of 6", [](race& race) {
    race_general(race, block_matrix<double>(200'000 / 36, 6), false, 1.5,
                 qel_sparse_d_bsr1ng_n_mv_ker_i4_avx512_kor);
  });
  for (index size : {4, 6, 16})
    add("bsr_mv/s by columns, 27 blocks of " + std::to_string(size), [=](race& race) {
      race_general(race, block_matrix<float>(200'000 / (size * size), size), false, 1.5f,
                   qel_sparse_s_bsr1ng_n_mv_ker_i4_avx512_kor);
    });
  // The complex members, alpha 1.5 - 0.5i.
  for (index size : {2, 3, 4, 8})
    for (bool by_rows : {true, false}) {
      const std::string shape = (by_rows ? " by rows" : " by columns") +
                                std::string(", 27 blocks of ") + std::to_string(size);
      // by_rows picks the kernel and the plain loop's layout together; if the two differed, so
      // would the results.
      add("bsr_mv/c" + shape, [=](race& race) {
        race_general(race, block_matrix<cfloat>(200'000 / (size * size), size), by_rows,
                     cfloat{1.5f, -0.5f},
                     by_rows ? qel_sparse_c_bsr0ng_n_mv_ker_i4_avx512_kor
                             : qel_sparse_c_bsr1ng_n_mv_ker_i4_avx512_kor);
      });
      add("bsr_mv/z" + shape, [=](race& race) {
        race_general(race, block_matrix<cdouble>(200'000 / (size * size), size), by_rows,
                     cdouble{1.5, -0.5},
                     by_rows ? qel_sparse_z_bsr0ng_n_mv_ker_i4_avx512_kor
                             : qel_sparse_z_bsr1ng_n_mv_ker_i4_avx512_kor);
      });
    }
  // 4000 * 27 * 25 = 2.7 million complex values, again about 43 MB.
  add("bsr_mv/z symmetric, 27 blocks of 5, and the gathering",
      [](race& race) { race_symmetric(race, block_matrix<cdouble>(4'000, 5)); });
  add("bsr_mv/d lower triangle by rows, 27 blocks of 8",
      [](race& race) { race_triangular(race, block_matrix<double>(200'000 / 64, 8)); });
});

}  // namespace
}  // namespace qel::bench
