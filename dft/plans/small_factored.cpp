// Batches whose transforms lie side by side, so that a bundle of them fills a vector. A length of
// up to three factors is decimated in time:
//
// 1. for each of `outer` groups, the points g, g + outer, ... are transformed into the work area,
// by
//    a plain kernel and, with three factors, a twiddled one;
// 2. a twiddled kernel of length `outer` combines the groups into the output.
//
// The work area of a bundle has a vector for each point. If the points lie far apart, each step
// runs over a panel of bundles, because memory serves a run of lines far better than single ones.
#include "dft/compute/copy.h"
#include "dft/plans/factors.h"
#include "dft/plans/scratch.h"
#include "dft/plans/twiddles.h"

namespace qel::dft::plans {
namespace {

template <class Kernel>
Kernel in_direction(const kernel_row<Kernel>& row, direction way) {
  return way == direction::forward ? row.forward : row.backward;
}

/// Combines `radix` transforms of length `span`.
template <class R>
struct twiddled_stage {
  index radix = 1;
  kernel_row<dft_batch_twiddled_kernel<R>> kernels;
  heap_buffer<complex<R>> twiddles;  ///< Those of the points 1 to radix - 1, for each butterfly.

  dft_status build(const dft_descriptor& d, index factor, index span) {
    radix = factor;
    if (radix == 1) return dft_ok;
    kernels = find_row(dft_twiddled_kernel_table<R>(), radix);
    return tabulate(d, twiddles, span * (radix - 1), [&](index i) {
      return root_of_unity(i / (radix - 1) * (i % (radix - 1) + 1), span * radix);
    });
  }

  const R* twiddles_of(index butterfly) const {
    return as_reals(twiddles.data()) + 2 * butterfly * (radix - 1);
  }
};

template <class R>
class small_factored_plan {
  using C = complex<R>;
  static constexpr index width = bundle_size<R>;

 public:
  static bool applies(const dft_descriptor& d) {
    return stores_complex(d) && d.committed_rank == 1 && is_interleaved_batch(d) &&
           find_factorization(d.length0);
  }

  dft_status build(dft_descriptor& d) {
    dim_ = dim_of(d, 0);
    count_ = d.transform_count;
    const factorization factors = *find_factorization(dim_.length);
    const bool three = factors.third > 1;
    first_ = find_row(dft_plain_kernel_table<R>(), factors.first);
    span_ = factors.first * (three ? factors.second : 1);
    choose_panel();
    choose_threads(d);
    install_node_passes(d);
    return first_failure({middle_.build(d, span_ / factors.first, factors.first),
                          outer_.build(d, dim_.length / span_, span_)});
  }

  dft_status transform(const dft_descriptor& d, direction way, const C* in, C* out) const {
    if (count_ == 0) return dft_ok;
    if (!in || !out) return dft_inconsistent_configuration;
    job call{this, way, committed_scale<R>(d, way), in, out, nullptr};
    if (d.thread_count == 1) return transform_share(call, {0, count_});

    const index bundles = count_ / width;
    const work_buffer<C> shared(is_one_pass() ? 0 : bundles * area());
    if (!shared) return dft_out_of_memory;
    call.shared_work = shared.data();
    return d.env->parallel_run_bundles(d.thread_count, bundles, worker, &call);
  }

 private:
  struct job {
    const small_factored_plan* plan;
    direction way;
    R scale;
    const C* in;
    C* out;
    C* shared_work;  ///< An area for each whole bundle, in case the threads form teams.
  };

  bool is_one_pass() const { return outer_.radix == 1; }
  index area() const { return dim_.length * width; }

  void choose_panel() {
    constexpr index most_bundles = 16;
    const index column_bytes = dim_.length * index{sizeof(C)};
    const index spread = max(abs(dim_.in_stride), abs(dim_.out_stride)) * column_bytes;
    far_apart_ = spread > assumed_cache_bytes;
    // Prefetching pays only where the points come from memory: in a batch that the outer caches
    // hold it costs more than it brings.
    prefetches_ = spread > assumed_outer_cache_bytes;
    const index fitting = assumed_cache_bytes / 2 / (width * column_bytes);
    panel_ = width * (far_apart_ ? std::clamp<index>(fitting, 1, most_bundles) : 1);
  }

  /// With two threads or more for each bundle, all are kept, to work in teams.
  void choose_threads(dft_descriptor& d) const {
    constexpr index small_bytes_per_thread = 16'384;
    const index bundles = count_ / width, neighbours = d.env->small_thread_count();
    if (bundles > 0 && d.thread_count >= 2 * bundles) return;
    const index bytes = count_ * dim_.length * index{sizeof(C)} * (is_in_place(d) ? 1 : 2);
    if (bytes <= neighbours * small_bytes_per_thread) limit_threads(d, neighbours);
    limit_threads(d, ceil_div(count_, width));
  }

