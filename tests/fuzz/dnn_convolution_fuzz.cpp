// DNN convolution creates of every pass, in either precision, with groups, channels, images,
// windows, strides and offsets from the input: mostly a geometry that the create should take,
// now and then one past every bound, or sizes that leave some tensor empty. Every create answers
// with a status and hands out a primitive only on success. An accepted one hands out layouts of
// its own element size whose memory sizes cover every element; it executes, in buffers of exactly
// those sizes, whatever its counts of groups and images where its tensors are small or empty, and
// its results equal a plain model's sums of small integers, which every order adds exactly, on a
// team of the core that may be smaller or larger than the one that the create planned for.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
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

/// The most elements of a tensor that a case visits, the most terms of its sums, and the most bytes
/// of a buffer.
constexpr wide budget = 1 << 15, most_terms = 1 << 19;
constexpr u64 most_bytes = 1 << 20;

using dnn::channels, dnn::height, dnn::images, dnn::width;

enum pass_kind { forward, forward_bias, backward_data, backward_filter, backward_bias, passes };

bool answered(dnn_status_code s) {
  return among<dnn_status_code>(s, {QEL_DNN_SUCCESS, QEL_DNN_BAD_ARGUMENT, QEL_DNN_NO_MEMORY,
                                    QEL_DNN_BAD_DIMENSION_COUNT, QEL_DNN_UNSUPPORTED});
}

/// Where the element of logical index e lies: the sizes of a padded layout count its border, which
/// the logical index skips, and its channels may stand in blocks ahead of the pixels.
u64 place(const dnn_layout& layout, u64 e) {
  const auto next = [&](u64 size) {
    const u64 i = e % size;
    e /= size;
    return i;
  };
  u64 at = 0;
  if (layout.is_padded()) {
    const u64 pad_w = u64(layout.padded.pad_w), pad_h = u64(layout.padded.pad_h);
    at += (next(u64(layout.sizes[1]) - 2 * pad_w) + pad_w) * u64(layout.strides[1]);
    at += (next(u64(layout.sizes[2]) - 2 * pad_h) + pad_h) * u64(layout.strides[2]);
    for (const index d : {0, 3, 4})
      if (d < layout.ndims()) at += next(u64(layout.sizes[d])) * u64(layout.strides[d]);
  } else if (layout.is_plain()) {
    for (index d = 0; d < layout.ndims(); ++d)
      at += next(u64(layout.sizes[d])) * u64(layout.strides[d]);
  } else {
    check(layout.kind == dnn::layout_kind::blocked, "a convolution hands out no image blocks");
    at = u64(layout.blocked.base);
    for (index d = 0; d < layout.ndims(); ++d) {
      const u64 i = next(u64(layout.sizes[d])), block = u64(layout.blocked.blocks[d]);
      at += i / block * u64(layout.blocked.strides[d].outer) +
            i % block * u64(layout.blocked.strides[d].inner);
    }
  }
  return at;
}

/// The product of the sizes, saturated at 2^63, past any index.
wide product_of(const u64* sizes, int count) {
  constexpr wide far = wide{1} << 63;
  wide product = 1;
  for (int d = 0; d < count; ++d)
    product = sizes[d] == 0 ? 0 : std::min<wide>(product * std::min<wide>(sizes[d], far), far);
  return product;
}

/// A convolution as its caller describes it. The model reads its sizes from the four lists alone,
/// as the create does, so that a create that takes sizes which do not agree shows in the results.
struct description {
  pass_kind way;
  u64 groups;
  std::array<u64, 4> src, dst;
  std::array<u64, 5> filter;
  std::array<u64, 2> strides;
  std::array<std::int32_t, 4> offsets;  ///< Begin offsets, then end offsets: -p pads by p.
  bool explicit_border;
  int create_team, execute_team;  ///< The core's team sizes; 0 leaves them to OpenMP.

  int filter_dims() const { return groups == 1 ? 4 : 5; }
  u64 bias_size() const { return dst[channels]; }

  /// The elements of each tensor that the pass takes, in the order of `resources_of`.
  std::vector<wide> counts() const {
    const wide s = product_of(src.data(), 4), d = product_of(dst.data(), 4),
               f = product_of(filter.data(), filter_dims()), b = bias_size();
    switch (way) {
      case forward: return {s, f, d};
      case forward_bias: return {s, f, b, d};
      case backward_data: return {d, f, s};
      case backward_filter: return {s, d, f};
      default: return {d, b};
    }
  }

  /// The terms of the sums: each output element with each tap of each input channel.
  wide terms() const {
    if (way == backward_bias) return product_of(dst.data(), 4);
    const u64 taps[] = {filter[0], filter[1], filter[2]};
    return product_of(dst.data(), 4) * std::min<wide>(product_of(taps, 3), wide{1} << 40);
  }

