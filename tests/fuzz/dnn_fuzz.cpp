// Plain DNN layouts of either element size, with sizes and strides from the input, their serialized
// form read back whole and with bytes overwritten, and the primitives created on them: conversions,
// ReLU, scale, sum, concat, split, pooling, LRN and batch normalization. Every call answers with a
// status; a create refuses a layout of the other element size; one that accepts hands out layouts
// of its own, and executes inside buffers sized from them, an empty tensor's included, on a team of
// the core that may differ from the create's, with the results of a plain model: exact where the
// primitive only moves, compares or multiplies once, else within a bound.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

/// The most elements that a model visits, and the most bytes of a buffer.
constexpr u64 budget = 1 << 14, most_bytes = 1 << 21;

/// The core's team for the executions of this input; the creates run on the one set around them.
int execute_team = 0;

bool answered(dnn_status_code s) {
  return among<dnn_status_code>(s, {QEL_DNN_SUCCESS, QEL_DNN_BAD_ARGUMENT, QEL_DNN_NO_MEMORY,
                                    QEL_DNN_BAD_DIMENSION_COUNT, QEL_DNN_UNSUPPORTED});
}

/// The elements of a layout, or budget + 1 for any more.
u64 elements_of(const dnn_layout& layout) {
  u64 count = 1;
  for (index d = 0; d < layout.ndims(); ++d) {
    const u64 n = u64(layout.sizes[d]);
    if (n == 0) return 0;
    count = n > budget ? budget + 1 : std::min(count * n, budget + 1);
  }
  return count;
}

/// Where element e of a plain layout lies, dimension 0 fastest.
u64 place(const dnn_layout& layout, u64 e) {
  u64 p = 0;
  for (index d = 0; d < layout.ndims(); ++d) {
    const u64 n = u64(layout.sizes[d]);
    p += e % n * u64(layout.strides[d]), e /= n;
  }
  return p;
}

/// How many elements lie at each place of a buffer of `span` elements.
std::vector<int> writers_of(const dnn_layout& layout, u64 span) {
  std::vector<int> writers(span);
  for (u64 e = 0, n = elements_of(layout); e < n; ++e) ++writers[place(layout, e)];
  return writers;
}

/// A plain layout made through the export of its element size.
struct plain {
  index bytes;
  std::vector<u64> sizes, strides;
  dnn_layout* layout = nullptr;
  dnn_status_code made = QEL_DNN_BAD_ARGUMENT;

  plain(input& in, index element_size, const std::vector<u64>& shape)
      : bytes(element_size), sizes(shape) {
    u64 dense = 1;
    for (u64 size : sizes) {
      const bool odd = in.bits(1) < 20;
      strides.push_back(odd ? u64(in.size_or_odd(0, 3)) : dense * in.between(1, 2));
      dense = strides.back() * size + in.between(0, 2);
    }
    made = QEL_BY_SIZE(bytes, LayoutCreate, &layout, sizes.size(), sizes.data(), strides.data());
    check(answered(made), "LayoutCreate answers a status", made);
    if (made != QEL_DNN_SUCCESS) check(layout == nullptr, "a refused layout is not handed out");
  }
  ~plain() { QEL_BY_SIZE(bytes, LayoutDelete, layout); }
  plain(const plain&) = delete;
};

/// A buffer of exactly the bytes that a layout asks for, so that AddressSanitizer sees both ends.
/// An empty tensor gets a byte, since Execute takes no null resource.
struct buffer {
  std::unique_ptr<unsigned char[]> bytes;
  u64 size = 0;

  explicit buffer(u64 n) : bytes(new unsigned char[n ? n : 1]()), size(n) {}
  template <class U>
  U* as() const {
    return reinterpret_cast<U*>(bytes.get());
  }
  template <class U>
  u64 count() const {
    return size / sizeof(U);
  }
};

/// A primitive that a create accepted, with a buffer for each layout that it hands out.
template <class T>
struct accepted {
  dnn_primitive* primitive;
  std::array<dnn_layout*, QEL_DNN_RESOURCE_COUNT> layouts{};
  std::vector<buffer> memory;
  std::array<void*, QEL_DNN_RESOURCE_COUNT> pointers{};
  bool fits = true;  ///< Whether every buffer could be had and every model is in budget.