  static dft_status worker(dft_team* team, index tasks, index task, index members, index rank,
                           void* context) {
    const job& call = *static_cast<const job*>(context);
    const small_factored_plan& plan = *call.plan;
    const member me{rank, members, team};
    if (tasks == 1) return plan.transform_share(call, me.grouped_slice(plan.count_, width));
    plan.transform_in_team(call, task, me);
    return dft_ok;
  }

  dft_status transform_share(const job& call, range own) const {
    const bool output_serves = call.in != call.out && dim_.out_stride == width;
    const index panel = output_serves ? width : min(panel_, round_up(own.size(), width));
    const scratch<C> work(is_one_pass() || output_serves ? 0 : panel * dim_.length);
    if (!work) return dft_out_of_memory;
    return for_each_block(own, panel, [&](index first, index count) {
      transform_panel(call, first, count, output_serves ? call.out + first : work.data(), {});
      return dft_ok;
    });
  }

  /// The leader of the last team also takes the partial bundle.
  void transform_in_team(const job& call, index bundle, member me) const {
    C* work = is_one_pass() ? nullptr : call.shared_work + bundle * area();
    transform_panel(call, bundle * width, width, work, me);
    const index rest = count_ - (bundle + 1) * width;
    if (rest == 0 || rest >= width) return;
    me.barrier();
    if (me.rank == 0) transform_panel(call, count_ - rest, rest, work, {});
  }

  /// Calls `step(t, count)` for the bundles of a panel.
  template <class Step>
  static void for_each_bundle(index transforms, Step step) {
    for (index t = 0; t < transforms; t += width) step(t, min(width, transforms - t));
  }

  /// Fetches the points of a later butterfly, which may lie beyond the array.
  void prefetch_points(const C* points, index shift, index count, index stride) const {
    if (!prefetches_) return;
    for (index k = 0; k < count; ++k)
      simd::prefetch_in_empty_loop<simd::cache::l2>(points,
                                                    (shift + k * stride) * index{sizeof(C)});
  }

  void transform_panel(const job& call, index first, index transforms, C* work, member me) const {
    const C* in = call.in + first;
    C* out = call.out + first;
    if (is_one_pass()) {
      if (me.rank > 0) return;
      return for_each_bundle(transforms, [&](index t, index count) {
        plain_pass(call, in + t, dim_.in_stride, out + t, dim_.out_stride, count);
      });
    }
    const range groups = me.chunk(outer_.radix), butterflies = me.chunk(span_);
    for (index g = groups.begin; g < groups.end; ++g)
      transform_group(call, in + g * dim_.in_stride, work + g * span_ * width, transforms);
    me.barrier();
    const auto combine = in_direction(outer_.kernels, call.way);
    const index stride = span_ * dim_.out_stride;
    for (index k = butterflies.begin; k < butterflies.end; ++k)
      for_each_bundle(transforms, [&](index t, index count) {
        C* results = out + t + k * dim_.out_stride;
        prefetch_points(results, dim_.out_stride, outer_.radix, stride);
        combine(as_reals(work + t * dim_.length + k * width), as_reals(results),
                outer_.twiddles_of(k), 2 * span_ * width, 2 * stride, count);
      });
  }

  void transform_group(const job& call, const C* in, C* work, index transforms) const {
    const index step = outer_.radix * dim_.in_stride, run = first_.length * width;
    for (index j = 0; j < middle_.radix; ++j)
      for_each_bundle(transforms, [&](index t, index count) {
        const C* points = in + t + j * step;
        prefetch_points(points, dim_.in_stride, first_.length, middle_.radix * step);
        plain_pass(call, points, middle_.radix * step, work + t * dim_.length + j * run, width,
                   count);
      });
    if (middle_.radix == 1) return;
    const auto combine = in_direction(middle_.kernels, call.way);
    for_each_bundle(transforms, [&](index t, index count) {
      for (index k = 0; k < first_.length; ++k) {
        R* points = as_reals(work + t * dim_.length + k * width);
        combine(points, points, middle_.twiddles_of(k), 2 * run, 2 * run, count);
      }
    });
  }

  /// The scale enters here, while the results are in the cache.
  void plain_pass(const job& call, const C* in, index in_stride, C* out, index out_stride,
                  index count) const {
    in_direction(first_, call.way)(as_reals(in), as_reals(out), 2 * in_stride, 2 * out_stride,
                                   count);
    if (call.scale == 1) return;
    const auto lanes = simd::first<C>(count);
    for (index k = 0; k < first_.length; ++k) {
      C* point = out + k * out_stride;
      simd::store(point, interleaved<R>(call.scale) * simd::load(point, lanes), lanes);
    }
  }

  dft_dim dim_;
  index count_;
  index panel_;  ///< In transforms.
  bool far_apart_, prefetches_;
  index span_;  ///< The length of a group.
  kernel_row<dft_batch_plain_kernel<R>> first_;
  twiddled_stage<R> middle_, outer_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::small_factored_1d =
    candidate_of<T, small_factored_plan<real_t<T>>>;
template const dft_plan_candidate candidates<cfloat>::small_factored_1d;
template const dft_plan_candidate candidates<cdouble>::small_factored_1d;

}  // namespace qel::dft::plans
