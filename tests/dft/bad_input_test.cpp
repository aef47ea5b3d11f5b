// Descriptors created, configured and committed with mutated arguments: every call answers with a
// status, and no descriptor leaves a block behind.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dft/descriptor/descriptor.h"
#include "qel/core/dft.h"
#include "tests/dft/model.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

constexpr index huge = LLONG_MAX;

/// Lengths, distances and counts: mostly sound and small enough to be had, some absurd.
index pick_size(random_source& random, index most = 40) {
  static const index odd[] = {0, -1, -7, huge, huge / 2 + 1, -huge - 1};
  if (random.between(0, 5) == 0) return odd[random.between(0, std::size(odd) - 1)];
  return random.between(1, most);
}

index pick_stride(random_source& random) {
  static const index odd[] = {0, -3, huge, -huge - 1, index(1) << 40};
  if (random.between(0, 5) == 0) return odd[random.between(0, std::size(odd) - 1)];
  return random.between(1, 64);
}

using values = std::vector<std::int32_t>;

/// An option that a caller writes, and the values that it takes.
struct option {
  const char* name;
  std::int32_t dft_descriptor::*field;
  values taken;
};

const option options[] = {
    {"placement", &dft_descriptor::placement, {dft_in_place, dft_not_in_place}},
    {"complex_storage", &dft_descriptor::complex_storage, {dft_complex_complex, dft_real_real}},
    {"real_storage", &dft_descriptor::real_storage, {dft_real_real}},
    {"conjugate_even_storage",
     &dft_descriptor::conjugate_even_storage,
     {dft_complex_real, dft_complex_complex}},
    {"packed_format",
     &dft_descriptor::packed_format,
     {dft_ccs_format, dft_pack_format, dft_perm_format, dft_cce_format}},
    {"ordering", &dft_descriptor::ordering, {dft_ordered, dft_backward_scrambled}},
    {"transpose", &dft_descriptor::transpose, {dft_none}},
    {"workspace", &dft_descriptor::workspace, {dft_allow, dft_avoid, dft_none}},
};

/// A value of the option: mostly one that it takes, else anything.
void pick_option(random_source& random, dft_descriptor& d, std::int32_t dft_descriptor::*field) {
  const option& o = *std::ranges::find(options, field, &option::field);
  d.*o.field = random.between(0, 4) == 0
                   ? std::int32_t(random.between(-2, 100))
                   : o.taken[std::size_t(random.between(0, index(o.taken.size()) - 1))];
}

const std::set<dft_status> answers = {dft_ok,
                                      dft_out_of_memory,
                                      dft_invalid_configuration,
                                      dft_inconsistent_configuration,
                                      dft_unimplemented,
                                      dft_length_too_large};

struct creator {
  const char* name;
  dft_creator_md* create;
};

const creator creators[] = {{"scmd", qel_dft_avx512_kor_dfti_create_scmd},
                            {"dcmd", qel_dft_avx512_kor_dfti_create_dcmd},
                            {"srmd", qel_dft_avx512_kor_dfti_create_srmd},
                            {"drmd", qel_dft_avx512_kor_dfti_create_drmd}};

/// Configures `d` at random and commits it, several times over; each status must be an answer.
/// Returns the number of commits that made a plan.
int configure_and_commit(dft_descriptor* d, random_source& random) {
  using D = dft_descriptor;
  int planned = 0;
  const dft_descriptor_methods& m = *d->methods;
  const auto answered = [](dft_status status) {
    EXPECT_TRUE(answers.contains(status)) << "status " << status;
  };
  for (int round = 0; round < 3; ++round) {
    index strides[dft_max_rank + 2];  // one for the offset, and one for each dimension
    for (index& s : strides) s = pick_stride(random);
    strides[0] = random.between(0, 3);
    switch (random.between(0, 9)) {
      case 0: answered(m.set_input_strides(d, strides)); break;
      case 1: answered(m.set_output_strides(d, strides)); break;
      case 2: answered(m.set_input_distance(d, pick_size(random))); break;
      case 3: answered(m.set_output_distance(d, pick_size(random))); break;
      case 4: answered(m.set_transform_count(d, pick_size(random))); break;
      case 5: answered(m.set_thread_limit(d, random.between(-2, 20))); break;
      case 6: answered(m.set_scale(d, 0.5, std::int32_t(random.between(3, 6)))); break;
      case 7: pick_option(random, *d, &D::placement); break;
      case 8:
        for (auto field : {&D::complex_storage, &D::conjugate_even_storage, &D::packed_format})
          pick_option(random, *d, field);
        break;
      default:
        for (auto field : {&D::real_storage, &D::ordering, &D::transpose, &D::workspace})
          pick_option(random, *d, field);
        break;
    }
    const dft_status status = m.commit(d);
    answered(status);
    planned += status == dft_ok;
  }
  return planned;
}