  explicit accepted(dnn_primitive* p) : primitive(p) {
    memory.reserve(QEL_DNN_RESOURCE_COUNT);
    for (std::uint32_t type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type) {
      dnn_layout* layout = nullptr;
      const dnn_status_code s = QEL_BY_SIZE(sizeof(T), LayoutCreateFromPrimitive, &layout, p, type);
      check(answered(s), "LayoutCreateFromPrimitive answers a status", s);
      if (s != QEL_DNN_SUCCESS) {
        check(layout == nullptr, "a refused resource gives no layout", type);
        continue;
      }
      layouts[type] = layout;
      // The workspace of a pooling holds 64-bit places in both precisions.
      check(layout->element_size == index(sizeof(T)) || type == QEL_DNN_WORKSPACE,
            "a primitive hands out layouts of its own element size", type);
      const u64 bytes = QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, layout);
      if (bytes > most_bytes || elements_of(*layout) > budget) {
        fits = false;
        continue;
      }
      memory.emplace_back(bytes);
      pointers[type] = memory.back().bytes.get();
    }
  }
  ~accepted() {
    for (dnn_layout* layout : layouts) QEL_BY_SIZE(sizeof(T), LayoutDelete, layout);
    check(QEL_BY_SIZE(sizeof(T), Delete, primitive) == QEL_DNN_SUCCESS, "Delete succeeds");
  }
  accepted(const accepted&) = delete;

  const dnn_layout& layout(int type) const { return *layouts[type]; }
  T* operator[](int type) const { return static_cast<T*>(pointers[type]); }
  u64 span(int type) const {
    return QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, layouts[type]) / sizeof(T);
  }

  /// Fills the elements of an input, integers in [-8, 8] or values in [-1, 1].
  void fill(input& in, int type, bool integers = false) const {
    T* data = (*this)[type];
    for (u64 p = 0, n = span(type); p < n; ++p)
      data[p] = integers ? T(in.between(-8, 8)) : T(in.unit());
  }

  /// Runs it, if its buffers could be had: whether it ran.
  bool execute() const {
    if (!fits) return false;
    const team_scope team(execute_team);
    const dnn_status_code done = QEL_BY_SIZE(sizeof(T), Execute, primitive, pointers.data());
    check(done == QEL_DNN_SUCCESS || done == QEL_DNN_NO_MEMORY, "Execute answers a status", done);
    return done == QEL_DNN_SUCCESS;
  }

  /// Whether the layout that it hands out for a resource is the caller's.
  void hands_back(int type, const dnn_layout* given) const {
    check(layouts[type] && QEL_BY_SIZE(sizeof(T), LayoutCompare, layouts[type], given) == 1,
          "a primitive takes the caller's layout as it is", type);
  }
};

/// A create's answer: a layout of the other element size is refused, and so is nothing else that
/// a check would miss.
bool created(dnn_status_code made, dnn_primitive* p, bool foreign) {
  check(answered(made), "a create answers a status", made);
  check((made == QEL_DNN_SUCCESS) == (p != nullptr), "a create hands out a primitive on success");
  if (foreign)
    check(made == QEL_DNN_BAD_ARGUMENT, "a layout of the other element size is refused", made);
  return made == QEL_DNN_SUCCESS;
}

void serialization(input& in, const plain& a) {
  const u64 bytes = QEL_BY_SIZE(a.bytes, LayoutSerializationBufferSize);
  check(bytes == 1340, "a serialized layout takes 1340 bytes", std::int64_t(bytes));
  std::vector<std::uint8_t> storage(bytes + 1);
  std::uint8_t* form = storage.data() + 1;  // No alignment is needed.
  check(QEL_BY_SIZE(a.bytes, LayoutSerialize, a.layout, form) == QEL_DNN_SUCCESS,
        "a layout serializes");
  // The other precision reads it back too, and keeps its element size.
  const index reader = in.flag() ? 12 - a.bytes : a.bytes;
  dnn_layout* back = nullptr;
  check(QEL_BY_SIZE(reader, LayoutDeserialize, &back, form) == QEL_DNN_SUCCESS,
        "a serialized layout reads back");
  check(QEL_BY_SIZE(reader, LayoutCompare, a.layout, back) == 1, "it reads back the same");
  check(QEL_BY_SIZE(reader, LayoutGetMemorySize, back) ==
            QEL_BY_SIZE(a.bytes, LayoutGetMemorySize, a.layout),
        "and with the same size");
  QEL_BY_SIZE(reader, LayoutDelete, back);
  // A stored form that was damaged: any status, and a layout fit to be used and deleted.
  for (int k = int(in.between(1, 8)); k > 0; --k)
    form[in.between(0, std::int64_t(bytes) - 1)] = std::uint8_t(in.bits(1));
  back = nullptr;
  const dnn_status_code read = QEL_BY_SIZE(reader, LayoutDeserialize, &back, form);
  check(answered(read), "LayoutDeserialize answers a status", read);
  if (read == QEL_DNN_SUCCESS) {
    QEL_BY_SIZE(reader, LayoutGetMemorySize, back);
    QEL_BY_SIZE(reader, LayoutCompare, a.layout, back);
  } else {
    check(back == nullptr, "a refused form gives no layout");
  }
  QEL_BY_SIZE(reader, LayoutDelete, back);
}

