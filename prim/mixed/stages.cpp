/*
 * Fills a stage plan from a list of radices: geometry, matrices, work size, twiddles and index
 * tables, in that order. Later steps read the lengths, strides and block counts of the geometry,
 * and the work size reads the matrices. A refused allocation ends the build with false and leaves
 * the plan partly filled.
 */
#include "prim/mixed/stages.h"

namespace qel::prim {
namespace {

template <class R>
void set_geometry(stage_plan<R>& plan, const factors& radices) {
  plan.last = radices.count - 1;
  index sub_length = 1, stride = 1, blocks = 1;
  for (int s = plan.last; s >= 0; sub_length *= radices.radix[s--]) {
    plan.stages[s].radix = radices.radix[s];
    plan.stages[s].sub_length = sub_length;
  }
  // Must follow the loop above, because `recurses_at` reads the lengths. Radices 3, 5, 7 give
  // sub-lengths 35, 7, 1 and strides and block counts 1, 3, 15. After a stage that recurses, the
  // count restarts at 1.
  for (int s = 0; s <= plan.last; stride *= radices.radix[s++]) {
    plan.stages[s].stride = stride;
    plan.stages[s].block_count = blocks;
    blocks = plan.recurses_at(s) ? 1 : blocks * radices.radix[s];
  }
}

bool has_matrix(int radix) { return radix % 2 != 0 && radix > max_prime_butterfly; }

// Each builder gives false if memory is refused.

template <class R>
bool build_matrices(stage_plan<R>& plan, const unit_roots& roots) {
  dft_matrix<R> latest;
  for (int s = 0; s <= plan.last; ++s) {
    radix_stage<R>& stage = plan.stages[s];
    if (!has_matrix(stage.radix)) continue;
    // Only the first stage of a run of equal radices fills its `own_matrix`. Stages without a
    // matrix do not break the run.
    if (latest.n != stage.radix && !latest.build(stage.radix, roots, stage.own_matrix))
      return false;
    stage.matrix = latest;
  }
  return true;
}

/// Position j has the powers of root number `exponent(j)` of the stage's length.
template <class R, class Exponent>
bool build_twiddles(radix_stage<R>& stage, stage_use use, const unit_roots& roots,
                    Exponent exponent) {
  const twiddle_layout layout = twiddle_layout::of(stage.radix, use);
  // A half spectrum of h points stops at frequency h / 2, so h = 15 needs positions 0 to 7.
  const index positions = use == stage_use::real ? stage.sub_length / 2 + 1 : stage.sub_length;
  const index size = round_up(positions, lanes<R>) * layout.per_position;
  if (!reserve(stage.twiddles, size)) return false;
  zero(stage.twiddles.data(), size);
  for (index j = 0; j < positions; ++j) {
    // The exponent stays below `sub_length`, which keeps k * step below `roots.size()`, as `at`
    // requires.
    const index step = exponent(j) * (roots.size() / stage.length());
    for (int k = layout.first_input; k < stage.radix; ++k)
      stage.twiddles[layout.place<R>(j, k)] = roots.at<R>(k * step);
  }
  return true;
}

/// `number` has a digit for each of the stages `lowest`, `lowest + step`, ..., the least
/// significant first. This is the sum of each digit times the `weight` of its stage.
template <class R>
index weigh_digits(const stage_plan<R>& plan, index number, int lowest, int step,
                   index radix_stage<R>::*weight) {
  index sum = 0;
  for (int s = lowest; number > 0; number /= plan[s].radix, s += step)
    sum += number % plan[s].radix * (plan[s].*weight);
  return sum;
}

template <class R>
bool build_index_tables(stage_plan<R>& plan) {
  const radix_stage<R>& first_pass = plan[plan.last];
  const index count = first_pass.block_count, padded = round_up(count, simd::vec<R>::lanes);
  const bool gathers = count < first_pass.stride;
  if (!reserve(plan.output_index_table, count)) return false;
  if (gathers && !reserve(plan.input_index_table, padded)) return false;
  if (gathers) zero(plan.input_index_table.data(), padded);
  for (index block = 0; block < count; ++block) {
    const index input = weigh_digits(plan, block, plan.last - 1, -1, &radix_stage<R>::stride);
    if (gathers) plan.input_index_table[block] = input;
    // With radices 3, 5, 7, block 6 has the digits 1 and 1 with strides 3 and 1, so its input is 4
    // and output_index_table[4] is 42.
    plan.output_index_table[gathers ? block : input] = block * first_pass.radix;
  }
  return true;
}

template <class R>
index work_size_of(const stage_plan<R>& plan, stage_use use) {
  index largest = 0;
  for (const radix_stage<R>& stage : plan.stages) largest = max(largest, stage.matrix.n);
  // In a real plan, N complex values hold the rows and the spare array, N reals each. Scrambled
  // stages work in the destination.
  const index values = largest + (use == stage_use::scrambled ? 0 : plan[0].length());
  return values == 0 ? 0 : values * index{sizeof(complex<R>)} + 2 * alignment_slack;
}

}  // namespace

template <class R>
bool stage_plan<R>::build(const factors& radices, stage_use use, const unit_roots& roots) {
  set_geometry(*this, radices);
  if (!build_matrices(*this, roots)) return false;
  work_size = work_size_of(*this, use);

  const bool scrambled = use == stage_use::scrambled;
  // The last stage has no twiddles except in a scrambled plan, where its single block still reads
  // them; exponent 0 makes them all 1.
  for (int s = 0; s < (scrambled ? last + 1 : last); ++s) {
    const auto exponent = [&](index j) {
      return scrambled ? weigh_digits(*this, j, s + 1, 1, &radix_stage<R>::sub_length) : j;
    };
    if (!build_twiddles(stages[s], use, roots, exponent)) return false;
  }
  return scrambled || build_index_tables(*this);
}

template struct stage_plan<float>;
template struct stage_plan<double>;

}  // namespace qel::prim