/// A descriptor's record and the items of its vectors, to tell whether a call changed either.
struct snapshot {
  std::array<std::byte, sizeof(dft_descriptor)> record;
  std::vector<index> items;

  explicit snapshot(const dft_descriptor& d) {
    std::memcpy(record.data(), &d, sizeof d);
    for (const dft_dim_vector* v :
         {&d.dims, &d.transforms, &d.committed_dims, &d.committed_transforms})
      for (const auto [length, in, out] : dft::items(*v))
        items.insert(items.end(), {length, in, out});
  }
  bool operator==(const snapshot&) const = default;
};

using configuration = std::function<void(dft_descriptor&)>;

configuration input_strides(std::vector<index> in) {
  return [=](dft_descriptor& d) { d.methods->set_input_strides(&d, in.data()); };
}

configuration output_strides(std::vector<index> out) {
  return [=](dft_descriptor& d) { d.methods->set_output_strides(&d, out.data()); };
}

configuration strides(std::vector<index> in, std::vector<index> out) {
  return [=](dft_descriptor& d) { input_strides(in)(d), output_strides(out)(d); };
}

/// Cases that the mutations once found, each with the status that its commit gives. Recommit
/// refuses the same layout with the same status, and leaves the plan of an earlier commit standing,
/// unless the refusal is a candidate's.
TEST(bad_input, found_cases_commit_with_a_status) {
  struct row {
    const char* what;
    dft_creator_md* create;
    std::vector<index> lengths;
    dft_status expected;
    configuration configure = [](dft_descriptor&) {};
    /// The same configuration for the model, whose results the transforms must give.
    std::optional<dft_case> computed{};
    /// Whether a candidate refuses the layout, and so only once the plan standing is released.
    bool by_candidate = false;
  };
  const auto with = [](configuration first, configuration then) {
    return [=](dft_descriptor& d) { first(d), then(d); };
  };
  const auto packed = [](std::int32_t format) {
    return [=](dft_descriptor& d) { d.packed_format = format; };
  };
  const auto batch = [](index count, index in, index out) {
    return [=](dft_descriptor& d) {
      d.methods->set_transform_count(&d, count);
      d.methods->set_input_distance(&d, in);
      d.methods->set_output_distance(&d, out);
    };
  };
  const auto apart = [](dft_descriptor& d) { d.placement = dft_not_in_place; };
  const auto split = [](dft_descriptor& d) { d.complex_storage = dft_real_real; };
  const auto half = [](dft_descriptor& d) { d.conjugate_even_storage = dft_complex_complex; };
  constexpr index big = index(1) << 62;
  const row rows[] = {
      // Factoring the length for the four-step route squared a root past the largest index, and
      // sizing its work array overflowed.
      {"complex, the largest length",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {huge},
       dft_length_too_large},
      {"complex, a power of two past any array",
       qel_dft_avx512_kor_dfti_create_scmd,
       {index(1) << 62},
       dft_length_too_large},
      // Merging the dimensions multiplied a length by a stride past the largest index.
      {"complex, dimensions that reach past any array",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {2, huge / 2},
       dft_length_too_large},
      // The drivers count a distance in reals, even that of a single transform.
      {"complex, the distance of a single transform past any array",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {1, 4, 2},
       dft_length_too_large,
       batch(1, big, 0)},
      // The reach counts every offset, stride and distance, whether a compute steps it or not,
      // and by its magnitude.
      {"complex, no transforms at a distance of 2^62",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {8},
       dft_length_too_large,
       batch(0, big, big)},
      {"complex in place, an output offset of 2^62, which the compute never reads",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {8},
       dft_length_too_large,
       output_strides({big, 1})},
      {"complex, elements -2^58 to -2^55",
       qel_dft_avx512_kor_dfti_create_scmd,
       {8},
       dft_length_too_large,
       input_strides({-(index(1) << 58), index(1) << 55})},
      {"real, a stride of a dimension of length 1 past any array",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 1},
       dft_length_too_large,
       with(apart, strides({0, 1, 4}, {0, 1, big}))},
      {"real, an offset past any array",
       qel_dft_avx512_kor_dfti_create_srmd,
       {4},
       dft_length_too_large,
       with(apart, strides({-big, 1}, {0, 1}))},
      // Recommit read the offsets as they stood, and a compute stepped past its input or wrapped
      // its byte offset round to 0; an offset times the size of an element overflowed on the way.
      {"complex, an input offset of 2^62",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {8},
       dft_length_too_large,
       input_strides({big, 1})},
      {"complex, an input offset of 3 * 2^58",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {8},
       dft_length_too_large,
       input_strides({index(3) << 58, 1})},
      {"complex, an input offset of 2^60",
       qel_dft_avx512_kor_dfti_create_scmd,
       {8},
       dft_length_too_large,
       input_strides({index(1) << 60, 1})},
      {"real in place, a half spectrum at an input offset of 2^62",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_length_too_large,
       with(half, input_strides({big, 1}))},
      {"real in place, a half spectrum at an output offset of 2^62",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8},
       dft_length_too_large,
       with(half, output_strides({big, 1}))},
      // The split plan multiplied the count by the length; the transforms lie on one another.
      {"split, more work than an index counts",
       qel_dft_avx512_kor_dfti_create_scmd,
       {41},
       dft_length_too_large,
       with(split, batch(big, 0, 0))},
      {"complex, more work than an index counts",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {index(1) << 31, 2},
       dft_length_too_large,
       batch(index(1) << 30, 0, 0)},
      // In place, a packed spectrum has the layout of the input, and no other.
      {"real in place, CCS rows of the output closer than those of the input",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       strides({0, 1, 12}, {0, 1, 10})},
      {"real in place, CCS rows one real closer",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8, 2},
       dft_inconsistent_configuration,
       strides({0, 1, 11}, {0, 1, 10})},
      {"real in place, PACK rows of the output at neither pitch",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       with(packed(dft_pack_format), strides({0, 1, 15}, {0, 1, 9}))},
      {"real in place, a zero stride in dimension 0",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       strides({0, 0, 12}, {0, 0, 10})},
      {"real in place, a line at another stride",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_inconsistent_configuration,
       with(packed(dft_perm_format), strides({0, 2}, {0, 3}))},
      {"real in place, lines at another distance",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8},
       dft_inconsistent_configuration,
       batch(3, 10, 12)},
      {"real in place, another offset",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       strides({1, 1, 10}, {0, 1, 10})},
      // The input's layout alone stands for both sides, when the output's is left as created.
      {"real in place, CCS rows padded in the input alone",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_ok,
       input_strides({0, 1, 12}),
       dft_case{.data = storage::ccs,
                .lengths = {8, 2},
                .in_place = true,
                .spectrum = array_layout{0, {1, 12}},
                .output_as_created = true}},
      {"real in place, PACK rows with an offset in the input alone, on threads",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8, 3},
       dft_ok,
       input_strides({2, 1, 11}),
       dft_case{.data = storage::pack,
                .lengths = {8, 3},
                .single = true,
                .in_place = true,
                .spectrum = array_layout{2, {1, 11}},
                .output_as_created = true,
                .threads = 4}},
      {"real in place, PERM columns of the input alone",
       qel_dft_avx512_kor_dfti_create_drmd,
       {6, 4},
       dft_ok,
       with(packed(dft_perm_format), input_strides({0, 4, 1})),
       dft_case{.data = storage::perm,
                .lengths = {6, 4},
                .in_place = true,
                .spectrum = array_layout{0, {4, 1}},
                .output_as_created = true,
                .threads = 2}},
      {"real in place, CCS lines at a distance of the input alone",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8},
       dft_ok,
       [](dft_descriptor& d) {
         d.methods->set_transform_count(&d, 3);
         d.methods->set_input_distance(&d, 10);
       },
       dft_case{.data = storage::ccs,
                .lengths = {8},
                .single = true,
                .in_place = true,
                .count = 3,
                .spectrum = array_layout{0, {1}, 10},
                .output_as_created = true,
                .threads = 2}},
      {"real in place, PACK rows of the output set to the dense pitch of its creation",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_ok,
       with(packed(dft_pack_format), strides({0, 1, 15}, {0, 1, 8})),
       dft_case{.data = storage::pack,
                .lengths = {8, 2},
                .in_place = true,
                .spectrum = array_layout{0, {1, 15}},
                .output_as_created = true,
                .configure = output_strides({0, 1, 8})}},
      {"real in place, the output's strides alone set",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       output_strides({0, 1, 10})},
      {"real in place, the same CCS layout on both sides",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_ok,
       strides({0, 1, 12}, {0, 1, 12})},
      {"real in place, a single line whose distances differ",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_ok,
       batch(1, 10, 12)},
      // In place, the reals of a packed spectrum must not fall on one another. CCS needs
      // n/2*2 + 2 reals a row, and in two dimensions rows for the real columns below the others.
      {"real in place, CCS rows at the default pitch of the signal",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 6},
       dft_inconsistent_configuration},
      {"real in place, CCS rows of odd length at the default pitch, single",
       qel_dft_avx512_kor_dfti_create_srmd,
       {5, 3},
       dft_inconsistent_configuration},
      {"real in place, CCS rows one real short of the spectrum",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       input_strides({0, 1, 9})},
      {"real in place, CCS transforms a distance of the signal rows apart",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_inconsistent_configuration,
       with(input_strides({0, 1, 10}), batch(2, 20, 20))},
      {"real in place, CCS columns at the default pitch of the signal",
       qel_dft_avx512_kor_dfti_create_drmd,
       {6, 4},
       dft_inconsistent_configuration,
       input_strides({0, 4, 1})},
      {"real in place, CCS lines closer than n + 2 reals",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8},
       dft_inconsistent_configuration,
       batch(3, 9, 9)},
      {"real in place, CCS lines a signal apart, more than an overlap can be counted in",
       qel_dft_avx512_kor_dfti_create_drmd,
       {1024},
       dft_inconsistent_configuration,
       batch(1024, 1024, 1024)},
      {"real in place, PACK lines that overlap",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_inconsistent_configuration,
       with(packed(dft_pack_format), batch(2, 4, 4))},
      {"real in place, three dimensions in CCS are not taken",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 6, 2},
       dft_unimplemented,
       [](dft_descriptor&) {},
       std::nullopt,
       true},
      {"complex, eight dimensions",
       qel_dft_avx512_kor_dfti_create_dcmd,
       {2, 2, 2, 2, 2, 2, 2, 2},
       dft_unimplemented},
      {"real in place, CCS rows and transforms with room for the spectrum",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 3},
       dft_ok,
       with(input_strides({0, 1, 10}), batch(2, 50, 50)),
       dft_case{.data = storage::ccs,
                .lengths = {8, 3},
                .in_place = true,
                .count = 2,
                .spectrum = array_layout{0, {1, 10}, 50}}},
      {"real in place, CCS columns with room for the spectrum",
       qel_dft_avx512_kor_dfti_create_drmd,
       {6, 4},
       dft_ok,
       input_strides({0, 6, 1}),
       dft_case{.data = storage::ccs,
                .lengths = {6, 4},
                .in_place = true,
                .spectrum = array_layout{0, {6, 1}},
                .output_as_created = true}},
      {"real in place, one CCS line at the default layout",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_ok,
       [](dft_descriptor&) {},
       dft_case{.data = storage::ccs, .lengths = {8}, .in_place = true}},
      {"real in place, PACK rows at the default pitch",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 6},
       dft_ok,
       packed(dft_pack_format),
       dft_case{.data = storage::pack, .lengths = {4, 6}, .in_place = true}},
      {"real in place, PERM rows at the default pitch, single",
       qel_dft_avx512_kor_dfti_create_srmd,
       {5, 3},
       dft_ok,
       packed(dft_perm_format),
       dft_case{.data = storage::perm, .lengths = {5, 3}, .single = true, .in_place = true}},
      {"real in place, PACK lines that interleave without meeting",
       qel_dft_avx512_kor_dfti_create_drmd,
       {3},
       dft_ok,
       with(packed(dft_pack_format), with(input_strides({0, 2}), batch(2, 3, 3))),
       dft_case{.data = storage::pack,
                .lengths = {3},
                .in_place = true,
                .count = 2,
                .spectrum = array_layout{0, {2}, 3},
                .output_as_created = true}},
      // In place, a half spectrum has its real rows within its complex ones, and the complex
      // values must not fall on one another either.
      {"real in place, half-spectrum rows closer than their n/2 + 1 values",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 6},
       dft_inconsistent_configuration,
       with(half, strides({0, 1, 4}, {0, 1, 2}))},
      {"real in place, half-spectrum rows of the input closer than their values",
       qel_dft_avx512_kor_dfti_create_srmd,
       {4, 6},
       dft_inconsistent_configuration,
       with(half, strides({0, 1, 2}, {0, 1, 4}))},
      {"real in place, half-spectrum rows on one another",
       qel_dft_avx512_kor_dfti_create_drmd,
       {2, 7},
       dft_inconsistent_configuration,
       with(half, strides({0, 1, 0}, {0, 1, 0}))},
      {"real in place, half-spectrum lines closer than n/2 + 1 values",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8},
       dft_inconsistent_configuration,
       with(half, batch(2, 8, 4))},
      {"real in place, half-spectrum rows with room for their values",
       qel_dft_avx512_kor_dfti_create_drmd,
       {4, 6},
       dft_ok,
       with(half, strides({0, 1, 6}, {0, 1, 3})),
       dft_case{.data = storage::cce,
                .lengths = {4, 6},
                .in_place = true,
                .signal = array_layout{0, {1, 6}},
                .spectrum = array_layout{0, {1, 3}}}},
      {"real in place, half-spectrum lines with room for their values, single",
       qel_dft_avx512_kor_dfti_create_srmd,
       {8},
       dft_ok,
       with(half, batch(3, 10, 5)),
       dft_case{.data = storage::cce,
                .lengths = {8},
                .single = true,
                .in_place = true,
                .count = 3,
                .signal = array_layout{0, {1}, 10},
                .spectrum = array_layout{0, {1}, 5}}},
      {"real apart, CCS rows of either pitch",
       qel_dft_avx512_kor_dfti_create_drmd,
       {8, 2},
       dft_ok,
       with(apart, strides({0, 1, 12}, {0, 1, 10}))},
  };
  const index live = core::live_blocks();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dft_descriptor* d = nullptr;
    ASSERT_EQ(r.create(&d, std::int32_t(r.lengths.size()), r.lengths.data()), dft_ok);
    qel_dft_fill_env(d->env);
    const dft::owned_descriptor owned(d);
    r.configure(*d);
    EXPECT_EQ(d->methods->commit(d), r.expected);
    EXPECT_EQ(d->commit_status == dft_committed, r.expected == dft_ok);
    if (r.computed) {
      EXPECT_TRUE(transforms_rightly(*r.computed));
    }
    if (r.expected == dft_ok || r.by_candidate) continue;
    // A descriptor with a plan standing takes the row's options, offsets and vectors, and for
    // committed vectors those that the caller gave, as the core or a plan may set them.
    const index one[] = {8};
    dft_descriptor* s = nullptr;
    ASSERT_EQ(r.create(&s, 1, one), dft_ok);
    const dft::owned_descriptor standing(s);
    s->placement = dft_not_in_place;
    ASSERT_EQ(s->methods->commit(s), dft_ok);
    dft::copy_options(*s, *d);
    using D = dft_descriptor;
    for (const auto& [given, committed] :
         {std::pair{&D::dims, &D::committed_dims}, {&D::transforms, &D::committed_transforms}}) {
      ASSERT_EQ(dft::dim_vector_copy((*s).*given, (*d).*given), dft_ok);
      ASSERT_EQ(dft::dim_vector_copy((*s).*committed, (*d).*given), dft_ok);
    }
    const snapshot was(*s);
    EXPECT_EQ(s->methods->recommit(s), r.expected) << "recommit";
    EXPECT_TRUE(snapshot(*s) == was) << "recommit";
    // Commit answers alike. Where it has written the committed vectors, the plan made for the
    // earlier ones has gone with them.
    EXPECT_EQ(s->methods->commit(s), r.expected) << "commit";
    EXPECT_EQ(s->compute_forward == nullptr, r.expected != dft_length_too_large) << "commit";
  }
  EXPECT_EQ(core::live_blocks(), live);
}

