// Complex data with the real and the imaginary parts in separate arrays. The plans form a cascade:
// a transform of higher rank becomes a pass for each dimension, a pass with several levels of batch
// a loop over the outermost, and what is left goes to the engine.
#include <array>

#include "dft/compute/batch_pass.h"
#include "dft/plans/engine_spec.h"
#include "dft/plans/plan.h"
#include "dft/plans/scratch.h"

namespace qel::dft::plans {
namespace {

using prim::split;

template <class R>
split<R> advanced(split<R> x, index offset) {
  return {x.re + offset, x.im + offset};
}

// Adapts the untyped entry signature: a and b are the real and imaginary input, c and e the
// output. The committed offsets are added here, so the plans must not add them again.
template <class R, class Plan, direction Way>
dft_status split_entry(const dft_descriptor* d, void* a, void* b, void* c, void* e) {
  const auto arrays = [](void* re, void* im, index offset) {
    return advanced<R>({static_cast<R*>(re), static_cast<R*>(im)}, offset);
  };
  const split<R> in = arrays(a, b, d->input_offset);
  // In place, c and e are ignored, and the input arrays with the input offset serve as the output.
  const split<R> out = is_in_place(*d) ? in : arrays(c, e, d->output_offset);
  return plan_of<Plan>(*d).transform(*d, Way, in, out);
}

template <class R, template <class> class Plan>
constexpr dft_plan_candidate split_candidate = {
    try_plan<Plan<R>, split_entry<R, Plan<R>, direction::forward>,
             split_entry<R, Plan<R>, direction::backward>, dft_not_applicable>,
    release<Plan<R>>};

bool takes_split_plan(const dft_descriptor& d) { return is_split(d) && !is_inner(d); }

/// Strided transforms are gathered into rows, several at a time if they share cache lines.
template <class R>
class split_1d_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return takes_split_plan(d) && d.committed_rank == 1 && d.committed_transforms.count == 1;
  }

  dft_status build(dft_descriptor& d) {
    dim_ = dim_of(d, 0);
    batch_ = batch_of(d);
    // If the scale has no flag, the engine is built unscaled and transform_share multiplies each
    // row instead; engine_scales_ records which of the two does it.
    const auto flag = scale_to_prim_flag(d, dim_.length);
    engine_scales_ = flag.has_value();
    if (const dft_status failure =
            engine_.build(dim_.length, flag.value_or(prim::scale_flag::none)))
      return failure;

    // How many neighbouring transforms have points within one vector's width. With 8 lanes, a
    // distance of 1 gives 8, 3 gives 2, and 16 gives 0, which is raised to 1. A distance of 0 is
    // taken as 1, to avoid dividing by zero.
    const auto sharing_a_line = [](index stride, index distance) {
      return stride == 1 ? 1 : max<index>(line / max<index>(abs(distance), 1), 1);
    };
    block_ = max(sharing_a_line(dim_.in_stride, batch_.in_stride),
                 sharing_a_line(dim_.out_stride, batch_.out_stride));
    pitch_ = is_buffered() ? padded_pitch<R>(dim_.length) : 0;
    // Buffered work counts whole blocks. Otherwise short transforms count as fractions of a task:
    // with 8 lanes task_length is 32, so 10 transforms of length 16 make 10 * 16 / 32 = 5 tasks,
    // while from length 32 on each transform is one. Both quotients can round down to 0, which
    // transform raises to 1.
    tasks_ = is_buffered() ? batch_.length / block_
                           : batch_.length * min(dim_.length, task_length) / task_length;
    // Each of the user threads that share the descriptor runs all of the tasks itself.
    if (d.user_threads > 1) tasks_ = 1;
    return dft_ok;
  }

  dft_status transform(const dft_descriptor& d, direction way, split<R> in, split<R> out) const {
    const R factor = committed_scale<R>(d, way);
    // This one case needs neither work memory nor a parallel run. The codelet applies no scale, so
    // the factor must be 1.
    if (is_single<R> && dim_.length == 64 && is_in_place(d) && !is_buffered() && factor == 1 &&
        d.thread_count == 1)
      return by_codelet(way, out);
    // A factor of 1 is passed on when the engine already scales, or the scale would be applied
    // twice.
    return run(d.env->parallel_run_a, max<index>(tasks_, 1), [&](member me) {
      return transform_share(way, engine_scales_ ? 1 : factor, in, out,
                             me.grouped_slice(batch_.length, block_));
    });
  }

