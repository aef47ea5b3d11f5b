/*
 * Builds a packed-operand record, fills its A panel, decides whether a later product may read that
 * panel, and guards the record against concurrent use. The map fixed by set_up_handle also serves
 * pack_rows, slots_for_call and reused_row, so the panel and the kernels agree on micro-panel
 * sizes. reused_row compares a call's A with the identity recorded for the pack. wait_for_idle,
 * register_compute and leave_locked expect the lock to be held on entry, and each registered
 * compute needs one leave_locked, or whoever waits for idle waits forever.
 */
#include "blas/packed_gemm/handle_state.h"

#include "blas/gemm/buffers.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/kernel_info.h"
#include "blas/gemm/slots.h"
#include "blas/kernels/instances.h"
#include "qel/core/services.h"
#include "simd/simd.h"
#include "support/dispatch.h"

namespace qel::blas {

template <class T>
void product_arguments<T>::run_plain() const {
  gemm<T>(*transa, *transb, *m, *n, *k, *alpha, {a, *lda}, {b, *ldb}, *beta, {c, *ldc});
}

template <class T>
void product_arguments<T>::run_plain(range rows) const {
  // Under N the next row of op(A) is the next element; otherwise it is the next stored column, lda
  // elements on. C is not transposed, so its rows lie one element apart in either case.
  const index step = is_letter(*transa, 'N') ? 1 : *lda;
  gemm<T>(*transa, *transb, rows.size(), *n, *k, *alpha, {a + rows.begin * step, *lda}, {b, *ldb},
          *beta, {c + rows.begin, *ldc});
}

template <class T>
gemm_op_desc<T> product_arguments<T>::operation(T alpha_of_call) const {
  return describe_operation(gemm_op_gemm, {.transa = transa, .transb = transb}, alpha_of_call,
                            *beta);
}

template <class T>
void set_up_handle(const product_arguments<T>& args, gemm_pack_handle& handle) {
  handle = gemm_pack_handle{};
  const gemm_matrix_desc a = args.a_view(), b = args.b_view(), c = args.c_view();
  gemm_kernel_map& map = handle.kinfo.map;
  kernel_map_init<T>(map);
  map.mode = gemm_mode_packed_a;
  map.fill(&map, &a, &b, &c);
  initialize_general_kernel_info(args.operation(*args.alpha), a, b, &c, map, handle.kinfo);

  // The panel holds all of m x k, however large: sizes that no memory holds are refused.
  gemm_buffers& buffers = handle.a_bufs;
  initialize_buffers<T>(a, b, map, buffers);
  buffers.buf_mode = gemm_buffer_a;
  // The usual blocking sizes are raised to m and k, so that one panel takes the whole operand in a
  // single block. With mr 8 and m 10, mc becomes at least 16, since the last micro-panel takes its
  // full width.
  buffers.mc = round_up_or_no_room(max(buffers.mc, *args.m), map.mr);
  buffers.kc = round_up_or_no_room(max(buffers.kc, *args.k), map.ku);
  buffers.a_panel.cols = buffers.mc;
  buffers.a_panel.rows = buffers.kc;
  keep_created_sizes(handle, max<index>(*args.m, 0), max<index>(*args.k, 0));
  buffers.get_bufs(&buffers);

  clear_identity(handle);
  handle.state = gemm_pack_idle;
  handle.active_computes = 0;
}

template <class T>
gemm_kernel_info slots_for_call(const product_arguments<T>& args, const gemm_pack_handle& handle) {
  gemm_kernel_info info = handle.kinfo;
  const gemm_matrix_desc a = args.a_view(), b = args.b_view(), c = args.c_view();
  // Alpha is one here because pack_rows has already multiplied it into the panel; passing the
  // call's alpha would describe a product that scales twice.
  initialize_general_kernel_info(args.operation(one<T>), a, b, &c, handle.kinfo.map, info);
  return info;
}

template <class T>
void pack_rows(const product_arguments<T>& args, const gemm_pack_handle& handle, range rows) {
  const index k = *args.k, step = is_letter(*args.transa, 'N') ? 1 : *args.lda;
  const gemm_matrix_desc source =
      describe_operand(*args.transa, args.a + rows.begin * step, rows.size(), k, *args.lda);
  gemm_matrix_desc panel = handle.a_bufs.a_panel;
  // Each row takes k rounded up to ku elements of the panel, so rows that start on a micro-panel
  // are found by multiplication: with k 5 and ku 4, row 16 starts 16 * 8 = 128 elements in.
  // rows.begin must therefore be a multiple of mr.
  panel.base = static_cast<T*>(panel.base) + rows.begin * round_up(k, handle.kinfo.map.ku);
  const index no_offset = 0;
  using enum operation;
  dispatch<plain, transpose, conjugate_transpose>(stored_as(source), [&](auto stored) {
    pack_a_slot<T, stored>(&source, &panel, args.alpha, &no_offset);
  });
}

template <class T>
std::optional<index> reused_row(const gemm_pack_handle& handle, const T* a, index m, index k,
                                index lda, char transa) {
  if (!handle.packed_src) return std::nullopt;
  const bool same_operand =
      k == handle.packed_k && lda == handle.packed_lda && transa == handle.packed_transa;
  if (!same_operand) return std::nullopt;
  if (a == handle.packed_src && m == handle.packed_m) return 0;

  // A must start on a row of the packed op(A): a whole number of rows past its start, where the
  // rows lie one element apart for N and lda elements apart otherwise. The rows of the block must
  // be rows of the pack; the elements between stored rows are no part of either.
  const auto start = std::uintptr_t(handle.packed_src), at = std::uintptr_t(a);
  if (at < start || (at - start) % sizeof(T) != 0) return std::nullopt;
  const std::uintptr_t elements = (at - start) / sizeof(T);
  const index step = is_letter(handle.packed_transa, 'N') ? 1 : lda;
  if (step <= 0 || elements % std::uintptr_t(step) != 0) return std::nullopt;
  const std::uintptr_t first = elements / std::uintptr_t(step);
  const index packed = handle.packed_m, mr = handle.kinfo.map.mr;
  // m is held against packed first, so that packed - m is not negative when it is made unsigned.
  if (m < 0 || m > packed || first > std::uintptr_t(packed - m)) return std::nullopt;
  // With N, mr 8 and 40 packed rows, an A that starts 16 elements on gives o = 16. There 16 or 24
  // rows can use the pack, the latter because they reach its end, but 20 rows cannot.
  const index o = index(first);
  // The tail of the packed rows lies in narrower micro-panels than a block inside them would.
  const bool whole_panels = o % mr == 0 && (o + m == packed || m % mr == 0);
  if (!whole_panels) return std::nullopt;
  return o;
}

void lock(gemm_pack_handle& handle) { qel_serv_lock(&handle.lock); }
void unlock(gemm_pack_handle& handle) { qel_serv_unlock(&handle.lock); }

namespace {

template <class Ready>
void wait_unlocked(gemm_pack_handle& handle, Ready ready) {
  // The spin runs without the lock, so that its holder can get on and change the state. Another
  // thread may take the lock first and undo the condition, hence the second test once it is held
  // again.
  while (!ready()) {
    unlock(handle);
    while (!ready()) simd::pause();
    lock(handle);
  }
}

}  // namespace

void wait_for_idle(gemm_pack_handle& handle) {
  wait_unlocked(handle, [&] {
    // The state alone does not prove that the handle is free: leave_locked sets it to idle even
    // while other computes are still counted.
    return state_of(handle).load(std::memory_order_relaxed) == gemm_pack_idle &&
           computes_of(handle).load(std::memory_order_relaxed) == 0;
  });
}

void register_compute(gemm_pack_handle& handle) {
  wait_unlocked(handle, [&] {
    const std::int64_t state = state_of(handle).load(std::memory_order_relaxed);
    return state == gemm_pack_idle || state == gemm_pack_computing;
  });
  computes_of(handle).fetch_add(1, std::memory_order_relaxed);
  state_of(handle).store(gemm_pack_computing, std::memory_order_relaxed);
}

void leave_locked(gemm_pack_handle& handle) {
  computes_of(handle).fetch_sub(1, std::memory_order_relaxed);
  state_of(handle).store(gemm_pack_idle, std::memory_order_relaxed);
  unlock(handle);
}

void reset_handle(gemm_pack_handle& handle) {
  lock(handle);
  wait_for_idle(handle);
  state_of(handle).store(gemm_pack_resetting, std::memory_order_relaxed);
  clear_identity(handle);
  state_of(handle).store(gemm_pack_idle, std::memory_order_relaxed);
  computes_of(handle).store(0, std::memory_order_relaxed);
  unlock(handle);
}

template struct product_arguments<float>;
template struct product_arguments<double>;
template struct product_arguments<cfloat>;
template struct product_arguments<cdouble>;
QEL_ALL_INSTANCES(set_up_handle);
QEL_ALL_INSTANCES(slots_for_call);
QEL_ALL_INSTANCES(pack_rows);
QEL_ALL_INSTANCES(reused_row);

}  // namespace qel::blas