/// In place, a half spectrum laid out for one direction and computed in the other: its real rows
/// do not lie within the complex ones. A single transform goes through a copy; transforms that
/// would write over one another's input are refused, and the data is left as it was.
TEST(bad_input, a_half_spectrum_laid_out_for_the_other_direction) {
  const dft_case one{.data = storage::cce,
                     .lengths = {5, 5},
                     .in_place = true,
                     .signal = array_layout{0, {1, 6}},
                     .spectrum = array_layout{0, {1, 12}}};
  EXPECT_TRUE(transforms_rightly(one));
  dft_case two = one;
  two.count = 2;
  two.signal->distance = 30;
  two.spectrum->distance = 60;
  for (const direction way : directions) {
    const owned_descriptor d = describe(two, way);
    ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
    std::vector<double> data(256);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = double(i % 7) - 3;
    const std::vector<double> before = data;
    EXPECT_EQ(run_entry(*d, way, {data.data(), nullptr, nullptr, nullptr}),
              dft_inconsistent_configuration);
    EXPECT_EQ(data, before);
  }
}

/// The descriptors of each creator, before the core has lent them its services.
TEST(bad_input, an_unfilled_environment_gives_a_status) {
  const index live = core::live_blocks(), lengths[] = {1000, 3};
  for (const creator& c : creators)
    for (const std::int32_t rank : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << ", rank " << rank);
      dft_descriptor* d = nullptr;
      ASSERT_EQ(c.create(&d, rank, lengths), dft_ok);
      const dft::owned_descriptor owned(d);
      dft_env* const shared = d->env;
      dft_env empty{};
      for (const bool partly : {false, true}) {
        if (partly) {
          qel_dft_fill_env(shared);
          empty = *shared;
          empty.parallel_run_bundles = nullptr;
        }
        d->env = &empty;
        index threads = -1;
        EXPECT_EQ(d->methods->commit(d), dft_inconsistent_configuration);
        EXPECT_EQ(d->methods->recommit(d), dft_inconsistent_configuration);
        EXPECT_EQ(d->methods->set_thread_limit(d, 2), dft_inconsistent_configuration);
        EXPECT_EQ(d->methods->get_thread_count(d, &threads), dft_inconsistent_configuration);
        EXPECT_EQ(threads, -1);
        EXPECT_EQ(d->commit_status, dft_uncommitted);
        EXPECT_EQ(d->compute_forward, nullptr);
      }
    }
  EXPECT_EQ(core::live_blocks(), live);
}

