// What the single and the team form of a packed-operand handle share: the arguments, the set-up
// of one handle record, the test that decides whether a product can use the packed operand, and
// the protocol of `state` and `active_computes`.
//
// The lock orders everything that decides: `state` and `active_computes` change only under it,
// and are read without it only by threads that spin before they take it again.
#pragma once

#include <atomic>
#include <optional>

#include "blas/gemm/descriptors.h"
#include "qel/blas/packed_gemm.h"

namespace qel::blas {

/// The operation codes of a handle entry.
enum class pack_operation : std::int32_t { create, pack, compute, reset, free };

inline constexpr std::int32_t handle_done = 0, handle_refused = 1;

/// The thirteen arguments of a product, unread until an operation needs them.
template <class T>
struct product_arguments {
  const char *transa, *transb;
  const index *m, *n, *k;
  const T* alpha;
  const T* a;
  const index* lda;
  const T* b;
  const index* ldb;
  const T* beta;
  T* c;
  const index* ldc;

  /// The plain product, with the call's alpha.
  void run_plain() const;
  /// The same on rows `rows` of op(A) and C.
  void run_plain(range rows) const;

  gemm_op_desc<T> operation(T alpha_of_call) const;
  gemm_matrix_desc a_view() const { return describe_operand(*transa, a, *m, *k, *lda); }
  gemm_matrix_desc b_view() const { return describe_operand(*transb, b, *k, *n, *ldb); }
  gemm_matrix_desc c_view() const { return describe_matrix(c, *m, *n, *ldc); }
};

/// Sets up the kernel info and obtains a panel for all of alpha op(A), for the sizes of `args`.
/// The identity is cleared and the handle idle; a panel refused leaves `a_bufs.block` null.
template <class T>
void set_up_handle(const product_arguments<T>& args, gemm_pack_handle& handle);

/// The slots for the letters of this call, on the handle's map: a pack or a compute with other
/// letters than create's must not use create's packers.
template <class T>
gemm_kernel_info slots_for_call(const product_arguments<T>& args, const gemm_pack_handle& handle);

/// Packs rows `rows` of alpha op(A) where a single pack of all m rows would put them. Its
/// packer is that of the call's transa, whatever create had.
template <class T>
void pack_rows(const product_arguments<T>& args, const gemm_pack_handle& handle, range rows);

// The B panel of an A-only record holds nothing: in a handle its view keeps the m and k of create,
// which the panel's rounded sizes do not tell.

inline void keep_created_sizes(gemm_pack_handle& handle, index m, index k) {
  handle.a_bufs.b_panel.cols = m, handle.a_bufs.b_panel.rows = k;
}

/// Whether m x k lies within the sizes of create.
inline bool within_create(const gemm_pack_handle& handle, index m, index k) {
  return m >= 0 && k >= 0 && m <= handle.a_bufs.b_panel.cols && k <= handle.a_bufs.b_panel.rows;
}

inline void clear_identity(gemm_pack_handle& handle) {
  handle.packed_src = nullptr;
  handle.packed_transa = 0;
  handle.packed_m = handle.packed_k = handle.packed_lda = -1;
}

inline void record_identity(gemm_pack_handle& handle, const void* a, index m, index k, index lda,
                            char transa) {
  handle.packed_src = a;
  handle.packed_m = m, handle.packed_k = k, handle.packed_lda = lda;
  handle.packed_transa = transa;
}

/// The row of the packed op(A) at which a call's A begins, if the call can use the pack.
template <class T>
std::optional<index> reused_row(const gemm_pack_handle& handle, const T* a, index m, index k,
                                index lda, char transa);

inline std::atomic_ref<std::int64_t> state_of(gemm_pack_handle& handle) {
  return std::atomic_ref<std::int64_t>(handle.state);
}
inline std::atomic_ref<std::int64_t> computes_of(gemm_pack_handle& handle) {
  return std::atomic_ref<std::int64_t>(handle.active_computes);
}

void lock(gemm_pack_handle& handle);
void unlock(gemm_pack_handle& handle);

/// Under the lock, returns when nothing else is in flight; the lock is held again then.
void wait_for_idle(gemm_pack_handle& handle);
/// Under the lock: returns once the handle takes computes, registered as one.
void register_compute(gemm_pack_handle& handle);
/// Under the lock, which it releases: the compute no longer counts.
void leave_locked(gemm_pack_handle& handle);

/// Reset under the lock, taking it and giving it back.
void reset_handle(gemm_pack_handle& handle);

}  // namespace qel::blas
