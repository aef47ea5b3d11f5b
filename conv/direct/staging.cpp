// The direct road up to its kernels: a convolution becomes a correlation, and scattered operands
// are copied if that pays. The strides that reach a kernel decide its last bits.
#include "conv/direct/correlation.h"
#include "conv/passes.h"

namespace qel::conv {
namespace {

/// In several dimensions the step within a row is not looked at.
template <class T>
bool counts_as_dense(const box<T>& operand) {
  const extents dense = dense_strides(operand.rank, operand.shape);
  const int from = operand.rank == 1 ? 0 : 1;
  return std::equal(dense.begin() + from, dense.begin() + operand.rank,
                    operand.stride.begin() + from);
}

/// The products to be formed, less the two accesses to each element that a copy costs.
template <class T>
double gain_of_copying(const box<const T>& operand, const box<const T>& other, const box<T>& z) {
  return double(other.count()) * double(z.count()) - 2 * double(operand.count());
}

}  // namespace

template <class T, class A>
conv_status_code by_direct_sums(const problem<T>& task) {
  correlation<T> work{task.x, task.y, task.z, {}};
  auto& [a, b, z, axes] = work;
  bool stage_a = true, stage_b = false;
  if (task.kind == job::convolution) {
    if (a.count() > b.count()) std::swap(a, b);
    a = a.reversed();
    stage_b = !counts_as_dense(b) && gain_of_copying(b, a, z) > 0;
  } else {
    const bool balanced = gain_of_copying(a, b, z) >= 0 && gain_of_copying(b, a, z) >= 0;
    stage_a = balanced && !counts_as_dense(a);
    stage_b = balanced && !counts_as_dense(b);
  }
  work_array<T> a_copy, b_copy;
  if ((stage_a && !stage(a, a_copy)) || (stage_b && !stage(b, b_copy))) return conv_no_work_memory;

  for (int d = 0; d < z.rank; ++d)
    axes[d] = {a.shape[d], b.shape[d], task.first[d] - (a.shape[d] - 1), task.decimation[d]};
  if (z.rank == 1)
    correlate_line<T, A>(work, task.kind);
  else
    correlate_box<T, A>(work);
  return conv_ok;
}

#define QEL_INSTANCE(T, A) template conv_status_code by_direct_sums<T, A>(const problem<T>&);
QEL_CONV_TYPES(QEL_INSTANCE)

}  // namespace qel::conv
