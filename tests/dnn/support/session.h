// Runs a primitive on tensors of doubles, whatever its precision and whatever layouts it chooses.
// Their addresses come from `offset_in`, which shares no code with the library.
#pragma once

#include <map>

#include "dnn/primitive.h"
#include "qel/dnn.h"
#include "tests/support/check.h"

/// Calls the export for the precision with `bytes` bytes an element.
#define QEL_DNN(bytes, name, ...)                              \
  ((bytes) == 4 ? qel_dnn_avx512_kor_##name##_F32(__VA_ARGS__) \
                : qel_dnn_avx512_kor_##name##_F64(__VA_ARGS__))

namespace qel::test {

using dnn::extents, dnn::plain_layout, dnn::padded_layout, dnn::blocked_layout;

/// The elements of a tensor in its logical order, dimension 0 fastest.
using values = std::vector<double>;
using size_list = std::vector<std::uint64_t>;

values random_integers(index count, std::uint64_t seed = 1);
/// In [-1, 1], and exact as floats.
values random_reals(index count, std::uint64_t seed = 1);

/// The elements of a layout, without its border.
index element_count(const dnn_layout& layout);
index offset_in(const dnn_layout& layout, index element);

dnn_layout strided_layout(index element_size, const extents& sizes,
                          const dnn::dimension_list& strides);

/// The parameter is the element size.
struct in_both_precisions : testing::TestWithParam<index> {
  const index bytes = GetParam(), block = 64 / bytes;
  const double tolerance = bytes == 4 ? 2e-5 : 1e-12;
};

#define QEL_DNN_SUITE(name)        \
  using name = in_both_precisions; \
  INSTANTIATE_TEST_SUITE_P(, name, testing::Values(4, 8), testing::PrintToStringParamName())

using creator = std::function<dnn::status(dnn_primitive**)>;

/// The status of a create; its primitive is deleted at once.
dnn::status status_of(const creator& create);

/// Runs a check that creates its primitive through its argument. While every allocation from some
/// point on is refused, a create that answers no memory ends the check, and passes.
void check_unless_refused(const std::function<void(const creator&)>& check, const creator& create);

class session {
 public:
  /// Every resource gets a guarded buffer full of `sentinel`. A failed create ends the test.
  explicit session(const creator& create);
  ~session();
  session(const session&) = delete;

  bool has(int type) const { return slots_.contains(type); }
  const dnn_layout& layout(int type) const { return slots_.at(type).layout; }
  dnn_primitive* primitive() const { return primitive_; }

  /// Sets the elements, and a stored border to zero. A resource that the primitive lacks is
  /// ignored.
  session& put(int type, const values& elements);
  /// Sets the whole buffer.
  session& put_raw(int type, const values& buffer);
  /// Copies a buffer, bit for bit.
  session& take(int type, const session& other);

  dnn::status try_execute();
  session& execute();

  values get(int type) const;
  values get_raw(int type) const;

 private:
  struct slot {
    dnn_layout layout;
    guarded_array<char> memory;
  };

  dnn_primitive* primitive_ = nullptr;
  std::map<int, slot> slots_;
};

}  // namespace qel::test
