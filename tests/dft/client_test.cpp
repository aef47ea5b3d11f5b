// The core's own interface, as its clients call it.
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>

#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"
#include "qel/core/dfti.h"
#include "qel/dft.h"
#include "tests/support/child_process.h"
#include "tests/support/dft_oracle.h"

namespace qel::test {
namespace {

TEST(dfti, one_commit_serves_both_directions_of_a_real_plane) {
  // The count of live blocks is taken before the descriptor exists and compared after the free, so
  // a block that any step leaves behind fails the last expectation.
  const index live = core::live_blocks(), lengths[] = {3, 10};
  dfti_handle handle;
  ASSERT_EQ(qel_dft_dfticreatedescriptor_s_md(&handle, dft_real_domain, 2, lengths), dft_ok);
  qel_dft_dftisetvalue(handle, dfti_placement, dft_not_in_place);
  qel_dft_dftisetvalue(handle, dfti_packed_format, dft_cce_format);
  qel_dft_dftisetvalue(handle, dfti_conjugate_even_storage, dft_complex_complex);
  // A forward transform followed by a backward one multiplies the data by the number of points, 3
  // * 10 = 30. The scale cancels that, so back can be compared with x directly.
  qel_dft_dftisetvalue(handle, dfti_backward_scale, 1.0 / 30);
  ASSERT_TRUE(qel_dft_dftierrorclass(qel_dft_dfticommitdescriptor(handle), dfti_no_error));

  // An impulse in row 0 has the same spectrum in every row, and rows stay 10 values apart.
  guarded_array<float> x(30), back(30);
  // A real row of 10 has 10 / 2 + 1 = 6 spectrum values. With rows 10 apart the last one starts at
  // 2 * 10 = 20 and ends at 25, hence 26 elements and not 3 * 10.
  guarded_array<cfloat> spectrum(26);
  x[5] = 1;
  EXPECT_EQ(qel_dft_dfticomputeforward(handle, x.data(), spectrum.data()), dft_ok);
  // Element 25 is row 2, column 5. The impulse sits at column 5, so its value is exp(-2 pi i * 5 *
  // 5 / 10) = exp(-5 pi i) = -1. It is also the last element, so it shows that the row spacing
  // holds to the end.
  EXPECT_TRUE(within(spectrum[25], cfloat{-1, 0}, 1e-6));
  EXPECT_EQ(qel_dft_dfticomputebackward(handle, spectrum.data(), back.data()), dft_ok);
  EXPECT_TRUE(within(back, x, 1e-6));
  EXPECT_EQ(qel_dft_dftifreedescriptor(&handle), dft_ok);
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(dfti, user_threads_share_a_perm_transform) {
  const index domain = dft_real_domain, rank = 1, length = 4;
  const index format[] = {dfti_packed_format, dft_perm_format}, users[] = {dfti_user_threads, 2};
  const double precision = dft_double;
  dfti_handle handle;
  ASSERT_EQ(qel_dft_dfti_create_descriptor_d_1d(&handle, &precision, &domain, &rank, &length),
            dft_ok);
  // Each setting is a parameter followed by its value, and this entry takes both by address, so
  // the two halves of the array are passed as they lie.
  for (const index* setting : {format, users})
    EXPECT_EQ(qel_dft_dfti_set_value_intval(&handle, setting, setting + 1), dft_ok);
  ASSERT_EQ(qel_dft_dfti_commit_descriptor_external(&handle), dft_ok);
  const auto use = [&] {
    // The data belongs to each call of use, as the transform overwrites it. Only the committed
    // handle is shared between the two threads.
    std::vector<double> x{1, 2, 3, 5};
    EXPECT_EQ(qel_dft_dfti_compute_forward_d(&handle, x.data()), dft_ok);
    // Perm format puts the two purely real terms first: 1 + 2 + 3 + 5 = 11, then 1 - 2 + 3 - 5 =
    // -3. The remaining pair is the real and imaginary part of term 1, (1 - 3) + (5 - 2)i = -2 +
    // 3i.
    EXPECT_EQ(x, (std::vector<double>{11, -3, -2, 3}));
    EXPECT_EQ(qel_dft_dfti_compute_backward_d(&handle, x.data()), dft_ok);
    // No backward scale is set, so the round trip returns the input times the length, 4.
    EXPECT_EQ(x, (std::vector<double>{4, 8, 12, 20}));
  };
  std::jthread other(use);
  use();
  // The explicit join has to come before the free. Left to its destructor, the thread would be
  // joined only at the end of the scope and could still be computing with a freed handle.
  other.join();
  EXPECT_EQ(qel_dft_dfti_free_descriptor_external(&handle), dft_ok);
}

TEST(dfti, a_failed_creation_makes_the_rest_fail) {
  // The handle is left unset here, so the calls after the failed creation depend on the creator
  // having written it even though it failed.
  dfti_handle handle;
  core::refuse_allocations(1);
  const index status = qel_dft_dfticreatedescriptor_d_1d(&handle, dft_complex_domain, 8);
  // Allocation is allowed again before the other calls, so that their failures come from the
  // handle and not from a lack of memory.
  core::allow_allocations();
  EXPECT_NE(qel_dft_dftisetvalue(handle, dfti_backward_scale, 0.5), dft_ok);
  EXPECT_FALSE(qel_dft_dftierrorclass(qel_dft_dfticommitdescriptor(handle), dfti_no_error));
  EXPECT_NE(qel_dft_dfticomputeforward(handle, nullptr), dft_ok);
  char text[80];
  // The text is asked for the status that the creation returned, which ties the failure to its
  // cause, memory, and not just to some error.
  qel_dft_dfti_error_message_external(text, sizeof text, &status);
  EXPECT_STREQ(text, "Fourier transform: not enough memory");
}

TEST(dfti, every_status_has_its_message) {
  const std::pair<index, const char*> messages[] = {
      {dft_ok, "no error"},
      {dft_invalid_configuration, "invalid configuration"},
      {dft_inconsistent_configuration, "inconsistent configuration"},
      {dft_unimplemented, "not implemented"},
      {dft_length_too_large, "the length is too large"},
      {dft_internal_error, "internal error"},
      {dft_not_applicable, "internal error"}};
  for (const auto& [status, message] : messages) {
    char text[80];
    qel_dft_dfti_error_message_external(text, sizeof text, &status);
    EXPECT_EQ(std::string(text), std::string("Fourier transform: ") + message);
  }
}

/// The core's texts that take a size: a short buffer keeps the start of the text, ended; no room,
/// or a negative size, writes nothing.
TEST(dfti, a_text_keeps_within_its_size) {
  const struct {
    const char* what;
    // One signature lets both routines run through the same loop. The error message also needs a
    // status, so its lambda supplies a fixed one.
    void (*write)(char*, std::int32_t);
    std::string whole;
  } routines[] = {
      {"error message",
       [](char* text, std::int32_t size) {
         const index status = dft_unimplemented;
         qel_dft_dfti_error_message_external(text, size, &status);
       },
       "Fourier transform: not implemented"},
      {"version", qel_serv_get_version_string_c, "qel_core stand-in for the AVX-512 kernel layer"}};
  for (const auto& routine : routines)
    for (const std::int32_t size : {12, 1, 0, -1, INT32_MIN, 200}) {
      SCOPED_TRACE(testing::Message() << routine.what << ", size " << size);
      // Sizes below 1 count as 1 here, which keeps the array length positive even for INT32_MIN.
      // The 10 extra bytes hold the marker text and leave at least one byte after it.
      guarded_array<char> text(std::max(size, 1) + 10);
      std::ranges::fill(text, 'x');
      // Ten bytes are the nine letters and the terminator, so the marker reads back as a string if
      // the routine writes nothing.
      std::memcpy(text.data(), "untouched", 10);
      routine.write(text.data(), size);
      // One byte of the size goes to the terminator: size 12 keeps 11 characters, "Fourier tra",
      // size 1 keeps none and gives an empty string, and 200 keeps the whole text.
      const std::string expected =
          size < 1 ? "untouched" : routine.whole.substr(0, std::size_t(size) - 1);
      EXPECT_EQ(std::string(text.data()), expected);
      // This is the first byte past both the given size and the marker, so it must still hold the
      // fill: index 12 for size 12, and index 10 for size 1 or less.
      EXPECT_EQ(text[std::max<index>(size, 10)], 'x');
    }
}

/// Each entry answers 3 for a null pointer that it needs, whether the handle's address, an
/// argument by address, the lengths or an array; a creator clears the handle first.
TEST(dfti, a_null_pointer_that_a_call_needs_is_inconsistent) {
  const index live = core::live_blocks();
  const index domain = dft_complex_domain, rank = 1, length = 8, lengths[] = {4, 2};
  const index placement[] = {dfti_placement, dft_not_in_place};
  const double precision = dft_double;
  const float single = dft_single;
  // Two committed descriptors are needed because placement decides which pointers a compute
  // requires: one array in place, an input and an output apart.
  dfti_handle apart = nullptr, in_place = nullptr;
  ASSERT_EQ(qel_dft_dfticreatedescriptor_d_1d(&apart, dft_complex_domain, length), dft_ok);
  ASSERT_EQ(qel_dft_dfti_set_value_intval(&apart, placement, placement + 1), dft_ok);
  ASSERT_EQ(qel_dft_dfticommitdescriptor(apart), dft_ok);
  ASSERT_EQ(qel_dft_dfticreatedescriptor_d_1d(&in_place, dft_complex_domain, length), dft_ok);
  ASSERT_EQ(qel_dft_dfticommitdescriptor(in_place), dft_ok);
  std::vector<cdouble> x(length), y(length);
  // The placeholder only lends its address, a non-null value that made can hold before a call. It
  // is never passed on as a descriptor.
  dft_descriptor placeholder{}, *made = nullptr;

  const std::pair<const char*, std::function<dft_status()>> calls[] = {
      {"create 1d, no handle",
       [&] { return qel_dft_dfticreatedescriptor_d_1d(nullptr, dft_real_domain, length); }},
      {"create md, no handle",
       [&] { return qel_dft_dfticreatedescriptor_s_md(nullptr, dft_complex_domain, 2, lengths); }},
      {"create md, no lengths",
       [&] { return qel_dft_dfticreatedescriptor_d_md(&made, dft_complex_domain, 2, nullptr); }},
      {"create by address, no handle",
       [&] {
         return qel_dft_dfti_create_descriptor_d_1d(nullptr, &precision, &domain, &rank, &length);
       }},
      {"create by address, no domain",
       [&] {
         return qel_dft_dfti_create_descriptor_s_1d(&made, &single, nullptr, &rank, &length);
       }},
      {"create by address, no length",
       [&] {
         return qel_dft_dfti_create_descriptor_d_1d(&made, &precision, &domain, &rank, nullptr);
       }},
      {"set by address, no handle",
       [&] { return qel_dft_dfti_set_value_intval(nullptr, placement, placement + 1); }},
      {"set by address, no parameter",
       [&] { return qel_dft_dfti_set_value_intval(&apart, nullptr, placement + 1); }},
      {"set by address, no value",
       [&] { return qel_dft_dfti_set_value_intval(&apart, placement, nullptr); }},
      {"commit by address, no handle",
       [&] { return qel_dft_dfti_commit_descriptor_external(nullptr); }},
      {"compute by address, no handle",
       [&] {
         return qel_dft_dfti_compute_forward_d(nullptr, reinterpret_cast<double*>(x.data()));
       }},
      {"compute by address, no data",
       [&] { return qel_dft_dfti_compute_backward_d(&in_place, nullptr); }},
      {"compute in place, no data", [&] { return qel_dft_dfticomputeforward(in_place, nullptr); }},
      {"compute apart, no input",
       [&] { return qel_dft_dfticomputeforward(apart, nullptr, y.data()); }},
      {"compute apart, no output",
       [&] { return qel_dft_dfticomputebackward(apart, x.data(), nullptr); }},
      {"free, no handle", [&] { return qel_dft_dftifreedescriptor(nullptr); }},
      {"free by address, no handle",
       [&] { return qel_dft_dfti_free_descriptor_external(nullptr); }},
      {"the library's creator, no lengths",
       [&] { return qel_dft_avx512_kor_dfti_create_srmd(&made, 2, nullptr); }},
      {"the library's node, no record",
       [&] {
         return qel_dft_avx512_kor_dfti_create_node(nullptr, dft_double, dft_real_domain, 2,
                                                    lengths);
       }},
      {"the library's node, no lengths",
       [&] {
         return qel_dft_avx512_kor_dfti_create_node(&made, dft_double, dft_real_domain, 2, nullptr);
       }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    // This is reset before each call, so a value left by an earlier creator cannot hide what the
    // current one does.
    made = &placeholder;
    EXPECT_EQ(call(), dft_inconsistent_configuration);
    // A refused call may clear the pointer or leave it alone. Any other value would be a
    // descriptor handed out by a call that reported failure.
    EXPECT_TRUE(made == nullptr || made == &placeholder);
  }
  // Both descriptors must still free normally after all the refused calls, and the block count
  // below shows that none of those calls kept memory.
  EXPECT_EQ(qel_dft_dftifreedescriptor(&apart), dft_ok);
  EXPECT_EQ(qel_dft_dftifreedescriptor(&in_place), dft_ok);
  EXPECT_EQ(core::live_blocks(), live);
}

/// A descriptor has no compute entries until a commit, nor after new strides or a new scale; the
/// core's compute answers 3 for it then.
TEST(dfti, the_core_computes_nothing_uncommitted) {
  const index live = core::live_blocks(), length = 8;
  dft_descriptor* d = nullptr;
  ASSERT_EQ(qel_dft_avx512_kor_dfti_create_dc1d(&d, length), dft_ok);
  qel_dft_fill_env(d->env);
  std::vector<cdouble> x(length, cdouble{1, 0});
  // The entries are tested first and the chain stops at the first false, so no transform is
  // attempted if a forward or backward entry is still set.
  const auto uncommitted = [&] {
    return !d->compute_forward && !d->compute_backward &&
           qel_dft_dfticomputeforward(d, x.data()) == dft_inconsistent_configuration &&
           qel_dft_dfticomputebackward(d, x.data()) == dft_inconsistent_configuration;
  };
  EXPECT_TRUE(uncommitted());
  const std::pair<const char*, std::function<dft_status()>> changes[] = {
      {"new strides",
       [&] {
         // The temporary array lives until the end of the full expression, so its pointer is valid
         // throughout the call. Offset 0 and stride 1 describe contiguous data, so the transform's
         // result stays the same.
         return d->methods->set_input_strides(d, std::array<index, 2>{0, 1}.data());
       }},
      {"a new scale", [&] { return d->methods->set_scale(d, 0.5, dft_forward_scale); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Each round commits again, because the change made at the end of the previous round removed
    // the compute entries.
    ASSERT_EQ(d->methods->commit(d), dft_ok);
    EXPECT_EQ(qel_dft_dfticomputeforward(d, x.data()), dft_ok);
    ASSERT_EQ(change(), dft_ok);
    EXPECT_TRUE(uncommitted());
  }
  // Eight ones transform to a single 8 at index 0, and the second round spreads that 8 to every
  // element, so x[0] is 8. The scale of 0.5 is set only after the last compute and must not show.
  EXPECT_EQ(x[0], (cdouble{length, 0}));
  d->destroy(d);
  EXPECT_EQ(core::live_blocks(), live);
}

/// One forward transform out of place, through the core's interface or the library's creator and
/// a copy of its descriptor; empty if a call fails.
std::vector<cdouble> transformed(const std::vector<cdouble>& x, bool through_core) {
  const index n = index(x.size());
  std::vector<cdouble> y(x.size());
  bool done = false;
  if (through_core) {
    dfti_handle handle = nullptr;
    // The chain stops at the first call that fails. Out of place matters here, since x is const
    // and may be shared by several threads; the cast only fits the parameter's type.
    done = qel_dft_dfticreatedescriptor_d_1d(&handle, dft_complex_domain, n) == dft_ok &&
           qel_dft_dftisetvalue(handle, dfti_placement, int(dft_not_in_place)) == dft_ok &&
           qel_dft_dfticommitdescriptor(handle) == dft_ok &&
           qel_dft_dfticomputeforward(handle, const_cast<cdouble*>(x.data()), y.data()) == dft_ok;
    // The free stands outside the chain so that a handle is released even when a later call in it
    // fails.
    qel_dft_dftifreedescriptor(&handle);
  } else {
    dft_descriptor *created = nullptr, *copied = nullptr;
    if (qel_dft_avx512_kor_dfti_create_dc1d(&created, n) != dft_ok) return {};
    qel_dft_fill_env(created->env);
    // From here on the owner releases the descriptor, which is what lets the returns below leave
    // early.
    const dft::owned_descriptor d(created);
    d->placement = dft_not_in_place;
    if (d->methods->commit(d.get()) != dft_ok || d->methods->copy(d.get(), &copied) != dft_ok)
      return {};
    const dft::owned_descriptor copy(copied);
    // The copy is committed in its own right before it computes, although it was taken from a
    // committed descriptor.
    done = copy->methods->commit(copy.get()) == dft_ok &&
           dft::compute(*copy, direction::forward, x.data(), y.data()) == dft_ok;
  }
  return done ? y : std::vector<cdouble>{};
}

// Comparing bytes is stricter than comparing values: 0.0 and -0.0 differ here. The sizes are
// compared first, so memcmp cannot run past the shorter vector, and an empty result never matches
// a full one.
bool same_bits(const std::vector<cdouble>& a, const std::vector<cdouble>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cdouble)) == 0;
}

std::vector<cdouble> signal(index n) {
  std::vector<cdouble> x(n);
  for (index i = 0; i < n; ++i) x[i] = {std::sin(0.3 * double(i)), std::cos(1.7 * double(i))};
  return x;
}

// Under ThreadSanitizer, which sees every access that descriptors share: creation fills the
// shared env while the others commit and compute.
TEST(dfti, threads_create_commit_compute_and_free_at_once) {
  constexpr int threads = 4, rounds = 30;
  const index lengths[] = {64, 1000};
  std::vector<cdouble> inputs[2], alone[2];
  for (int k = 0; k < 2; ++k) {
    inputs[k] = signal(lengths[k]);
    // The reference is computed before any thread starts. It must not be empty, because two empty
    // vectors count as equal and a failure on both sides would pass.
    alone[k] = transformed(inputs[k], true);
    ASSERT_FALSE(alone[k].empty());
  }
  std::latch start(threads);
  // Each thread writes only its own element. Elements of an array of bool are separate objects,
  // which those of a vector of bool are not, so the writes do not race.
  std::array<bool, threads> agree{};
  {
    // The enclosing block ends the team's life: the jthread destructors join there, before agree
    // is read.
    std::vector<std::jthread> team;
    for (int t = 0; t < threads; ++t)
      team.emplace_back([&, t] {
        // All four threads wait here for the last to arrive, so that their first creations
        // overlap.
        start.arrive_and_wait();
        bool same = true;
        for (int round = 0; round < rounds; ++round) {
          // Length and route alternate so that the four threads cover all four pairs in each
          // round. In round 0, threads 0 and 1 use the core for 64 and 1000 points, while threads
          // 2 and 3 use the library's creator for the same two lengths.
          const int k = (round + t) % 2;
          same &= same_bits(transformed(inputs[k], (round + t / 2) % 2 == 0), alone[k]);
        }
        agree[t] = same;
      });
  }
  EXPECT_EQ(agree, (std::array<bool, threads>{true, true, true, true}));
}

#ifndef _WIN32
/// A child forked after a transform on a team of threads gets the parent's bits, from the
/// parent's descriptor and from one committed in the child, within a time limit: the child of a
/// fork cannot count on the threads of the parent's teams.
TEST(dfti, a_child_forked_after_a_threaded_transform_transforms_as_its_parent) {
  const core::scoped_settings four({.threads = 4});
  const std::vector<cdouble> x = signal(1 << 16);
  std::vector<cdouble> y(x.size()), again(x.size());
  dfti_handle handle = nullptr;
  ASSERT_EQ(qel_dft_dfticreatedescriptor_d_1d(&handle, dft_complex_domain, index(x.size())),
            dft_ok);
  qel_dft_dftisetvalue(handle, dfti_placement, int(dft_not_in_place));
  ASSERT_EQ(qel_dft_dfticommitdescriptor(handle), dft_ok);
  // This transform has to run before the fork, so that the parent has already used its threads
  // when the child is made. Its result is what the child compares against.
  ASSERT_EQ(qel_dft_dfticomputeforward(handle, const_cast<cdouble*>(x.data()), y.data()), dft_ok);

  // 0: the same bits twice; 1: other bits; 2: a call failed.
  EXPECT_TRUE(exits_with_zero_in_child([&] {
    // A nonzero status counts as failure. The child writes to its own copy of again, and its
    // verdict reaches the parent only through the exit code.
    if (qel_dft_dfticomputeforward(handle, const_cast<cdouble*>(x.data()), again.data())) return 2;
    if (!same_bits(again, y)) return 1;
    // This second check goes through creation and commit inside the child, whereas the first
    // reuses the handle that was committed before the fork.
    const std::vector<cdouble> fresh = transformed(x, true);
    if (fresh.empty()) return 2;
    return same_bits(fresh, y) ? 0 : 1;
  }));
  EXPECT_EQ(qel_dft_dftifreedescriptor(&handle), dft_ok);
}
#endif

}  // namespace
}  // namespace qel::test
