// Square matrices for the sliced sweeps, and their CSR arrays as the storage builder takes them.
#pragma once

#include <vector>

#include "support/csr.h"
#include "support/options.h"
#include "tests/support/check.h"
#include "tests/support/data.h"
#include "tests/support/sparse_matrix.h"

namespace qel::test {

using dense_matrix = std::vector<std::vector<wide>>;

/// The entries of `a` in a scrambled order within each row, some of them split in two.
inline sparse_matrix scrambled(const dense_matrix& a, std::uint64_t seed) {
  random_source random(seed);
  sparse_matrix m{index(a.size()), {}};
  for (const auto& row : a) {
    std::vector<sparse_entry> entries;
    for (index j = 0; j < index(row.size()); ++j) {
      if (row[j] == wide{}) continue;
      if (random.between(0, 4) == 0 && std::abs(row[j]) > 1) {
        entries.push_back({j, 1});
        entries.push_back({j, row[j] - wide(1)});
      } else {
        entries.push_back({j, row[j]});
      }
    }
    for (index k = index(entries.size()) - 1; k > 0; --k)
      std::swap(entries[k], entries[random.between(0, k)]);
    m.rows.push_back(entries);
  }
  return m;
}

/// One-based, with the first entry at position 3 and unused entries between the rows.
inline constexpr csr_format sliced_input{.base = 1, .origin = 3, .gap = 1};

template <class T, class I>
csr_view<T, I> view_of(const csr_arrays<T, I>& a) {
  return {a.values.data(), a.columns.data(), a.begins.data(), a.ends.data(), sliced_input.origin};
}

/// A full matrix whose slices of `height` rows take, in each triangle, the in-slice patterns of
/// `kinds` in turn: 0 none, 1 at most one entry a row, 2 any. Small integer parts and diagonals
/// whose inverses are exact keep every order of sums exact.
inline dense_matrix pattern(index n, index height, const std::vector<int>& kinds,
                            std::uint64_t seed, bool complex = false) {
  random_source random(seed);
  dense_matrix a(n, std::vector<wide>(n));
  const auto entry = [&](int limit) {
    return wide(random.between(-limit, limit), complex ? random.between(-limit, limit) : 0);
  };
  const wide diagonals[] = {1, 2, -4, 0.5, -0.25, {0, 1}, {0, -2}, {0, 0.5}};
  for (index i = 0; i < n; ++i) {
    const index first = i / height * height, last = std::min(n, first + height) - 1;
    const int kind = kinds[(i / height) % kinds.size()];
    for (index j = 0; j < n; ++j)
      if ((j < first || j > last) && random.between(0, 5) == 0) a[i][j] = entry(3);
    if (kind == 2) {
      for (index j = first; j <= last; ++j)
        if (j != i && random.between(0, 1) == 0) a[i][j] = entry(2);
    } else if (kind == 1) {
      if (i > first && random.between(0, 2) > 0)
        a[i][first + random.between(0, i - first - 1)] = entry(3);
      if (i < last && random.between(0, 2) > 0)
        a[i][i + 1 + random.between(0, last - i - 1)] = entry(3);
    }
    a[i][i] = diagonals[random.between(0, complex ? 7 : 4)];
  }
  return a;
}

/// One triangle of a matrix in slices of 8 rows, slice k holding only entries that form forms[k]
/// can hold: off the slice any, in it any of the triangle under a negative form, at most one at
/// least `form` lanes from the diagonal under a positive one, none under 0. Small integers and
/// power-of-two diagonals keep every order of sums exact.
inline std::vector<std::vector<double>> sliced_triangle(index n, const std::vector<index>& forms,
                                                        std::uint64_t seed, triangle part) {
  random_source random(seed);
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  const double diagonals[] = {1, 2, -4, 0.5, -1};
  const bool lower = part == triangle::lower;
  for (index i = 0; i < n; ++i) {
    const index first = i / 8 * 8, rows = std::min<index>(8, n - first), lane = i - first;
    const index form = forms[(i / 8) % forms.size()];
    for (index j = lower ? 0 : first + rows; j < (lower ? first : n); ++j)
      if (random.between(0, 3) == 0) a[i][j] = double(random.between(-3, 3));
    if (form < 0) {
      for (index j = lower ? first : i + 1; j < (lower ? i : first + rows); ++j)
        if (random.between(0, 1) == 0) a[i][j] = double(random.between(-2, 2));
    } else if (form > 0 && (lower ? lane >= form : lane + form < rows) &&
               random.between(0, 3) > 0) {
      const double value = double(random.between(1, 3));  // Drawn before its place.
      const index at =
          lower ? random.between(0, lane - form) : random.between(lane + form, rows - 1);
      a[i][first + at] = value;
    }
    a[i][i] = diagonals[random.between(0, 4)];
  }
  return a;
}

}  // namespace qel::test
