/*
 * Checks products with a symmetric or Hermitian matrix, and updates of one triangle of C, against
 * dense integer models that must match exactly. A case builds its model first, then stores the
 * operands with poison wherever the routine must not read and a sentinel wherever it must not
 * write. The call runs inside with_memory, with allocations granted or refused, and the whole
 * stored array is compared afterwards. Smaller tests pin single rules with inputs made by hand,
 * and the last two go below the entry points, to the driver and the direct slot of a kernel
 * record.
 */
#include "blas/gemm/buffers.h"
#include "blas/level3/drivers.h"
#include "tests/blas/level3/matrices.h"

namespace qel::test {
namespace {

cdouble real_only(cdouble z) { return {z.re, 0}; }
// The imaginary part of a Hermitian diagonal counts as zero and may not be read, so poison there
// would show in the result.
cdouble unset_imag(cdouble z) { return {z.re, poison<double>}; }

/// The letter for the mirror image: T, and for a complex type C too.
template <class T>
constexpr std::string_view mirrors = is_complex<T> ? "TC" : "T";

template <class T>
class symmetric : public testing::Test {};
TYPED_TEST_SUITE(symmetric, element_types);

/// The letters are side, uplo and the mirror.
template <class T>
void check_product(const std::string& letters, index m, index n, T alpha, T beta, bool refuse) {
  const bool left = letters[0] == 'L', hermitian = letters[2] == 'C';
  // Adding its own mirror image makes any square matrix symmetric or Hermitian. For C, the
  // opposite entries 3+i and 2-4i become 5+5i and 5-5i.
  const dense half = integer_matrix(left ? m : n, left ? m : n, is_complex<T>, 1);
  const dense a = half + transformed(letters[2], half);
  const dense b = integer_matrix(m, n, is_complex<T>, 2),
              c = integer_matrix(m, n, is_complex<T>, 3);
  // Only the named triangle holds values. A routine that read the other half, instead of mirroring
  // this one, would pick up poison.
  stored_matrix<T> stored_a(
      triangle_only(letters[1], hermitian ? with_diagonal(a, unset_imag) : a, poison<cdouble>));
  // With beta zero C must be overwritten and not scaled, since its old contents are poison.
  stored_matrix<T> stored_b(b, poison<T>), result(beta == T{} ? poison<cdouble> * c : c);

  auto routine = LEVEL3(T, x, symm);
  // There is no hemm for real types, so this assignment must vanish at compile time for them.
  if constexpr (is_complex<T>) routine = hermitian ? COMPLEX_LEVEL3(T, x, hemm) : routine;
  with_memory(refuse, [&] {
    routine(&letters[0], &letters[1], &m, &n, &alpha, stored_a.data(), &stored_a.ld,
            stored_b.data(), &stored_b.ld, &beta, result.data(), &result.ld);
  });
  EXPECT_TRUE(result.holds(model_of(alpha) * (left ? a * b : b * a) + model_of(beta) * c))
      << letters << " " << m << " x " << n << (refuse ? ", without memory" : "");
}

TYPED_TEST(symmetric, products) {
  using T = TypeParam;
  const T alpha = make<T>(2, -1), beta = make<T>(-3, 2);
  for (const std::string& letters : combinations({"LR", "ULX", mirrors<T>})) {
    for (const auto& [m, n] : {std::pair{1, 2}, {3, 7}, {4, 1}, {5, 5}, {7, 6}, {47, 43}}) {
      check_product(letters, m, n, alpha, T{}, false);
      check_product(letters, m, n, alpha, beta, m > 10);
    }
    check_product(letters, 6, 6, T{}, beta, false);
    const bool left = letters[0] == 'L';
    if (letters[1] != 'X')
      check_product(letters, left ? 341 : 2, left ? 2 : 341, alpha, beta, false);
  }
}

enum class update { gemmt, rank_k, rank_2k, panels, order_4 };

template <class T>
struct update_case {
  update kind;
  std::string letters;  ///< uplo, transa, and the mirror or, for GEMMT, transb.
  index n, k;
  T alpha = make<T>(2, -1), beta = make<T>(-3, 2);

  bool hermitian() const { return kind != update::gemmt && letters[2] == 'C'; }