/// Each element lands in its place; where two share a place, either may stand there.
template <class T>
void conversion(input& in, const plain& a, const plain& b, bool foreign) {
  dnn_primitive* p = nullptr;
  if (!created(QEL_BY_SIZE(sizeof(T), ConversionCreate, &p, a.layout, b.layout), p, foreign))
    return;
  const accepted<T> run(p);
  if (!run.fits) return;
  run.hands_back(QEL_DNN_SRC, a.layout);
  run.hands_back(QEL_DNN_DST, b.layout);
  run.fill(in, QEL_DNN_SRC);
  if (in.flag()) {
    const team_scope team(execute_team);
    const dnn_status_code done =
        QEL_BY_SIZE(sizeof(T), ConversionExecute, p, run[QEL_DNN_SRC], run[QEL_DNN_DST]);
    check(done == QEL_DNN_SUCCESS || done == QEL_DNN_NO_MEMORY,
          "ConversionExecute answers a status", done);
    if (done != QEL_DNN_SUCCESS) return;
  } else if (!run.execute()) {
    return;
  }
  const dnn_layout &from = run.layout(QEL_DNN_SRC), &to = run.layout(QEL_DNN_DST);
  const std::vector<int> writers = writers_of(to, run.span(QEL_DNN_DST));
  for (u64 e = 0, n = elements_of(from); e < n; ++e)
    if (writers[place(to, e)] == 1)
      check(run[QEL_DNN_DST][place(to, e)] == run[QEL_DNN_SRC][place(from, e)],
            "a converted element lands in its place", std::int64_t(e));
}

/// dst = src where src > 0, else slope x src, each rounded once; and its gradient.
template <class T>
void relu(input& in, const plain& a, const plain& b, bool foreign) {
  const T slope = T(in.one_of({0.0, 0.5, -1.0, 2.0, 0.1}));
  const bool backward = in.flag();
  dnn_primitive* p = nullptr;
  const dnn_status_code made =
      backward ? QEL_BY_SIZE(sizeof(T), ReLUCreateBackward, &p, nullptr, a.layout, b.layout, slope)
               : QEL_BY_SIZE(sizeof(T), ReLUCreateForward, &p, nullptr, a.layout, slope);
  if (!created(made, p, foreign)) return;
  const accepted<T> run(p);
  if (!run.fits) return;
  const int in_type = backward ? QEL_DNN_DIFF_DST : QEL_DNN_SRC,
            out_type = backward ? QEL_DNN_DIFF_SRC : QEL_DNN_DST;
  run.hands_back(in_type, a.layout);
  run.hands_back(QEL_DNN_SRC, backward ? b.layout : a.layout);
  run.fill(in, QEL_DNN_SRC);
  if (backward) run.fill(in, QEL_DNN_DIFF_DST);
  if (!run.execute()) return;
  const dnn_layout &data = run.layout(QEL_DNN_SRC), &diff = run.layout(out_type);
  const std::vector<int> writers = writers_of(diff, run.span(out_type));
  for (u64 e = 0, n = elements_of(diff); e < n; ++e) {
    const u64 at = place(diff, e);
    if (writers[at] != 1) continue;
    const T x = run[QEL_DNN_SRC][place(data, e)], value = run[in_type][at];
    const T want = x > 0 ? value : T(slope * value);
    check(run[out_type][at] == want, "a rectified element is as the model", std::int64_t(e));
  }
}

