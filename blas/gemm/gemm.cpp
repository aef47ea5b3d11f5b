#include "blas/gemm/gemm.h"

#include "blas/gemm/kernel_info.h"
#include "blas/gemm/road.h"
#include "blas/kernels/instances.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

/// The roads through the slots of a kernel info, which is built here with the records of the call,
/// with alpha 0 as well: the kernel info, and in single precision the core's answer on the later
/// processor, come before the test of beta. Apart and with its own copy of the call, so that the
/// other roads keep the call in registers.
template <class T>
[[gnu::noinline]] void run_through_slots(const gemm_call<T> call, gemm_road road) {
  auto op = call.operation();
  gemm_matrix_desc a_view = call.a_view();
  const gemm_matrix_desc b_view = call.b_view(), c_view = call.c_view();

  gemm_kernel_info info;
  kernel_map_init<T>(info.map);
  if (road == gemm_road::selfpack)
    info.map.mode = gemm_mode_selfpack;
  else if (has_vog_kernels<T>)
    info.map.alt_packer = qel_serv_cpuisvog() != 0;
  initialize_general_kernel_info(op, a_view, b_view, &c_view, info.map, info);

  if (road == gemm_road::beta_only) {
    // C := beta C, where a beta of one leaves C alone.
    if (op.beta != one<T>) info.beta_scale(&c_view, &op.beta);
  } else if (road == gemm_road::direct) {
    info.direct(&op, &a_view, &b_view, &c_view);
  } else {
    info.driver(&op, &a_view, &b_view, &c_view, nullptr, &info);
  }
}

template <class T>
void run(const gemm_call<T>& call) {
  switch (const gemm_road road = choose_road(call)) {
    case gemm_road::none: return;
    case gemm_road::tn_small_n:
      if constexpr (!is_complex<T>) gemm_tn_small_n(call.problem(usual_reading));
      return;
    case gemm_road::nn_n2:
      if constexpr (std::is_same_v<T, double>) gemm_nn_n2(call.problem(usual_reading));
      return;
    case gemm_road::tiny:
      if constexpr (is_complex<T>) gemm_tiny(call.problem(tiny_reading));
      return;
    case gemm_road::beta_only:
    case gemm_road::selfpack:
    case gemm_road::direct:
    case gemm_road::blocked: return run_through_slots(call, road);
  }
}

}  // namespace

template <class T>
void gemm(char transa, char transb, index m, index n, index k, T alpha, matrix_view<const T> a,
          matrix_view<const T> b, T beta, matrix_view<T> c) {
  run(gemm_call<T>{&transa, &transb, m, n, k, alpha, a, b, beta, c});
}

QEL_ALL_INSTANCES(gemm);

}  // namespace qel::blas
