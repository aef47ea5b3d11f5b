/*
 * Fills the record of function pointers through which a level-3 call reaches its packers, kernel,
 * beta scaling, driver and direct routine. The map is settled first, because its mode and its
 * alternate-layout flag then decide the kernel, the pair of packers and the driver. Packers and
 * kernel have to agree on the panel layout, so both are chosen by the same test on the same map.
 */
#include "blas/gemm/kernel_info.h"

#include <array>

#include "blas/gemm/drivers.h"
#include "blas/gemm/road.h"
#include "blas/gemm/slots.h"
#include "blas/kernels/direct.h"
#include "blas/kernels/instances.h"
#include "support/dispatch.h"

namespace qel::blas {
namespace {

/// By operation type; null where the element type does not have the operation.
using name_table = std::array<const char*, gemm_op_gemmt + 1>;
// The position is the operation code, so the order must follow the codes. The real types have no
// Hermitian routines, hence their three empty entries.
template <class T>
constexpr name_table routine_names = by_type<T>(
    name_table{"SGEMM", "SSYMM", {}, "SSYRK", {}, "SSYR2K", {}, "STRMM", "STRSM", "SGEMMT"},
    name_table{"DGEMM", "DSYMM", {}, "DSYRK", {}, "DSYR2K", {}, "DTRMM", "DTRSM", "DGEMMT"},
    name_table{"CGEMM", "CSYMM", "CHEMM", "CSYRK", "CHERK", "CSYR2K", "CHER2K", "CTRMM", "CTRSM",
               "CGEMMT"},
    name_table{"ZGEMM", "ZSYMM", "ZHEMM", "ZSYRK", "ZHERK", "ZSYR2K", "ZHER2K", "ZTRMM", "ZTRSM",
               "ZGEMMT"});

template <class T>
const char* name_of(const gemm_op_desc<T>& op) {
  // The unsigned cast turns a negative code into a huge one, so one comparison keeps both ends
  // inside the table.
  return std::uint32_t(op.op_type) <= gemm_op_gemmt ? routine_names<T>[op.op_type] : nullptr;
}

template <class T>
void direct_dispatch(const void* operation, const gemm_matrix_desc* a, const gemm_matrix_desc* b,
                     const gemm_matrix_desc* c) {
  const auto& op = *static_cast<const gemm_op_desc<T>*>(operation);
  gemm_problem<T> p = problem_of(op, *a, *b, *c, usual_reading);
  // A negative depth counts as 0, which leaves a product without terms rather than a negative loop
  // bound.
  p.k = max<index>(p.k, 0);
  if (p.m > 0 && p.n > 0) gemm_direct(p);
}

// Turns the run-time operations into template arguments, so that each slot points to a packer
// built for one way of storage.
template <class T, packed_layout Layout>
void choose_packers(operation a, operation b, gemm_kernel_info& info) {
  using enum operation;
  dispatch<plain, transpose, conjugate_transpose>(
      a, [&](auto stored) { info.pack_a = pack_a_slot<T, stored, Layout>; });
  dispatch<plain, transpose, conjugate_transpose>(
      b, [&](auto stored) { info.pack_b = pack_b_slot<T, stored, Layout>; });
}

template <class T>
void choose_general_slots(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                          const gemm_matrix_desc& b, gemm_kernel_info& info) {
  info.kernel = kernel_slot<T>;
  if constexpr (has_vog_kernels<T>) {
    if (uses_vog<T>(info.map)) info.kernel = kernel_slot<T, multiply_packed_vog>;
  }
  if constexpr (!is_complex<T>) {
    if (op.op_type == gemm_op_gemm && info.map.mode == gemm_mode_selfpack) {
      // This driver takes neither buffers nor kernel info, so no packer is needed; `pack_b` keeps
      // whatever it held.
      info.pack_a = nullptr;
      info.driver = selfpack_driver<T>;
      return;
    }
  }

  // These operations have a square A and a general B, which is packed as it is stored.
  const std::int32_t type = op.op_type;
  if (is_structured(op) && (type <= gemm_op_hemm || type == gemm_op_trmm || type == gemm_op_trsm)) {
    choose_packers<T, packed_layout::ordinary>(operation::plain, operation::plain, info);
    info.driver = blocked_driver<T>;
    return;
  }

  // For a type without these kernels both branches below name the ordinary packers, so the vog
  // ones are not instantiated for it.
  constexpr packed_layout alternate =
      has_vog_kernels<T> ? packed_layout::vog : packed_layout::ordinary;
  if (uses_vog<T>(info.map))
    choose_packers<T, alternate>(stored_as(a), stored_as(b), info);
  else
    choose_packers<T, packed_layout::ordinary>(stored_as(a), stored_as(b), info);
  info.driver = info.map.mode == gemm_mode_packed_a ? packed_a_driver<T> : blocked_driver<T>;
}

}  // namespace

template <class T>
bool is_structured(const gemm_op_desc<T>& op) {
  // A real HEMM has no name in the table, so it yields false here and is given the slots of a
  // general product.
  return op.op_type != gemm_op_gemm && name_of(op);
}

template <class T>
void initialize_general_kernel_info(const gemm_op_desc<T>& op, const gemm_matrix_desc& a,
                                    const gemm_matrix_desc& b, const gemm_matrix_desc* c,
                                    const gemm_kernel_map& map, gemm_kernel_info& info) {
  info.map = map;
  // Only the general product has packers and a kernel for the alternate layout.
  if (op.op_type != gemm_op_gemm) info.map.alt_packer = 0;
  // The fill comes after the flag is cleared, since it derives `ku` from it, and before the slots
  // are chosen, since it replaces a mode of 0 with the blocked one.
  info.map.fill(&info.map, &a, &b, c);

  info.min_m = packing_min_m<T>;
  info.min_n = packing_min_n<T>;
  info.min_k = packing_min_k;
  // For an operation without a name, the caller's `name` stays in place.
  if (const char* name = name_of(op)) info.name = name;
  info.beta_scale = beta_scale_slot<T>;
  info.direct = direct_dispatch<T>;
  info.diag = nullptr;
  info.tri_kernel = nullptr;
  choose_general_slots(op, a, b, info);
}

QEL_ALL_INSTANCES(initialize_general_kernel_info);
QEL_ALL_INSTANCES(is_structured);

}  // namespace qel::blas
