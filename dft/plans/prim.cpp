// Plans that hand whole transforms on: one short vector to the engine, and each long vector of a
// batch to a descriptor of its own length.
#include "dft/plans/engine_spec.h"
#include "dft/plans/passes.h"

namespace qel::dft::plans {
namespace {

template <class T>
class prim_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return stores_complex(d) && is_one_vector(d) && d.committed_transforms.count == 1 &&
           d.length0 <= longest && !is_inner(d) && d.input_offset == 0 &&
           (is_in_place(d) || d.output_offset == 0) && scale_to_prim_flag(d, d.length0);
  }

  dft_status build(dft_descriptor& d) {
    if (const dft_status failure = engine_.build(d.length0, *scale_to_prim_flag(d, d.length0)))
      return failure;
    return engine_.work_bytes() <= work_bytes ? dft_ok : dft_engine_not_applicable;
  }

  dft_status transform(const dft_descriptor&, direction way, const T* in, T* out) const {
    char work[work_bytes];
    return engine_(way, in, out, work);
  }

 private:
  static constexpr index longest = 4096, work_bytes = 65'536;

  engine_spec<real_t<T>> engine_;
};

/// For transforms that fill the cache: the threads then do better inside each than side by side.
template <class T>
class batch_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return stores_complex(d) && d.ordering == dft_ordered && d.transform_count > 2 &&
           is_unscaled(d) && has_contiguous_rows(d, 1) && d.length0 >= shortest(d);
  }

  dft_status build(dft_descriptor& d) {
    return one_.build(
        {.dim = contiguous(d.length0), .placement = d.placement, .threads = d.thread_limit});
  }

  dft_status transform(const dft_descriptor& d, direction way, const T* in, T* out) const {
    const dft_dim batch = batch_of(d);
    return for_each_item({0, batch.length}, [&](index t) {
      return one_(way, in + t * batch.in_stride, out + t * batch.out_stride);
    });
  }

 private:
  /// What fills half of a thread group's share of the cache.
  static index shortest(const dft_descriptor& d) {
    const index groups =
        ceil_div(d.thread_count, d.env->small_thread_count() * d.env->batch_count());
    return d.env->cache_size() / 2 / groups / index{sizeof(T)} / (is_in_place(d) ? 1 : 2);
  }

  pass<T> one_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::prim_1d =
    candidate_of<T, prim_plan<T>, dft_engine_not_applicable>;
template const dft_plan_candidate candidates<cfloat>::prim_1d;
template const dft_plan_candidate candidates<cdouble>::prim_1d;

template <class T>
const dft_plan_candidate candidates<T>::batch_1d = candidate_of<T, batch_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::batch_1d;
template const dft_plan_candidate candidates<cdouble>::batch_1d;

}  // namespace qel::dft::plans
