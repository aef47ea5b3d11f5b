/*
 * Checks what the records report rather than what they compute: statuses, work buffer sizes,
 * behaviour when memory is refused, and the factors the planner picks. The record tests build
 * engines or call the inits directly, often with several faults at once, so that the status
 * returned shows which check comes first. Block counts and sentinel values show that a refused
 * call leaves no memory or output behind. The planner tests need no record and compare lists of
 * radices.
 */
#include "prim/mixed/planner.h"
#include "tests/prim/engine.h"

namespace qel::test {
namespace {

// The inits refuse this flag, so it also serves to make an engine whose record pointer is null.
constexpr auto bad_flag = scale_flag{3};

template <class R>
class Records : public testing::Test {};
TYPED_TEST_SUITE(Records, real_types);

TYPED_TEST(Records, InitsCheckInTheirOrder) {
  using R = TypeParam;
  // The first order too large is top + 1, so `2 << top` is the first power of two out of range:
  // 2^27 in double.
  constexpr int top = is_single<R> ? 27 : 26;
  struct refusal {
    int size;
    scale_flag flag;
    status expected;
  };
  const auto live = core::live_blocks();
  prim::dft_spec<R>* dft = nullptr;
  prim::fft_spec<R>* fft = nullptr;
  for (const form data : {form::interleaved, form::split, form::real}) {
    // Pointer, size and flag are all wrong here, and the pointer is reported.
    EXPECT_EQ(prim::dft_spec_init<R>(nullptr, data, 0, bad_flag), status::null_pointer);
    EXPECT_EQ(prim::fft_spec_init<R>(nullptr, data, -1, bad_flag), status::null_pointer);
    // A zero length is found before the flag, and the flag before a length that is too large. Past
    // the limit a power of two gives bad_order, while 2^top + 2 gives bad_length.
    for (const refusal r : {refusal{0, bad_flag, status::bad_length},
                            {2 << top, bad_flag, status::bad_scale_flag},
                            {2 << top, scale_flag::none, status::bad_order},
                            {(1 << top) + 2, scale_flag::none, status::bad_length}})
      EXPECT_EQ(dft_spec_init(&dft, data, r.size, r.flag), r.expected) << r.size;
    // Here the size is an order. -1 and 31 are refused before the flag is looked at, but 28 is
    // not, although it exceeds the limit of both types: that limit is tested after the flag.
    for (const refusal r : {refusal{-1, bad_flag, status::bad_order},
                            {31, bad_flag, status::bad_order},
                            {28, bad_flag, status::bad_scale_flag},
                            {top + 1, scale_flag::none, status::bad_order}})
      EXPECT_EQ(fft_spec_init(&fft, data, r.size, r.flag), r.expected) << r.size;
  }
  EXPECT_TRUE(!dft && !fft);
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(Records, TheChirpHasALimitOfItsOwn) {
  // The length is 33,555,092, just above 2^25 and so within the general limit for double. A chirp
  // convolution needs at least 2n - 1 points, which is here more than 2^26.
  EXPECT_EQ(engine<double>(complex_dft, 4 * 79 * 106'187).built, status::bad_length);
}

TYPED_TEST(Records, CallsCheckTheRecordAndThenTheData) {
  using R = TypeParam;
  constexpr auto way = direction::forward;
  // Eight reals hold length 4 in every form, so one array serves as source and destination for all
  // kinds.
  R x[8]{};
  std::int32_t bytes = 0;
  for (const record_kind kind : all_kinds) {
    SCOPED_TRACE(kind);
    engine<R> e(kind, 4), unbuilt(kind, 4, bad_flag);
    EXPECT_EQ(unbuilt.run(kind.data, way, x, x, nullptr), status::null_pointer);
    EXPECT_EQ(unbuilt.query(kind.data, &bytes), status::null_pointer);
    EXPECT_EQ(unbuilt.free(kind.data), status::null_pointer);
    for (const record_kind other : all_kinds) {
      // Records of the other family have another type and cannot reach these entries at all.
      if (other.home != kind.home || other == kind) continue;
      // The data is null as well, so wrong_kind shows that the record is checked first. Two lines
      // down, a null size pointer is reported ahead of the wrong kind.
      EXPECT_EQ(e.run(other.data, way, nullptr, nullptr, nullptr), status::wrong_kind);
      EXPECT_EQ(e.query(other.data, &bytes), status::wrong_kind);
      EXPECT_EQ(e.query(other.data, nullptr), status::null_pointer);
      // The refused free must leave the record whole, for the runs below still use it.
      EXPECT_EQ(e.free(other.data), status::wrong_kind);
    }
    EXPECT_EQ(e.run(kind.data, way, nullptr, x, nullptr), status::null_pointer);
    EXPECT_EQ(e.run(kind.data, way, x, nullptr, nullptr), status::null_pointer);
    EXPECT_EQ(e.run(kind.data, way, x, x, nullptr), status::ok);
  }
}

TEST(Records, WorkSizesTellTheRoad) {
  struct row {
    record_kind kind;
    index n, bytes;
  };
  // A complex double takes 16 bytes. Even real lengths are charged as complex ones of half the
  // length: 34 needs 16 * 17 + 64 = 336, and 256 needs the 2112 of complex 128. Scrambled lengths
  // change road at 5000, so 4998 needs a buffer and 5000 none.
  for (const row r : {row{complex_dft, 16, 0},
                      {complex_dft, 73, 16 * 73 + 64},
                      {complex_dft, 79, (16 * 160 + 128) + 16 * 160 + 64},
                      {complex_dft, 105, 16 * (105 + 15) + 128},
                      {split_dft, 105, 16 * 105 + 128},
                      {complex_dft, 128, 2112},
                      {real_dft, 18, 0},
                      {real_dft, 34, 336},
                      {real_dft, 97, 8 * 97 + 64},
                      {real_dft, 210, 16 * 105 + 128},
                      {real_dft, 240, 16 * (120 + 15) + 128},
                      {scrambled_dft, 4998, 16 * (4998 + 17) + 128},
                      {scrambled_dft, 5000, 0},
                      {scrambled_dft, 5183, 16 * 73 + 128},
                      {complex_fft, 64, 0},
                      {split_fft, 128, 2112},
                      {complex_fft, 1 << 17, 16'384 + 64},
                      {real_fft, 128, 0},
                      {real_fft, 256, 2112}})
    EXPECT_EQ(engine<double>(r.kind, r.n).work_bytes(), r.bytes) << r.kind << ", n " << r.n;
}

TYPED_TEST(Records, ARefusedAllocationLeavesNothingBehind) {
  using R = TypeParam;
  for (const record_kind kind : all_kinds) {
    std::vector lengths{17, 158, 237, 323, 2048, 5100};
    if (kind.home == family::power_of_two) lengths = {kind.data == form::real ? 1 << 19 : 2048};
    for (const index n : lengths) {
      SCOPED_TRACE(testing::Message() << kind << ", n " << n);
      // The body builds and runs from scratch on each pass. `refusal_met()` can turn true during
      // the build or later in the run, which has no work buffer and must allocate one, so it is
      // asked again after each.
      const int refusals = refuse_each_allocation([&] {
        const engine<R> e(kind, n);
        ASSERT_EQ(e.built, refusal_met() ? status::out_of_memory : status::ok);
        ASSERT_EQ(!e.dft && !e.fft, refusal_met());
        if (refusal_met()) return;
        guarded_array<R> x(e.reals(), 1), y(e.reals(), sentinel<R>);
        const status ran = e.run(kind.data, direction::forward, x.data(), y.data(), nullptr);
        EXPECT_EQ(ran, refusal_met() ? status::out_of_memory : status::ok);
        // A run that fails must not have touched the output, and one that succeeds must have
        // overwritten every sentinel.
        EXPECT_EQ(std::ranges::count(y, sentinel<R>), refusal_met() ? y.size() : 0);
      });
      // Guards against a loop that passes because there was hardly anything to refuse.
      EXPECT_GE(refusals, 4);
    }
  }
}

std::vector<int> listed(const std::optional<prim::factors>& found) {
  // No factors and an empty list come out alike, so the callers read an empty vector as declined.
  return found ? std::vector(&found->radix[0], &found->radix[found->count]) : std::vector<int>{};
}

TEST(Planner, PreferredLengths) {
  int lengths = 0;
  std::vector<int> differing;
  for (int n = 1; n < 5000; ++n) {
    const auto in_double = listed(prim::preferred_factors(n, false));
    lengths += !in_double.empty();
    // A length also counts as differing if one precision has factors and the other has none.
    if (in_double != listed(prim::preferred_factors(n, true))) differing.push_back(n);
  }
  EXPECT_EQ(lengths, 73);
  EXPECT_EQ(differing, (std::vector{144, 250, 288, 320, 480}));
}

TEST(Planner, TrialDivision) {
  // 104 = 2 * 4 * 13 and 10658 = 2 * 73 * 73. The lone primes 17 and 73 are declined, and so are
  // 158 = 2 * 79 and 6241 = 79 * 79.
  EXPECT_EQ(listed(prim::trial_division(104)), (std::vector{2, 4, 13}));
  EXPECT_EQ(listed(prim::trial_division(10658)), (std::vector{2, 73, 73}));
  for (const index declined : {17, 73, 158, 6241}) EXPECT_FALSE(prim::trial_division(declined));
}

}  // namespace
}  // namespace qel::test
