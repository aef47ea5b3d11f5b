// Plain DNN layouts with sizes and strides from the input, their serialized form read back whole
// and with bytes overwritten, and conversions between two layouts of one shape. Every call answers
// with a status; a layout read back equals the one written; a conversion moves each element to its
// place and nowhere else.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/control.h"
#include "qel/dnn.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

bool answered(dnn_status_code s) {
  return among<dnn_status_code>(s, {QEL_DNN_SUCCESS, QEL_DNN_BAD_ARGUMENT, QEL_DNN_NO_MEMORY,
                                    QEL_DNN_BAD_DIMENSION_COUNT, QEL_DNN_UNSUPPORTED});
}

struct plain {
  std::vector<std::uint64_t> sizes, strides;
  dnn_layout* layout = nullptr;
  dnn_status_code made = QEL_DNN_BAD_ARGUMENT;

  plain(input& in, std::uint64_t dims, const std::vector<std::uint64_t>& shape) : sizes(shape) {
    std::uint64_t dense = 1;
    for (std::uint64_t d = 0; d < dims; ++d) {
      const bool odd = in.bits(1) < 20;
      strides.push_back(odd ? std::uint64_t(in.size_or_odd(0, 3)) : dense * in.between(1, 2));
      dense = strides.back() * sizes[d] + in.between(0, 2);
    }
    made = qel_dnn_avx512_kor_LayoutCreate_F64(&layout, dims, sizes.data(), strides.data());
    check(answered(made), "LayoutCreate answers a status", made);
    if (made != QEL_DNN_SUCCESS) check(layout == nullptr, "a refused layout is not handed out");
  }
  ~plain() { qel_dnn_avx512_kor_LayoutDelete_F64(layout); }

  /// Where element e lies, dimension 0 fastest.
  std::uint64_t place(std::uint64_t e) const {
    std::uint64_t p = 0;
    for (std::size_t d = 0; d < sizes.size(); ++d) p += e % sizes[d] * strides[d], e /= sizes[d];
    return p;
  }
};

void serialization(input& in, const plain& a) {
  const std::uint64_t bytes = qel_dnn_avx512_kor_LayoutSerializationBufferSize_F64();
  check(bytes == 1340, "a serialized layout takes 1340 bytes", std::int64_t(bytes));
  std::vector<std::uint8_t> buffer(bytes + 1);
  std::uint8_t* form = buffer.data() + 1;  // No alignment is needed.
  check(qel_dnn_avx512_kor_LayoutSerialize_F64(a.layout, form) == QEL_DNN_SUCCESS,
        "a layout serializes");
  dnn_layout* back = nullptr;
  check(qel_dnn_avx512_kor_LayoutDeserialize_F64(&back, form) == QEL_DNN_SUCCESS,
        "a serialized layout reads back");
  check(qel_dnn_avx512_kor_LayoutCompare_F64(a.layout, back) == 1, "it reads back the same");
  check(qel_dnn_avx512_kor_LayoutGetMemorySize_F64(back) ==
            qel_dnn_avx512_kor_LayoutGetMemorySize_F64(a.layout),
        "and with the same size");
  qel_dnn_avx512_kor_LayoutDelete_F64(back);
  // A stored form that was damaged: any status, and a layout fit to be used and deleted.
  for (int k = int(in.between(1, 8)); k > 0; --k)
    form[in.between(0, std::int64_t(bytes) - 1)] = std::uint8_t(in.bits(1));
  back = nullptr;
  const dnn_status_code read = qel_dnn_avx512_kor_LayoutDeserialize_F64(&back, form);
  check(answered(read), "LayoutDeserialize answers a status", read);
  if (read == QEL_DNN_SUCCESS) {
    qel_dnn_avx512_kor_LayoutGetMemorySize_F64(back);
    qel_dnn_avx512_kor_LayoutCompare_F64(a.layout, back);
  } else {
    check(back == nullptr, "a refused form gives no layout");
  }
  qel_dnn_avx512_kor_LayoutDelete_F64(back);
}

void conversion(input& in, const plain& a, const plain& b) {
  dnn_primitive* convert = nullptr;
  const dnn_status_code made =
      qel_dnn_avx512_kor_ConversionCreate_F64(&convert, a.layout, b.layout);
  check(answered(made), "ConversionCreate answers a status", made);
  if (made != QEL_DNN_SUCCESS) return;
  const std::uint64_t from_bytes = qel_dnn_avx512_kor_LayoutGetMemorySize_F64(a.layout),
                      to_bytes = qel_dnn_avx512_kor_LayoutGetMemorySize_F64(b.layout);
  if (from_bytes > (1 << 20) || to_bytes > (1 << 20)) {
    qel_dnn_avx512_kor_Delete_F64(convert);
    return;
  }
  // The elements, or 2^21 for any more than 2^20.
  std::uint64_t count = 1;
  for (const std::uint64_t n : a.sizes)
    count = n > (1 << 20) ? 1 << 21 : std::min<std::uint64_t>(count * n, 1 << 21);
  for (const std::uint64_t n : a.sizes) count = n == 0 ? 0 : count;
  // With strides of 0, few bytes can hold more elements than a run has time to copy.
  if (count > (1 << 20)) {
    qel_dnn_avx512_kor_Delete_F64(convert);
    return;
  }
  std::vector<double> x(from_bytes / sizeof(double)), y(to_bytes / sizeof(double), -7);
  for (double& v : x) v = in.unit();
  const dnn_status_code done =
      qel_dnn_avx512_kor_ConversionExecute_F64(convert, x.data(), y.data());
  // An empty layout has no buffer, and a null one is a bad argument.
  const bool empty = x.empty() || y.empty();
  check(done == QEL_DNN_SUCCESS || done == QEL_DNN_NO_MEMORY ||
            (empty && done == QEL_DNN_BAD_ARGUMENT),
        "ConversionExecute answers a status", done);
  if (done == QEL_DNN_SUCCESS) {
    // Where two elements share a place, either may stand there: only lone ones are compared.
    std::vector<int> writers(y.size());
    for (std::uint64_t e = 0; e < count; ++e) ++writers[b.place(e)];
    for (std::uint64_t e = 0; e < count; ++e) {
      const std::uint64_t p = b.place(e);
      if (writers[p] == 1)
        check(y[p] == x[a.place(e)], "an element lands in its place", std::int64_t(e));
    }
  }
  qel_dnn_avx512_kor_Delete_F64(convert);
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::fuzz::input in(data, size);
  const std::int64_t live = qel::core::live_blocks();
  {
    const std::uint64_t dims =
        in.bits(1) < 8 ? std::uint64_t(in.size_or_odd(0, 33)) : in.between(1, 4);
    std::vector<std::uint64_t> shape;
    for (std::uint64_t d = 0; d < dims && d < 33; ++d)
      shape.push_back(in.bits(1) < 16 ? std::uint64_t(in.size_or_odd(0, 5)) : in.between(1, 5));
    shape.resize(dims < 33 ? dims : 33, 1);
    const qel::fuzz::plain a(in, dims < 33 ? dims : 33, shape);
    if (a.made == QEL_DNN_SUCCESS) {
      if (in.flag()) qel::fuzz::serialization(in, a);
      const qel::fuzz::plain b(in, a.sizes.size(), shape);
      if (b.made == QEL_DNN_SUCCESS) qel::fuzz::conversion(in, a, b);
    }
  }
  qel::fuzz::check(qel::core::live_blocks() == live,
                   "deleted layouts and primitives leave no block",
                   qel::core::live_blocks() - live);
  return 0;
}