dnn_status_code sum_create(dnn_primitive** p, u64 count, const dnn_layout* layout,
                           const float* weights) {
  return qel_dnn_avx512_kor_SumCreate_F32(p, nullptr, count, layout, weights);
}
dnn_status_code sum_create(dnn_primitive** p, u64 count, const dnn_layout* layout,
                           const double* weights) {
  return qel_dnn_avx512_kor_SumCreate_F64(p, nullptr, count, layout, weights);
}

/// dst = factor x src, and the weighted sum of up to seven sources: exact on small integers.
template <class T>
void scale_or_sum(input& in, const plain& a, bool foreign) {
  const bool sum = in.flag();
  const u64 count = u64(in.size_or_odd(1, 7));
  std::array<T, 7> weights;
  for (T& w : weights) w = T(in.one_of({1.0, -1.0, 0.5, 2.0, 3.0, -0.5, 0.0}));
  dnn_primitive* p = nullptr;
  const dnn_status_code made =
      sum ? sum_create(&p, count, a.layout, weights.data())
          : QEL_BY_SIZE(sizeof(T), ScaleCreate, &p, nullptr, a.layout, weights[0]);
  if (!created(made, p, foreign)) return;
  if (sum) check(count >= 1 && count <= 7, "a sum takes 1 to 7 sources", std::int64_t(count));
  const accepted<T> run(p);
  if (!run.fits) return;
  const int first = sum ? QEL_DNN_MULTIPLE_SRC : QEL_DNN_SRC, terms = sum ? int(count) : 1;
  for (int s = 0; s < terms; ++s) {
    run.hands_back(first + s, a.layout);
    run.fill(in, first + s, true);
  }
  if (!run.execute()) return;
  const dnn_layout& layout = run.layout(QEL_DNN_DST);
  for (u64 e = 0, n = elements_of(layout); e < n; ++e) {
    const u64 at = place(layout, e);
    double want = 0;
    for (int s = 0; s < terms; ++s) want += double(weights[s]) * double(run[first + s][at]);
    check(run[QEL_DNN_DST][at] == T(want), "a sum or a multiple is exact", std::int64_t(e));
  }
}

/// The channels of 4-D sources joined, or of one source cut: each element moves to its place.
template <class T>
void concat_or_split(input& in, const plain& a, bool foreign) {
  const bool concat = in.flag();
  const u64 count = u64(in.size_or_odd(1, 4));
  const u64 channels = a.sizes.size() >= 2 ? a.sizes[a.sizes.size() - 2] : 0;
  std::vector<std::unique_ptr<plain>> others;
  std::vector<dnn_layout*> sources{a.layout};
  std::vector<u64> cuts;
  dnn_primitive* p = nullptr;
  dnn_status_code made;
  if (concat) {
    for (u64 i = 1; i < count && i < 8; ++i) {
      std::vector<u64> shape = a.sizes;
      if (shape.size() == 4) shape[2] = u64(in.between(0, 3));
      others.push_back(std::make_unique<plain>(in, index(sizeof(T)), shape));
      if (others.back()->made != QEL_DNN_SUCCESS) return;
      sources.push_back(others.back()->layout);
    }
    made = QEL_BY_SIZE(sizeof(T), ConcatCreate, &p, nullptr, count, sources.data());
  } else {
    u64 left = channels;
    for (u64 i = 0; i < count && i < 8; ++i) {
      cuts.push_back(i + 1 == count ? left : std::min<u64>(left, u64(in.between(0, 3))));
      left -= cuts.back();
    }
    if (!cuts.empty() && in.bits(1) < 8) cuts[0] = u64(in.size_or_odd(0, 4));
    made = QEL_BY_SIZE(sizeof(T), SplitCreate, &p, nullptr, count, a.layout, cuts.data());
  }
  if (!created(made, p, foreign)) return;
  const accepted<T> run(p);
  if (!run.fits) return;
  const int whole_type = concat ? QEL_DNN_DST : QEL_DNN_SRC;
  const int part_base = concat ? QEL_DNN_MULTIPLE_SRC : QEL_DNN_MULTIPLE_DST;
  if (concat) {
    for (u64 i = 0; i < count; ++i) run.fill(in, part_base + int(i));
  } else {
    run.hands_back(QEL_DNN_SRC, a.layout);
    run.fill(in, QEL_DNN_SRC);
  }
  if (!run.execute()) return;
  const dnn_layout& whole = run.layout(whole_type);
  const index channel = whole.ndims() - 2;
  const std::vector<int> writers = writers_of(whole, run.span(whole_type));
  u64 first_channel = 0;
  for (u64 i = 0; i < count; ++i) {
    const dnn_layout& part = run.layout(part_base + int(i));
    const std::vector<int> part_writers = writers_of(part, run.span(part_base + int(i)));
    // The element of the whole with the same coordinates, its channel moved on.
    u64 inner = 1;
    for (index d = 0; d < channel; ++d) inner *= u64(part.sizes[d]);
    for (u64 e = 0, n = elements_of(part); e < n; ++e) {
      const u64 c = e / inner % u64(part.sizes[channel]), outer = e / inner / part.sizes[channel];
      const u64 w = e % inner + inner * (c + first_channel + outer * u64(whole.sizes[channel]));
      const u64 at_whole = place(whole, w), at_part = place(part, e);
      if (concat ? writers[at_whole] == 1 : part_writers[at_part] == 1)
        check(run[whole_type][at_whole] == run[part_base + int(i)][at_part],
              "a joined or cut element lands in its place", std::int64_t(e));
    }
    first_channel += u64(part.sizes[channel]);
  }
}

