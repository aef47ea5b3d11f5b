#include "blas/packed_gemm/pack_buffers.h"

#include "blas/gemm/buffers.h"
#include "blas/gemm/kernel_info.h"
#include "blas/kernels/instances.h"
#include "blas/kernels/pack.h"
#include "qel/blas/packed_gemm.h"
#include "qel/core/services.h"

namespace qel::blas {

// A padded count spans 512 bytes more than a multiple of 2048, so that the columns of a pack fall
// on different cache sets. One that does not fit is no_room.
template <class T>
index padded_size(index size, index granularity) {
  constexpr index unit = 2048 / sizeof(T), extra = 512 / sizeof(T);
  const index whole = round_up_or_no_room(max<index>(size, 0), granularity);
  return sum_or_no_room(round_up_or_no_room(whole, unit), extra);
}

template <class T>
void* gemm_alloc(char identifier, index m, index n, index k) {
  const std::int32_t mode = is_letter(identifier, 'A')   ? gemm_buffer_a
                            : is_letter(identifier, 'B') ? gemm_buffer_b
                                                         : 0;
  if (!mode) return nullptr;

  const char plain = 'N';
  const auto op =
      describe_operation(gemm_op_gemm, {.transa = &plain, .transb = &plain}, one<T>, one<T>);
  const auto a = describe_matrix<T>(nullptr, m, k, m), b = describe_matrix<T>(nullptr, k, n, k),
             c = describe_matrix<T>(nullptr, m, n, m);
  gemm_kernel_info info{};
  kernel_map_init<T>(info.map);
  info.map.buffer_source = gemm_source_caller;
  initialize_general_kernel_info(op, a, b, &c, info.map, info);
  gemm_buffers buffers{};
  initialize_buffers<T>(a, b, info.map, buffers);

  buffers.buf_mode = mode;
  const index across = max(info.map.mr_rounded, info.map.nr_rounded);
  buffers.mc = padded_size<T>(m, across);
  buffers.nc = padded_size<T>(n, across);
  buffers.kc = padded_size<T>(k, info.map.ku);
  // A header cannot tell a padded size that does not fit: such a buffer is refused as memory is.
  if (max(max(buffers.mc, buffers.nc), buffers.kc) < no_room) buffers.get_bufs(&buffers);
  if (qel_serv_check_ptr_and_warn(buffers.block, by_type<T>("SGEMM_ALLOC", "DGEMM_ALLOC", "", "")))
    return nullptr;
  buffers.header[gemm_pack_word_m] = m;
  buffers.header[gemm_pack_word_n] = n;
  buffers.header[gemm_pack_word_k] = k;
  return buffers.block;
}

template <class T>
void gemm_pack(char identifier, char trans, index m, index n, index k, T alpha, const T* source,
               index ld, T* dest, index dld) {
  const bool of_a = is_letter(identifier, 'A');
  const operation op = is_letter(trans, 'N') ? operation::plain : operation::transpose;
  copy_scaled<T>(of_a ? m : k, of_a ? k : n, alpha, {source, ld, op}, {dest, dld});
}

QEL_REAL_INSTANCES(padded_size);
QEL_REAL_INSTANCES(gemm_alloc);
QEL_REAL_INSTANCES(gemm_pack);

}  // namespace qel::blas
