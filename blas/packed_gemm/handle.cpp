/*
 * Keeps a packed A in an allocated handle so that several products can reuse it. run_handle turns
 * an operation code into a call: create must come first, pack fills the panel and records which
 * matrix it holds, and compute checks its arguments against that record before using the panel.
 * Pack works under the handle's lock and waits for idle before overwriting the panel, while
 * compute registers itself and gives the lock up as the driver runs.
 */
#include "blas/packed_gemm/handle.h"

#include "blas/gemm/buffers.h"
#include "blas/kernels/instances.h"
#include "qel/core/services.h"

namespace qel::blas {
namespace {

template <class T>
std::int32_t create(const product_arguments<T>& args, gemm_pack_handle** variable) {
  if (!variable) return handle_refused;
  *variable = nullptr;
  auto* handle = static_cast<gemm_pack_handle*>(qel_serv_allocate(sizeof(gemm_pack_handle), 128));
  if (!handle) return handle_refused;
  set_up_handle(args, *handle);
  // The handle is published only once its panel memory exists, so after a refusal here the
  // caller's variable stays null.
  if (!handle->a_bufs.block) {
    qel_serv_deallocate(handle);
    return handle_refused;
  }
  *variable = handle;
  return handle_done;
}

template <class T>
std::int32_t pack(const product_arguments<T>& args, gemm_pack_handle& handle) {
  lock(handle);
  if (!handle.a_bufs.block) {
    state_of(handle).store(gemm_pack_idle, std::memory_order_relaxed);
    unlock(handle);
    return handle_refused;
  }
  wait_for_idle(handle);
  const index m = *args.m, k = *args.k;
  // A pack may not go beyond the sizes of create, even where the panel's rounding has room.
  if (!within_create(handle, m, k)) {
    clear_identity(handle);
    unlock(handle);
    return handle_refused;
  }
  state_of(handle).store(gemm_pack_packing, std::memory_order_relaxed);
  pack_rows(args, handle, {0, m});
  // The record follows the packing and precedes the unlock, so no compute can match it against a
  // half-written panel.
  record_identity(handle, args.a, m, k, *args.lda, *args.transa);
  state_of(handle).store(gemm_pack_idle, std::memory_order_relaxed);
  unlock(handle);
  return handle_done;
}

template <class T>
std::int32_t compute(const product_arguments<T>& args, gemm_pack_handle& handle) {
  lock(handle);
  register_compute(handle);
  std::optional<index> row;
  if (handle.a_bufs.block && handle.a_bufs.a_panel.base)
    row = reused_row(handle, args.a, *args.m, *args.k, *args.lda, *args.transa);
  // Refused still means that C is computed, by the plain product from the unpacked A. leave_locked
  // needs the lock held and also gives it up, as no unlock follows.
  if (!row) {
    leave_locked(handle);
    args.run_plain();
    return handle_refused;
  }
  unlock(handle);

  const gemm_kernel_info info = slots_for_call(args, handle);
  auto op = args.operation(one<T>);
  gemm_matrix_desc a = args.a_view();
  const gemm_matrix_desc b = args.b_view(), c = args.c_view();
  const index n = *args.n, k = *args.k;

  // One block of B spans all n columns.
  gemm_buffers record{};
  initialize_buffers<T>(a, b, info.map, record);
  record.buf_mode = gemm_buffer_b;
  record.nc = max(round_up_or_no_room(max<index>(n, 0), info.map.nr), info.map.nr);
  record.kc = round_up(max(handle.a_bufs.kc, k), info.map.ku);
  scoped_buffers buffers(record);
  std::int32_t result = handle_refused;
  if (!buffers.block) {
    args.run_plain();
  } else {
    buffers.a_panel = handle.a_bufs.a_panel;
    // Each packed row takes k rounded up to ku elements: row 48 with k = 10 and ku = 4 starts 48 *
    // 12 = 576 elements in.
    buffers.a_panel.base = static_cast<T*>(buffers.a_panel.base) + *row * round_up(k, info.map.ku);
    info.driver(&op, &a, &b, &c, &buffers, &info);
    result = handle_done;
  }
  lock(handle);
  leave_locked(handle);
  return result;
}

// The panel goes first because its release function is stored in the handle. No lock is taken, so
// no other call may be using the handle.
std::int32_t free_handle(gemm_pack_handle& handle) {
  handle.a_bufs.free_bufs(&handle.a_bufs);
  qel_serv_deallocate(&handle);
  return handle_done;
}

}  // namespace

template <class T>
std::int32_t run_handle(const product_arguments<T>& args, std::int32_t code,
                        gemm_pack_handle** variable) {
  const auto operation = pack_operation(code);
  // Create is handled before *variable is read, since the caller's variable may still be
  // uninitialised then.
  if (operation == pack_operation::create) return create(args, variable);
  gemm_pack_handle* handle = variable ? *variable : nullptr;
  switch (operation) {
    case pack_operation::pack: return handle ? pack(args, *handle) : handle_refused;
    case pack_operation::compute:
      if (handle) return compute(args, *handle);
      args.run_plain();
      return handle_refused;
    case pack_operation::reset:
      if (!handle) return handle_refused;
      reset_handle(*handle);
      return handle_done;
    case pack_operation::free: return handle ? free_handle(*handle) : handle_refused;
    default: return handle_refused;
  }
}

QEL_ALL_INSTANCES(run_handle);

}  // namespace qel::blas