  /// Calls `visit(src, filter, dst)` with the logical indices of every term.
  template <class Visit>
  void for_each_term(Visit visit) const {
    const u64 taps[] = {filter[0], filter[1], filter[2]};
    if (product_of(dst.data(), 4) == 0 || product_of(taps, 3) == 0) return;
    const u64 inputs = filter[2], outputs = filter[3], in_x = src[0], in_y = src[1];
    for (u64 n = 0; n < dst[images]; ++n)
      for (u64 c = 0; c < dst[channels]; ++c)
        for (u64 oy = 0; oy < dst[height]; ++oy)
          for (u64 ox = 0; ox < dst[width]; ++ox) {
            const u64 g = c / outputs, o = c % outputs;
            const u64 out = ox + dst[width] * (oy + dst[height] * (c + dst[channels] * n));
            for (u64 i = 0; i < inputs; ++i)
              for (u64 ky = 0; ky < filter[1]; ++ky)
                for (u64 kx = 0; kx < filter[0]; ++kx) {
                  const wide sx = wide{ox} * strides[0] + kx + offsets[0];
                  const wide sy = wide{oy} * strides[1] + ky + offsets[1];
                  if (sx < 0 || sx >= wide{in_x} || sy < 0 || sy >= wide{in_y}) continue;
                  const u64 at = u64(sx) + in_x * (u64(sy) + in_y * (g * inputs + i + src[2] * n));
                  const u64 tap =
                      kx + filter[0] * (ky + filter[1] * (i + inputs * (o + outputs * g)));
                  visit(at, tap, out);
                }
          }
  }
};

dnn_status_code create(const description& p, index element_size, dnn_primitive** out) {
  const team_scope team(p.create_team);
  const std::int32_t border = p.explicit_border ? QEL_DNN_BORDER_EXPLICIT : QEL_DNN_BORDER_DERIVED;
  const bool grouped = p.groups != 1;
  const auto* src = p.src.data();
  const auto* dst = p.dst.data();
  const auto* filter = p.filter.data();
  const auto* strides = p.strides.data();
  const auto* offsets = p.offsets.data();
#define QEL_CREATE(Name)                                                                          \
  (grouped                                                                                        \
       ? QEL_BY_SIZE(element_size, GroupsConvolutionCreate##Name, out, nullptr,                   \
                     QEL_DNN_CONVOLUTION_DIRECT, p.groups, 4, src, dst, filter, strides, offsets, \
                     border)                                                                      \
       : QEL_BY_SIZE(element_size, ConvolutionCreate##Name, out, nullptr,                         \
                     QEL_DNN_CONVOLUTION_DIRECT, 4, src, dst, filter, strides, offsets, border))
  switch (p.way) {
    case forward: return QEL_CREATE(Forward);
    case forward_bias: return QEL_CREATE(ForwardBias);
    case backward_data: return QEL_CREATE(BackwardData);
    case backward_filter: return QEL_CREATE(BackwardFilter);
    default:
      return grouped ? QEL_BY_SIZE(element_size, GroupsConvolutionCreateBackwardBias, out, nullptr,
                                   QEL_DNN_CONVOLUTION_DIRECT, p.groups, 4, dst)
                     : QEL_BY_SIZE(element_size, ConvolutionCreateBackwardBias, out, nullptr,
                                   QEL_DNN_CONVOLUTION_DIRECT, 4, dst);
  }
#undef QEL_CREATE
}

/// The resources of a pass; the last is the one that it writes.
std::vector<int> resources_of(pass_kind way) {
  switch (way) {
    case forward: return {QEL_DNN_SRC, QEL_DNN_FILTER, QEL_DNN_DST};
    case forward_bias: return {QEL_DNN_SRC, QEL_DNN_FILTER, QEL_DNN_BIAS, QEL_DNN_DST};
    case backward_data: return {QEL_DNN_DIFF_DST, QEL_DNN_FILTER, QEL_DNN_DIFF_SRC};
    case backward_filter: return {QEL_DNN_SRC, QEL_DNN_DIFF_DST, QEL_DNN_DIFF_FILTER};
    default: return {QEL_DNN_DIFF_DST, QEL_DNN_DIFF_BIAS};
  }
}

/// A buffer of exactly the bytes that a layout asks for, so that AddressSanitizer sees both ends.
struct buffer {
  std::unique_ptr<unsigned char[]> bytes;
  explicit buffer(u64 n) : bytes(new unsigned char[n ? n : 1]()) {}
};

