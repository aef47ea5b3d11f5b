// A batch of long vectors, each handed to a descriptor of its own length.
#include "dft/plans/passes.h"

namespace qel::dft::plans {
namespace {

/// For transforms that fill the cache: the threads then do better inside each than side by side.
template <class T>
class batch_plan {
 public:
  static bool applies(const dft_descriptor& d) {
    return stores_complex(d) && d.ordering == dft_ordered && d.transform_count > 2 &&
           is_unscaled(d) && has_contiguous_rows(d, 1) && d.length0 >= shortest(d);
  }

  dft_status build(dft_descriptor& d) {
    return one_.build({.dim = contiguous(d.length0),
                       .placement = d.placement,
                       .threads = d.thread_limit,
                       .users = d.user_threads});
  }

  dft_status transform(const dft_descriptor& d, direction way, const T* in, T* out) const {
    const dft_dim batch = batch_of(d);
    return for_each_item({0, batch.length}, [&](index t) {
      return one_(way, in + t * batch.in_stride, out + t * batch.out_stride);
    });
  }

 private:
  /// What fills half of a thread group's share of the cache: the cache that the env reports, unlike
  /// the fixed figures of the other plans (dft/compute/copy.h says why).
  static index shortest(const dft_descriptor& d) {
    const index groups =
        ceil_div(d.thread_count, d.env->small_thread_count() * d.env->batch_count());
    return d.env->cache_size() / 2 / groups / index{sizeof(T)} / (is_in_place(d) ? 1 : 2);
  }

  pass<T> one_;
};

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::batch_1d = candidate_of<T, batch_plan<T>>;
template const dft_plan_candidate candidates<cfloat>::batch_1d;
template const dft_plan_candidate candidates<cdouble>::batch_1d;

}  // namespace qel::dft::plans
