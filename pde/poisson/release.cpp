// The free routines of the solvers: they release the descriptors of the embedded transforms, in
// any stage, for both precisions.
#include "pde/poisson/diagnostics.h"

namespace qel::pde {
namespace {

index release_one(void** handle, index* ints, int block) {
  index stat = running;
  qel_pdett_avx512_kor_free_trig_transform(handle, ints + block, &stat);
  return stat;
}

/// The end of a free: a failure is reported, with no real values to show, and becomes -1000.
template <class R>
void conclude(index failure, index code, index* ints, index* stat) {
  forget_set_up(ints);
  if (failure != 0) {
    const R none[1] = {0};
    solver_report<R>(code, ints, none);
    *stat = ints[solver_stage] = transform_failed;
    return;
  }
  *stat = done;
  ints[solver_stage] = done;
}

}  // namespace
}  // namespace qel::pde

using namespace qel;

void qel_pdepl_avx512_kor_free_helmholtz_2d(void** x_handle, int64_t* ints, int64_t* stat) {
  *stat = pde::running;
  pde::conclude<float>(pde::release_one(x_handle, ints, pde::block_40), pde::free_2d_failed, ints,
                       stat);
}

void qel_pdepl_avx512_kor_free_helmholtz_3d(void** x_handle, void** y_handle, int64_t* ints,
                                            int64_t* stat) {
  *stat = pde::running;
  index failure = pde::release_one(x_handle, ints, pde::block_40);
  if (const index second = pde::release_one(y_handle, ints, pde::block_60)) failure = second;
  pde::conclude<float>(failure, pde::free_3d_failed, ints, stat);
}

void qel_pdepl_avx512_kor_free_sph_np(void** handle, int64_t* ints, int64_t* stat) {
  *stat = pde::running;
  pde::conclude<double>(pde::release_one(handle, ints, pde::block_40), 10014, ints, stat);
}

void qel_pdepl_avx512_kor_free_sph_p(void** handle, void** handle2, int64_t* ints, int64_t* stat) {
  *stat = pde::running;
  if (const index failure = pde::release_one(handle, ints, pde::block_40))
    return pde::conclude<double>(failure, 10014, ints, stat);
  pde::conclude<double>(pde::release_one(handle2, ints, pde::block_80), 10032, ints, stat);
}
