/*
 * Wraps a primitive so that tests can hand it doubles in logical order and read them back the same
 * way. The constructor creates it and gives each layout it asks for a buffer; `put` and `get` go
 * through `offset_in` to place elements, and the raw forms convert between double and the buffer's
 * precision. Executing gathers the current buffer addresses, so puts and takes must come before it
 * and gets after. Seeded value generators and helpers for layouts and refused memory complete it.
 */
#include "tests/dnn/support/session.h"

#include <stdexcept>

namespace qel::test {

values random_integers(index count, std::uint64_t seed) {
  random_source random(seed);
  values all(count);
  for (double& x : all) x = random.small_integer<double>();
  return all;
}

values random_reals(index count, std::uint64_t seed) {
  random_source random(seed);
  values all(count);
  for (double& x : all) x = random.uniform<float>();
  return all;
}

index element_count(const dnn_layout& layout) {
  extents sizes = layout.sizes;
  // A padded layout's sizes include the border on both sides: a stored width of 9 with a pad of 1
  // has 7 elements.
  if (layout.is_padded()) sizes[1] -= 2 * layout.padded.pad_w, sizes[2] -= 2 * layout.padded.pad_h;
  return sizes.volume();
}

index offset_in(const dnn_layout& layout, index element) {
  // Splits off the lowest digit of the element number: 17 with a size of 5 gives index 2 and
  // leaves 3 for the next dimension. The calls must therefore run from the fastest dimension to
  // the slowest.
  const auto next = [&](index size) { return std::exchange(element, element / size) % size; };
  const auto& strides = layout.strides;
  index offset = 0;
  if (layout.is_padded()) {
    const auto [pad_w, pad_h, groups] = layout.padded;
    offset += (next(layout.sizes[1] - 2 * pad_w) + pad_w) * strides[1];
    offset += (next(layout.sizes[2] - 2 * pad_h) + pad_h) * strides[2];
    // In a padded layout dimensions 1 and 2 run fastest in the logical order, and dimension 0
    // follows them.
    for (const index d : {0, 3, 4})
      if (d < layout.ndims()) offset += next(layout.sizes[d]) * strides[d];
  } else if (layout.is_plain()) {
    for (index d = 0; d < layout.ndims(); ++d) offset += next(layout.sizes[d]) * strides[d];
  } else {
    offset = layout.blocked.base;
    for (index d = 0; d < layout.ndims(); ++d) {
      const index i = next(layout.sizes[d]), block = layout.blocked.blocks[d];
      // With blocks of 16, index 19 is place 3 in block 1, one outer stride plus three inner ones.
      offset +=
          i / block * layout.blocked.strides[d].outer + i % block * layout.blocked.strides[d].inner;
    }
  }
  return offset;
}

dnn_layout strided_layout(index element_size, const extents& sizes,
                          const dnn::dimension_list& strides) {
  dnn_layout layout = plain_layout(element_size, sizes);
  layout.strides = strides;
  return layout;
}

dnn::status status_of(const creator& create) {
  dnn_primitive* primitive = nullptr;
  const dnn::status answer = create(&primitive);
  // The delete must succeed exactly when the create did, so a failed create may not leave a
  // primitive that can be deleted.
  EXPECT_EQ(qel_dnn_avx512_kor_Delete_F64(primitive) == QEL_DNN_SUCCESS, answer == QEL_DNN_SUCCESS);
  return answer;
}

void check_unless_refused(const std::function<void(const creator&)>& check, const creator& create) {
  bool refused = false;
  try {
    check([&](dnn_primitive** out) {
      const dnn::status answer = create(out);
      // Remembers whether this failure is a refused allocation. The session turns it into an
      // exception, and the handler below swallows that only when this flag is set.
      refused = answer == QEL_DNN_NO_MEMORY && refusing_the_rest() && refusal_met();
      return answer;
    });
  } catch (const std::runtime_error&) {
    if (!refused) throw;
  }
}

session::session(const creator& create) {
  if (const dnn::status failure = create(&primitive_))
    throw std::runtime_error("the create gave " + std::to_string(failure));
  for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type)
    if (const dnn_layout* wanted = primitive_->layouts[type]) {
      slots_.emplace(type,
                     slot{*wanted, guarded_array<char>(wanted->span() * wanted->element_size)});
      put_raw(type, values(wanted->span(), sentinel<double>));
    }
}

session::~session() { qel_dnn_avx512_kor_Delete_F32(primitive_); }

session& session::put(int type, const values& elements) {
  if (!has(type)) return *this;
  const dnn_layout& to = layout(type);
  // Starts from poison, so gaps between elements do not look like data; a padded border is zero
  // instead.
  values buffer(to.span(), to.is_padded() ? 0 : poison<double>);
  for (index i = 0; i < element_count(to); ++i) buffer.at(offset_in(to, i)) = elements.at(i);
  return put_raw(type, buffer);
}

session& session::put_raw(int type, const values& buffer) {
  char* memory = slots_.at(type).memory.data();
  if (layout(type).element_size == sizeof(float))
    std::ranges::copy(buffer, reinterpret_cast<float*>(memory));
  else
    std::ranges::copy(buffer, reinterpret_cast<double*>(memory));
  return *this;
}

session& session::take(int type, const session& other) {
  // Replaces the memory but not the layout, so both sessions must lay this resource out alike.
  slots_.at(type).memory = other.slots_.at(type).memory;
  return *this;
}

dnn::status session::try_execute() {
  void* pointers[QEL_DNN_RESOURCE_COUNT] = {};
  // Resources that the primitive did not ask for stay null. The precision is taken from the first
  // slot, so there must be at least one.
  for (auto& [type, resource] : slots_) pointers[type] = resource.memory.data();
  return QEL_DNN(slots_.begin()->second.layout.element_size, Execute, primitive_, pointers);
}

session& session::execute() {
  EXPECT_EQ(try_execute(), QEL_DNN_SUCCESS);
  return *this;
}

values session::get(int type) const {
  const values buffer = get_raw(type);
  values elements(element_count(layout(type)));
  for (index i = 0; i < std::ssize(elements); ++i)
    elements[i] = buffer.at(offset_in(layout(type), i));
  return elements;
}

values session::get_raw(int type) const {
  const auto& [from, memory] = slots_.at(type);
  const auto read = [&](auto* first) { return values(first, first + layout(type).span()); };
  return from.element_size == sizeof(float) ? read(reinterpret_cast<const float*>(memory.data()))
                                            : read(reinterpret_cast<const double*>(memory.data()));
}

}  // namespace qel::test