/// The model's result for the tensor that the pass writes, from the logical values of the others.
std::vector<double> model(const description& p, const std::vector<std::vector<double>>& given,
                          std::size_t written) {
  std::vector<double> result(written);
  const std::vector<double>& first = given[0];
  switch (p.way) {
    case forward:
    case forward_bias: {
      const std::vector<double>& w = given[1];
      p.for_each_term([&](u64 x, u64 f, u64 y) { result[y] += first[x] * w[f]; });
      if (p.way == forward_bias) {
        const u64 pixels = p.dst[width] * p.dst[height];
        for (std::size_t y = 0; y < written; ++y)
          result[y] += given[2][y / pixels % p.dst[channels]];
      }
      break;
    }
    case backward_data:
      p.for_each_term([&](u64 x, u64 f, u64 y) { result[x] += first[y] * given[1][f]; });
      break;
    case backward_filter:
      p.for_each_term([&](u64 x, u64 f, u64 y) { result[f] += given[1][y] * first[x]; });
      break;
    default: {
      const u64 pixels = p.dst[width] * p.dst[height];
      for (std::size_t y = 0; y < first.size(); ++y)
        result[y / pixels % p.dst[channels]] += first[y];
    }
  }
  return result;
}

template <class T>
void run(input& in, const description& p) {
  const std::vector<wide> counts = p.counts();
  const bool empty = std::ranges::find(counts, 0) != counts.end();
  const bool too_large = std::ranges::any_of(
      counts, [](wide n) { return n * wide{sizeof(T)} > std::numeric_limits<index>::max(); });
  // Tensors of many elements are only worth the create's answer where it must refuse them.
  constexpr wide many = 1 << 16;
  if (!too_large && !empty && std::ranges::any_of(counts, [](wide n) { return n > many; })) return;

  dnn_primitive* primitive = nullptr;
  const dnn_status_code made = create(p, sizeof(T), &primitive);
  check(answered(made), "a create answers a status", made);
  check((made == QEL_DNN_SUCCESS) == (primitive != nullptr),
        "a create hands out a primitive on success", made);
  if (too_large) check(made == QEL_DNN_BAD_ARGUMENT, "a tensor of 2^63 bytes is refused", made);
  if (made != QEL_DNN_SUCCESS) return;
  if (p.way != backward_bias) {
    u64 inputs, outputs;
    check(!__builtin_mul_overflow(p.groups, p.filter[2], &inputs) && inputs == p.src[channels] &&
              !__builtin_mul_overflow(p.groups, p.filter[3], &outputs) &&
              outputs == p.dst[channels] && p.src[images] == p.dst[images] &&
              (p.groups == 1 || p.filter[4] == p.groups),
          "an accepted convolution's channels and images agree");
  }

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
    const u64 bytes = QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, layout), span = bytes / sizeof(T);
    check(counts[r] < wide{1} << 63, "an accepted tensor's elements can be counted", type);
    // The memory size covers the last element, or every one where they are few.
    const u64 count = u64(counts[r]);
    if (count > 0) check(place(*layout, count - 1) < span, "the last element lies inside", type);
    if (count > budget || bytes > most_bytes) {
      runs = false;
      memory.emplace_back(0);
      continue;
    }
    for (u64 e = 0; e < count; ++e)
      check(place(*layout, e) < span, "each element lies inside the memory size", type);
    memory.emplace_back(bytes);
    pointers[type] = memory.back().bytes.get();
  }

  const auto finish = [&] {
    for (dnn_layout* layout : layouts) QEL_BY_SIZE(sizeof(T), LayoutDelete, layout);
    check(QEL_BY_SIZE(sizeof(T), Delete, primitive) == QEL_DNN_SUCCESS, "Delete succeeds");
  };
  if (!runs) return finish();
  // Small integers, which every order of the sums adds exactly. The gaps of a plain layout may
  // hold anything, but a stored border must be zero.
  std::vector<std::vector<double>> given(used.size() - 1);
  for (std::size_t r = 0; r < used.size(); ++r) {
    const dnn_layout& layout = *layouts[used[r]];
    T* data = reinterpret_cast<T*>(memory[r].bytes.get());
    const u64 span = QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, &layout) / sizeof(T);
    std::fill_n(data, span, layout.is_padded() ? T(0) : std::numeric_limits<T>::quiet_NaN());
    if (r + 1 == used.size()) break;
    given[r].resize(std::size_t(counts[r]));
    for (u64 e = 0; e < u64(counts[r]); ++e)
      data[place(layout, e)] = T(given[r][e] = double(in.between(-4, 4)));
  }
  dnn_status_code done;
  int planned, lent;
  {
    const team_scope team(p.create_team);
    planned = team_scope::count();
  }
  {
    const team_scope team(p.execute_team);
    lent = team_scope::count();
    done = QEL_BY_SIZE(sizeof(T), Execute, primitive, pointers);
  }
  // Only the products take a crop: the defining sums refuse it, but where they have no terms.
  const bool crops = p.way != backward_bias && (p.offsets[0] > 0 || p.offsets[1] > 0);
  // Scratch space laid out for one count of threads may not serve another.
  check(done == QEL_DNN_SUCCESS || done == QEL_DNN_NO_MEMORY ||
            (done == QEL_DNN_BAD_ARGUMENT && crops && p.terms() != 0) ||
            (done == QEL_DNN_UNSUPPORTED && planned != lent),
        "Execute answers a status", done);
  if (done == QEL_DNN_SUCCESS) {
    const std::size_t written = std::size_t(counts.back());
    const std::vector<double> expected = model(p, given, written);
    const dnn_layout& layout = *layouts[used.back()];
    const T* result = reinterpret_cast<const T*>(memory.back().bytes.get());
    for (u64 e = 0; e < written; ++e)
      check(double(result[place(layout, e)]) == expected[e], "a result equals the model's sum",
            std::int64_t(e));
  }
  finish();
}

