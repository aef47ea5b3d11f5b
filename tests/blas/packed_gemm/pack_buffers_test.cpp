// Pack buffers: their header and data area, and the copies into them.
#include "tests/blas/packed_gemm/handle_calls.h"

namespace qel::test {
namespace {

// Checks the real-type pack buffers in two independent halves. The allocation tests go through
// alloc, which passes the sizes by address to the entry for T, and then read the header, the data
// offset, the count of live blocks or the reported warnings. Buffers handed out belong to the
// caller and go back through the free entry of the same precision. The copy test uses no such
// buffer: it packs into a plain guarded array and compares bits with a simple model.
template <class T>
void* alloc(const char* identifier, index m, index n, index k) {
  return by_type<T>(qel_blas_avx512_kor_sgemm_alloc, qel_blas_avx512_kor_dgemm_alloc, nullptr,
                    nullptr)(identifier, &m, &n, &k);
}

TEST(PackBuffers, HeaderAndDataArea) {
  using sizes = std::vector<index>;
  // Taken before the row list below, whose initialisers already allocate all three buffers; the
  // loop then frees each one.
  const index live = core::live_blocks();
  struct row {
    void* buffer;
    sizes words;  // 1 to 3, 7 to 11 and 20.
    index element;
  };
  // Words 1 to 3 are m, n and k padded, words 7 to 9 the same sizes as passed, and word 10 is 0
  // for A and 1 for B. The expected paddings fit rounding up to 256 doubles plus 64, or 512 floats
  // plus 128: 300 gives 512 + 64 = 576, and 600 gives 1024 + 128 = 1152. A size of 0 keeps just
  // the added part.
  for (const row& r : {row{alloc<double>("A", 1, 1, 1), {320, 320, 320, 1, 1, 1, 0, -1, 3}, 8},
                       {alloc<double>("b", 0, 300, 257), {64, 576, 576, 0, 300, 257, 1, -1, 3}, 8},
                       {alloc<float>("a", 600, 1, 0), {1152, 640, 128, 600, 1, 0, 0, -1, 3}, 4}}) {
    ASSERT_NE(r.buffer, nullptr);
    const auto* header = static_cast<const index*>(r.buffer);
    EXPECT_EQ((sizes{header[1], header[2], header[3], header[7], header[8], header[9], header[10],
                     header[11], header[20]}),
              r.words);
    // Word 0 counts elements, not bytes, from the buffer's start to the data.
    const auto data = std::uintptr_t(r.buffer) + header[0] * r.element;
    EXPECT_EQ(data % (2 << 20), 128u);
    EXPECT_LE(data - std::uintptr_t(r.buffer), std::uintptr_t((2 << 20) + 8192));
    EXPECT_GE(data - std::uintptr_t(r.buffer), 8320u);
    (r.element == 8 ? qel_blas_avx512_kor_dgemm_free : qel_blas_avx512_kor_sgemm_free)(r.buffer);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(PackBuffers, OtherIdentifiersAndRefusedMemory) {
  const std::int64_t requests = core::allocation_requests();
  EXPECT_EQ(alloc<double>("C", 5, 5, 5), nullptr);
  EXPECT_EQ(alloc<float>("x", 5, 5, 5), nullptr);
  // An unknown identifier must be turned down before any memory is requested.
  EXPECT_EQ(core::allocation_requests(), requests);

  core::report_log log;
  core::refuse_allocations(1, 2);
  EXPECT_EQ(alloc<double>("A", 5, 5, 5), nullptr);
  EXPECT_EQ(alloc<float>("B", 5, 5, 5), nullptr);
  EXPECT_EQ(core::allow_allocations(), 2);
  EXPECT_EQ(log.take(), (std::vector<core::report>{{core::report::out_of_memory, "DGEMM_ALLOC"},
                                                   {core::report::out_of_memory, "SGEMM_ALLOC"}}));
}

template <class T>
class PackBuffers : public testing::Test {};
TYPED_TEST_SUITE(PackBuffers, real_types);

TYPED_TEST(PackBuffers, SizesThatNoMemoryHoldsAreRefusedWithAWarning) {
  using T = TypeParam;
  // As doubles, 2^61 elements take 2^64 bytes, which wraps to 0 in 64 bits; as floats they take
  // 2^63, one more than an index holds.
  constexpr index huge = index{1} << 61, most = std::numeric_limits<index>::max();
  struct row {
    const char* identifier;
    index m, n, k;
  };
  // The bytes of the panel wrap, its padding wraps, or a padded size that the header would hold
  // does not fit, even for the other operand.
  for (const row r : {row{"A", huge, 1, 1},
                      {"B", 1, huge, 1},
                      {"A", 1, 1, huge},
                      {"A", most, 1, 1},
                      {"B", 1, 1, most},
                      {"A", 1, most, 1},
                      {"b", most, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << r.identifier << " " << r.m << " x " << r.n << " x " << r.k);
    core::report_log log;
    void* buffer = alloc<T>(r.identifier, r.m, r.n, r.k);
    EXPECT_EQ(buffer, nullptr);
    // EXPECT_EQ carries on after a failure, so an unexpected buffer still has to be freed.
    if (buffer)
      (is_single<T> ? qel_blas_avx512_kor_sgemm_free : qel_blas_avx512_kor_dgemm_free)(buffer);
    EXPECT_EQ(log.take(),
              (std::vector<core::report>{
                  {core::report::out_of_memory, is_single<T> ? "SGEMM_ALLOC" : "DGEMM_ALLOC"}}));
  }
}

TYPED_TEST(PackBuffers, CopiesScaledOperandsAndNothingElse) {
  using T = TypeParam;
  const auto pack = by_type<T>(qel_blas_avx512_kor_xsgemm_pack, qel_blas_avx512_kor_xdgemm_pack,
                               nullptr, nullptr);
  struct row {
    const char *identifier, *trans;
    index m, n, k, dld;
  };
  const T infinity = std::numeric_limits<T>::infinity();
  for (const T alpha : {T(2), T(1), T(0)}) {
    for (const row r : {row{"B", "T", 9, 3, 2, 2},
                        {"a", "N", 31, 99, 7, 40},
                        {"A", "c", 15, 0, 7, 15},
                        {"x", "t", 0, 33, 17, 20},
                        {"A", "T", 1, 0, 4, 1},
                        {"B", "N", 0, 5, 0, 1}}) {
      SCOPED_TRACE(testing::Message() << r.identifier << r.trans << " " << r.m << " x " << r.n
                                      << " x " << r.k << ", alpha " << alpha);
      const bool of_a = is_letter(*r.identifier, 'A'), plain = is_letter(*r.trans, 'N');
      // A is m by k and B is k by n, so one size is ignored: the "A", "c" row copies 15 x 7
      // although n is 0. The identifier "x" counts as B.
      const index rows = of_a ? r.m : r.k, cols = of_a ? r.k : r.n;
      const index ld = (plain ? rows : cols) + 1;
      random_source random;
      guarded_array<T> source(span_of(plain ? cols : rows, ld) + (plain ? rows : cols));
      for (T& x : source) x = random.small_integer<T>();
      // With alpha 0 these must give NaN and -0.0, so filling with zeros instead of multiplying
      // would fail the bit comparison.
      if (source.size() > 2) source[1] = -infinity, source[2] = -0.0;
      // Rows between the operand's height and dld keep the sentinel in both arrays, which exposes
      // stray writes.
      guarded_array<T> dest(cols * r.dld, sentinel<T>), expected = dest;
      // For the first row, op(B) is 2 x 3 with ld 4: element (1, 2) is read at 2 + 1 * 4 = 6 and
      // lands at 1 + 2 * 2 = 5.
      for (index j = 0; j < cols; ++j)
        for (index i = 0; i < rows; ++i)
          expected[i + j * r.dld] = alpha * source[plain ? i + j * ld : j + i * ld];
      pack(r.identifier, r.trans, &r.m, &r.n, &r.k, &alpha, source.data(), &ld, dest.data(),
           &r.dld);
      EXPECT_TRUE(same_bits(dest, expected));
    }
  }
}

}  // namespace
}  // namespace qel::test
