/*
 * Checks pack and unpack against positions computed by the batch itself. `laid_out` builds the
 * entire expected array, padding included, and compares bits, so a stray write shows as well as a
 * wrong value. Arrays and matrix padding start out filled with a sentinel, which is how the tests
 * recognise memory that a call has to leave alone.
 */
#include "tests/blas/compact/batch.h"

namespace qel::test::compact {
namespace {

template <class T>
class compact_pack : public testing::Test {};
TYPED_TEST_SUITE(compact_pack, element_types);

/// Every real of the array: the matrices in their lanes, the identity in the spare lanes of the
/// last pack, and the sentinel in the padding of each column (row).
template <class T>
testing::AssertionResult laid_out(const batch<T>& x) {
  using R = real_t<T>;
  std::vector<R> expected(x.packs.size(), sentinel<R>);
  // Runs over the lanes of all packs, spare ones included: five matrices at P = 4 make eight
  // lanes, and lanes 5 to 7 are expected to hold the identity.
  for (index b = 0; b < x.pack_count() * x.p; ++b)
    for (index i = 0; i < x.rows; ++i)
      for (index j = 0; j < x.cols; ++j) {
        // The cast is needed only because `element` has no const overload; nothing is written
        // through it.
        const T value =
            b < x.count ? const_cast<batch<T>&>(x).element(b, i, j) : make<T>(i == j ? 1 : 0);
        expected[x.offset(b, i, j)] = real_part(value);
        if (is_complex<T>) expected[x.offset(b, i, j, 1)] = imag_part(value);
      }
  return same_bits(x.packs, expected);
}

TYPED_TEST(compact_pack, lays_out_every_lane_and_restores_the_matrices) {
  using T = TypeParam;
  // The letter 'X' stands for any letter other than C, which both the batch and the routines take
  // as row-major.
  for (const std::int64_t format : {0, 1, 2})
    for (const char layout : {'C', 'c', 'R', 'r', 'X'})
      for (const auto& [rows, cols] :
           {std::pair<index, index>{3, 5}, {17, 2}, {1, 1}, {9, 9}, {8, 4}, {4, 3}}) {
        const index p = pack_width<T>(format);
        for (const index count : {2 * p + 1, p, index(1), 2 * p})
          for (const bool unpack_only : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " layout " << layout << " "
                                            << rows << " x " << cols << " nm " << count);
            batch<T> x(layout, rows, cols, count, format);
            pack(x, format, layout);
            EXPECT_TRUE(laid_out(x));
            if (!unpack_only) continue;
            // Kept with its padding: only the elements are poisoned below, so the comparison shows
            // both that unpack restores each of them and that it leaves the padding as it was.
            const auto original = x.matrices;
            for (auto& matrix : x.matrices)
              for (index i = 0; i < x.rows; ++i)
                for (index j = 0; j < x.cols; ++j)
                  matrix[x.column_major() ? i + j * x.ld : i * x.ld + j] = poison<T>;
            unpack(x, format, layout);
            for (index b = 0; b < count; ++b) EXPECT_TRUE(same_bits(x.matrices[b], original[b]));
          }
      }
}

TYPED_TEST(compact_pack, row_major_is_the_column_major_transpose) {
  using T = TypeParam;
  // Both batches have columns (rows) of 4 reals or elements and 3 of them, hence equal leading
  // dimensions and arrays of equal size that can be compared whole.
  batch<T> rows('R', 3, 4, 5, 1), columns('C', 4, 3, 5, 1);
  for (index b = 0; b < 5; ++b)
    for (index i = 0; i < 3; ++i)
      for (index j = 0; j < 4; ++j) columns.element(b, j, i) = rows.element(b, i, j);
  pack(rows, 1, 'R');
  pack(columns, 1, 'C');
  EXPECT_TRUE(same_bits(rows.packs, columns.packs));
}

TYPED_TEST(compact_pack, does_nothing_without_a_format_or_a_matrix) {
  using T = TypeParam;
  using R = real_t<T>;
  for (const std::int64_t format : {3, -1, 7}) {
    // Built with format 0, which gives the storage a valid pack width; only the calls receive the
    // unknown format.
    batch<T> x('C', 3, 3, 5, 0);
    pack(x, format, 'C');
    EXPECT_TRUE(same_bits(x.packs, std::vector<R>(x.packs.size(), sentinel<R>)));
    for (index b = 0; b < 5; ++b) x.element(b, 0, 0) = sentinel<T>;
    const auto before = x.matrices;
    x.packs[0] = 1;
    // The array still holds sentinels almost everywhere, so an unpack that ran would overwrite the
    // random elements and the matrices would differ.
    unpack(x, format, 'C');
    EXPECT_EQ(x.matrices, before);
  }
  for (const auto& [rows, cols, count] :
       {std::tuple<index, index, index>{0, 3, 3}, {3, 0, 3}, {3, 3, 0}, {3, 3, -4}}) {
    // The storage is that of three 3 x 3 matrices throughout, and only the sizes passed to the
    // call are empty or negative.
    batch<T> x('C', 3, 3, 3, 1);
    std::vector<const T*> sources = x.sources();
    const char layout = 'C';
    const std::int64_t format = 1;
    exports<T>::pack(&layout, &rows, &cols, sources.data(), &x.ld, x.packed(), &x.ldp, &format,
                     &count);
    EXPECT_TRUE(same_bits(x.packs, std::vector<R>(x.packs.size(), sentinel<R>)));
  }
}

TYPED_TEST(compact_pack, unpacks_only_the_matrices_that_exist) {
  using T = TypeParam;
  // Five matrices at P = 4 (or 2): the spare lanes may hold anything, and a matrix named twice
  // gets the later lane; in a whole-vector pack also where the two lanes lie in different halves,
  // the later one nearer the start of its half, in short columns and in whole steps.
  for (const std::int64_t format : {1, 2})
    for (const index rows : {2, 16})
      for (const index earlier : {1, 2}) {
        batch<T> x('C', rows, 3, format == 1 ? 5 : 2 * pack_width<T>(2), format);
        pack(x, format, 'C');
        for (index b = x.count; b < x.pack_count() * x.p; ++b)
          x.packs[x.offset(b, 1, 1)] = poison<real_t<T>>;
        auto targets = x.targets();
        std::vector<T> twice(x.ld * 3, sentinel<T>);
        // At P = 4, format 1 pairs lanes 1 and 2 or 2 and 3. In format 2 with p = 16, later is 9,
        // place 1 of the upper half, against place 1 or 2 of the lower.
        const index later = format == 1 ? earlier + 1 : x.p / 2 + 1;
        targets[earlier] = targets[later] = twice.data();
        // Both lanes write to `twice`, so its final contents show which came last; its sentinel
        // padding matches that of the matrix.
        const auto expected = x.matrices[later];
        const char layout = 'C';
        exports<T>::unpack(&layout, &x.rows, &x.cols, targets.data(), &x.ld, x.packed(), &x.ldp,
                           &format, &x.count);
        EXPECT_TRUE(same_bits(twice, expected))
            << "format " << format << " rows " << rows << " lanes " << earlier << ", " << later;
      }
}

}  // namespace
}  // namespace qel::test::compact