/// A node, the record of the general plan's chain, has no candidates: committed through its methods
/// it finds no plan, and its compute pointers stay null.
TEST(bad_input, a_node_commits_to_no_plan) {
  const index live = core::live_blocks(), lengths[] = {16, 3};
  for (const std::int32_t precision : {dft_single, dft_double})
    for (const std::int32_t domain : {dft_complex_domain, dft_real_domain})
      for (const std::int32_t rank : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "precision " << precision << ", domain " << domain << ", rank " << rank);
        dft_descriptor* d = nullptr;
        ASSERT_EQ(qel_dft_avx512_kor_dfti_create_node(&d, precision, domain, rank, lengths),
                  dft_ok);
        qel_dft_fill_env(d->env);
        const dft::owned_descriptor owned(d);
        EXPECT_EQ(d->methods->commit(d), dft_inconsistent_configuration);
        EXPECT_EQ(d->methods->recommit(d), dft_inconsistent_configuration);
        EXPECT_TRUE(!d->compute_forward && !d->compute_backward && !d->plan);
        EXPECT_EQ(d->commit_status, dft_uncommitted);
      }
  EXPECT_EQ(core::live_blocks(), live);
}

/// An option written out of range, on a descriptor committed or not: commit and recommit answer 2
/// and change nothing, so that a plan already made stands as it was. Each value that the option
/// takes is not refused so.
TEST(bad_input, options_out_of_range_answer_2_and_change_nothing) {
  const index live = core::live_blocks();
  for (const creator& c : creators)
    for (const option& o : options) {
      const index lengths[] = {16};
      const auto created = [&] {
        dft_descriptor* d = nullptr;
        EXPECT_EQ(c.create(&d, 1, lengths), dft_ok);
        qel_dft_fill_env(d->env);
        return dft::owned_descriptor(d);
      };
      for (const std::int32_t value : o.taken) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << o.name << " = " << value);
        const dft::owned_descriptor d = created();
        (*d).*o.field = value;
        EXPECT_NE(d->methods->commit(d.get()), dft_invalid_configuration);
      }
      const auto [least, most] = std::ranges::minmax(o.taken);
      for (const std::int32_t value : {least - 1, most + 1, 12345, INT32_MIN})
        for (const bool committed : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << ", " << o.name << " = " << value
                                          << (committed ? ", once committed" : ""));
          const dft::owned_descriptor d = created();
          if (committed) {
            ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
          }
          (*d).*o.field = value;
          const snapshot was(*d);
          EXPECT_EQ(d->methods->commit(d.get()), dft_invalid_configuration);
          EXPECT_TRUE(snapshot(*d) == was) << "commit";
          EXPECT_EQ(d->methods->recommit(d.get()), dft_invalid_configuration);
          EXPECT_TRUE(snapshot(*d) == was) << "recommit";
          EXPECT_EQ(d->compute_forward != nullptr, committed);
        }
    }
  EXPECT_EQ(core::live_blocks(), live);
}

