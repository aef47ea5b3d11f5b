// One short vector, handed whole to the engine.
#include "dft/plans/engine_spec.h"
#include "dft/plans/plan.h"

namespace qel::dft::plans {
namespace {

template <class T>
class prim_plan {
 public:
  // transform adds no offset and does no scaling of its own, so a descriptor qualifies only with
  // zero offsets and a scale that has an engine flag. In place, the output offset is not looked
  // at.
  static bool applies(const dft_descriptor& d) {
    return stores_complex(d) && is_one_vector(d) && d.committed_transforms.count == 1 &&
           d.length0 <= longest && !is_inner(d) && d.input_offset == 0 &&
           (is_in_place(d) || d.output_offset == 0) && scale_to_prim_flag(d, d.length0);
  }

  dft_status build(dft_descriptor& d) {
    if (const dft_status failure = engine_.build(d.length0, *scale_to_prim_flag(d, d.length0)))
      return failure;
    // Turning down an engine that wants more than work_bytes here is what lets transform use a
    // fixed stack array without a check or an allocation.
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

}  // namespace

template <class T>
const dft_plan_candidate candidates<T>::prim_1d =
    candidate_of<T, prim_plan<T>, dft_engine_not_applicable>;
template const dft_plan_candidate candidates<cfloat>::prim_1d;
template const dft_plan_candidate candidates<cdouble>::prim_1d;

}  // namespace qel::dft::plans