 private:
  static constexpr index line = simd::vec<R>::lanes, task_length = 4 * line;

  bool is_buffered() const { return dim_.out_stride != 1; }

  dft_status by_codelet(direction way, split<R> data) const {
    const auto codelet = find_split_codelet<R>(dim_.length, way).unscaled;
    for (index t = 0; t < batch_.length; ++t) {
      const auto [re, im] = advanced(data, t * batch_.in_stride);
      codelet(re, im, re, im);
    }
    return dft_ok;
  }

  dft_status transform_share(direction way, R factor, split<R> in, split<R> out, range own) const {
    if (own.empty()) return dft_ok;
    // Allocated within the share, so that each member has work memory and rows of its own.
    const scratch<char> work(engine_.work_bytes());
    const scratch<R> buffer(2 * pitch_ * block_);
    if (!work || !buffer) return dft_out_of_memory;
    // In the buffer each real row is followed by its imaginary row, pitch_ further, so successive
    // transforms lie 2 * pitch_ apart. That is why the buffer holds 2 * pitch_ * block_ reals.
    const index n = dim_.length, distance = is_buffered() ? 2 * pitch_ : batch_.out_stride;
    const bool gathered = dim_.in_stride != 1;

    return for_each_block(own, block_, [&](index first, index count) {
      const split<R> source = advanced(in, first * batch_.in_stride);
      const split<R> target = advanced(out, first * batch_.out_stride);
      // With contiguous output there is no buffer: strided input is gathered straight into its
      // final place and transformed there.
      const split<R> rows =
          is_buffered() ? split<R>{buffer.data(), buffer.data() + pitch_} : target;
      constexpr std::array parts = {&split<R>::re, &split<R>::im};
      if (gathered)
        for (const auto part : parts)
          gather_strided(n, count, rows.*part, distance, source.*part, dim_.in_stride,
                         batch_.in_stride);
      const dft_status status = for_each_item({0, count}, [&](index t) {
        const split<R> row = advanced(rows, t * distance);
        // Contiguous input is not copied; the engine reads it where it lies and writes to the row.
        const split<R> from = gathered ? row : advanced(source, t * batch_.in_stride);
        const dft_status answer = engine_(way, split<const R>{from.re, from.im}, row, work.data());
        // Scaling has to come before the scatter, which copies the finished rows to the output.
        if (factor != 1)
          for (const auto part : parts) scale(n, factor, row.*part);
        return answer;
      });
      if (is_buffered())
        for (const auto part : parts)
          scatter_strided(n, count, rows.*part, distance, target.*part, dim_.out_stride,
                          batch_.out_stride);
      return status;
    });
  }

  dft_dim dim_, batch_;
  engine_spec<R, prim::form::split> engine_;
  bool engine_scales_;
  index block_, pitch_, tasks_;
};

/// One dimension of a parent, over any number of levels of batch.
template <class R>
class split_pass {
 public:
  enum order { first, later };

  /// Only the first pass reads the input and scales; later ones work within the output.
  dft_status build(const dft_descriptor& parent, dft_dim dim, dft_dim_vector batch, order place) {
    sub_ = create_sub_descriptor<complex<R>>(dim.length);
    // A later pass takes its input strides from the output, because it reads what the pass before
    // it wrote there.
    const auto mode = place == first ? stride_mode::unchanged : stride_mode::both_output;
    if (!sub_ || dim_vector_copy(sub_->committed_dims, {1, &dim}, mode) ||
        dim_vector_copy(sub_->committed_transforms, batch, mode))
      return dft_out_of_memory;
    // A parent may pass levels of length 1, as split_md_plan does for the dimension being
    // transformed. The number of levels left decides whether split_1d_plan or split_batch_plan can
    // take the pass.
    dim_vector_drop_unit(sub_->committed_transforms);
    dim_vector_sort(sub_->committed_transforms);
    dim_vector_merge(sub_->committed_transforms);
    sub_->candidate_list = parent.candidate_list;
    sub_->complex_storage = dft_real_real;
    sub_->thread_limit = parent.thread_limit;
    sub_->user_threads = parent.user_threads;
    // Giving the scales to the first pass alone applies them once to the whole transform.
    if (place == first) {
      sub_->placement = parent.placement;
      sub_->forward_scale = parent.forward_scale;
      sub_->backward_scale = parent.backward_scale;
    }
    // The sub-descriptor finds its own plan among the parent's candidates, which is how the
    // cascade goes on.
    return descriptor_recommit(sub_.get());
  }