/// One spatial dimension of a pooling, as the caller gives it.
struct pooling_axis {
  u64 window, stride;
  std::int32_t begin, end;
};

/// The cells of an output's window along one dimension: [first, last).
struct cells {
  __int128 first, last;
};

/// Max, min and both means over windows of any dimension count, and the backward pass that takes
/// the forward's workspace.
template <class T>
void pooling(input& in, const plain& a, bool foreign) {
  const std::int32_t algorithm =
      std::int32_t(in.between(QEL_DNN_POOLING_MAX, QEL_DNN_POOLING_MEAN_WINDOW));
  const bool explicit_border = in.flag();
  const index spatial = std::max<index>(index(a.sizes.size()) - 2, 0);
  std::vector<u64> window, strides;
  std::vector<std::int32_t> offsets;
  std::vector<pooling_axis> axes;
  for (index d = 0; d < spatial; ++d) {
    const bool odd = in.bits(1) < 12;
    axes.push_back({odd ? u64(in.size_or_odd(1, 4)) : u64(in.between(1, 4)),
                    odd ? u64(in.size_or_odd(1, 3)) : u64(in.between(1, 3)),
                    std::int32_t(odd ? in.size_or_odd(-2, 1) : in.between(-2, 1)),
                    std::int32_t(in.between(-2, 1))});
    window.push_back(axes.back().window), strides.push_back(axes.back().stride);
    offsets.push_back(axes.back().begin);
  }
  if (explicit_border)
    for (const pooling_axis& along : axes) offsets.push_back(along.end);
  window.resize(32, 1), strides.resize(32, 1), offsets.resize(64, 0);
  const std::int32_t border = explicit_border ? QEL_DNN_BORDER_EXPLICIT : QEL_DNN_BORDER_DERIVED;
  dnn_primitive *forward = nullptr, *backward = nullptr;
  if (!created(QEL_BY_SIZE(sizeof(T), PoolingCreateForward, &forward, nullptr, algorithm, a.layout,
                           window.data(), strides.data(), offsets.data(), border),
               forward, foreign))
    return;
  const accepted<T> run(forward);
  const dnn_status_code made =
      QEL_BY_SIZE(sizeof(T), PoolingCreateBackward, &backward, nullptr, algorithm, a.layout,
                  window.data(), strides.data(), offsets.data(), border);
  check(made == QEL_DNN_SUCCESS || made == QEL_DNN_NO_MEMORY,
        "the backward pooling takes what the forward took", made);
  if (!created(made, backward, false)) return;
  const accepted<T> back(backward);
  if (!run.fits || !back.fits) return;
  run.hands_back(QEL_DNN_SRC, a.layout);
  run.fill(in, QEL_DNN_SRC, true);
  if (!run.execute()) return;

  // The model: each output's window, cell by cell.
  const dnn_layout &src = run.layout(QEL_DNN_SRC), &dst = run.layout(QEL_DNN_DST);
  const bool extreme = algorithm <= QEL_DNN_POOLING_MIN;
  const T* x = run[QEL_DNN_SRC];
  const T* y = run[QEL_DNN_DST];
  const auto* places = static_cast<const std::int64_t*>(run.pointers[QEL_DNN_WORKSPACE]);
  std::vector<double> dx(run.span(QEL_DNN_SRC));
  std::vector<T> dy(run.span(QEL_DNN_DST));
  for (T& v : dy) v = T(in.between(-8, 8));
  long double whole_window = 1;
  for (const pooling_axis& along : axes) whole_window *= along.window;
  bool some_empty = false;
  u64 work = 0;
  const index ndims = src.ndims();
  for (u64 o = 0, n = elements_of(dst); o < n; ++o) {
    // The output's coordinates, and its window in each spatial dimension.
    std::vector<cells> box;
    u64 rest = o, plane = 0, volume = 1;
    for (index d = 0; d < ndims; ++d) {
      const u64 c = rest % u64(dst.sizes[d]);
      rest /= u64(dst.sizes[d]);
      if (d >= spatial) {
        plane += c * u64(src.strides[d]);
        continue;
      }
      const __int128 origin = __int128(c) * axes[d].stride + axes[d].begin;
      const __int128 first = std::max<__int128>(origin, 0),
                     last = std::min<__int128>(origin + axes[d].window, src.sizes[d]);
      box.push_back({first, std::max(first, last)});
      volume *= u64(box.back().last - box.back().first);
    }
    if ((work += volume) > budget) return;
    if (volume == 0) {
      some_empty = true;
      continue;
    }
    double best = 0, sum = 0, magnitude = 0;
    for (u64 k = 0; k < volume; ++k) {
      u64 at = plane, r = k;
      for (index d = 0; d < spatial; ++d) {
        const u64 side = u64(box[d].last - box[d].first);
        at += (u64(box[d].first) + r % side) * u64(src.strides[d]), r /= side;
      }
      const double v = double(x[at]);
      if (k == 0 || (algorithm == QEL_DNN_POOLING_MAX ? v > best : v < best)) best = v;
      sum += v, magnitude += std::fabs(v);
    }
    const double divisor =
        algorithm == QEL_DNN_POOLING_MEAN_WINDOW ? double(whole_window) : double(volume);
    const u64 at = place(dst, o);
    if (extreme) {
      check(double(y[at]) == best, "a pooled extreme is as the model", std::int64_t(o));
      // The workspace keeps where it came from, within its plane.
      check(double(x[plane + u64(places[at])]) == best, "the kept place holds the extreme",
            std::int64_t(o));
      dx[plane + u64(places[at])] += double(dy[at]);
    } else {
      const double bound =
          4 * double(volume + 1) * std::numeric_limits<T>::epsilon() * (magnitude / divisor) +
          std::numeric_limits<T>::denorm_min();
      check(std::fabs(double(y[at]) - sum / divisor) <= bound, "a pooled mean is near the model",
            std::int64_t(o));
    }
  }
  if (!extreme || some_empty) return;
  // The gradient of an extreme goes to the kept place; the places must not alias, so that the
  // order of the additions does not matter.
  const std::vector<int> writers = writers_of(src, run.span(QEL_DNN_SRC));
  for (u64 e = 0, n = elements_of(src); e < n; ++e)
    if (writers[place(src, e)] != 1) return;
  back.hands_back(QEL_DNN_DIFF_DST, run.layouts[QEL_DNN_DST]);
  back.hands_back(QEL_DNN_WORKSPACE, run.layouts[QEL_DNN_WORKSPACE]);
  std::ranges::copy(dy, back[QEL_DNN_DIFF_DST]);
  std::memcpy(back.pointers[QEL_DNN_WORKSPACE], run.pointers[QEL_DNN_WORKSPACE],
              QEL_BY_SIZE(sizeof(T), LayoutGetMemorySize, run.layouts[QEL_DNN_WORKSPACE]));
  if (!back.execute()) return;
  for (u64 e = 0, n = elements_of(src); e < n; ++e) {
    const u64 at = place(src, e);
    check(double(back[QEL_DNN_DIFF_SRC][at]) == dx[at], "a pooled gradient is as the model",
          std::int64_t(e));
  }
}

