// A whole life of layouts and primitives under refused memory: each call either fails with no
// memory and the sequence stops, or the sequence ends with the bits of a run refused nothing.
#include <cstring>

#include "tests/dnn/support/session.h"

namespace qel::test {
namespace {

QEL_DNN_SUITE(RefusedAllocations);

struct shape {
  size_list sizes, to_strides;  // Plain strides from, and wider ones to convert into.
};

/// The bytes that the conversion wrote, or the first status that was not a success.
struct outcome {
  dnn::status status = QEL_DNN_SUCCESS;
  std::vector<char> result;
};

outcome live_through(index bytes, const shape& s) {
  outcome o;
  // Keeps the first failure and answers false from then on, so the && chains below stop at the
  // call that failed and o.status still names its cause.
  const auto step = [&](dnn::status status) {
    if (o.status == QEL_DNN_SUCCESS) o.status = status;
    return o.status == QEL_DNN_SUCCESS;
  };
  const std::uint64_t ndims = s.sizes.size();
  size_list strides(ndims, 1);
  // Sizes {5, 4, 3, 2} give the dense strides {1, 5, 20, 60}.
  for (std::uint64_t d = 1; d < ndims; ++d) strides[d] = strides[d - 1] * s.sizes[d - 1];

  dnn_layout *plain = nullptr, *read = nullptr, *given = nullptr, *wider = nullptr;
  dnn_primitive *relu = nullptr, *conversion = nullptr;
  void *src = nullptr, *dst = nullptr, *out = nullptr;
  std::vector<char> form(QEL_DNN(bytes, LayoutSerializationBufferSize));
  // LayoutCompare answers 1 for equal layouts, not a status, so its answer is turned into one. The
  // later steps of this chain work from `read`, or from what was made out of it, so the
  // deserialized layout must do everything the plain one would.
  if (step(QEL_DNN(bytes, LayoutCreate, &plain, ndims, s.sizes.data(), strides.data())) &&
      step(QEL_DNN(bytes, LayoutSerialize, plain, form.data())) &&
      step(QEL_DNN(bytes, LayoutDeserialize, &read, form.data())) &&
      step(QEL_DNN(bytes, LayoutCompare, plain, read) == 1 ? QEL_DNN_SUCCESS
                                                           : QEL_DNN_BAD_ARGUMENT) &&
      step(QEL_DNN(bytes, ReLUCreateForward, &relu, nullptr, read, 0.25)) &&
      step(QEL_DNN(bytes, LayoutCreateFromPrimitive, &given, relu, QEL_DNN_DST)) &&
      step(QEL_DNN(bytes, AllocateBuffer, &src, read)) &&
      step(QEL_DNN(bytes, AllocateBuffer, &dst, given))) {
    const values x = random_reals(element_count(*plain), 5);
    if (bytes == 4)
      std::ranges::copy(x, static_cast<float*>(src));
    else
      std::ranges::copy(x, static_cast<double*>(src));
    void* resources[QEL_DNN_RESOURCE_COUNT] = {};
    resources[QEL_DNN_SRC] = src, resources[QEL_DNN_DST] = dst;
    if (step(QEL_DNN(bytes, Execute, relu, resources)) &&
        step(QEL_DNN(bytes, LayoutCreate, &wider, ndims, s.sizes.data(), s.to_strides.data())) &&
        step(QEL_DNN(bytes, ConversionCreate, &conversion, given, wider)) &&
        step(QEL_DNN(bytes, AllocateBuffer, &out, wider))) {
      const std::uint64_t size = QEL_DNN(bytes, LayoutGetMemorySize, wider);
      // Strides wider than the sizes leave gaps, such as one element after each row of 5 at a
      // stride of 6. Zeroed first, they hold the same bytes in two runs, so the whole buffer can
      // be compared.
      std::memset(out, 0, size);
      if (step(QEL_DNN(bytes, ConversionExecute, conversion, dst, out)))
        o.result.assign(static_cast<char*>(out), static_cast<char*>(out) + size);
    }
  }
  // Reached after a stop at any step, with null in whatever was not made. Buffers and layouts are
  // released even when null and must answer 0; primitives are skipped when null.
  for (void* buffer : {src, dst, out}) EXPECT_EQ(QEL_DNN(bytes, ReleaseBuffer, buffer), 0);
  for (dnn_primitive* primitive : {relu, conversion}) {
    if (primitive) {
      EXPECT_EQ(QEL_DNN(bytes, Delete, primitive), 0);
    }
  }
  for (dnn_layout* layout : {plain, read, given, wider})
    EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, layout), 0);
  return o;
}

TEST_P(RefusedAllocations, EachCallFailsOrTheLifeGivesTheSameBits) {
  const shape shapes[] = {{{5, 4, 3, 2}, {1, 6, 24, 80}}, {{7, 3, 16, 2}, {2, 16, 48, 800}}};
  for (const shape& s : shapes) {
    SCOPED_TRACE(testing::PrintToString(s.sizes));
    const outcome plain = live_through(bytes, s);
    ASSERT_EQ(plain.status, QEL_DNN_SUCCESS);
    const int refusals = refuse_each_allocation([&] {
      const outcome o = live_through(bytes, s);
      // A failure counts as right only when an allocation was really refused in this run and the
      // status says no memory; any other status is an error of the call that gave it.
      if (o.status != QEL_DNN_SUCCESS)
        EXPECT_TRUE(refusal_met() && o.status == QEL_DNN_NO_MEMORY) << o.status;
      else
        EXPECT_EQ(o.result, plain.result);
    });
    // Guards against a pass in which hardly any allocation was refused and the lambda compared
    // nothing but undisturbed runs.
    EXPECT_GE(refusals, 6);
  }
}

}  // namespace
}  // namespace qel::test