  void call(stored_matrix<T>& a, stored_matrix<T>& b, stored_matrix<T>& c) const {
    const char* l = letters.data();
    // The scalars come in as parameters because their type varies: the Hermitian rank-k routines
    // take both as real numbers, the symmetric ones as T.
    const auto rank_k = [&](auto routine, auto factor, auto scale) {
      routine(l, l + 1, &n, &k, &factor, a.data(), &a.ld, &scale, c.data(), &c.ld);
    };
    const auto rank_2k = [&](auto routine, auto scale) {
      routine(l, l + 1, &n, &k, &alpha, a.data(), &a.ld, b.data(), &b.ld, &scale, c.data(), &c.ld);
    };
    if constexpr (is_complex<T>) {
      // her2k keeps a complex alpha, and only its beta is real.
      if (hermitian() && kind == update::rank_2k)
        return rank_2k(COMPLEX_LEVEL3(T, x, her2k), beta.re);
      if (hermitian()) {
        return rank_k(
            kind == update::panels ? COMPLEX_LEVEL3(T, , herk_pst) : COMPLEX_LEVEL3(T, x, herk),
            alpha.re, beta.re);
      }
    } else if (kind == update::order_4) {
      return rank_k(REAL_LEVEL3(T, , syrk_4k), alpha, beta);
    }
    if (kind == update::rank_2k) return rank_2k(LEVEL3(T, x, syr2k), beta);
    if (kind != update::gemmt)
      return rank_k(kind == update::panels ? LEVEL3(T, , syrk_pst) : LEVEL3(T, x, syrk), alpha,
                    beta);
    LEVEL3(T, x, gemmt)
    (l, l + 1, l + 2, &n, &k, &alpha, a.data(), &a.ld, b.data(), &b.ld, &beta, c.data(), &c.ld);
  }

  dense expected(const dense& a, const dense& b, const dense& c) const {
    cdouble factor = model_of(alpha), scale = model_of(beta);
    if (kind == update::gemmt) return factor * (a * b) + scale * c;
    // The model drops the same imaginary parts that call() cannot pass on, or the two would
    // compute different updates.
    if (hermitian()) scale.im = 0;
    if (hermitian() && kind != update::rank_2k) factor.im = 0;
    // For rank-2k the second product is the mirror image of the first. With C that also conjugates
    // alpha, as the Hermitian update requires.
    dense sum = factor * (a * transformed(letters[2], kind == update::rank_2k ? b : a));
    if (kind == update::rank_2k) sum = sum + transformed(letters[2], sum);
    return hermitian() ? with_diagonal(sum + scale * c, real_only) : sum + scale * c;
  }

