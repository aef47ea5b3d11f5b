/*
 * Checks the csr conversions to and from block, coordinate, transposed, skyline, diagonal and
 * dense storage, in eight forms that differ in value type and integer width. The tests hold plain
 * `ints` and `numbers`, call a routine through the fixture's wrappers and compare the outputs with
 * hand-written arrays or with the one-based oracles. Several conversions run in steps, first for a
 * count or the pointers and then for the entries, and then back again. Outputs mostly start as
 * `unset`, which tells an element that must stay untouched from one that was written.
 */
#include <numeric>

#include "qel/core/spblas.h"
#include "qel/spblas/convert.h"
#include "tests/spblas/convert/forms.h"

namespace qel::test::forms {
namespace {

// The bases of the two sides of a conversion. The dense test takes the first of a pair as its
// storage layout instead.
constexpr std::pair<index, index> base_pairs[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

class Convert : public each_form {
 protected:
  QEL_TEST_ROUTINE(qel_, csrbsr)
  QEL_TEST_ROUTINE(qel_, csrcoo)
  QEL_TEST_ROUTINE(qel_, csrcsc)
  QEL_TEST_ROUTINE(qel_, csrsky)
  QEL_TEST_ROUTINE(qel_, csrdia)
  QEL_TEST_ROUTINE(qel_, dnscsr)

  static constexpr index n = 37;
  /// Unsorted, with repeated columns, empty rows and rows longer than a vector.
  const sparse square = draw(n, n, 20, order::any_with_repeats);
  const index entries = square.columns.size();
  // Kept from one call to the next within a test, so a check sees what the last call that wrote it
  // left there.
  index status = unset;
};
QEL_TEST_EACH_FORM(Convert);

TEST_P(Convert, BlocksComeInOrderOfAppearanceAndTheBaseChoosesTheirLayout) {
  // Wider than it is tall, with a partial block row, a repeated entry and a stored zero.
  const sparse a{{1, 2, 3, 4, 0}, {5, 1, 4, 4, 40}, {0, 2, 4, 5}};
  // Columns 5, 1, 4 and 40 fall into block columns 2, 0, 2 and 20. In the first block, row 1 and
  // column 4 share slot 2, which holds 4 because the later of the repeated entries wins. The
  // stored zero still makes block 20. With a stride of 5, the fifth slot of a block is padding and
  // stays unset.
  const sparse by_rows{
      {0, 1, 4, 0, unset, 0, 2, 0, 0, unset, 0, 0, 0, 0, unset}, {2, 0, 20}, {0, 2, 3}};
  sparse by_columns = rebased(by_rows, 1);
  // Swapping slots 1 and 2 transposes a 2 by 2 block. The third block is all zero and needs no
  // swap.
  for (const index block : {0, 5})
    std::swap(by_columns.values[block + 1], by_columns.values[block + 2]);

  for (const index base : {0, 1}) {
    const sparse& expected = base == 0 ? by_rows : by_columns;
    sparse bsr = blank(2, 3);
    csrbsr(ints{0, 0, base, 0, 0, 0}, 3, 2, 5, a, nullptr, bsr.columns, bsr.pointers, status);
    EXPECT_EQ(bsr.columns, expected.columns);
    bsr.values = numbers(15, unset);
    csrbsr(ints{0, 0, base, 0, 0, 1}, 3, 2, 5, a, bsr, status);
    EXPECT_EQ(bsr, expected);
    EXPECT_EQ(status, 0);

    sparse full = blank(4, 12);
    csrbsr(ints{1, 1, base, 0, 0, 1}, 2, 2, 5, full, bsr, status);
    EXPECT_EQ(full, (sparse{{0, 1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0},
                            {5, 6, 1, 2, 5, 6, 1, 2, 41, 42, 41, 42},
                            {1, 5, 9, 11, 13}}));
    // With zeros dropped, only 1, 2 and 4 remain of the 12 slots, so room for three entries is
    // enough.
    sparse pattern = blank(4, 3);
    csrbsr(ints{1, 0, base, 1, 0, 0}, 2, 2, 5, nullptr, pattern.columns, pattern.pointers, bsr,
           status);
    EXPECT_EQ(pattern.columns, (ints{5, 1, 4}));
  }
}

TEST_P(Convert, BlocksRoundTrip) {
  for (const auto& [base, block_base] : base_pairs)
    for (const index size : {1, 3, 18}) {
      const index block_rows = (n + size - 1) / size, stride = size * size + 1;
      const sparse a = rebased(square, base - 1);
      index blocks = unset;
      // In this mode the block count comes back through the argument that otherwise holds the
      // pointers. It sizes the arrays for the next call.
      csrbsr(ints{0, base, block_base, 0, 0, -1}, n, size, stride, a, nullptr, nullptr, blocks,
             status);
      sparse bsr = blank(block_rows, blocks), expected = last_wins(square);
      bsr.values.resize(blocks * stride);
      csrbsr(ints{0, base, block_base, 0, 0, 1}, n, size, stride, a, bsr, status);
      EXPECT_EQ(bsr.pointers.back(), blocks + block_base);

      // Unpacking yields whole blocks: for size 18 there are 3 block rows and so 54 rows, of which
      // the last 17 must be empty. They repeat the final pointer.
      expected.pointers.resize(block_rows * size + 1, expected.pointers.back());
      for (const index drop_zeros : {0, 1}) {
        // Without dropping, each slot of each block becomes an entry. With dropping, the arrays
        // have room for the nonzeros alone; the drawn values are never zero, so no drawn entry is
        // lost.
        sparse back =
            drop_zeros ? blank_like(expected) : blank(block_rows * size, blocks * size * size);
        csrbsr(ints{1, base, block_base, drop_zeros, 0, 1}, block_rows, size, stride, back, bsr,
               status);
        const auto nonzero = [](index, index, wide x) { return x != wide{}; };
        EXPECT_EQ(sorted(filtered(rebased(back, 1 - base), nonzero)), expected);
      }
    }
}

TEST_P(Convert, BlocksReportBadSizesAndMemory) {
  const auto count = [&](index rows, index size, index stride) {
    index blocks = unset;
    csrbsr(ints{0, 1, 1, 0, 0, -1}, rows, size, stride, square, nullptr, nullptr, blocks, status);
    return ints{status, blocks};
  };
  EXPECT_EQ(count(n, 0, 4), (ints{1, unset}));
  EXPECT_EQ(count(n, 2, 3), (ints{2, unset}));
  // 65536 squared is 2^32, which is 0 in a 32-bit product, and then a stride of 100 would pass as
  // large enough.
  EXPECT_EQ(count(n, 65536, 100), (ints{2, unset}));
  EXPECT_EQ(count(0, 1, 1), (ints{0, 0}));
  const auto attempt = [&] {
    // One block covers the whole matrix, so success counts 1. After a refused allocation the count
    // must stay unset.
    const ints outcome = count(n, n, n * n);
    EXPECT_EQ(outcome, (refusal_met() ? ints{-1, unset} : ints{0, 1}));
  };
  EXPECT_EQ(refuse_each_allocation(attempt), 1);
}

TEST_P(Convert, TheCoreForwardsBlockConversions) {
  // Listed in the order of the fixture's own forms, so the same parameter picks the matching value
  // type and integer width.
  constexpr caller forwarders[] = {QEL_TEST_CALLERS(qel_spblas_qel_, csrbsr),
                                   QEL_TEST_CALLERS(qel_spblas_lp64_qel_, csrbsr)};
  sparse csr = blank(2, 4);
  routine{forwarders[GetParam()]}(ints{1, 0, 0, 0, 0, 1}, 1, 2, 4, csr,
                                  sparse{{1, 2, 3, 4}, {1}, {0, 1}}, status);
  EXPECT_EQ(csr, (sparse{{1, 2, 3, 4}, {2, 3, 2, 3}, {0, 2, 4}}));
}

TEST_P(Convert, CoordinatesRoundTripInEveryMode) {
  for (const auto& [base, coo_base] : base_pairs) {
    const sparse a = rebased(square, base - 1);
    numbers values(entries);
    ints rows(entries), columns(entries), only_rows(entries);
    index count = unset;
    const auto to_coo = [&, base = base, coo_base = coo_base](index room, index mode,
                                                              auto&&... arrays) {
      csrcoo(ints{0, base, coo_base, 0, room, mode}, n, a, count, arrays..., status);
      return ints{status, count};
    };
    // A room one short of the entries gives status 1 and leaves the count unset. The arrays can be
    // null because the call must refuse before it writes to them.
    EXPECT_EQ(to_coo(entries - 1, 0, nullptr, nullptr, nullptr), (ints{1, unset}));
    EXPECT_EQ(to_coo(entries, 4, nullptr, nullptr, nullptr), (ints{2, unset}));
    EXPECT_EQ(to_coo(entries, 1, nullptr, only_rows, nullptr), (ints{0, entries}));
    to_coo(entries, 2, nullptr, rows, columns);
    EXPECT_EQ(columns, rebased(square, coo_base - 1).columns);
    to_coo(entries, 3, values, rows, columns);
    EXPECT_EQ(rows, only_rows);

    const auto to_csr = [&, base = base, coo_base = coo_base](index direction, index mode,
                                                              auto&&... arrays) {
      csrcoo(ints{direction, base, coo_base, 0, 0, mode}, n, arrays..., count, values, rows,
             columns, status);
    };
    sparse back = blank_like(a);
    // Mode 1 builds the pointers alone, and mode 2 then fills the values and columns without them.
    // Together they must give back the stored order, repeats included, while mode 0 below sorts
    // each row by column.
    to_csr(2, 1, nullptr, nullptr, back.pointers);
    to_csr(2, 2, back.values, back.columns, nullptr);
    EXPECT_EQ(back, a);
    to_csr(2, 0, back);
    EXPECT_EQ(back, rebased(sorted(square), base - 1));
  }
}

TEST_P(Convert, CoordinatesKeepTheirOrderWithinARow) {
  sparse csr = blank(3, 3);
  // Row 2 receives column 1 and then column 0, as they stand in the input: direction 1 groups by
  // row but does not sort.
  csrcoo(ints{1, 0, 0, 0, 0, 0}, 3, csr, 3, numbers{1, 2, 3}, ints{2, 0, 2}, ints{1, 3, 0}, status);
  EXPECT_EQ(csr, (sparse{{2, 1, 3}, {3, 1, 0}, {0, 1, 1, 3}}));
  EXPECT_EQ(status, 0);
}

TEST_P(Convert, ColumnsAreTheSortedTranspose) {
  for (const auto& [base, csc_base] : base_pairs) {
    sparse csc = blank_like(square), back = csc;
    csrcsc(ints{0, base, csc_base, 0, 0, 1}, n, rebased(square, base - 1), csc, status);
    EXPECT_EQ(csc, rebased(transposed(square, n), csc_base - 1));
    // Mode 0 moves the pattern alone, so the values are null on both sides.
    csrcsc(ints{1, base, csc_base, 0, 0, 0}, n, nullptr, back.columns, back.pointers, nullptr,
           csc.columns, csc.pointers, status);
    EXPECT_EQ(back.columns, rebased(sorted(square), base - 1).columns);
    EXPECT_EQ(status, 0);
  }
  index pointer = unset;
  // Even a negative size must leave the first pointer at the base of the output, here 1.
  csrcsc(ints{0, 0, 1, 0, 0, 1}, -1, sparse{}, nullptr, nullptr, pointer, status);
  EXPECT_EQ(pointer, 1);
}

TEST_P(Convert, SkylineStartsAtTheSmallestColumnAndChecksItsRoom) {
  // Row 2 reaches from column 0 to the diagonal and takes 3 slots, with a zero in the gap at
  // column 1. The empty row 1 still takes one slot for its diagonal, so the total is 5.
  const sparse a{{4, 6, 1}, {0, 2, 0}, {0, 1, 1, 3}};
  ints pointers(4);
  numbers values(5, unset);
  csrsky(ints{0, 0, 1, 0, 0, 1}, 3, a, nullptr, pointers, nullptr);
  EXPECT_EQ(pointers, (ints{1, 2, 3, 6}));
  // A room of 4 is one short of 5. The pointers are complete all the same, so a caller can read
  // the size needed from them.
  csrsky(ints{0, 0, 0, 0, 4, 0}, 3, a, nullptr, pointers, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(pointers, (ints{0, 1, 2, 5}));
  csrsky(ints{0, 0, 0, 0, 5, 0}, 3, a, values, pointers, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(values, (numbers{4, 0, 1, 0, 6}));
}

TEST_P(Convert, SkylineRoundTripGivesTheTriangle) {
  for (const auto& [base, sky_base] : base_pairs)
    for (const index upper : {0, 1}) {
      const sparse expected = filtered(
          last_wins(square), [=](index i, index j, wide) { return upper ? j >= i : j <= i; });
      ints pointers(n + 1);
      numbers values(n * n, unset);
      csrsky(ints{0, base, sky_base, upper, n * n, 0}, n, rebased(square, base - 1), values,
             pointers, status);
      // Cut to the length that the pointers announce, so the way back gets no spare elements to
      // read.
      values.resize(pointers[n] - sky_base);
      sparse back = blank_like(expected);
      csrsky(ints{1, base, sky_base, upper}, n, back, values, pointers, nullptr);
      EXPECT_EQ(back, rebased(expected, base - 1));
    }
}

TEST_P(Convert, ChosenDiagonalsComeFullestAndThenLowestFirst) {
  const sparse a{{1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 2, 1, 2}, {0, 2, 5, 7}};
  const auto attempt = [&] {
    numbers values(12, unset);
    ints distances(3, unset), remainder(4, unset);
    index count = unset;
    status = unset;
    // Diagonal 0 has 3 entries, and -1 and 1 have 2 each, so the tie puts -1 first. A value sits
    // at its row number within its diagonal, which leaves slot 0 of diagonal -1 and slot 2 of
    // diagonal 1 zero. Success does not write the status.
    csrdia(ints{0, 0, 1, 0, 0, 11}, 3, a, values, 4, distances, count, nullptr, nullptr, remainder,
           status);
    EXPECT_EQ((ints{status, count}), (refusal_met() ? ints{-1, unset} : ints{unset, 3}));
    if (refusal_met()) return;
    EXPECT_EQ(distances, (ints{0, -1, 1}));
    EXPECT_EQ(values, (numbers{1, 4, 7, 0, 0, 3, 6, 0, 2, 5, 0, 0}));
    EXPECT_EQ(remainder, ints(4, 1));

    sparse back = blank_like(a);
    // The negative zero still comes back as an entry, so row 1 has 0, 3 and 5, in the order of the
    // distances.
    values[1] = -0.0;
    csrdia(ints{1, 0, 0, 0, 0, 1}, 3, back, values, 4, distances, count, sparse{}, nullptr);
    EXPECT_EQ(back, (sparse{{1, 2, 0, 3, 5, 7, 6}, {0, 1, 1, 0, 2, 2, 1}, a.pointers}));
  };
  EXPECT_EQ(refuse_each_allocation(attempt), 1);

  index count = unset;
  csrdia(ints{0, 0, 0, 0, 0, 10}, 0, sparse{}, nullptr, 0, nullptr, count, sparse{}, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_P(Convert, DiagonalsAndRemainderMakeUpTheMatrix) {
  const auto is_given = [](index i, index j, wide) { return j >= i - 9 && j <= i + 9; };
  const sparse band = filtered(last_wins(square), is_given),
               rest = filtered(square, std::not_fn(is_given));
  for (const auto& [base, rest_base] : base_pairs)
    for (const index mode : {0, 1, 10}) {
      // Room for all 73 diagonals, which mode 10 may choose. The other modes use the first 19
      // distances, -9 to 9.
      ints distances(2 * n - 1);
      std::iota(distances.begin(), distances.end(), -9);
      index count = 19;
      numbers values(n * (2 * n - 1), unset);
      sparse remainder = mode == 1 ? blank_like(rest) : sparse{};
      csrdia(ints{0, base, rest_base, 0, 0, mode}, n, rebased(square, base - 1), values, n,
             distances, count, remainder, nullptr);
      EXPECT_EQ(remainder, mode == 1 ? rebased(rest, rest_base - 1) : sparse{});

      const sparse expected = mode == 10 ? last_wins(square) : band;
      sparse back = blank_like(expected);
      csrdia(ints{1, base, 0, 0, 0, 0}, n, back, values, n, distances, count, sparse{}, nullptr);
      EXPECT_EQ(sorted(rebased(back, 1 - base)), expected);
    }
}

TEST_P(Convert, DensePartsRoundTrip) {
  constexpr index lower = 0, upper = 1, ld = 25;
  for (const auto& [rows, columns] : {std::pair<index, index>{23, 19}, {19, 23}})
    for (const auto& [by_columns, base] : base_pairs)
      for (const index part : {0, 1, 2}) {
        const auto in_part = [=](index i, index j, wide = {}) {
          return part == lower ? j <= i : part != upper || j >= i;
        };
        const auto at = [&, by_columns = by_columns](index i, index j) {
          return by_columns ? i + j * ld : i * ld + j;
        };
        const sparse a = draw(rows, columns, 12, order::any_with_repeats);
        // Ends at the last element of the matrix, without the padding that `ld` would add after
        // the final row or column.
        numbers dense(at(rows - 1, columns - 1) + 1, unset), expected = dense;
        for (index i = 0; i < rows; ++i) {
          for (index j = 0; j < columns; ++j)
            if (in_part(i, j)) expected[at(i, j)] = 0;
          // Entries outside the part are written too; the part only limits what is cleared first.
          // Later repeats overwrite earlier ones.
          for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
            expected[at(i, a.columns[p - 1] - 1)] = a.values[p - 1];
        }
        dnscsr(ints{1, by_columns, base, part}, rows, columns, dense, ld, rebased(a, base - 1),
               status);
        EXPECT_EQ(dense, expected);

        const sparse nonzeros = rebased(filtered(last_wins(a), in_part), base - 1);
        sparse back = blank_like(nonzeros);
        // A base of 2 must act like 1: a nonzero number means one-based.
        dnscsr(ints{0, by_columns, 2 * base, part, 0, 0}, rows, columns, dense, ld, nullptr,
               nullptr, back.pointers, status);
        EXPECT_EQ(back.pointers, nonzeros.pointers);
        // A room of -1 must not stop the fill. Elements outside the part still hold the nonzero
        // `unset` or an entry, so reading them would show up as extra entries.
        dnscsr(ints{0, by_columns, base, part, -1, 1}, rows, columns, dense, ld, back, status);
        EXPECT_EQ(back, nonzeros);
        EXPECT_EQ(status, 0);
      }
}

TEST_P(Convert, DenseNamesTheRowAtWhichItStops) {
  const wide nan = std::numeric_limits<float>::quiet_NaN();
  numbers dense{1, -0.0, nan, 2, 3, 0};
  sparse csr = blank(2, 3);
  // Row 0 gives 1 and the NaN, while the negative zero is dropped. In row 1 the 2 takes the last
  // of 3 places and the 3 finds none, so the status is 2, the row counted from 1, and the final
  // pointer stays unset.
  dnscsr(ints{0, 0, 0, 2, 3, 1}, 2, 3, dense, 3, csr, status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(csr.pointers, (ints{0, 2, unset}));
  EXPECT_TRUE(same_bits(csr.values, numbers{1, nan, 2}));

  const sparse too_wide{{7, 8, 9}, {0, 3, 1}, {0, 1, 3}};
  dnscsr(ints{2, 0, 0, 2}, 2, 3, nullptr, 3, too_wide, status);
  EXPECT_EQ(status, 0);
  // Column 3 lies outside a width of 3, so the call stops in the second row before it places 8 or
  // 9. Part 5 clears nothing, so the old elements stay.
  dnscsr(ints{1, 0, 0, 5}, 2, 3, dense, 3, too_wide, status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(same_bits(dense, numbers{7, -0.0, nan, 2, 3, 0}));
}

}  // namespace
}  // namespace qel::test::forms
