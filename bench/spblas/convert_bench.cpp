// Conversions, sparse-sparse operations and the skyline solve, against the textbook loop for each
// job. Every case has two sizes ten times apart, to show how its time grows.
#include <numeric>

#include "bench/support/race.h"
#include "qel/spblas/algebra.h"
#include "qel/spblas/convert.h"
#include "qel/spblas/skyline.h"

namespace qel::bench {
namespace {

/// One-based, like everything here.
struct matrix {
  int rows;
  array<double> values;
  // For row i, pointers[i] and pointers[i + 1] are the one-based start and end. They all begin at
  // 1, so a new matrix has no entries whatever its room.
  array<int> columns, pointers;

  matrix(int row_count, index room)
      : rows(row_count), values(room), columns(room), pointers(row_count + 1, 1) {}

  // These turn the one-based pointers into zero-based positions, so loops can index the arrays
  // directly; the columns they find there are still one-based.
  int begin(int i) const { return pointers[i] - 1; }
  int end(int i) const { return pointers[i + 1] - 1; }
  int entries() const { return begin(rows); }
};

// Expands to three arguments in the order the kernels take a matrix: values, columns, row
// pointers.
#define ARRAYS(m) (m).values.data(), (m).columns.data(), (m).pointers.data()

// The kernels take scalars by address, so these have to be objects and not literals.
constexpr int zero = 0, single_pass = 0, window_width = 256;

/// The five-point stencil on a grid with lines of `line` points.
matrix five_point(int n, int line) {
  matrix a(n, 5 * n);
  a.values = uniforms<double>(5 * n);
  for (int i = 0, p = 0; i < n; ++i) {
    // The neighbours are listed in ascending order, so rows come out sorted, which the merge in
    // textbook::add needs. With lines of 1000 points, row 0 keeps the one-based columns 1, 2 and
    // 1001.
    for (const int j : {i - line, i - 1, i, i + 1, i + line})
      if (j >= 0 && j < n) a.columns[p++] = j + 1;
    a.pointers[i + 1] = p + 1;
  }
  return a;
}

/// Ten entries in a row, one in each tenth of the columns.
matrix scattered(int n, std::uint64_t seed) {
  matrix a(n, 10 * n);
  a.values = uniforms<double>(10 * n, seed);
  random_source random(seed);
  // The entry's place in its row picks the tenth, so columns are distinct and ascending. For n =
  // 20,000 the fourth entry falls in 6001 to 8000. n must be at least 10, or the tenths are empty.
  for (int p = 0; p < 10 * n; ++p)
    a.columns[p] = int(p % 10 * (n / 10) + random.between(1, n / 10));
  for (int i = 0; i <= n; ++i) a.pointers[i] = 10 * i + 1;
  return a;
}

namespace textbook {

void sort_rows(matrix& a) {
  for (int i = 0; i < a.rows; ++i)
    for (int p = a.begin(i) + 1; p < a.end(i); ++p) {
      const int column = a.columns[p];
      const double value = a.values[p];
      int q = p;
      // An insertion sort, which suits rows this short. Only strictly greater columns move, so
      // entries with equal columns keep their order.
      for (; q > a.begin(i) && a.columns[q - 1] > column; --q)
        a.columns[q] = a.columns[q - 1], a.values[q] = a.values[q - 1];
      a.columns[q] = column, a.values[q] = value;
    }
}

/// The next free position of each row of `out`, after counting the rows that `keys` name.
std::vector<int> count_rows(const array<int>& keys, int count, matrix& out) {
  // The first pointer stays 1 and becomes the base of the running sum. Keys are one-based, so a
  // count lands one slot after its row's start. Keys 2, 1, 2 for two rows give 1, 1, 2 and then 1,
  // 2, 4.
  std::fill(out.pointers.begin() + 1, out.pointers.end(), 0);
  for (int e = 0; e < count; ++e) ++out.pointers[keys[e]];
  std::partial_sum(out.pointers.begin(), out.pointers.end(), out.pointers.begin());
  // The result is a copy, so callers can advance it while the matrix keeps its row starts.
  return {out.pointers.begin(), out.pointers.end()};
}

void transpose(const matrix& a, matrix& out) {
  std::vector<int> next = count_rows(a.columns, a.entries(), out);
  // Rows of `a` are visited in ascending order, so each row of the transpose comes out sorted
  // without a sort.
  for (int i = 0; i < a.rows; ++i)
    for (int p = a.begin(i), end = a.end(i); p < end; ++p) {
      const int q = next[a.columns[p] - 1]++ - 1;
      out.columns[q] = i + 1, out.values[q] = a.values[p];
    }
}

void multiply(const matrix& a, const matrix& b, matrix& c) {
  // where[j] is the position in c of the last entry written for column j. It has one extra slot
  // because j is one-based, and it is sized by b's rows, so b is taken as square.
  std::vector<int> where(b.rows + 1, -1);
  for (int i = 0, n = 0; i < a.rows; ++i) {
    const int start = n;
    for (int p = a.begin(i), a_end = a.end(i); p < a_end; ++p)
      for (int k = a.columns[p] - 1, q = b.begin(k), b_end = b.end(k); q < b_end; ++q) {
        const int j = b.columns[q];
        // A position before `start` belongs to an earlier row, so the table never needs clearing
        // between rows. New columns are appended as they are met, which leaves the row unsorted.
        if (where[j] >= start)
          c.values[where[j]] += a.values[p] * b.values[q];
        else
          c.columns[n] = j, c.values[n] = a.values[p] * b.values[q], where[j] = n++;
      }
    c.pointers[i + 1] = n + 1;
  }
}

void add(const matrix& a, double beta, const matrix& b, matrix& c) {
  int n = 0;
  const auto put = [&](int j, double x) { c.columns[n] = j, c.values[n++] = x; };
  for (int i = 0; i < a.rows; ++i) {
    int p = a.begin(i), q = b.begin(i);
    const int a_end = a.end(i), b_end = b.end(i);
    // A merge of two rows, which requires both to be sorted. Equal columns give one entry, kept
    // even if the sum is zero.
    while (p < a_end && q < b_end) {
      const int j = a.columns[p], k = b.columns[q];
      if (j < k)
        put(j, a.values[p++]);
      else if (k < j)
        put(k, beta * b.values[q++]);
      else
        put(j, a.values[p++] + beta * b.values[q++]);
    }
    for (; p < a_end; ++p) put(a.columns[p], a.values[p]);
    for (; q < b_end; ++q) put(b.columns[q], beta * b.values[q]);
    c.pointers[i + 1] = n + 1;
  }
}

void to_blocks(const matrix& a, int size, matrix& out) {
  std::vector<int> where(out.rows, -1);
  for (int row = 0, n = 0; row < out.rows; ++row) {
    const int start = n;
    for (int k = 0; k < size; ++k)
      for (int p = a.begin(row * size + k), end = a.end(row * size + k); p < end; ++p) {
        const int column = (a.columns[p] - 1) / size, q = (a.columns[p] - 1) % size;
        // As in multiply, a position before this block row's start means that the block has not
        // been opened yet. A new block is zeroed first, because the scalar rows may fill only some
        // of its entries.
        if (where[column] < start) {
          std::fill_n(&out.values[n * size * size], size * size, 0.0);
          out.columns[n] = column + 1, where[column] = n++;
        }
        // Blocks are stored by columns. With size 4, zero-based row 5 and one-based column 11 give
        // block row 1, block column 2, k = 1 and q = 2, so offset 2 * 4 + 1 = 9 in the block.
        out.values[(where[column] * size + q) * size + k] = a.values[p];
      }
    out.pointers[row + 1] = n + 1;
  }
}

}  // namespace textbook

using producer = std::function<void(matrix&)>;

/// Races two ways to fill `result`.
void compare(race& race, matrix result, const producer& ours, const producer& peer) {
  // Both sides start from equal copies, so the spare room past the last entry matches too when the
  // whole value arrays are compared.
  matrix peer_result = result;
  ours(result);
  peer(peer_result);
  // Values are compared by position, so both sides must store their entries in the same order, not
  // merely the same matrix.
  race.agree(result.values, peer_result.values, 8 * epsilon<double>);
  race.run({.ours = [&] { ours(result); }, .peers = {{"textbook", [&] { peer(result); }}}});
}

void square_race(race& race, int n) {
  const matrix a = five_point(n, 1000);
  // The square of a five-point row reaches at most 13 columns: the diagonal, one and two steps
  // along each of the two directions, and the four diagonal neighbours.
  const int first = 1, room = 13 * n;
  const auto ours = [&](matrix& c) {
    int status;
    qel_spblas_lp64_avx512_kor_dmcsr_notr(&first, &n, &n, &single_pass, nullptr, ARRAYS(a),
                                          ARRAYS(a), ARRAYS(c), &room, &zero, nullptr, &status);
  };
  compare(race, {n, room}, ours, [&](matrix& c) { textbook::multiply(a, a, c); });
}

enum class windows { dense, transposed };

template <windows Kind>
void transposed_product_race(race& race, int n) {
  const matrix a = scattered(n, 1), b = scattered(n, 2);
  matrix a_transposed = a;
  // `a` has 10 n entries and each brings in one row of b with ten, so the product never exceeds
  // 100 n.
  const int room = 100 * n, sorted = 0;
  const auto ours = [&](matrix& c) {
    int status, hint = 1;
    if (Kind == windows::dense)
      qel_spblas_lp64_avx512_kor_dmultcsr_tr(&zero, &n, &n, &n, &single_pass, &window_width,
                                             ARRAYS(a), ARRAYS(b), ARRAYS(c), &room, &status);
    else
      qel_spblas_lp64_avx512_kor_dmultcsr_trom(&zero, &n, &n, &n, &single_pass, &sorted,
                                               &window_width, ARRAYS(a), ARRAYS(b), ARRAYS(c),
                                               &room, &hint, &status);
  };
  // The textbook way forms the transpose explicitly, so its cost is part of the time. The sort is
  // needed because multiply leaves columns in the order it met them.
  compare(race, {n, room}, ours, [&](matrix& c) {
    textbook::transpose(a, a_transposed);
    textbook::multiply(a_transposed, b, c);
    textbook::sort_rows(c);
  });
}

void sum_race(race& race, matrix a, matrix b, bool transposes) {
  matrix b_transposed = b;
  // The sum is largest when the two matrices share no column, and then has the entries of both.
  const int first = 1, n = a.rows, room = a.entries() + b.entries();
  const double beta = 0.5;
  const auto ours = [&](matrix& c) {
    int status;
    if (transposes)
      qel_spblas_lp64_avx512_kor_dmcsradd_tr(&zero, &n, &n, &single_pass, &zero, ARRAYS(a), &beta,
                                             ARRAYS(b), ARRAYS(c), &room, &window_width, &status);
    else
      qel_spblas_lp64_avx512_kor_dmcsradd_notr(&first, &n, &single_pass, &zero, ARRAYS(a), &beta,
                                               ARRAYS(b), ARRAYS(c), &room, &status);
  };
  compare(race, {n, room}, ours, [&](matrix& c) {
    // The transpose is redone in every run and counts towards the peer's time; its rows come out
    // sorted, as the merge requires.
    if (transposes) textbook::transpose(b, b_transposed);
    textbook::add(a, beta, transposes ? b_transposed : b, c);
  });
}

void coordinates_race(race& race, int entries) {
  const int n = entries / 10, job[] = {2, 1, 1, 0, 0, 0};
  matrix coo = scattered(n, 1);
  // Values and columns come from the scattered matrix, but each entry gets a random row, so the
  // coordinates arrive in no row order and the rows differ in length.
  array<int> rows(entries);
  random_source random(2);
  for (int& i : rows) i = int(random.between(1, n));
  const auto ours = [&](matrix& csr) {
    int status;
    qel_spblas_lp64_avx512_kor_qel_dcsrcoo(job, &n, ARRAYS(csr), &entries, coo.values.data(),
                                           rows.data(), coo.columns.data(), &status);
  };
  compare(race, {n, entries}, ours, [&](matrix& csr) {
    // Counting sends each entry straight to its row in input order, so the columns within a row
    // still have to be sorted.
    std::vector<int> next = textbook::count_rows(rows, entries, csr);
    for (int e = 0, count = entries; e < count; ++e) {
      const int p = next[rows[e] - 1]++ - 1;
      csr.columns[p] = coo.columns[e], csr.values[p] = coo.values[e];
    }
    textbook::sort_rows(csr);
  });
}

void columns_race(race& race, int entries) {
  const int n = entries / 10, job[] = {0, 1, 1, 0, 0, 1};
  matrix a = scattered(n, 1);
  const auto ours = [&](matrix& csc) {
    int status;
    qel_spblas_lp64_avx512_kor_qel_dcsrcsc(job, &n, ARRAYS(a), ARRAYS(csc), &status);
  };
  compare(race, {n, entries}, ours, [&](matrix& csc) { textbook::transpose(a, csc); });
}

void blocks_race(race& race, int n, int size) {
  const int stride = size * size, job[] = {0, 1, 1, 0, 0, 1};
  matrix a = five_point(n, 1000);
  const auto ours = [&](matrix& bsr) {
    int status;
    qel_spblas_lp64_avx512_kor_qel_dcsrbsr(job, &n, &size, &stride, ARRAYS(a), ARRAYS(bsr),
                                           &status);
  };
  // Lines of 1000 points are a multiple of 4, so a block row touches at most five blocks: its own,
  // the two beside it and one a line away on each side. For n = 1,000,000 that is 250,000 * 5 * 16
  // = 20,000,000 values, which is 5 * n * 4.
  compare(race, {n / size, 5 * n * size}, ours,
          [&](matrix& bsr) { textbook::to_blocks(a, size, bsr); });
}

void skyline_race(race& race, int n, int transposed) {
  constexpr int height = 100, nonunit = 1;
  matrix sky(n, 0);
  sky.values = uniforms<double>(n * height);
  for (int i = 0; i < n; ++i) {
    // Row i runs without gaps up to its diagonal and is at most 100 long: row 0 has one entry, row
    // 99 and all later ones have 100.
    sky.pointers[i + 1] = sky.pointers[i] + std::min(i + 1, height);
    // The diagonal is the last entry of its row. It is set to 100, above the count of the at most
    // 99 others.
    sky.values[sky.end(i) - 1] = height;
  }
  const array<double> right_side = uniforms<double>(n, 2);
  const auto ours = [&](matrix& x) {
    // The solve works in place, so the right-hand side is copied in before every run.
    x.values = right_side;
    qel_spblas_lp64_avx512_kor_dskysvk(&transposed, nullptr, &zero, &nonunit, &n, sky.values.data(),
                                       sky.pointers.data(), x.values.data());
  };
  // The result matrix has no rows and serves only to carry the solution in its values.
  compare(race, {0, n}, ours, [&](matrix& solution) {
    array<double>& x = solution.values = right_side;
    for (int step = 0; step < n; ++step) {
      // Entry p of row i lies in column i - last + p: the diagonal at p = last gives column i, the
      // entry before it i - 1.
      const int i = transposed ? n - 1 - step : step, last = sky.end(i) - 1;
      double v = x[i];
      // The forward solve gathers along the row, whose x values are already final.
      if (!transposed)
        for (int p = sky.begin(i); p < last; ++p) v -= sky.values[p] * x[i - last + p];
      x[i] = v /= sky.values[last];
      // For the transpose, a stored row acts as a column: once x[i] is final, its share is
      // subtracted from the unknowns above, which the descending order has yet to reach.
      if (transposed)
        for (int p = sky.begin(i); p < last; ++p) x[i - last + p] -= v * sky.values[p];
    }
  });
}

// The body is a plain function pointer, so the lambdas passed below must not capture anything.
void add_two_sizes(const std::string& name, int larger, void (*body)(race&, int)) {
  for (const int n : {larger / 10, larger})
    add(name + std::to_string(n), [=](race& race) { body(race, n); });
}

const cases convert([] {
  add_two_sizes("algebra/dmcsr_notr 5-point n=", 1'000'000, square_race);
  add_two_sizes("algebra/dmultcsr_tr n=", 20'000, transposed_product_race<windows::dense>);
  add_two_sizes("algebra/dmultcsr_trom n=", 20'000, transposed_product_race<windows::transposed>);
  // With lines of 1000 and 500 the two matrices share the diagonal and its direct neighbours, so
  // an inner row of the sum has 7 entries instead of 10 and the merge takes all three of its
  // branches.
  add_two_sizes("algebra/dmcsradd_notr 5-point n=", 1'000'000, [](race& race, int n) {
    sum_race(race, five_point(n, 1000), five_point(n, 500), false);
  });
  add_two_sizes("algebra/dmcsradd_notr random n=", 200'000,
                [](race& race, int n) { sum_race(race, scattered(n, 1), scattered(n, 2), false); });
  add_two_sizes("algebra/dmcsradd_tr random n=", 20'000,
                [](race& race, int n) { sum_race(race, scattered(n, 1), scattered(n, 2), true); });
  // Here the size is the number of entries, and the matrix has a tenth as many rows.
  add_two_sizes("convert/COO to sorted CSR nnz=", 10'000'000, coordinates_race);
  add_two_sizes("convert/CSR to CSC nnz=", 10'000'000, columns_race);
  add_two_sizes("convert/CSR to BSR 4x4 n=", 1'000'000,
                [](race& race, int n) { blocks_race(race, n, 4); });
  add_two_sizes("skyline/dskysvk forward n=", 100'000,
                [](race& race, int n) { skyline_race(race, n, 0); });
  add_two_sizes("skyline/dskysvk backward n=", 100'000,
                [](race& race, int n) { skyline_race(race, n, 1); });
});

}  // namespace
}  // namespace qel::bench
