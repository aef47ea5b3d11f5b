// DNN inner-product creates of every pass, in either precision, with dimension counts, source
// sizes and output counts from the input: mostly a shape that the create should take, now and then
// one past every bound, or sizes that leave some tensor empty, and the core's team changed between
// the create and the execution. Every create answers with a status, refuses exactly the shapes that
// the header refuses, and hands out a primitive only on success. An accepted one hands out dense
// layouts of its own element size, whose memory sizes cover every element; it executes, in buffers
// of exactly those sizes, and its results equal a plain model's sums of small integers, which every
// order adds exactly. A pass whose output is empty executes beside inputs too large to be read.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "core/control.h"
#include "dnn/layout.h"
#include "qel/dnn.h"
#include "tests/fuzz/dnn_team.h"
#include "tests/fuzz/input.h"

namespace qel::fuzz {
namespace {

using u64 = std::uint64_t;
using wide = __int128;

/// The most elements of a tensor that a case fills or checks, the most terms of its sums, the most
/// bytes of a buffer that it fills, and the most of one that the pass must not read.
constexpr wide budget = 1 << 15, most_terms = 1 << 19;
constexpr u64 most_bytes = 1 << 20, unread_bytes = u64{1} << 28;
constexpr wide far = wide{1} << 63;

enum pass_kind { forward, forward_bias, backward_data, backward_filter, backward_bias, passes };

bool answered(dnn_status_code s) {
  return among<dnn_status_code>(s, {QEL_DNN_SUCCESS, QEL_DNN_BAD_ARGUMENT, QEL_DNN_NO_MEMORY,
                                    QEL_DNN_BAD_DIMENSION_COUNT, QEL_DNN_UNSUPPORTED});
}

wide saturated(wide a, wide b) {
  return a == 0 || b == 0 ? 0 : std::min(a * std::min(b, far), far);
}

/// A tensor's sizes, innermost first, and what its dense layout reaches.
struct tensor {
  std::vector<wide> sizes;

  wide elements() const {
    wide product = 1;
    for (const wide n : sizes) product = saturated(product, n);
    return product;
  }
  /// The sum over its dimensions of size x dense stride, saturated: at least the elements.
  wide reach() const {
    wide sum = 0, stride = 1;
    for (const wide n : sizes) {
      sum = std::min(sum + saturated(n, stride), far);
      stride = saturated(stride, n);
    }
    return sum;
  }
  /// Whether a create must refuse it: its bytes reach 2^63, or a size does, which no index holds.
  bool too_large(wide element_size) const {
    return reach() * element_size >= far ||
           std::ranges::any_of(sizes, [](wide n) { return n >= far; });
  }
};

/// An inner product as its caller describes it. The model reads its sizes from these alone, as the
/// create does, so that a create that reads them otherwise shows in the results.
struct description {
  pass_kind way;
  u64 ndims;
  std::vector<u64> sizes;  ///< What the create reads: min(ndims, 40) entries, so none past them.
  u64 outputs;             ///< The backward bias takes its count from sizes[0].
  bool null_sizes;
  int create_team, execute_team;  ///< The core's team sizes; 0 leaves them to OpenMP.

  bool dimensions_fit() const {
    return way == backward_bias ? ndims == 2 : ndims >= 2 && ndims <= 32;
  }

  /// N, K and OC, saturated at 2^63.
  wide images() const { return sizes[ndims - 1]; }
  wide inputs() const {
    if (way == backward_bias) return 0;
    wide product = 1;
    for (u64 d = 0; d + 1 < ndims; ++d) product = saturated(product, sizes[d]);
    return product;
  }
  wide channels() const { return way == backward_bias ? wide{sizes[0]} : wide{outputs}; }

  tensor src() const {
    tensor t;
    for (u64 d = 0; d < ndims; ++d) t.sizes.push_back(sizes[d]);
    return t;
  }
  tensor dst() const { return {{channels(), images()}}; }
  tensor filter() const { return {{inputs(), channels()}}; }
  tensor bias() const { return {{channels()}}; }