  /// `refused` is the first request that fails, as all after it do; 0 for none. Returns the
  /// reports.
  std::vector<std::string> check(index refused = 0) const {
    const bool general = kind == update::gemmt;
    // The models a and b are the factors after op. The rank updates get only N or T as transa, and
    // for a Hermitian one T has to mean the conjugate transpose, so the operand is stored with the
    // mirror letter.
    const char trans = general || letters[1] == 'N' ? letters[1] : letters[2];
    const dense a = integer_matrix(n, k, is_complex<T>, 1);
    const dense b = integer_matrix(general ? k : n, general ? n : k, is_complex<T>, 2);
    const dense c = integer_matrix(n, n, is_complex<T>, 3);
    // Each op undoes itself, so storing op(x) makes the routine see x again. With alpha zero the
    // operands are poison, as they must not be read.
    const auto stored = [&](char letter, const dense& x) {
      return stored_matrix<T>(transformed(letter, alpha == T{} ? poison<cdouble> * x : x),
                              poison<T>);
    };
    stored_matrix<T> stored_a = stored(trans, a),
                     stored_b = stored(general ? letters[2] : trans, b);
    const dense old = beta == T{}   ? poison<cdouble> * c
                      : hermitian() ? with_diagonal(c, unset_imag)
                                    : c;
    // The expected matrix has the same sentinel outside the triangle, so a write to the other half
    // fails the comparison.
    stored_matrix<T> result(triangle_only(letters[0], old, sentinel<cdouble>));

    const auto reports = with_memory(false, [&] {
      // with_memory refuses all requests or none. Setting the limit here lets the first refused -
      // 1 requests succeed, so that a later one can fail.
      if (refused > 0) core::refuse_allocations(refused, INT64_MAX);
      call(stored_a, stored_b, result);
    });
    EXPECT_TRUE(result.holds(triangle_only(letters[0], expected(a, b, c), sentinel<cdouble>)))
        << "kind " << int(kind) << " " << letters << " " << n << " x " << k << ", refused "
        << refused;
    return reports;
  }
};

TYPED_TEST(symmetric, updates_on_both_roads) {
  using T = TypeParam;
  for (const update kind : {update::gemmt, update::rank_k, update::rank_2k, update::panels}) {
    const bool general = kind == update::gemmt;
    for (const std::string& letters :
         combinations({"UL", general ? "NTC" : "NT", general ? "NTC" : mirrors<T>})) {
      for (const index refused : {0, 1}) {
        update_case<T>{kind, letters, 35, 19}.check(refused);
        update_case<T>{kind, letters, 6, 75, make<T>(-1, 1), T{}}.check(refused);
        update_case<T>{kind, letters, 3, 2, one<T>, one<T>}.check(refused);
        update_case<T>{kind, letters, 5, 3, T{}}.check(refused);
        // With k = 0 and beta zero, the poisoned triangle must still be cleared.
        update_case<T>{kind, letters, 5, 0, one<T>, T{}}.check(refused);
      }
    }
  }
}

TYPED_TEST(symmetric, updates_of_several_blocks) {
  using T = TypeParam;
  for (const std::string& letters : combinations({"UL", "NT", mirrors<T>})) {
    update_case<T>{update::rank_k, letters, 9, 340, one<T>, T{}}.check();
    for (const update kind : {update::rank_2k, update::panels})
      update_case<T>{kind, letters, 131, 3}.check();
  }
}

TYPED_TEST(symmetric, second_product_is_added_without_memory) {
  for (const std::string& letters : {"UN" + std::string(1, mirrors<TypeParam>.back()), {"LTT"}}) {
    // The first allocation succeeds and the second fails, yet check still demands the exact
    // result. The size is asserted first because back() needs an element.
    const auto reports = update_case<TypeParam>{update::rank_2k, letters, 129, 2}.check(2);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.back(), "rank2k");
  }
}

TEST(symmetric, order_4) {
  for (const std::string& letters : combinations({"UL", "NT", "T"})) {
    for (const index k : {0, 1, 2, 9, 17, 44}) {
      for (const float beta : {0, 1, -3}) {
        update_case<float>{update::order_4, letters, 4, k, -1, beta}.check(1);
        update_case<double>{update::order_4, letters, 4, k, 2, beta}.check(1);
      }
    }
  }
}

TEST(symmetric, quick_return_leaves_a_hermitian_diagonal_alone) {
  const index n = 1, k = 0;
  const double unit = 1;
  cdouble c{2, 3};
  // With k = 0 and beta 1 there is nothing to do, so the imaginary part 3 stays, where a real
  // update would clear it. A is null and must not be touched.
  qel_blas_avx512_kor_xzherk("U", "N", &n, &k, &unit, nullptr, &n, &unit, &c, &n);
  qel_blas_avx512_kor_zherk_pst("U", "N", &n, &k, &unit, nullptr, &n, &unit, &c, &n);
  EXPECT_TRUE(same_bits(c, cdouble{2, 3}));
}

TEST(symmetric, direct_syrk_skips_zero_multipliers_in_the_lower_triangle_only) {
  const index n = 2, k = 1;
  const double alpha = 1, beta = 0, infinity = std::numeric_limits<double>::infinity();
  // Each off-diagonal element is infinity times zero, with the zero as the multiplier of its
  // column. The lower call skips it and leaves c[1] at 0; the upper one multiplies and gets NaN in
  // c[2]. The calls can share c because neither writes the other's off-diagonal element.
  const double rising[] = {0, infinity}, falling[] = {infinity, 0};
  double c[4]{};
  with_memory(true, [&] {
    qel_blas_avx512_kor_xdsyrk("L", "N", &n, &k, &alpha, rising, &n, &beta, c, &n);
    qel_blas_avx512_kor_xdsyrk("U", "N", &n, &k, &alpha, falling, &n, &beta, c, &n);
  });
  EXPECT_EQ(c[1], 0);
  EXPECT_TRUE(is_nan(c[2]));
}

TEST(symmetric, rows_of_b_may_lie_gigabytes_apart) {
  // 2^28 doubles are 2^31 bytes, one more than a signed 32-bit offset can hold. The result is 2 *
  // 3 + 7 * 5 = 41.
  const index n = 1, k = 2, ldb = index{1} << 28;
  const std::shared_ptr<void> untouched = guarded_block((ldb + 1) * sizeof(double), guard::after);
  double *b = static_cast<double*>(untouched.get()), c = 0;
  b[0] = 3, b[ldb] = 5;
  const double a[] = {2, 7}, alpha = 1, beta = 0;
  with_memory(true, [&] {
    qel_blas_avx512_kor_xdgemmt("U", "T", "T", &n, &k, &alpha, a, &k, b, &ldb, &beta, &c, &n);
  });
  EXPECT_EQ(c, 41);
}

/// The lower rows of a larger C, with a caller's record: in uneven blocks, or with A packed
/// already.
TEST(symmetric, drivers_take_a_block_off_the_diagonal) {
  constexpr index m = 45, n = 60, k = 7, offset = 9;
  const dense a = integer_matrix(m, k, false, 1), b = integer_matrix(k, n, false, 2);
  const dense c = integer_matrix(m, n, false, 3);
  dense expected = cdouble{2, 0} * (a * b) + cdouble{3, 0} * c;
  // Row i here is row i + 9 of the larger C, so column 12 keeps its rows 0 to 2, and columns from
  // 54 on keep all 45.
  for (index j = 0; j < n; ++j)
    for (index i = 0; i < m && i + offset < j; ++i) expected(i, j) = c(i, j);

  for (const gemm_mode mode : {gemm_mode_blocked, gemm_mode_packed_a}) {
    stored_matrix<double> stored_a(a), stored_b(b), result(c);
    auto op = blas::describe_operation(gemm_op_gemmt, {.uplo = "L", .transa = "N", .transb = "N"},
                                       2.0, 3.0);
    const auto a_view = blas::describe_operand('N', stored_a.data(), m, k, stored_a.ld);
    const auto b_view = blas::describe_operand('N', stored_b.data(), k, n, stored_b.ld);
    const auto c_view = blas::describe_matrix(result.data(), m, n, result.ld, gemm_flag_lower);
    gemm_kernel_info info = blas::default_kernel_info(op, a_view, b_view, &c_view);
    info.map.mode = mode;
    // The record was filled in for the default mode, so it is initialised again once the mode has
    // changed.
    blas::initialize_kernel_info(op, a_view, b_view, &c_view, info.map, info);
    gemm_buffers buffers{};
    blas::describe_buffers<double>({24, 28, k}, info.map, buffers);
    guarded_array<double> packed(m * k);
    with_memory(false, [&] {
      if (mode == gemm_mode_packed_a) {
        // For this mode the caller does the driver's packing: it gets the buffers, points the A
        // panel at its own array and packs before the driver runs. It also has to free the
        // buffers.
        buffers.get_bufs(&buffers);
        buffers.a_panel.base = packed.data();
        info.pack_a(&a_view, &buffers.a_panel, &op.alpha, nullptr);
      }
      EXPECT_EQ(info.syrk_driver(&op, &a_view, &b_view, &c_view, &offset, &buffers, &info), 0);
      if (mode == gemm_mode_packed_a) buffers.free_bufs(&buffers);
    });
    EXPECT_TRUE(result.holds(expected)) << mode;
  }
}

/// The direct slot of each update on the lower triangle of C, as a core calls it for small sizes.
TEST(symmetric, the_direct_slot_serves_every_update) {
  constexpr index n = 9, k = 5;
  const dense a = integer_matrix(n, k, false, 4), b = integer_matrix(n, k, false, 5);
  const dense c = integer_matrix(n, n, false, 6);
  const dense at = transformed('T', a), bt = transformed('T', b);
  // B is the transpose of the second factor, which a rank-k update takes from A.
  const struct {
    gemm_op_type type;
    const dense& second;
    dense product;
  } updates[] = {
      {gemm_op_gemmt, b, a * bt}, {gemm_op_syrk, a, a * at}, {gemm_op_syr2k, b, a * bt + b * at}};
  for (const auto& [type, second, product] : updates) {
    stored_matrix<double> stored_a(a), stored_b(second), result(c);
    const auto op =
        blas::describe_operation(type, {.uplo = "L", .transa = "N", .transb = "T"}, 2.0, 3.0);
    const auto a_view = blas::describe_operand('N', stored_a.data(), n, k, stored_a.ld);
    const auto b_view = blas::describe_operand('T', stored_b.data(), k, n, stored_b.ld);
    const auto c_view = blas::describe_matrix(result.data(), n, n, result.ld, gemm_flag_lower);
    const gemm_kernel_info info = blas::default_kernel_info(op, a_view, b_view, &c_view);
    info.direct(&op, &a_view, &b_view, &c_view);
    dense expected = cdouble{2, 0} * product + cdouble{3, 0} * c;
    // The strict upper triangle must come back unchanged.
    for (index j = 0; j < n; ++j)
      for (index i = 0; i < j; ++i) expected(i, j) = c(i, j);
    EXPECT_TRUE(result.holds(expected)) << type;
  }
}

}  // namespace
}  // namespace qel::test