/// dst = src / (k + alpha / n x the sum of src^2 over n neighbouring channels)^beta, near the
/// model.
template <class T>
void lrn(input& in, const plain& a, bool foreign) {
  const u64 local = u64(in.bits(1) < 8 ? in.size_or_odd(1, 6) : in.between(1, 6));
  const T alpha = T(in.between(0, 8) / 8.0), beta = T(in.between(0, 8) / 8.0),
          k = T(1 + in.between(0, 8) / 8.0);
  dnn_primitive* p = nullptr;
  if (!created(
          QEL_BY_SIZE(sizeof(T), LRNCreateForward, &p, nullptr, a.layout, local, alpha, beta, k), p,
          foreign))
    return;
  const accepted<T> run(p);
  if (!run.fits) return;
  run.hands_back(QEL_DNN_SRC, a.layout);
  run.fill(in, QEL_DNN_SRC);
  if (!run.execute()) return;
  const dnn_layout& data = run.layout(QEL_DNN_SRC);
  const std::vector<int> writers = writers_of(data, run.span(QEL_DNN_DST));
  const u64 pixels = u64(data.sizes[0]) * u64(data.sizes[1]), channels = u64(data.sizes[2]);
  const u64 below = (local - 1) / 2, above = local / 2;
  // The model visits each element's window of channels.
  if (elements_of(data) * std::min(local, channels) > 16 * budget) return;
  const double tolerance = sizeof(T) == 4 ? 1e-5 : 1e-13;
  for (u64 e = 0, n = elements_of(data); e < n; ++e) {
    const u64 at = place(data, e), c = e / pixels % channels;
    if (writers[at] != 1) continue;
    const u64 base = e - c * pixels;
    double squares = 0;
    for (u64 j = c > below ? c - below : 0; j < channels && j <= c + above; ++j) {
      const double v = double(run[QEL_DNN_SRC][place(data, base + j * pixels)]);
      squares += v * v;
    }
    const double x = double(run[QEL_DNN_SRC][at]);
    const double want =
        x / std::pow(double(k) + double(alpha) / double(local) * squares, double(beta));
    check(std::fabs(double(run[QEL_DNN_DST][at]) - want) <= tolerance * (std::fabs(x) + 1) * 8,
          "a normalized response is near the model", std::int64_t(e));
  }
}