  dft_status operator()(direction way, split<R> in, split<R> out) const {
    dft_compute* entry = way == direction::forward ? sub_->compute_forward : sub_->compute_backward;
    return entry(sub_.get(), in.re, in.im, out.re, out.im);
  }

 private:
  owned_descriptor sub_;
};

template <class R>
class split_batch_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return takes_split_plan(d) && d.committed_rank == 1 && d.committed_transforms.count > 1;
  }

  dft_status build(dft_descriptor& d) {
    dft_dim_vector levels = d.committed_transforms;
    // Only the count of the local copy shrinks, so the descriptor keeps its last level. applies
    // requires at least two levels, which leaves one or more for the inner pass.
    outer_ = levels.items[--levels.count];
    return inner_.build(d, dim_of(d, 0), levels, split_pass<R>::first);
  }

  dft_status transform(const dft_descriptor&, direction way, split<R> in, split<R> out) const {
    return for_each_item({0, outer_.length}, [&](index t) {
      return inner_(way, advanced(in, t * outer_.in_stride), advanced(out, t * outer_.out_stride));
    });
  }

 private:
  dft_dim outer_;
  split_pass<R> inner_;
};

template <class R>
class split_md_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return takes_split_plan(d) && d.committed_rank > 1;
  }

  dft_status build(dft_descriptor& d) {
    dft_dim_vector levels{};
    const dft_status status = for_each_item({0, d.committed_rank}, [&](index k) -> dft_status {
      // Rebuilt for each pass, because the one before overwrote a length. The dimensions come
      // first, so item k is the pass's own and the others become batch: a 4 by 6 transform in a
      // batch of 10 gives {1, 6, 10} and then {4, 1, 10}.
      if (dim_vector_concat(levels, d.committed_dims, d.committed_transforms))
        return dft_out_of_memory;
      levels.items[k].length = 1;
      return passes_[k].build(d, dim_of(d, int(k)), levels,
                              k == 0 ? split_pass<R>::first : split_pass<R>::later);
    });
    // Each pass has copied the levels it needs, so they can be freed, after a failure as well.
    dim_vector_free(levels);
    return status;
  }

  dft_status transform(const dft_descriptor& d, direction way, split<R> in, split<R> out) const {
    // Pass 0 must run first: it alone moves the data from in to out, and the others work on out.
    return for_each_item({0, d.committed_rank},
                         [&](index k) { return passes_[k](way, k == 0 ? in : out, out); });
  }

 private:
  // Only the first committed_rank entries are built; the rest own no descriptor and must not be
  // called.
  std::array<split_pass<R>, dft_max_rank> passes_;
};

}  // namespace

// The three split plans exclude one another: this one needs rank 1 and a single level of batch,
// split_batch rank 1 and several levels, split_md a higher rank.
template <class T>
const dft_plan_candidate candidates<T>::split_1d = split_candidate<real_t<T>, split_1d_plan>;
template const dft_plan_candidate candidates<cfloat>::split_1d;
template const dft_plan_candidate candidates<cdouble>::split_1d;

template <class T>
const dft_plan_candidate candidates<T>::split_batch = split_candidate<real_t<T>, split_batch_plan>;
template const dft_plan_candidate candidates<cfloat>::split_batch;
template const dft_plan_candidate candidates<cdouble>::split_batch;

template <class T>
const dft_plan_candidate candidates<T>::split_md = split_candidate<real_t<T>, split_md_plan>;
template const dft_plan_candidate candidates<cfloat>::split_md;
template const dft_plan_candidate candidates<cdouble>::split_md;

}  // namespace qel::dft::plans