  /// The tensors that the pass takes, in the order of `resources_of`; the last is its output.
  std::vector<tensor> tensors() const {
    switch (way) {
      case forward: return {src(), filter(), dst()};
      case forward_bias: return {src(), filter(), bias(), dst()};
      case backward_data: return {dst(), filter(), src()};
      case backward_filter: return {src(), dst(), filter()};
      default: return {dst(), bias()};
    }
  }

  /// The terms of the sums: the products, and the bias, one for each output. Where there are none,
  /// the output is zero and the inputs are not read.
  wide terms() const {
    const wide outputs_of_all = saturated(channels(), images());
    if (way == backward_bias) return outputs_of_all;
    const wide products = saturated(outputs_of_all, inputs());
    return way == forward_bias ? std::min(products + outputs_of_all, far) : products;
  }
};

/// The resources of a pass, in the order of `description::tensors`.
std::vector<int> resources_of(pass_kind way) {
  switch (way) {
    case forward: return {QEL_DNN_SRC, QEL_DNN_FILTER, QEL_DNN_DST};
    case forward_bias: return {QEL_DNN_SRC, QEL_DNN_FILTER, QEL_DNN_BIAS, QEL_DNN_DST};
    case backward_data: return {QEL_DNN_DIFF_DST, QEL_DNN_FILTER, QEL_DNN_DIFF_SRC};
    case backward_filter: return {QEL_DNN_SRC, QEL_DNN_DIFF_DST, QEL_DNN_DIFF_FILTER};
    default: return {QEL_DNN_DIFF_DST, QEL_DNN_DIFF_BIAS};
  }
}

/// The answer that the header and the create's rules give, or success.
dnn_status_code expected(const description& p, wide element_size) {
  if (!p.dimensions_fit()) return QEL_DNN_BAD_DIMENSION_COUNT;
  if (p.null_sizes || (p.way != backward_bias && p.outputs == 0)) return QEL_DNN_BAD_ARGUMENT;
  for (const tensor& t : p.tensors())
    if (t.too_large(element_size)) return QEL_DNN_BAD_ARGUMENT;
  return QEL_DNN_SUCCESS;
}

dnn_status_code create(const description& p, index element_size, dnn_primitive** out) {
  const team_scope team(p.create_team);
  const u64* sizes = p.null_sizes ? nullptr : p.sizes.data();
#define QEL_CREATE(Name) \
  QEL_BY_SIZE(element_size, InnerProductCreate##Name, out, nullptr, p.ndims, sizes, p.outputs)
  switch (p.way) {
    case forward: return QEL_CREATE(Forward);
    case forward_bias: return QEL_CREATE(ForwardBias);
    case backward_data: return QEL_CREATE(BackwardData);
    case backward_filter: return QEL_CREATE(BackwardFilter);
    default:
      return QEL_BY_SIZE(element_size, InnerProductCreateBackwardBias, out, nullptr, p.ndims,
                         sizes);
  }
#undef QEL_CREATE
}

/// A buffer of exactly the bytes that a layout asks for, so that AddressSanitizer sees both ends;
/// a buffer that the pass must not read is left as it comes.
struct buffer {
  std::unique_ptr<unsigned char[]> bytes;
  explicit buffer(u64 n, bool cleared = true)
      : bytes(cleared ? new unsigned char[n ? n : 1]() : new unsigned char[n ? n : 1]) {}
};

/// The model's output, from the logical values of the inputs, following the steps of each pass:
/// row-major, dst[n][o] = sum_i filter[o][i] src[n][i] (+ bias[o]), diff_src[n][i] =
/// sum_o filter[o][i] diff_dst[n][o], diff_filter[o][i] = sum_n src[n][i] diff_dst[n][o] and
/// diff_bias[o] = sum_n diff_dst[n][o].
std::vector<double> model(const description& p, const std::vector<std::vector<double>>& given,
                          std::size_t written) {
  std::vector<double> result(written);
  if (p.terms() == 0) return result;
  const u64 n_images = u64(p.images()), n_inputs = u64(p.inputs()), n_outputs = u64(p.channels());
  for (u64 n = 0; n < n_images; ++n)
    for (u64 o = 0; o < n_outputs; ++o) {
      const u64 y = o + n * n_outputs;
      switch (p.way) {
        case forward:
        case forward_bias:
          for (u64 i = 0; i < n_inputs; ++i)
            result[y] += given[1][i + o * n_inputs] * given[0][i + n * n_inputs];
          if (p.way == forward_bias) result[y] += given[2][o];
          break;
        case backward_data:
          for (u64 i = 0; i < n_inputs; ++i)
            result[i + n * n_inputs] += given[1][i + o * n_inputs] * given[0][y];
          break;
        case backward_filter:
          for (u64 i = 0; i < n_inputs; ++i)
            result[i + o * n_inputs] += given[0][i + n * n_inputs] * given[1][y];
          break;
        default: result[o] += given[0][y];
      }
    }
  return result;
}

/// Where element e of a plain layout lies, dimension 0 fastest.
u64 place(const dnn_layout& layout, u64 e) {
  u64 at = 0;
  for (index d = 0; d < layout.ndims(); ++d) {
    const u64 n = u64(layout.sizes[d]);
    at += e % n * u64(layout.strides[d]), e /= n;
  }
  return at;
}

template <class T>
void run(input& in, const description& p) {
  dnn_primitive* primitive = nullptr;
  if (!p.dimensions_fit()) {
    const dnn_status_code made = create(p, sizeof(T), &primitive);
    check(made == QEL_DNN_BAD_DIMENSION_COUNT && !primitive,
          "a create refuses a count of dimensions out of bounds", made);
    return;
  }
  const std::vector<tensor> tensors = p.tensors();
  const dnn_status_code want = expected(p, sizeof(T));
  std::vector<wide> counts;
  for (const tensor& t : tensors) counts.push_back(t.elements());
  // Tensors of many elements are only worth the create's answer where it must refuse them, or
  // where the pass must not read them.
  const bool empty_output = counts.back() == 0;
  constexpr wide many = 1 << 16;
  if (want == QEL_DNN_SUCCESS && !empty_output &&
      std::ranges::any_of(counts, [](wide n) { return n > many; }))
    return;

  const dnn_status_code made = create(p, sizeof(T), &primitive);
  check(answered(made), "a create answers a status", made);
  check((made == QEL_DNN_SUCCESS) == (primitive != nullptr),
        "a create hands out a primitive on success", made);
  if (want != QEL_DNN_SUCCESS)
    check(made == want, "a create refuses what the header refuses, with its answer", made);
  else
    check(made == QEL_DNN_SUCCESS || made == QEL_DNN_NO_MEMORY, "a create takes a sound shape",
          made);
  if (made != QEL_DNN_SUCCESS) return;

  const std::vector<int> used = resources_of(p.way);
  std::array<dnn_layout*, QEL_DNN_RESOURCE_COUNT> layouts{};
  std::vector<buffer> memory;
  memory.reserve(used.size());
  void* pointers[QEL_DNN_RESOURCE_COUNT] = {};
  bool runs = p.terms() <= most_terms;
  for (std::size_t r = 0; r < used.size(); ++r) {
    const int type = used[r];
    dnn_layout*& layout = layouts[type];
    check(QEL_BY_SIZE(sizeof(T), LayoutCreateFromPrimitive, &layout, primitive,
                      std::uint32_t(type)) == QEL_DNN_SUCCESS,
          "a primitive hands out the layout of each resource", type);
    check(layout->element_size == index(sizeof(T)), "a layout of the create's element size", type);
    check(layout->is_plain() && layout->is_dense(), "an inner product's layouts are dense", type);
    const std::vector<wide>& sizes = tensors[r].sizes;
    check(layout->ndims() == std::ssize(sizes) &&
              std::ranges::equal(sizes, std::span(layout->sizes.values.data(), sizes.size()),
                                 [](wide a, index b) { return a == wide{u64(b)}; }),
          "a layout has the sizes of its tensor", type);
    const u64 bytes = QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, layout), span = bytes / sizeof(T);
    const u64 count = u64(counts[r]);
    check(count == 0 ? bytes == 0 : place(*layout, count - 1) < span && bytes % sizeof(T) == 0,
          "the memory size covers the last element", type);
    const bool output = r + 1 == used.size();
    const bool unread = !output && p.terms() == 0 && bytes <= unread_bytes;
    if (!unread && (count > budget || bytes > most_bytes)) {
      runs = false;
      memory.emplace_back(0);
      continue;
    }
    memory.emplace_back(bytes, !unread);
    pointers[type] = memory.back().bytes.get();
  }

  const auto finish = [&] {
    for (dnn_layout* layout : layouts) QEL_BY_SIZE(sizeof(T), LayoutDelete, layout);
    check(QEL_BY_SIZE(sizeof(T), Delete, primitive) == QEL_DNN_SUCCESS, "Delete succeeds");
  };
  if (!runs) return finish();
  // Small integers, which every order of the sums adds exactly, and NaN in the output.
  std::vector<std::vector<double>> given(used.size() - 1);
  for (std::size_t r = 0; r < used.size(); ++r) {
    T* data = reinterpret_cast<T*>(memory[r].bytes.get());
    const u64 count = u64(counts[r]);
    if (r + 1 == used.size()) {
      std::fill_n(data, count, std::numeric_limits<T>::quiet_NaN());
      break;
    }
    if (p.terms() == 0) continue;
    given[r].resize(count);
    for (u64 e = 0; e < count; ++e) data[e] = T(given[r][e] = double(in.between(-4, 4)));
  }
  // Now and then a resource that the pass needs is missing.
  const bool missing = in.bits(1) < 8;
  if (missing) pointers[used[std::size_t(in.between(0, std::int64_t(used.size()) - 1))]] = nullptr;
  dnn_status_code done;
  {
    const team_scope team(p.execute_team);
    done = QEL_BY_SIZE(sizeof(T), Execute, primitive, pointers);
  }
  if (missing) {
    check(done == QEL_DNN_BAD_ARGUMENT, "Execute refuses a missing resource", done);
    return finish();
  }
  check(done == QEL_DNN_SUCCESS || done == QEL_DNN_NO_MEMORY, "Execute answers a status", done);
  if (done == QEL_DNN_SUCCESS) {
    const std::size_t written = std::size_t(counts.back());
    const std::vector<double> model_result = model(p, given, written);
    const T* result = reinterpret_cast<const T*>(memory.back().bytes.get());
    for (u64 e = 0; e < written; ++e)
      check(double(result[e]) == model_result[e], "a result equals the model's sum",
            std::int64_t(e));
  }
  finish();
}

/// Mostly a size in [low, high], now and then one that breaks sizes.
u64 size(input& in, std::int64_t low, std::int64_t high) {
  return u64(in.bits(1) < 24 ? in.size_or_odd(low, high) : in.between(low, high));
}

description describe(input& in) {
  description p{};
  p.way = pass_kind(in.between(0, passes - 1));
  const std::uint64_t pick = in.bits(1);
  p.ndims = p.way == backward_bias && pick >= 16 ? 2
            : pick < 16                          ? u64(in.size_or_odd(0, 34))
                                                 : u64(in.between(2, 5));
  const u64 stored = std::min<u64>(p.ndims, 40);
  // A wide image, many inputs in few dimensions, or a size of one of the extremes.
  for (u64 d = 0; d < stored; ++d)
    p.sizes.push_back(in.bits(1) < 16 ? u64(in.between(0, 300)) : size(in, 0, 4));
  if (p.sizes.empty()) p.sizes.push_back(0);  // so that the pointer is not null
  p.outputs = in.bits(1) < 16 ? u64(in.between(0, 300)) : size(in, 1, 6);
  p.null_sizes = in.bits(1) < 4;
  p.create_team = int(in.between(0, 4));
  p.execute_team = in.flag() ? p.create_team : int(in.between(0, 4));
  return p;
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return describe_and_run(data, size, describe,
                          []<class T>(input& in, const description& p) { run<T>(in, p); });
}
