// The record and its methods, the commit walk, and the small services beside them.
#include <cstring>

#include "dft/descriptor/candidate.h"
#include "dft/descriptor/engine.h"
#include "qel/core/dft.h"
#include "tests/dft/model.h"

namespace qel::test {
namespace {

using list = std::vector<index>;

// The record is handed to an owner at once, so a test that stops early still gives it back.
owned_descriptor created(dft_creator_md* create, list lengths) {
  dft_descriptor* d = nullptr;
  EXPECT_EQ(create(&d, lengths.size(), lengths.data()), dft_ok);
  qel_dft_fill_env(d->env);
  return owned_descriptor(d);
}

// Puts length, input stride and output stride of each dimension in a row, so that a whole vector
// compares with one list.
list flat(const dft_dim_vector& v) {
  list all;
  for (const auto [length, in, out] : dft::items(v)) all.insert(all.end(), {length, in, out});
  return all;
}

// A null result pointer, a zero length, a rank of zero and a negative length are each refused, and
// a refused create leaves the caller's pointer null.
TEST(descriptor, creators_check_their_arguments) {
  dft_descriptor* d = nullptr;
  const index lengths[] = {4, -1};
  EXPECT_EQ(qel_dft_avx512_kor_dfti_create_dc1d(nullptr, 4), dft_inconsistent_configuration);
  EXPECT_EQ(qel_dft_avx512_kor_dfti_create_sr1d(&d, 0), dft_invalid_configuration);
  EXPECT_EQ(qel_dft_avx512_kor_dfti_create_scmd(&d, 0, lengths), dft_invalid_configuration);
  EXPECT_EQ(qel_dft_avx512_kor_dfti_create_drmd(&d, 2, lengths), dft_invalid_configuration);
  EXPECT_EQ(d, nullptr);
}

TEST(descriptor, methods_read_what_they_wrote) {
  const auto d = created(qel_dft_avx512_kor_dfti_create_drmd, {4, 5, 6});
  const dft_descriptor_methods& m = *d->methods;
  list values(4);
  m.get_output_strides(d.get(), values.data());
  // Entry 0 is the offset; the default strides after it are running products of the lengths, first
  // dimension fastest: 1, 4, 4 * 5 = 20.
  EXPECT_EQ(values, (list{0, 1, 4, 20}));
  m.set_input_strides(d.get(), list{7, 2, 8, 40}.data());
  m.get_input_strides(d.get(), values.data());
  EXPECT_EQ(values, (list{7, 2, 8, 40}));
  // Only three lengths are written, so the 40 left from the strides must survive in the last
  // entry.
  m.get_lengths(d.get(), values.data());
  EXPECT_EQ(values, (list{4, 5, 6, 40}));

  m.set_input_distance(d.get(), 11), m.get_input_distance(d.get(), &values[0]);
  m.set_output_distance(d.get(), 12), m.get_output_distance(d.get(), &values[1]);
  m.set_transform_count(d.get(), 13), m.get_transform_count(d.get(), &values[2]);
  m.set_thread_limit(d.get(), 14);
  // A refused limit must not disturb the 14 set before it, which is read back below.
  EXPECT_EQ(m.set_thread_limit(d.get(), -1), dft_inconsistent_configuration);
  m.get_thread_count(d.get(), &values[3]);
  EXPECT_EQ(values, (list{11, 12, 13, 14}));

  double scale = 0;
  m.set_scale(d.get(), 0.5, dft_backward_scale);
  m.get_scale(d.get(), &scale, dft_backward_scale);
  // Selector 6 names no scale: the getter must leave its target alone, and the setter is refused
  // too.
  EXPECT_EQ(m.get_scale(d.get(), &scale, 6), dft_inconsistent_configuration);
  EXPECT_EQ(m.set_scale(d.get(), 2, 6), dft_inconsistent_configuration);
  EXPECT_EQ(scale, 0.5);

  char name[] = "############";
  // The name is padded to ten characters with the given filler. Reading it back with room for
  // twelve writes those ten and no terminator, so the last two marks stay.
  m.set_name(d.get(), "ABC", 3, '.');
  m.get_name(d.get(), name, 12);
  EXPECT_STREQ(name, "ABC.......##");
}

TEST(descriptor, plans_come_and_go_without_a_leak) {
  // Taken before the record exists and compared after its owner has gone, so the blocks of every
  // plan made in between are counted.
  const index live = core::live_blocks();
  {
    const auto d = created(qel_dft_avx512_kor_dfti_create_dcmd, {6, 5, 3, 2});
    const auto commit = [&] { return d->methods->commit(d.get()); };
    ASSERT_EQ(commit(), dft_ok);
    // A second commit has to give back the plan of the first, or the count at the end comes out
    // too high.
    ASSERT_EQ(commit(), dft_ok);
    // Setting a scale or a count to the value it already has keeps the commit, and so does freeing
    // the buffers.
    d->methods->set_scale(d.get(), 1, dft_forward_scale);
    d->methods->set_transform_count(d.get(), 1);
    EXPECT_EQ(qel_dft_avx512_kor_free_allocated_buffers(d.get()), dft_ok);
    EXPECT_EQ(d->commit_status, dft_committed);
    // A scale that really changes drops the plan at once: the compute entry and the child go with
    // the status.
    d->methods->set_scale(d.get(), 2, dft_forward_scale);
    EXPECT_TRUE(d->commit_status == dft_uncommitted && !d->compute_forward && !d->child);
    ASSERT_EQ(commit(), dft_ok);
    // These strides are just the running products of 6, 5, 3 and 2, yet setting them withdraws the
    // commit.
    d->methods->set_output_strides(d.get(), list{0, 1, 6, 30, 90}.data());
    EXPECT_EQ(d->commit_status, dft_uncommitted);
    ASSERT_EQ(commit(), dft_ok);
  }
  EXPECT_EQ(core::live_blocks(), live);
}

TEST(descriptor, a_copy_computes_the_same) {
  // Runs a case through a copy of the committed record. The copy starts uncommitted, without
  // compute entries or a name, so it needs a commit of its own. Failures of the copy and of that
  // commit are returned as the status, and the owner frees the copy on each way out.
  const auto through_copy = [](dft_descriptor& d, direction way, std::array<void*, 4> arrays) {
    dft_descriptor* copy = nullptr;
    if (const dft_status failure = d.methods->copy(&d, &copy)) return failure;
    const owned_descriptor owner(copy);
    EXPECT_TRUE(copy->commit_status == 0 && !copy->compute_forward && !copy->name[0]);
    const dft_status status = copy->methods->commit(copy);
    return status ? status : run_entry(*copy, way, arrays);
  };
  // The result comes out right only if the copy took over the storage, strides, count and backward
  // scale from the original.
  const dft_case c{.data = storage::pack,
                   .lengths = {6, 3},
                   .count = 2,
                   .style = arrangement::strided,
                   .backward_scale = 3};
  refuse_each_allocation(
      [&] { EXPECT_TRUE(transforms_rightly(c, direction::backward, through_copy, true)); });
}

// The setters of the batch leave the plan standing: until the next commit a compute keeps to the
// number of transforms and the distances that were committed, whatever the plan.
TEST(descriptor, a_plan_keeps_its_batch_until_the_next_commit) {
  using change = std::function<void(dft_descriptor&)>;
  // Makes a change that sets the number of transforms; it captures by value because it is kept in
  // the table and runs later.
  const auto count = [](index n) -> change {
    return [=](dft_descriptor& d) { d.methods->set_transform_count(&d, n); };
  };
  const auto distances = [](index in, index out) -> change {
    return [=](dft_descriptor& d) {
      d.methods->set_input_distance(&d, in), d.methods->set_output_distance(&d, out);
    };
  };
  // Pairs a case with the change made after its commit. The cases differ in storage, rank,
  // arrangement and threads so that different plans are met.
  const struct {
    dft_case c;
    change after_commit;
  } rows[] = {
      {{.data = storage::cce, .lengths = {4, 3, 2}}, count(0)},
      {{.data = storage::ccs, .lengths = {6, 3}, .count = 2, .style = arrangement::padded},
       count(1)},
      {{.data = storage::ccs, .lengths = {6, 3}, .count = 2, .style = arrangement::padded},
       distances(3, 5)},
      {{.data = storage::complex, .lengths = {6, 5}, .count = 2, .style = arrangement::strided},
       count(1)},
      {{.data = storage::complex, .lengths = {6, 5, 3}, .count = 2}, distances(1, 1)},
      {{.data = storage::complex, .lengths = {8}, .count = 3, .threads = 2}, count(1)},
      {{.data = storage::cce, .lengths = {16}, .count = 4, .style = arrangement::interleaved},
       count(1)},
      {{.data = storage::cce, .lengths = {6, 5}, .count = 1, .threads = 2}, count(0)},
  };
  for (std::size_t row = 0; row < std::size(rows); ++row)
    for (const direction way : {direction::forward, direction::backward}) {
      // The change goes in between commit and compute. Results are still checked against the case
      // as committed, so a compute that read the new count of 0 would leave its output unwritten
      // and fail.
      const auto run = [&](dft_descriptor& d, direction w, std::array<void*, 4> arrays) {
        rows[row].after_commit(d);
        return run_entry(d, w, arrays);
      };
      EXPECT_TRUE(transforms_rightly(rows[row].c, way, run)) << "row " << row;
    }
}

TEST(descriptor, commit_sorts_and_drops_complex_dimensions) {
  const auto d = created(qel_dft_avx512_kor_dfti_create_scmd, {3, 1, 8});
  // Length 3 gets stride 8, length 1 stride 100 and length 8 stride 1.
  d->methods->set_input_strides(d.get(), list{0, 8, 100, 1}.data());
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  // Sorted by stride, 8 comes before 3, and the dimension of length 1 is gone. The strides set for
  // the input stand on both sides.
  EXPECT_EQ(flat(d->committed_dims), (list{8, 1, 1, 3, 8, 8}));
  // The next commit needs room for the dropped dimension again.
  core::refuse_allocations(1);
  EXPECT_EQ(d->methods->commit(d.get()), dft_out_of_memory);
  EXPECT_EQ(core::allow_allocations(), 1);
  // A commit that ran out of memory leaves the lengths and strides intact, so a retry gives the
  // same dimensions.
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  EXPECT_EQ(flat(d->committed_dims), (list{8, 1, 1, 3, 8, 8}));
}

TEST(dim_vector, joins_and_merges) {
  // Dimensions merge when both strides continue the one before. 2 at stride 1 and 3 at stride 2
  // make 6, and 5 at stride 6 makes 30. The last stays apart: its input stride is 30, but its
  // output stride is 31 where 30 would be needed.
  dft_dim first[] = {{2, 1, 1}, {3, 2, 2}}, second[] = {{5, 6, 6}, {4, 30, 31}};
  dft_dim_vector all{}, exchanged{};
  ASSERT_EQ(dft::dim_vector_concat(all, {2, first}, {2, second}), dft_ok);
  dft::dim_vector_merge(all);
  ASSERT_EQ(dft::dim_vector_copy(exchanged, all, dft::stride_mode::exchanged), dft_ok);
  // The exchanged copy swaps input and output strides, so 4 now reads 31, 30.
  EXPECT_EQ(flat(exchanged), (list{30, 1, 1, 4, 31, 30}));
  dft::dim_vector_free(all);
  dft::dim_vector_free(exchanged);
}

// A candidate that gives a fixed answer and has nothing to release.
template <dft_status Answer>
constexpr dft_plan_candidate answering = {[](auto*, auto*) { return Answer; }, nullptr};

// A candidate that accepts: it records itself as owner of the plan and installs no compute
// functions, which is enough for the walk and the release.
constexpr dft_plan_candidate owning = {[](const dft_plan_candidate* self, dft_descriptor* d) {
                                         dft::take_ownership<double>(self, *d);
                                         return dft::install(*d, nullptr, nullptr);
                                       },
                                       dft::release<double>};

TEST(descriptor, commit_walks_on_until_a_candidate_accepts) {
  const auto d = created(qel_dft_avx512_kor_dfti_create_dcmd, {4});
  // Points the record at a list that ends in a null pointer. The list's array lives until the end
  // of the calling expression, so it outlasts the commit.
  const auto answer = [&](std::initializer_list<const dft_plan_candidate*> candidates) {
    d->candidate_list = candidates.begin();
    return d->methods->commit(d.get());
  };
  const index live = core::live_blocks();
  const auto *fails = &answering<dft_length_too_large>, *declines = &answering<dft_not_applicable>;
  // A failure before the accepting candidate does not stop the walk.
  EXPECT_EQ(answer({fails, &owning, fails, nullptr}), dft_ok);
  // When nobody accepts, the last answer decides. A final "not applicable" becomes an inconsistent
  // configuration, while a final real failure is passed on as it is.
  EXPECT_EQ(answer({fails, declines, nullptr}), dft_inconsistent_configuration);
  EXPECT_EQ(d->commit_status, dft_uncommitted);
  EXPECT_EQ(answer({declines, fails, nullptr}), dft_length_too_large);
  EXPECT_EQ(answer({&owning, nullptr}), dft_ok);
  // Only the owner may release a plan; a call in the name of another candidate is refused.
  EXPECT_EQ(owning.release(fails, d.get()), dft_internal_error);
  qel_dft_avx512_kor_free_allocated_buffers(d.get());
  EXPECT_EQ(core::live_blocks(), live);
}

// For length 4 the usable scales are 1, 1/4 on one side, or 1/2 on both, which is the square root
// of 1/4. Other pairs give no flag: 1/4 on both sides, or 1/2 on one side alone.
TEST(descriptor, scales_that_the_engine_can_apply) {
  const auto flag = [](double forward, double backward) {
    dft_descriptor d{};
    d.forward_scale = forward, d.backward_scale = backward;
    return dft::scale_to_prim_flag(d, 4);
  };
  using enum prim::scale_flag;
  EXPECT_TRUE(flag(1, 1) == none && flag(0.25, 1) == forward && flag(1, 0.25) == backward);
  EXPECT_TRUE(flag(0.5, 0.5) == both && !flag(0.25, 0.25) && !flag(0.5, 1));
}

// Switches verbose mode on for this one call and captures what is printed. Text before "FFT" is
// cut off; if it is absent, find gives npos and the minimum with the size turns that into an empty
// string.
std::string verbose_line(const dft_descriptor& d, bool on = true) {
  testing::internal::CaptureStdout();
  *qel_serv_verbose_mode() = on;
  qel_dft_avx512_kor_dfti_verbose(&d);
  *qel_serv_verbose_mode() = 0;
  const std::string printed = testing::internal::GetCapturedStdout();
  return printed.substr(std::min(printed.find("FFT"), printed.size()));
}

TEST(descriptor, verbose_line) {
  // Dimensions are printed last first, each as length and two strides: 8:4:4, then 4:1:1.
  const auto real = created(qel_dft_avx512_kor_dfti_create_drmd, {4, 8});
  EXPECT_EQ(
      verbose_line(*real),
      "FFT: MAIN_DESC | dri8:4:4x4:1:1 | PACK = CCS | STATUS = UNCOMMITTED | THR_LIMIT = 0 |\n");
  EXPECT_EQ(verbose_line(*real, false), "");
  // Eight dimensions print nothing, even with the mode on.
  EXPECT_EQ(verbose_line(*created(qel_dft_avx512_kor_dfti_create_dcmd, list(8, 2))), "");

  // The batch prints as *3:16:1099511627776. The output distance of 2^40 needs more than 32 bits,
  // and since nothing is computed, no such array has to exist.
  const auto d = describe({.data = storage::split,
                           .lengths = {16},
                           .single = true,
                           .count = 3,
                           .spectrum = array_layout{0, {1}, index{1} << 40},
                           .backward_scale = 0.25},
                          direction::forward);
  // Ten of the thirteen characters are kept.
  d->methods->set_name(d.get(), "0123456789abc", 13, 0);
  d->workspace = dft_avoid, d->option_bits = dft_destroy_input,
  d->ordering = dft_backward_scrambled;
  ASSERT_EQ(d->methods->commit(d.get()), dft_ok);
  EXPECT_EQ(
      verbose_line(*d),
      "FFT: 0123456789 | sco/16:1:1*3:16:1099511627776 | F/B SCALE = 1/0.25 | WSPACE = AVOID |"
      " DESTRUCT = ALLOW | ORDER = SCRAMBLED | THR_LIMIT = 1 |\n");
}

TEST(descriptor, version_text_has_no_terminator) {
  std::string text(300, '#');
  // Room for four characters gets exactly four; the marks after them stay.
  qel_dft_avx512_kor_dfti_get_version_string(text.data(), 4);
  EXPECT_EQ(text.substr(0, 6), "qel_##");
  qel_dft_avx512_kor_dfti_get_version_string(text.data(), text.size());
  // The first zero is the string's own terminator, so all 300 characters were filled with
  // something other than zero.
  EXPECT_EQ(std::strlen(text.c_str()), text.size());
}

TEST(legacy_descriptor, has_a_record_for_each_dimension) {
  const index lengths[] = {6, 5, 3, 2};
  dft_legacy_descriptor* d = nullptr;
  const auto create = [&](int domain, int rank) {
    return qel_dft_avx512_kor_create_descriptor_md(&d, dft_single, domain, rank, lengths);
  };
  // Rank 4 is refused in the real domain, and rank 0 is no configuration at all.
  EXPECT_EQ(create(dft_real_domain, 4), dft_unimplemented);
  EXPECT_EQ(create(dft_real_domain, 0), dft_invalid_configuration);
  core::refuse_allocations(1);
  EXPECT_EQ(create(dft_real_domain, 3), dft_out_of_memory);
  core::allow_allocations();

  ASSERT_EQ(create(dft_complex_domain, 3), dft_ok);
  // 90 is 6 * 5 * 3. The complex products take 6 / 2 + 1 = 4 for the first length: 4 * 5 * 3 = 60,
  // and 4 * 5 = 20 in the second record. The third record's stride is 6 * 5 = 30.
  EXPECT_EQ((list{d->length_product, d->complex_length_product, d[1].complex_length_product,
                  d[2].in_stride}),
            (list{90, 60, 20, 30}));
  // The records lie next to each other in one block and are linked both ways, so the single free
  // below releases them all.
  EXPECT_TRUE(!d->previous && d->next == d + 1 && d[2].previous == d + 1 && !d[2].next);
  EXPECT_EQ(qel_dft_avx512_kor_determine_nioargs(d), 1);
  d->placement = dft_not_in_place, d->complex_storage = dft_real_real;
  // Out of place with separate real and imaginary arrays, a call takes two inputs and two outputs.
  EXPECT_EQ(qel_dft_avx512_kor_determine_nioargs(d), 4);
  qel_serv_free(d);
}

}  // namespace
}  // namespace qel::test
