/*
 * Checks the layout calls of the DNN interface, and then the argument checks shared by primitives.
 * The layout tests go from memory size to the serialized byte form and to comparison, and build
 * their inputs either through the create call or with helpers that return a layout by value. Calls
 * go through QEL_DNN with `bytes`, the element size of the current run. Layouts that the interface
 * creates are handed back to its delete call, while those on the stack are passed by address only.
 */
#include <cstring>

#include "tests/dnn/support/session.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(Layout);

TEST_P(Layout, IsSizedByItsWidestDimensionOrItsReach) {
  // Takes one layout through create, size, allocate, release and delete, and returns its size in
  // elements. A size of zero must make the allocation fail, yet the release that follows must
  // still succeed.
  const auto elements = [&](size_list sizes, size_list strides) {
    dnn_layout* layout = nullptr;
    EXPECT_EQ(QEL_DNN(bytes, LayoutCreate, &layout, sizes.size(), sizes.data(), strides.data()), 0);
    const std::uint64_t size = QEL_DNN(bytes, LayoutGetMemorySize, layout);
    void* buffer = nullptr;
    EXPECT_EQ(QEL_DNN(bytes, AllocateBuffer, &buffer, layout), size ? 0 : QEL_DNN_BAD_ARGUMENT);
    EXPECT_EQ(QEL_DNN(bytes, ReleaseBuffer, buffer), 0);
    EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, layout), 0);
    return index(size) / bytes;
  };
  // The size is the larger of two measures. Here the widest dimension gives 2 x 8 = 16 and the
  // reach to the last element only 3 x 1 + 1 x 8 + 1 = 12. In the next case the reach wins: 3 x 2
  // + 3 x 3 + 1 = 16 against 4 x 3 = 12.
  EXPECT_EQ(elements({4, 2}, {1, 8}), 16);
  EXPECT_EQ(elements({4, 4}, {2, 3}), 16);
  EXPECT_EQ(elements({4, 0}, {1, 4}), 0);
  EXPECT_EQ(elements(size_list(32, 1), size_list(32, 1)), 1);
  EXPECT_EQ(core::live_blocks(), 0);
  EXPECT_EQ(blocked_layout(4, {2, 32}, {{16}, {32, 16, 1}}).span(), 64u);
  // A partly filled last block counts only up to its last element: 20 leaves 4 in the second block
  // of 16, so the reach is 32 + 16 + 3 + 1 = 52, and the final argument adds 5.
  EXPECT_EQ(blocked_layout(4, {2, 20}, {{16}, {32, 16, 1}}, 5).span(), 57u);

  const size_list ones(33, 1);
  dnn_layout* out = nullptr;
  // The counts just outside 1 to 32; the case of 32 ones above is accepted.
  for (const int ndims : {0, 33})
    EXPECT_EQ(QEL_DNN(bytes, LayoutCreate, &out, ndims, ones.data(), ones.data()),
              QEL_DNN_BAD_DIMENSION_COUNT);
  EXPECT_EQ(QEL_DNN(bytes, LayoutCreate, &out, 1, ones.data(), nullptr), QEL_DNN_BAD_ARGUMENT);
}

using serialized = std::array<char, 1340>;

// Overwrites four bytes at each byte offset in a copy, so the caller's form stays as it was. An
// offset must leave room for a whole word within the array.
serialized with_words(serialized form, std::vector<std::pair<int, std::uint32_t>> words) {
  for (const auto& [offset, word] : words) std::memcpy(&form[offset], &word, sizeof word);
  return form;
}

/// 3 channels of 4 x 3 pixels with a border of 1, in 2 images.
const serialized golden = with_words({}, {{0, 1336},
                                          {4, 1},
                                          {12, 4},
                                          {20, 3},
                                          {28, 6},
                                          {36, 5},
                                          {44, 2},
                                          {276, 1},
                                          {284, 3},
                                          {292, 18},
                                          {300, 90},
                                          {532, 4},
                                          {556, 1},
                                          {564, 1},
                                          {572, 1}});

TEST_P(Layout, SerializedFormIsFixedAndCarriesNoStrayBytes) {
  EXPECT_EQ(QEL_DNN(bytes, LayoutSerializationBufferSize), golden.size());
  const dnn_layout padded = padded_layout(4, {4, 3, 3, 2}, {1, 1, 1});
  const dnn_layout blocked = blocked_layout(4, {2, 32}, {{16}, {32, 16, 1}}, 7);
  serialized form;
  QEL_DNN(bytes, LayoutSerialize, &blocked, form.data());
  // Patching the form with the expected words leaves it equal to itself only if it already held
  // them, so this checks those five words and no others.
  EXPECT_EQ(form, with_words(form, {{556, 3}, {572, 16}, {836, 32}, {844, 1}, {1332, 7}}));

  // The list holds its own copy of `form`, which the loop body then overwrites.
  for (const auto& [layout, clean] : {std::pair{padded, golden}, {blocked, form}}) {
    // Words that neither layout uses, such as those after the fourth size and the fourth stride.
    // Reading must ignore them, and writing the layout again must not bring them back.
    const serialized dirty = with_words(clean, {{52, 9}, {308, 9}, {540, 9}, {548, 9}, {900, 9}});
    dnn_layout* read = nullptr;
    ASSERT_EQ(QEL_DNN(bytes, LayoutDeserialize, &read, dirty.data()), 0);
    EXPECT_EQ(QEL_DNN(bytes, LayoutCompare, read, &layout), 1);
    EXPECT_EQ(QEL_DNN(bytes, LayoutSerialize, read, form.data()), 0);
    EXPECT_EQ(form, clean);
    QEL_DNN(bytes, LayoutDelete, read);
  }

  // Each pair spoils one word of an otherwise valid form. At offset 12 stands the dimension count,
  // tried on both sides of 1 to 32.
  for (const auto& fault : {std::pair{0, 1335}, {4, 5}, {4, 4}, {12, 0}, {12, 33}, {532, 2}}) {
    dnn_layout* read = nullptr;
    EXPECT_EQ(QEL_DNN(bytes, LayoutDeserialize, &read, with_words(golden, {fault}).data()),
              QEL_DNN_BAD_ARGUMENT)
        << fault.first;
  }
}

