// The checks of the LRN creates, and the choice among the candidates.
#include "dnn/lrn/lrn.h"
#include "qel/dnn/normalization.h"

namespace qel::dnn {

// The total is pixels x (2 x channels + block) + block elements. For 4 x 2 pixels, one image, 32
// channels and blocks of 16 that is 8 x 80 + 16 = 656, exactly where the last zero vector of the
// blocked candidate ends.
std::optional<dnn_layout> lrn_workspace(index element_size, const dnn_layout& data) {
  const extents stored = arrangement_of(data, stored_border::as_data).sizes;
  const index block = simd::vector_bytes / element_size;
  index pixels, per_pixel, elements;
  // The first overflow ends the chain, so a later size of zero does not rescue an earlier product.
  // If no step overflows, an empty tensor still gets one block.
  if (__builtin_mul_overflow(stored[width], stored[height], &pixels) ||
      __builtin_mul_overflow(pixels, stored[images], &pixels) ||
      __builtin_mul_overflow(stored[channels], 2, &per_pixel) ||
      __builtin_add_overflow(per_pixel, block, &per_pixel) ||
      __builtin_mul_overflow(pixels, per_pixel, &elements) ||
      __builtin_add_overflow(elements, block, &elements))
    return {};
  const dnn_layout workspace = plain_layout(element_size, {elements});
  // The element count may fit an index while the bytes do not.
  if (!workspace.fits_an_index()) return {};
  return workspace;
}

// The workspace is dereferenced without a test, so a problem must have passed create_lrn first.
dnn_lrn_primitive::dnn_lrn_primitive(index element_size, const lrn_problem& checked)
    : dnn_primitive(primitive_kind::lrn),
      problem(checked),
      sizes(arrangement_of(checked.data).sizes),
      workspace(*lrn_workspace(element_size, checked.data)) {
  use_pair(problem.way, problem.diff, problem.diff);
  use(QEL_DNN_SRC, problem.data);
  use(QEL_DNN_WORKSPACE, workspace);
}

namespace {

// The plain candidate accepts everything, so it has to stay last: one placed after it would never
// be reached.
constexpr candidate<lrn_problem> dnn_lrn_candidates_f32[] = {
    dnn_lrn_jit_setup_f32,
    dnn_lrn_blocked_setup_f32,
    dnn_lrn_plain_setup<float>,
};

template <class T>
status create_lrn(dnn_primitive** out, direction way, const dnn_layout* diff,
                  const dnn_layout* data, std::uint64_t local_size, T alpha, T beta, T k) {
  // This goes first because the conditions below dereference both layouts.
  if (const status failure = check_layouts<T>(out, diff, data)) return failure;
  // A zero local_size would become a divisor in the candidates' weights.
  if (local_size == 0 || !is_activation(*data) || !is_activation(*diff) ||
      !arrangement_of(*diff).sizes.covers(arrangement_of(*data).sizes) ||
      !lrn_workspace(sizeof(T), *data))
    return QEL_DNN_BAD_ARGUMENT;
  const lrn_problem problem{way, *data, *diff, local_size, alpha, beta, k};
  // The other candidates handle floats only, so doubles go straight to the plain one.
  return is_single<T> ? first_to_accept(dnn_lrn_candidates_f32, out, problem)
                      : dnn_lrn_plain_setup<double>(out, problem);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

// The forward create passes its one layout as both data and diff, which meets the data == diff
// condition of the blocked kernels. The unnamed pointer is ignored.
#define QEL_LRN(P, T)                                                                             \
  status qel_dnn_avx512_kor_LRNCreateForward_##P(dnn_primitive** out, void*,                      \
                                                 const dnn_layout* layout, uint64_t local_size,   \
                                                 T alpha, T beta, T k) {                          \
    return create_lrn(out, direction::forward, layout, layout, local_size, alpha, beta, k);       \
  }                                                                                               \
  status qel_dnn_avx512_kor_LRNCreateBackward_##P(dnn_primitive** out, void*,                     \
                                                  const dnn_layout* diff, const dnn_layout* data, \
                                                  uint64_t local_size, T alpha, T beta, T k) {    \
    return create_lrn(out, direction::backward, diff, data, local_size, alpha, beta, k);          \
  }

QEL_LRN(F32, float)
QEL_LRN(F64, double)