/// Out of place, output strides that put outputs on one element are taken: the outputs overwrite
/// one another there, and nothing else is written. In one dimension the element keeps one of the
/// outputs; in two, the second pass reads back what the first left, and holds no transform.
TEST(bad_input, outputs_on_one_element_overwrite_one_another) {
  struct row {
    const char* what;
    std::vector<index> lengths, out_strides, written;
  };
  const row rows[] = {
      {"a line whose twelve outputs share an element", {12}, {0, 0}, {0}},
      {"rows of twelve outputs sharing an element each", {12, 3}, {0, 0, 13}, {0, 13, 26}}};
  const index live = core::live_blocks();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dft_descriptor* d = nullptr;
    ASSERT_EQ(
        qel_dft_avx512_kor_dfti_create_dcmd(&d, std::int32_t(r.lengths.size()), r.lengths.data()),
        dft_ok);
    qel_dft_fill_env(d->env);
    const dft::owned_descriptor owned(d);
    d->placement = dft_not_in_place;
    ASSERT_EQ(d->methods->set_output_strides(d, r.out_strides.data()), dft_ok);
    ASSERT_EQ(d->methods->commit(d), dft_ok);
    std::vector<qel_complex_double> x(36), y(40, qel_complex_double{-99, -99});
    for (std::size_t j = 0; j < x.size(); ++j)
      x[j] = {double(j % 5) + 0.25 * double(j), double(j * 7 % 3)};
    ASSERT_EQ(d->compute_forward(d, x.data(), y.data(), nullptr, nullptr), dft_ok);
    for (index j = 0; j < index(y.size()); ++j) {
      const bool written = std::ranges::find(r.written, j) != r.written.end();
      EXPECT_EQ(y[j].re != -99 || y[j].im != -99, written) << "element " << j;
    }
    std::vector<wide> line(12);
    for (index j = 0; j < 12; ++j) line[j] = {x[j].re, x[j].im};
    const std::vector<wide> outputs = direct_dft(line, direction::forward);
    const auto is_an_output = [&](qel_complex_double v) {
      return std::ranges::any_of(outputs, [&](wide w) {
        return std::abs(wide(v.re, v.im) - w) < 1e-12L * std::abs(outputs[0]);
      });
    };
    EXPECT_EQ(is_an_output(y[0]), r.lengths.size() == 1);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

using methods = dft_descriptor_methods;

/// Calls a method whose one argument after the descriptor is an array or address of T, with `p`.
template <auto Method, class T>
dft_status pointed(dft_descriptor* d, void* p) {
  return (dft::method_table.*Method)(d, static_cast<T*>(p));
}

/// Each method, and the release of the buffers, with a null descriptor, and with a null array or
/// address where it takes one: the call answers 3 and changes nothing. A name of no bytes needs no
/// buffer.
TEST(bad_input, null_pointers_answer_3_and_change_nothing) {
  using D = dft_descriptor;
  struct row {
    const char* what;
    /// Calls the method with `p` in place of its array or address.
    dft_status (*call)(D*, void* p);
    /// What a null `p` gives; none if the method takes no array or address.
    std::optional<dft_status> with_null = dft_inconsistent_configuration;
  };
  const methods& m = dft::method_table;
  const auto none = std::nullopt;
  const row rows[] = {
      {"commit", [](D* d, void*) { return dft::method_table.commit(d); }, none},
      {"recommit", [](D* d, void*) { return dft::method_table.recommit(d); }, none},
      {"get_input_strides", pointed<&methods::get_input_strides, index>},
      {"get_output_strides", pointed<&methods::get_output_strides, index>},
      {"set_input_strides", pointed<&methods::set_input_strides, const index>},
      {"set_output_strides", pointed<&methods::set_output_strides, const index>},
      {"get_lengths", pointed<&methods::get_lengths, index>},
      {"get_name, ten bytes",
       [](D* d, void* p) { return dft::method_table.get_name(d, static_cast<char*>(p), 10); }},
      {"get_name, no bytes",
       [](D* d, void* p) { return dft::method_table.get_name(d, static_cast<char*>(p), 0); },
       dft_ok},
      {"set_name, three bytes",
       [](D* d, void* p) { return dft::method_table.set_name(d, static_cast<char*>(p), 3, '.'); }},
      {"get_scale, forward",
       [](D* d, void* p) {
         return dft::method_table.get_scale(d, static_cast<double*>(p), dft_forward_scale);
       }},
      {"get_scale, backward",
       [](D* d, void* p) {
         return dft::method_table.get_scale(d, static_cast<double*>(p), dft_backward_scale);
       }},
      {"get_scale, another selector",
       [](D* d, void* p) { return dft::method_table.get_scale(d, static_cast<double*>(p), 6); }},
      {"set_scale", [](D* d, void*) { return dft::method_table.set_scale(d, 2, 4); }, none},
      {"copy", pointed<&methods::copy, D*>},
      {"get_input_distance", pointed<&methods::get_input_distance, index>},
      {"get_output_distance", pointed<&methods::get_output_distance, index>},
      {"get_transform_count", pointed<&methods::get_transform_count, index>},
      {"set_input_distance", [](D* d, void*) { return dft::method_table.set_input_distance(d, 3); },
       none},
      {"set_output_distance",
       [](D* d, void*) { return dft::method_table.set_output_distance(d, 3); }, none},
      {"set_transform_count",
       [](D* d, void*) { return dft::method_table.set_transform_count(d, 3); }, none},
      {"get_thread_count", pointed<&methods::get_thread_count, index>},
      {"set_thread_limit", [](D* d, void*) { return dft::method_table.set_thread_limit(d, 2); },
       none},
      {"free_allocated_buffers, beside the methods",
       [](D* d, void*) { return qel_dft_avx512_kor_free_allocated_buffers(d); }, none},
  };
  const index live = core::live_blocks();
  {
    const index lengths[] = {6, 5};
    dft_descriptor* created = nullptr;
    ASSERT_EQ(qel_dft_avx512_kor_dfti_create_dcmd(&created, 2, lengths), dft_ok);
    qel_dft_fill_env(created->env);
    const dft::owned_descriptor d(created);
    m.set_transform_count(d.get(), 2);
    m.set_input_distance(d.get(), 30);
    m.set_output_distance(d.get(), 30);
    ASSERT_EQ(m.commit(d.get()), dft_ok);
    for (const row& r : rows) {
      SCOPED_TRACE(r.what);
      // Words for any of the arrays, addresses and buffers, which a null descriptor leaves alone.
      std::array<index, dft_max_rank + 1> words;
      words.fill(-7);
      const auto before = words;
      EXPECT_EQ(r.call(nullptr, words.data()), dft_inconsistent_configuration);
      EXPECT_EQ(words, before);
      if (r.with_null) {
        const snapshot was(*d);
        EXPECT_EQ(r.call(d.get(), nullptr), *r.with_null);
        EXPECT_TRUE(snapshot(*d) == was);
      }
    }
    EXPECT_EQ(d->commit_status, dft_committed);
    // Nothing to read: the name takes the fill byte alone.
    EXPECT_EQ(m.set_name(d.get(), nullptr, 0, 'x'), dft_ok);
    EXPECT_EQ(std::string(d->name, dft_name_size), std::string(dft_name_size, 'x'));
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(bad_input, mutated_descriptors_answer_with_a_status) {
  random_source random(27);
  const index live = core::live_blocks();
  int planned = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const creator& c = creators[random.between(0, std::size(creators) - 1)];
    const std::int32_t rank = std::int32_t(random.between(-1, dft_max_rank + 1));
    index lengths[dft_max_rank + 2];
    for (index& n : lengths) n = pick_size(random, rank <= 2 ? 40 : 6);
    dft_descriptor* d = nullptr;
    const dft_status created = c.create(&d, rank, lengths);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << c.name << ", rank " << rank);
    EXPECT_TRUE(answers.contains(created)) << "status " << created;
    if (created != dft_ok) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    qel_dft_fill_env(d->env);
    const dft::owned_descriptor owned(d);
    planned += configure_and_commit(d, random);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
  EXPECT_GT(planned, 1000) << "the mutations should leave many descriptors fit to plan";
}

}  // namespace
}  // namespace qel::test