TEST_P(Layout, OnlyBlockedLayoutsCompareElementSizes) {
  const auto equal = [&](dnn_layout a, dnn_layout b) {
    return QEL_DNN(bytes, LayoutCompare, &a, &b);
  };
  EXPECT_TRUE(equal(plain_layout(4, {2, 3}), plain_layout(8, {2, 3})));
  EXPECT_FALSE(equal(blocked_layout(4, {2, 3}), blocked_layout(8, {2, 3})));
  EXPECT_FALSE(equal(plain_layout(4, {2, 3}), strided_layout(4, {2, 3}, {1, 4})));
  // With its border the second layout is as wide as the first, 2 + 2 x 1 = 4, but the two must
  // still differ.
  EXPECT_FALSE(equal(padded_layout(4, {4, 4, 3, 1}), padded_layout(4, {2, 4, 3, 1}, {1, 0, 1})));
}

QEL_DNN_SUITE(Primitive);

TEST_P(Primitive, CommonCallsCheckTheirArguments) {
  dnn_layout layout = plain_layout(bytes, {4});
  // Holds `layout` by reference, so the flag set at the end of the test changes what a later
  // create sees.
  const auto relu = [&](dnn_primitive** out) {
    return QEL_DNN(bytes, ReLUCreateForward, out, nullptr, &layout, 0);
  };
  const session layer(relu);
  dnn_primitive* primitive = layer.primitive();
  double data[4] = {};
  void *pointers[2] = {data, nullptr}, *attributes = nullptr;
  EXPECT_EQ(QEL_DNN(bytes, Execute, primitive, pointers), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(QEL_DNN(bytes, Execute, nullptr, pointers), QEL_DNN_BAD_ARGUMENT);
  // The pointers still include a null, so the answer shows that lack of support is reported ahead
  // of a bad argument.
  EXPECT_EQ(QEL_DNN(bytes, ExecuteAsync, primitive, pointers), QEL_DNN_UNSUPPORTED);
  EXPECT_EQ(QEL_DNN(bytes, WaitFor, primitive), QEL_DNN_UNSUPPORTED);
  EXPECT_EQ(QEL_DNN(bytes, PrimitiveAttributesCreate, &attributes), 0);
  EXPECT_EQ(QEL_DNN(bytes, PrimitiveGetAttributes, primitive, &attributes), 0);
  EXPECT_EQ(QEL_DNN(bytes, PrimitiveAttributesDestroy, attributes), 0);
  for (const std::uint32_t kind : {15, 16, 28}) {
    // This primitive lives on the stack, so the delete has to refuse its kind before it frees
    // anything.
    dnn_primitive unknown{dnn::primitive_kind(kind)};
    EXPECT_EQ(QEL_DNN(bytes, Delete, &unknown), QEL_DNN_BAD_ARGUMENT);
  }

  dnn_layout* copy = nullptr;
  for (const std::uint32_t type : {2u, 32u, ~0u})
    EXPECT_EQ(QEL_DNN(bytes, LayoutCreateFromPrimitive, &copy, primitive, type),
              QEL_DNN_BAD_ARGUMENT);
  // The body must cope with both outcomes: a refused allocation has to give the out-of-memory
  // status, and then `copy` is not read; otherwise the copy is compared and deleted. The expected
  // 1 is the number of allocations the call makes.
  EXPECT_EQ(refuse_each_allocation([&] {
              const dnn::status answer =
                  QEL_DNN(bytes, LayoutCreateFromPrimitive, &copy, primitive, QEL_DNN_DST);
              ASSERT_EQ(answer, refusal_met() ? QEL_DNN_NO_MEMORY : 0);
              if (answer != 0) return;
              EXPECT_TRUE(*copy == layout);
              QEL_DNN(bytes, LayoutDelete, copy);
            }),
            1);

  layout.flag = 1;
  EXPECT_EQ(status_of(relu), QEL_DNN_UNSUPPORTED);
  EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, &layout), QEL_DNN_BAD_ARGUMENT);
}

}  // namespace
}  // namespace qel::test