/// dst = (src - mean) / sqrt(variance + epsilon) x scale + shift in each channel, near the model;
/// the statistics are outputs, or given.
template <class T>
void batch_normalization(input& in, const plain& a, bool foreign) {
  const std::uint32_t flags = std::uint32_t(in.between(0, 3));
  const T epsilon = T(in.one_of({0.125, 0.5, 1.0}));
  dnn_primitive* p = nullptr;
  if (!created(QEL_BY_SIZE(sizeof(T), BatchNormalizationCreateForward_v2, &p, nullptr, a.layout,
                           epsilon, flags),
               p, foreign))
    return;
  const accepted<T> run(p);
  if (!run.fits) return;
  const bool given = flags & QEL_DNN_STATISTICS_GIVEN, scaled = flags & QEL_DNN_USE_SCALE_SHIFT;
  run.hands_back(QEL_DNN_SRC, a.layout);
  run.fill(in, QEL_DNN_SRC);
  const dnn_layout& data = run.layout(QEL_DNN_SRC);
  const u64 pixels = u64(data.sizes[0]) * u64(data.sizes[1]), channels = u64(data.sizes[2]);
  const u64 count = elements_of(data);
  if (scaled) run.fill(in, QEL_DNN_SCALE_SHIFT);
  if (given) {
    run.fill(in, QEL_DNN_MEAN);
    run.fill(in, QEL_DNN_VARIANCE);
    for (u64 c = 0; c < channels; ++c)
      run[QEL_DNN_VARIANCE][c] = std::fabs(run[QEL_DNN_VARIANCE][c]);
  }
  // The model takes the inputs before the primitive writes the statistics.
  std::vector<double> mean(channels), variance(channels), values(count);
  for (u64 e = 0; e < count; ++e) values[e] = double(run[QEL_DNN_SRC][place(data, e)]);
  const u64 per_channel = channels ? count / channels : 0;
  for (u64 c = 0; c < channels; ++c) {
    if (given) {
      mean[c] = double(run[QEL_DNN_MEAN][c]), variance[c] = double(run[QEL_DNN_VARIANCE][c]);
      continue;
    }
    for (u64 e = 0; e < count; ++e)
      if (e / pixels % channels == c) mean[c] += values[e] / double(per_channel);
    for (u64 e = 0; e < count; ++e)
      if (e / pixels % channels == c)
        variance[c] += (values[e] - mean[c]) * (values[e] - mean[c]) / double(per_channel);
  }
  std::vector<double> scale(channels, 1), shift(channels, 0);
  if (scaled)
    for (u64 c = 0; c < channels; ++c)
      scale[c] = double(run[QEL_DNN_SCALE_SHIFT][c]),
      shift[c] = double(run[QEL_DNN_SCALE_SHIFT][channels + c]);
  if (!run.execute() || per_channel == 0) return;
  const double tolerance = sizeof(T) == 4 ? 1e-5 : 1e-13;
  const std::vector<int> writers = writers_of(data, run.span(QEL_DNN_DST));
  for (u64 e = 0; e < count; ++e) {
    const u64 at = place(data, e), c = e / pixels % channels;
    if (writers[at] != 1) continue;
    const double deviation = values[e] - mean[c], root = std::sqrt(variance[c] + double(epsilon));
    const double want = deviation / root * scale[c] + shift[c];
    const double bound =
        tolerance * 16 * double(per_channel + 4) *
        (1 + (std::fabs(values[e]) + std::fabs(mean[c]) + 1) / root * std::fabs(scale[c]) +
         std::fabs(shift[c]));
    check(std::fabs(double(run[QEL_DNN_DST][at]) - want) <= bound,
          "a normalized element is near the model", std::int64_t(e));
  }
  if (given) return;
  for (u64 c = 0; c < channels; ++c) {
    const double bound = tolerance * 16 * double(per_channel + 4);
    check(std::fabs(double(run[QEL_DNN_MEAN][c]) - mean[c]) <= bound, "a channel's mean",
          std::int64_t(c));
    check(std::fabs(double(run[QEL_DNN_VARIANCE][c]) - variance[c]) <= bound,
          "a channel's variance", std::int64_t(c));
  }
}