/// Mostly a size in [low, high], now and then one that breaks sizes.
u64 size(input& in, std::int64_t low, std::int64_t high) {
  return u64(in.bits(1) < 20 ? in.size_or_odd(low, high) : in.between(low, high));
}

description describe(input& in) {
  description p{};
  p.way = pass_kind(in.between(0, passes - 1));
  // Square windows on whole blocks of channels, as the compiled kernels take them, or any shape.
  const bool regular = in.bits(1) < 64;
  u64 batch, inputs, outputs;
  if (regular) {
    p.groups = in.one_of<u64>({1, 2, 4});
    batch = u64(in.between(0, 2));
    inputs = in.one_of<u64>({16, 3, 1, 32}), outputs = in.one_of<u64>({16, 32});
  } else {
    p.groups = in.bits(1) < 40 ? u64(in.size_or_odd(1, 3)) : in.one_of<u64>({1, 1, 2, 3, 4});
    batch = size(in, 0, 3), inputs = size(in, 0, 4), outputs = size(in, 0, 4);
  }
  p.explicit_border = in.flag();
  const u64 square_src = u64(in.between(1, 8)), square_kernel = in.one_of<u64>({1, 3, 5});
  const u64 square_stride = u64(in.between(1, 2));
  const std::int32_t square_begin = std::int32_t(in.between(-2, 0));
  for (int d = 0; d < 2; ++d) {
    const u64 src = regular ? square_src : size(in, 0, 6);
    const u64 kernel = regular ? square_kernel : size(in, 0, 4);
    const u64 stride = regular           ? square_stride
                       : in.bits(1) < 24 ? u64(in.size_or_odd(1, 3))
                                         : u64(in.between(1, 3));
    const std::int32_t begin =
        regular ? square_begin
                : std::int32_t(in.bits(1) < 16 ? in.size_or_odd(-2, 1) : in.between(-2, 1));
    const std::int32_t end =
        p.explicit_border && !regular ? std::int32_t(in.between(-2, 1)) : begin;
    // The output size that these windows give, now and then off by one or odd.
    const wide reach = wide{src} - begin - end - wide{kernel};
    u64 out = reach < 0 || stride == 0 ? 0 : u64(reach / wide{stride} + 1);
    const std::uint64_t pick = in.bits(1);
    if (pick < 8)
      out = size(in, 0, 6);
    else if (pick < 16)
      out += u64(in.between(-1, 1));
    p.src[d] = src, p.dst[d] = out, p.filter[d] = kernel, p.strides[d] = stride;
    p.offsets[d] = begin, p.offsets[2 + d] = end;
  }
  // The channels of all groups, wrapping as a caller's product would.
  p.src[channels] = p.groups * inputs, p.dst[channels] = p.groups * outputs;
  p.src[images] = p.dst[images] = batch;
  p.filter[2] = inputs, p.filter[3] = outputs, p.filter[4] = p.groups;
  // Now and then one size that may not agree with the others.
  if (in.bits(1) < 24) {
    const std::int64_t which = in.between(0, 12);
    u64* sizes[] = {&p.src[0],    &p.src[1],    &p.src[2],   &p.src[3],    &p.dst[0],
                    &p.dst[1],    &p.dst[2],    &p.dst[3],   &p.filter[0], &p.filter[1],
                    &p.filter[2], &p.filter[3], &p.filter[4]};
    *sizes[which] = size(in, 0, 6);
  }
  // Mostly the team that the create planned for; now and then a smaller or a larger one.
  p.create_team = int(in.between(0, 4));
  p.execute_team = in.bits(1) < 160 ? p.create_team : int(in.between(0, 4));
  return p;
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return describe_and_run(data, size, describe,
                          []<class T>(input& in, const description& p) { run<T>(in, p); });
}