enum operation {
  serialize,
  convert,
  rectify,
  scale_sum,
  join_cut,
  pool,
  response,
  batch,
  operations
};

template <class T>
void operate(input& in, operation op, const plain& a, bool foreign) {
  switch (op) {
    case serialize: return serialization(in, a);
    case convert:
    case rectify: {
      // A second layout of the same shape, of the create's precision.
      const plain b(in, index(sizeof(T)), a.sizes);
      if (b.made != QEL_DNN_SUCCESS) return;
      return op == convert ? conversion<T>(in, a, b, foreign) : relu<T>(in, a, b, foreign);
    }
    case scale_sum: return scale_or_sum<T>(in, a, foreign);
    case join_cut: return concat_or_split<T>(in, a, foreign);
    case pool: return pooling<T>(in, a, foreign);
    case response: return lrn<T>(in, a, foreign);
    default: return batch_normalization<T>(in, a, foreign);
  }
}

}  // namespace
}  // namespace qel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::fuzz;
  return each_input(data, size, freed_all, [](input& in) {
    const auto op = operation(in.between(0, operations - 1));
    // The creates' precision, and now and then a layout of the other one.
    const qel::index bytes = in.flag() ? 4 : 8;
    const bool foreign = op != serialize && in.bits(1) < 24;
    // The activations have four dimensions; the others take any count.
    const bool activation = op == response || op == batch || (op == join_cut && in.flag());
    std::uint64_t dims = activation ? 4 : in.between(1, 5);
    if (!activation && in.bits(1) < 8) dims = std::uint64_t(in.size_or_odd(0, 33));
    std::vector<u64> shape;
    // Now and then a size that, beside an empty one, makes a tensor of many planes and no element.
    for (std::uint64_t d = 0; d < dims && d < 33; ++d) {
      const std::uint64_t pick = in.bits(1);
      shape.push_back(pick < 16   ? u64(in.size_or_odd(0, 5))
                      : pick < 28 ? in.one_of<u64>({0, u64{1} << 20, u64{1} << 31, u64{1} << 40})
                                  : u64(in.between(1, 5)));
    }
    const plain a(in, foreign ? 12 - bytes : bytes, shape);
    // The team of the creates, and mostly the same for the executions; now and then another.
    const int create_team = int(in.between(0, 4));
    execute_team = in.bits(1) < 160 ? create_team : int(in.between(0, 4));
    const team_scope team(create_team);
    if (a.made == QEL_DNN_SUCCESS) {
      if (bytes == 4)
        operate<float>(in, op, a, foreign);
      else
        operate<double>(in, op, a, foreign);
    }
  });
}
