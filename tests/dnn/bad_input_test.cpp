// Layouts read back from damaged bytes, and primitives created from mutated arguments: every call
// answers with a status, what it accepts runs inside the buffers that its layouts size, and nothing
// leaves a block behind.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "tests/dnn/support/session.h"

namespace qel::test {
namespace {

using std::uint64_t;

// All ones, which is -1 once the same bits are read as a signed 64-bit index. The derived huge / 2
// + 1 below is 2^63, the lowest signed value.
constexpr uint64_t huge = ~uint64_t(0);

// The closed set that the checks of creates, executes, reads and allocations compare a status
// with. Which of them comes back for drawn arguments is left open; a status outside the set fails
// the test.
const std::set<dnn::status> answers = {QEL_DNN_SUCCESS, QEL_DNN_BAD_ARGUMENT, QEL_DNN_NO_MEMORY,
                                       QEL_DNN_BAD_DIMENSION_COUNT, QEL_DNN_UNSUPPORTED};

/// Arguments: mostly sound and small, sometimes absurd.
struct draws {
  // One generator stands behind every draw, so a seed fixes the whole sequence of values. An
  // added, removed or reordered draw shifts every later case of a test.
  random_source random;

  // True once in `in` draws. Both bounds of between can come out, so chance(12) draws 0 to 11 and
  // only the 0 counts.
  bool chance(index in) { return random.between(0, in - 1) == 0; }
  // The array comes by reference so that its length is deduced, which also lets inner_product pass
  // a braced list. The last index is n - 1 because the upper bound is itself drawn.
  template <class T, std::size_t n>
  T one_of(const T (&values)[n]) {
    return values[random.between(0, n - 1)];
  }
  // One draw in twelve ignores `least` and `most` and takes an odd value. These are picked to
  // break products: 2^62 elements of 4 bytes make 2^64 bytes, which is 0 in 64 bits.
  uint64_t size(index least = 1, index most = 4) {
    static const uint64_t odd[] = {0, huge, huge / 2 + 1, uint64_t(1) << 42, uint64_t(1) << 62};
    return chance(12) ? one_of(odd) : uint64_t(random.between(least, most));
  }
  // Keeps the caller's value eleven times in twelve. Of the odd ones, -9 and 9 are the last that
  // convolution still counts as small, while INT_MIN and INT_MAX fall outside and leave its
  // destination size uncomputed.
  std::int32_t offset(std::int32_t sound) {
    static const std::int32_t odd[] = {INT_MIN, INT_MAX, -9, 9, 1};
    return chance(12) ? one_of(odd) : sound;
  }
  // After the one draw in twelve that is odd, the two borders come equally often. The last odd
  // value is the explicit border with its lowest bit set.
  std::int32_t border() {
    static const std::int32_t odd[] = {1, -1, 512, QEL_DNN_BORDER_EXPLICIT | 1};
    if (chance(12)) return one_of(odd);
    return chance(2) ? QEL_DNN_BORDER_DERIVED : QEL_DNN_BORDER_EXPLICIT;
  }
  // Serves for groups, dimensions and sources alike, so the same odd value may be fine for one
  // caller and absurd for another: 3 is a usual number of groups, but a wrong number of dimensions
  // for a convolution.
  uint64_t count(uint64_t sound) {
    static const uint64_t odd[] = {0, 3, 5, 33, huge};
    return chance(12) ? one_of(odd) : sound;
  }
  // The usual values are eighths from 0.125 to 1, which float and double both hold exactly. One
  // draw in eight is zero, negative, very large or not finite.
  template <class T>
  T real() {
    static const double odd[] = {0, -1, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::infinity()};
    return T(chance(8) ? one_of(odd) : random.between(1, 8) / 8.0);
  }
  /// Rarely null.
  template <class T>
  T* pointer(T* sound) {
    // One in forty is rare enough that calls with many pointers still mostly get through: a
    // forward convolution draws six, and 0.975^6 leaves about 86% of its calls without a null.
    return chance(40) ? nullptr : sound;
  }
};

/// The serialized bytes with a few words overwritten: lengths, counts and strides of any value.
std::vector<char> damaged(const dnn_layout& layout, draws& d) {
  // The F32 entries size and write the record for layouts of both precisions; the reader chooses
  // the precision later.
  std::vector<char> form(qel_dnn_avx512_kor_LayoutSerializationBufferSize_F32());
  EXPECT_EQ(qel_dnn_avx512_kor_LayoutSerialize_F32(&layout, form.data()), QEL_DNN_SUCCESS);
  // The small words can pass for a size, a count or a stride. The large ones wrap when multiplied
  // by an element size, or turn negative as an index: huge - 3 reads as -4.
  static const uint64_t words[] = {0,
                                   1,
                                   2,
                                   3,
                                   4,
                                   5,
                                   8,
                                   16,
                                   33,
                                   huge,
                                   huge - 3,
                                   uint64_t(1) << 31,
                                   uint64_t(1) << 40,
                                   uint64_t(1) << 62,
                                   uint64_t(1) << 63};
  // Positions are drawn independently, so two changes may land on the same word and the later one
  // wins.
  const index changes = d.random.between(1, 4);
  for (index k = 0; k < changes; ++k) {
    // Most of the record's words lie near its head: the kind, the sizes and the strides.
    const index at = 4 + 8 * d.random.between(0, d.chance(3) ? 166 : 36);
    // One word in four is made of random bits, to reach values that the list does not name.
    const uint64_t word = d.chance(4) ? d.random.bits() : d.one_of(words);
    // One copy in four writes 4 bytes. On this little-endian platform that replaces the low half
    // of the stored word and keeps its high half, giving a mix of old and new.
    std::memcpy(&form[at], &word, d.chance(4) ? 4 : 8);
  }
  // The words above start at byte 4, so this is the one change that reaches the first four bytes.
  // Flipping the lowest bit of byte 0 moves the length by 1, of byte 1 by 256.
  if (d.chance(30)) form[d.random.between(0, 3)] ^= 1;  // the length word
  return form;
}

/// What a layout's elements come to, or -1 past `most`.
index bounded_volume(const dnn_layout& layout, index most) {
  // Starts from the empty product. A size of 0 brings the volume to 0 and keeps it there, but a
  // later size above `most` still gives -1.
  index volume = 1;
  for (index d = 0; d < layout.ndims(); ++d) {
    // The unsigned view turns a negative size into a very large one, so a single comparison
    // refuses both.
    const uint64_t size = uint64_t(layout.sizes[d]);
    // Each size is compared before it is multiplied in, and the volume so far is at most `most`.
    // With a limit of 2^16 the product therefore stays within 2^32 and cannot overflow the index.
    if (size > uint64_t(most) || (volume *= index(size)) > most) return -1;
  }
  return volume;
}

/// Runs a primitive that a create accepted on guarded buffers of the sizes that its layouts ask
/// for, if they are small enough to be had: any overrun stops the test.
void run_accepted(dnn_primitive* primitive, index bytes) {
  // Holds the memory that `resources` points into, so it has to outlive the Execute call below.
  std::vector<guarded_array<char>> buffers;
  // Slots for which the primitive has no layout stay null.
  void* resources[QEL_DNN_RESOURCE_COUNT] = {};
  for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type) {
    const dnn_layout* layout = primitive->layouts[type];
    if (!layout) continue;
    const uint64_t size = QEL_DNN(bytes, LayoutGetMemorySize, layout);
    // Both limits are needed: wide strides can spread a few elements over much memory, and strides
    // of 0 can fold many elements into little. Giving up here is no failure, and the primitive
    // stays with the caller, who deletes it.
    if (bounded_volume(*layout, 1 << 16) < 0 || size > uint64_t(1) << 22) return;
    // Counted in chars, so the buffer ends exactly where the layout's memory size says, with no
    // rounding up to whole elements that could hide a short overrun.
    buffers.emplace_back(index(size), char(0));
    resources[type] = buffers.back().data();
  }
  // Execute need not succeed on these arguments; it has to answer with a known status and stay
  // inside the buffers.
  const dnn::status status = QEL_DNN(bytes, Execute, primitive, resources);
  EXPECT_TRUE(answers.contains(status)) << "execute " << status;
}

// Carries the element size because Delete exists once for each precision, and the primitive has to
// go back through the one that made it. A delete that does not return 0 fails the test.
struct deleter {
  index bytes;
  void operator()(dnn_primitive* p) const { EXPECT_EQ(QEL_DNN(bytes, Delete, p), 0); }
};
using owned_primitive = std::unique_ptr<dnn_primitive, deleter>;

/// An activation (width, height, channels, images) and the layouts that a caller or a primitive
/// may give for it.
struct activation {
  // Left as drawn, including absurd values, so the layouts built from it may be refused; layout
  // and drawn_layout each have something to fall back on.
  uint64_t sizes[4];

  // One time in three the channels are exactly one block, 16 floats or 8 doubles, so that whole
  // blocks turn up as often as partial ones. The braces evaluate from left to right, which keeps
  // the order of the draws fixed.
  explicit activation(draws& d, index block)
      : sizes{d.size(1, 6), d.size(1, 6), d.chance(3) ? uint64_t(block) : d.size(1, 5),
              d.size(1, 2)} {}

  /// A layout that a caller can have: one that reads back from its serialized form, since only
  /// the library's own calls make layouts.
  dnn_layout layout(draws& d, index bytes, index block) const {
    // The drawn layout is written out and read back before anyone uses it. Without this step a
    // helper-made layout with sizes that the library refuses would reach the creates.
    const dnn_layout drawn = drawn_layout(d, bytes, block);
    std::vector<char> form(qel_dnn_avx512_kor_LayoutSerializationBufferSize_F32());
    EXPECT_EQ(qel_dnn_avx512_kor_LayoutSerialize_F32(&drawn, form.data()), QEL_DNN_SUCCESS);
    dnn_layout* read = nullptr;
    // A refused layout gives way to a single element, so the caller always gets a layout that can
    // be used. Two layouts of one activation can therefore differ in their sizes.
    if (QEL_DNN(bytes, LayoutDeserialize, &read, form.data()) != QEL_DNN_SUCCESS)
      return plain_layout(bytes, {1, 1, 1, 1});
    // The struct is copied out before the library's own object is deleted, so the caller holds a
    // plain value and has nothing to free.
    const dnn_layout copy = *read;
    EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, read), 0);
    return copy;
  }

  dnn_layout drawn_layout(draws& d, index bytes, index block) const {
    const extents e(4, sizes);
    // Three special forms come once in six draws each; the default takes 3, 4 and 5, so half of
    // the layouts are dense.
    switch (d.random.between(0, 5)) {
      case 0: {
        // The first two fields vary independently and the last stays 1, which makes four tails.
        dnn::padded_tail tail{d.random.between(0, 1), d.random.between(0, 1), 1};
        return padded_layout(bytes, e, tail);
      }
      case 1: {
        // Strides of any order, some of them wrong, as a caller creates them.
        const dnn::dimension_list dense = dnn::dense_strides(e);
        uint64_t strides[4] = {uint64_t(dense[0]), uint64_t(dense[1]), uint64_t(dense[2]),
                               uint64_t(dense[3])};
        // Exchanges the first stride with another, so the elements that lie next to each other
        // belong to a different dimension. If the sizes of the two differ, elements may now
        // overlap or leave gaps.
        std::swap(strides[0], strides[d.random.between(1, 3)]);
        // One time in three a stride is replaced outright by 0 to 64, or by an odd value. A stride
        // of 0 puts all elements along that dimension in one place.
        if (d.chance(3)) strides[d.random.between(0, 3)] = d.size(0, 64);
        dnn_layout* created = nullptr;
        const dnn::status status = QEL_DNN(bytes, LayoutCreate, &created, 4, sizes, strides);
        EXPECT_TRUE(answers.contains(status)) << "layout " << status;
        // A refused layout is replaced by the dense one of the same sizes, so the draw still
        // yields something to create from.
        if (!created) return plain_layout(bytes, e);
        const dnn_layout copy = *created;
        EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, created), 0);
        return copy;
      }
      case 2: {
        dnn_layout stored = padded_layout(bytes, e);
        // The padded form is kept only when the channels do not fill whole blocks, and then half
        // of the time. With a block of 16, 5 channels may stay padded, while 16 are always plain.
        if (sizes[dnn::channels] % block == 0 || d.chance(2)) stored = plain_layout(bytes, e);
        dnn_layout* read = nullptr;
        const std::vector<char> form = damaged(stored, d);
        // When the reader refuses the damage, the undamaged layout is returned instead.
        if (QEL_DNN(bytes, LayoutDeserialize, &read, form.data()) != QEL_DNN_SUCCESS) return stored;
        const dnn_layout copy = *read;
        EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, read), 0);
        return copy;
      }
      default: return plain_layout(bytes, e);
    }
  }
};

/// Each entry creates one primitive from drawn arguments.
using create_entry = dnn::status (*)(dnn_primitive**, draws&, index bytes);

// `pass` selects the entry: 0 forward, 1 forward with bias, 2 backward to the data, 3 backward to
// the filter, 4 backward to the bias. All arguments are drawn first and alike for each pass,
// though pass 4 uses few of them.
template <int pass, bool grouped>
dnn::status convolution(dnn_primitive** out, draws& d, index bytes) {
  // Without groups the factor is 1, so the size formulas below serve both kinds.
  const uint64_t groups = grouped ? d.count(uint64_t(d.random.between(1, 3))) : 1;
  const uint64_t in = d.size(1, 3), outs = d.size(1, 3), images = d.size(1, 2);
  // Source channels are the groups times the channels of each: 3 groups of 2 give 6. With odd
  // values this unsigned product may wrap, which is well defined and only makes another absurd
  // size.
  uint64_t src[4] = {d.size(1, 7), d.size(1, 7), groups * in, images};
  // The filter counts channels within one group, so `in` and `outs` stand here without the factor
  // that the source and the destination carry.
  uint64_t filter[5] = {d.size(1, 3), d.size(1, 3), in, outs, groups};
  uint64_t strides[2] = {d.size(1, 2), d.size(1, 2)};
  std::int32_t offsets[4];
  // Width and height start at 1 and keep it whenever the loop below computes no size for them.
  uint64_t dst[4] = {1, 1, groups * outs, images};
  for (int k = 0; k < 2; ++k) {
    // The begin offsets go to entries 0 and 1, the end offsets to 2 and 3. An end repeats its
    // begin unless an odd value is drawn; a negative offset is padding.
    offsets[k] = d.offset(std::int32_t(-d.random.between(0, 1)));
    offsets[k + 2] = d.offset(offsets[k]);
    // Only small sizes and paddings, so that no create takes memory that could be had.
    const auto small = [](std::int32_t offset) { return offset >= -9 && offset <= 9; };
    // The stride must be above 0 for the division below, and the upper limits keep huge unsigned
    // values out of the signed arithmetic.
    if (src[k] <= 8 && filter[k] <= 8 && strides[k] > 0 && strides[k] < 8 && small(offsets[k]) &&
        small(offsets[k + 2])) {
      // How far the window can move over the padded source. For a source of 7, a filter of 3 and
      // offsets of -1 at both ends it is 7 + 1 + 1 - 3 = 6; a stride of 2 then gives 6 / 2 + 1 = 4
      // outputs.
      const index reach = index(src[k]) - offsets[k] - offsets[k + 2] - index(filter[k]);
      // A negative reach means that the filter is larger than the padded source, so no output size
      // fits and the 1 stays.
      if (reach >= 0) dst[k] = uint64_t(reach) / strides[k] + 1;
    }
    // Replaces the matching size one time in twelve, since a create must also answer when the
    // destination contradicts the other arguments.
    if (d.chance(12)) dst[k] = d.size(0, 8);
  }
  const std::int32_t algorithm = d.chance(20) ? 2 : QEL_DNN_CONVOLUTION_DIRECT;
  const uint64_t ndims = d.count(4);
  const std::int32_t border = d.border();
  // The gradient of the bias depends on the destination alone, so this pass has a shorter argument
  // list and calls its entries directly.
  if constexpr (pass == 4) {
    if (grouped)
      return QEL_DNN(bytes, GroupsConvolutionCreateBackwardBias, d.pointer(out), nullptr, algorithm,
                     groups, ndims, d.pointer(dst));
    return QEL_DNN(bytes, ConvolutionCreateBackwardBias, d.pointer(out), nullptr, algorithm, ndims,
                   d.pointer(dst));
  } else {
    // The other four passes share one argument list, so this lambda only picks the entry. It
    // captures nothing, which is why `bytes` comes in as a parameter, and `if constexpr` leaves a
    // single call in each instance.
    static constexpr auto create = [](index bytes, auto... arguments) {
      if constexpr (grouped) {
        if constexpr (pass == 0)
          return QEL_DNN(bytes, GroupsConvolutionCreateForward, arguments...);
        if constexpr (pass == 1)
          return QEL_DNN(bytes, GroupsConvolutionCreateForwardBias, arguments...);
        if constexpr (pass == 2)
          return QEL_DNN(bytes, GroupsConvolutionCreateBackwardData, arguments...);
        if constexpr (pass == 3)
          return QEL_DNN(bytes, GroupsConvolutionCreateBackwardFilter, arguments...);
      } else {
        if constexpr (pass == 0) return QEL_DNN(bytes, ConvolutionCreateForward, arguments...);
        if constexpr (pass == 1) return QEL_DNN(bytes, ConvolutionCreateForwardBias, arguments...);
        if constexpr (pass == 2) return QEL_DNN(bytes, ConvolutionCreateBackwardData, arguments...);
        if constexpr (pass == 3)
          return QEL_DNN(bytes, ConvolutionCreateBackwardFilter, arguments...);
      }
    };
    // The two calls differ only in `groups`, which the grouped entries take ahead of the number of
    // dimensions.
    if constexpr (grouped)
      return create(bytes, d.pointer(out), nullptr, algorithm, groups, ndims, d.pointer(src),
                    d.pointer(dst), d.pointer(filter), d.pointer(strides), d.pointer(offsets),
                    border);
    else
      return create(bytes, d.pointer(out), nullptr, algorithm, ndims, d.pointer(src),
                    d.pointer(dst), d.pointer(filter), d.pointer(strides), d.pointer(offsets),
                    border);
  }
}

// Creates a pooling in either direction for a layout that may have been damaged, so the number of
// its dimensions is not known beforehand and the arrays are filled for the largest one.
template <bool forward>
dnn::status pooling(dnn_primitive** out, draws& d, index bytes) {
  // The elements of one 64-byte vector: 16 floats or 8 doubles.
  const index block = 64 / bytes;
  const activation a(d, block);
  const dnn_layout layout = a.layout(d, bytes, block);
  // One entry for each dimension that a damaged layout may have.
  uint64_t window[dnn::max_dimensions], strides[dnn::max_dimensions];
  std::int32_t offsets[2 * dnn::max_dimensions];
  for (index k = 0; k < dnn::max_dimensions; ++k) {
    window[k] = d.size(1, 3), strides[k] = d.size(1, 3);
    // Begin offsets fill the first half of the array and end offsets the second; they are brought
    // together once the number of spatial dimensions is known.
    offsets[k] = d.offset(std::int32_t(-d.random.between(0, 1)));
    offsets[k + dnn::max_dimensions] = d.offset(0);
  }
  // Explicit end offsets follow the begin offsets of the dimensions that the layout has.
  const index spatial = std::clamp<index>(layout.ndims() - 2 - layout.is_padded(), 0, 30);
  // Channels, images and the additional dimension of a padded layout have no window. A plain
  // layout of 4 dimensions leaves 4 - 2 = 2 and a padded one of 5 leaves 5 - 2 - 1 = 2, so the two
  // end offsets move to entries 2 and 3. The clamp turns the -1 of a one-dimensional layout into
  // 0.
  std::copy_n(offsets + dnn::max_dimensions, spatial, offsets + spatial);
  const std::int32_t algorithm = std::int32_t(d.random.between(2, 7));
  const auto create = forward ? qel_dnn_avx512_kor_PoolingCreateForward_F32
                              : qel_dnn_avx512_kor_PoolingCreateBackward_F32;
  const auto create_64 = forward ? qel_dnn_avx512_kor_PoolingCreateForward_F64
                                 : qel_dnn_avx512_kor_PoolingCreateBackward_F64;
  // The same drawn arguments go to whichever precision `bytes` names; `forward` has already chosen
  // the direction.
  return (bytes == 4 ? create : create_64)(d.pointer(out), nullptr, algorithm, d.pointer(&layout),
                                           d.pointer(window), d.pointer(strides),
                                           d.pointer(offsets), d.border());
}

// Both layouts describe one activation but are drawn separately, so the backward create often
// meets two different arrangements of the same data. Each precision is called by name because the
// slope is drawn in its own type.
dnn::status relu(dnn_primitive** out, draws& d, index bytes) {
  const index block = 64 / bytes;
  const activation a(d, block);
  const dnn_layout diff = a.layout(d, bytes, block), data = a.layout(d, bytes, block);
  if (d.chance(2))
    return bytes == 4 ? qel_dnn_avx512_kor_ReLUCreateForward_F32(d.pointer(out), nullptr,
                                                                 d.pointer(&data), d.real<float>())
                      : qel_dnn_avx512_kor_ReLUCreateForward_F64(
                            d.pointer(out), nullptr, d.pointer(&data), d.real<double>());
  return bytes == 4
             ? qel_dnn_avx512_kor_ReLUCreateBackward_F32(d.pointer(out), nullptr, d.pointer(&diff),
                                                         d.pointer(&data), d.real<float>())
             : qel_dnn_avx512_kor_ReLUCreateBackward_F64(d.pointer(out), nullptr, d.pointer(&diff),
                                                         d.pointer(&data), d.real<double>());
}

/// Concat, split, sum and scale: several layouts of one activation, or channels of it.
dnn::status joins(dnn_primitive** out, draws& d, index bytes) {
  const index block = 64 / bytes;
  const activation a(d, block);
  // Used as the number of sources for concat and sum and as the number of parts for split; scale
  // ignores it.
  const uint64_t count = d.count(uint64_t(d.random.between(1, 4)));
  std::vector<dnn_layout> layouts;
  std::vector<dnn_layout*> pointers;
  // Nine layouts are more than the usual counts of 1 to 4, and more than the odd counts 3 and 5,
  // need.
  for (index k = 0; k < 9; ++k) layouts.push_back(a.layout(d, bytes, block));
  // Addresses are taken only after the vector is full, because a later push_back could move the
  // elements. Each pointer may turn null on its own, so an array can be present with a hole in it.
  for (dnn_layout& l : layouts) pointers.push_back(d.pointer(&l));
  std::vector<uint64_t> channels(9, 1);
  // The first part takes what the others, of one channel each, leave over: 5 channels in 3 parts
  // give 5 - 3 + 1 = 3, then 1 and 1. When the channels do not exceed the count, the first part is
  // drawn freely and the sum need not match.
  channels[0] = a.sizes[2] > count ? a.sizes[2] - count + 1 : d.size(0, 3);
  // One time in six a part is changed, perhaps one past `count` that the split does not look at.
  if (d.chance(6)) channels[d.random.between(0, 8)] = d.size(0, 4);
  // Only the second factor is drawn, so ordinary values surround a possible NaN or infinity. The
  // float list below has the same shape for the other precision.
  const double coefficients[] = {1, d.real<double>(), -1, 0.5, 2, 3, 4, 5, 6};
  const float single[] = {1, d.real<float>(), -1, 0.5, 2, 3, 4, 5, 6};
  // Concat takes the whole array of pointers, the other three only its first entry, which may be
  // null.
  switch (d.random.between(0, 3)) {
    case 0:
      return QEL_DNN(bytes, ConcatCreate, d.pointer(out), nullptr, count,
                     d.pointer(pointers.data()));
    case 1:
      return QEL_DNN(bytes, SplitCreate, d.pointer(out), nullptr, count, pointers[0],
                     d.pointer(channels.data()));
    case 2:
      return bytes == 4 ? qel_dnn_avx512_kor_SumCreate_F32(d.pointer(out), nullptr, count,
                                                           pointers[0], d.pointer(single))
                        : qel_dnn_avx512_kor_SumCreate_F64(d.pointer(out), nullptr, count,
                                                           pointers[0], d.pointer(coefficients));
    default:
      return bytes == 4 ? qel_dnn_avx512_kor_ScaleCreate_F32(d.pointer(out), nullptr, pointers[0],
                                                             d.real<float>())
                        : qel_dnn_avx512_kor_ScaleCreate_F64(d.pointer(out), nullptr, pointers[0],
                                                             d.real<double>());
  }
}

// Takes the element type as a template argument because epsilon, alpha, beta and k have to be
// drawn in the precision of the entry that receives them.
template <class T>
dnn::status normalization(dnn_primitive** out, draws& d) {
  const index bytes = sizeof(T), block = 64 / bytes;
  const activation a(d, block);
  const dnn_layout diff = a.layout(d, bytes, block), data = a.layout(d, bytes, block);
  const T epsilon = d.real<T>(), alpha = d.real<T>(), beta = d.real<T>(), k = d.real<T>();
  // Nine times in ten the flags are a combination of the two lowest bits; otherwise any 32 bits
  // may be set.
  const std::uint32_t flags =
      d.chance(10) ? std::uint32_t(d.random.bits()) : d.random.between(0, 3);
  // The window of the LRN is usually 1 to 5; one draw in ten also allows 0, 6 to 9 and the odd
  // sizes.
  const uint64_t local = d.chance(10) ? d.size(0, 9) : uint64_t(d.random.between(1, 5));
// The precision is part of an entry's name, which a template cannot paste together. The macro
// builds both names and by_type picks the one for T; it is undefined again after the switch.
#define QEL_BY_TYPE(name) \
  by_type<T>(qel_dnn_avx512_kor_##name##_F32, qel_dnn_avx512_kor_##name##_F64, nullptr, nullptr)
  // Seven entries with equal chances. `diff` is drawn for every one of them, but only the backward
  // LRN passes it on.
  switch (d.random.between(0, 6)) {
    case 0:
      return QEL_BY_TYPE(BatchNormalizationCreateForward)(d.pointer(out), nullptr, d.pointer(&data),
                                                          epsilon);
    case 1:
      return QEL_BY_TYPE(BatchNormalizationCreateBackwardData)(d.pointer(out), nullptr,
                                                               d.pointer(&data), epsilon);
    case 2:
      return QEL_BY_TYPE(BatchNormalizationCreateBackwardScaleShift)(d.pointer(out), nullptr,
                                                                     d.pointer(&data), epsilon);
    case 3:
      return QEL_BY_TYPE(BatchNormalizationCreateForward_v2)(d.pointer(out), nullptr,
                                                             d.pointer(&data), epsilon, flags);
    case 4:
      return QEL_BY_TYPE(BatchNormalizationCreateBackward_v2)(d.pointer(out), nullptr,
                                                              d.pointer(&data), epsilon, flags);
    case 5:
      return QEL_BY_TYPE(LRNCreateForward)(d.pointer(out), nullptr, d.pointer(&data), local, alpha,
                                           beta, k);
    default:
      return QEL_BY_TYPE(LRNCreateBackward)(d.pointer(out), nullptr, d.pointer(&diff),
                                            d.pointer(&data), local, alpha, beta, k);
  }
#undef QEL_BY_TYPE
}

// Turns the element size known at run time into a type, so that the template fits the signature of
// create_entry.
dnn::status normalizations(dnn_primitive** out, draws& d, index bytes) {
  return bytes == 4 ? normalization<float>(out, d) : normalization<double>(out, d);
}

// Draws a source of 2 to 4 dimensions as a rule, and once in twelve a count of dimensions at or
// past the edges.
dnn::status inner_product(dnn_primitive** out, draws& d, index bytes) {
  const uint64_t ndims = d.chance(12) ? d.one_of({uint64_t(0), uint64_t(1), uint64_t(33), huge})
                                      : uint64_t(d.random.between(2, 4));
  // Has room for the odd count of 33, so a create that is handed that count finds an entry for
  // each dimension.
  uint64_t sizes[33];
  for (uint64_t& s : sizes) s = d.size(1, 4);
  const uint64_t outputs = d.size(1, 5);
  switch (d.random.between(0, 4)) {
    case 0:
      return QEL_DNN(bytes, InnerProductCreateForward, d.pointer(out), nullptr, ndims,
                     d.pointer(sizes), outputs);
    case 1:
      return QEL_DNN(bytes, InnerProductCreateForwardBias, d.pointer(out), nullptr, ndims,
                     d.pointer(sizes), outputs);
    case 2:
      return QEL_DNN(bytes, InnerProductCreateBackwardData, d.pointer(out), nullptr, ndims,
                     d.pointer(sizes), outputs);
    case 3:
      return QEL_DNN(bytes, InnerProductCreateBackwardFilter, d.pointer(out), nullptr, ndims,
                     d.pointer(sizes), outputs);
    // The bias gradient needs only the destination, usually of 2 dimensions, so the count is drawn
    // anew in place of `ndims`.
    default:
      return QEL_DNN(bytes, InnerProductCreateBackwardBias, d.pointer(out), nullptr, d.count(2),
                     d.pointer(sizes));
  }
}

// The two layouts are drawn separately from one activation. Their sizes may still disagree, when
// one was damaged or fell back to a single element, and the create has to answer for that as well.
dnn::status conversion(dnn_primitive** out, draws& d, index bytes) {
  const index block = 64 / bytes;
  const activation a(d, block);
  const dnn_layout from = a.layout(d, bytes, block), to = a.layout(d, bytes, block);
  return QEL_DNN(bytes, ConversionCreate, d.pointer(out), d.pointer(&from), d.pointer(&to));
}

// The trial picks an index from 0 to 16 and prints it, so a trace that says create 12 means relu.
// Ten of the 17 entries are convolutions. Inserting an entry renumbers those after it and changes
// what a given seed tests.
const create_entry creates[] = {convolution<0, false>,
                                convolution<1, false>,
                                convolution<2, false>,
                                convolution<3, false>,
                                convolution<4, false>,
                                convolution<0, true>,
                                convolution<1, true>,
                                convolution<2, true>,
                                convolution<3, true>,
                                convolution<4, true>,
                                pooling<true>,
                                pooling<false>,
                                relu,
                                joins,
                                normalizations,
                                inner_product,
                                conversion};

/// Cases that the mutations once found. Each was accepted, and then leaked or let a primitive
/// reach past the buffer that the layout's memory size asks for.
TEST(bad_input, found_layouts_are_refused) {
  // The count of blocks before any call; the comparison at the end finds what a refused call left
  // allocated.
  const index live = core::live_blocks();
  // Writes a sound layout, overwrites the given words and reads the result back, returning the
  // status. Each pair is a byte offset in the record and the word to put there.
  const auto read = [](std::vector<std::pair<int, uint64_t>> words) {
    std::vector<char> form(qel_dnn_avx512_kor_LayoutSerializationBufferSize_F32());
    const dnn_layout sound = plain_layout(4, {5, 6, 4, 2});
    EXPECT_EQ(qel_dnn_avx512_kor_LayoutSerialize_F32(&sound, form.data()), QEL_DNN_SUCCESS);
    for (const auto& [at, word] : words) std::memcpy(&form[at], &word, sizeof word);
    dnn_layout* layout = nullptr;
    const dnn::status status = qel_dnn_avx512_kor_LayoutDeserialize_F32(&layout, form.data());
    EXPECT_EQ(layout, nullptr);
    // Matters when the expectation above fails: a layout that was read after all would otherwise
    // stay allocated and disturb the count at the end.
    qel_dnn_avx512_kor_LayoutDelete_F32(layout);
    return status;
  };
  // A flag, which no layout of this library carries and which Delete refuses.
  EXPECT_EQ(read({{8, 1}}), QEL_DNN_BAD_ARGUMENT);
  // A stride or a size whose bytes wrap, so that the memory size came out small or 0.
  EXPECT_EQ(read({{4 + 272 + 8, uint64_t(1) << 63}}), QEL_DNN_BAD_ARGUMENT);
  // At 4 bytes an element, a size of 2^62 takes 2^64 bytes, which is 0 in 64 bits.
  EXPECT_EQ(read({{4 + 8 + 8, uint64_t(1) << 62}}), QEL_DNN_BAD_ARGUMENT);
  // The same size as all ones, which is -1 as a signed index.
  EXPECT_EQ(read({{4 + 8 + 8, huge}}), QEL_DNN_BAD_ARGUMENT);

  // The second dimension has a single element, so its stride of 2^63 is never stepped over; the
  // create must refuse it all the same.
  const uint64_t sizes[] = {6, 1, 2, 2}, wrapping[] = {6, uint64_t(1) << 63, 6, 12};
  dnn_layout* layout = nullptr;
  EXPECT_EQ(qel_dnn_avx512_kor_LayoutCreate_F32(&layout, 4, sizes, wrapping), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(layout, nullptr);

  // An image-blocked record is arranged by its sizes, past what its stored strides reach.
  dnn_layout image = plain_layout(8, {5, 6, 4, 2});
  // Changes the kind on a copy of the struct, while the sizes and strides stay those of the plain
  // layout.
  image.kind = dnn::layout_kind::image_blocked;
  const dnn_layout plain = plain_layout(8, {5, 6, 4, 2});
  dnn_primitive* conversion = nullptr;
  // The record is tried as the source and then as the destination, since a conversion walks both
  // layouts.
  EXPECT_EQ(qel_dnn_avx512_kor_ConversionCreate_F64(&conversion, &image, &plain),
            QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(qel_dnn_avx512_kor_ConversionCreate_F64(&conversion, &plain, &image),
            QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(conversion, nullptr);
  EXPECT_EQ(core::live_blocks(), live);
}

/// Creates that the mutations once found accepted, with sizes past what an index can count or
/// windows that reach outside the source.
TEST(bad_input, found_creates_are_refused) {
  // Shared by all the calls below. A refusal must leave it null, and an accepted primitive is
  // deleted and the pointer cleared, so one check at the end covers every refusal.
  dnn_primitive* p = nullptr;
  const dnn_layout pixel = plain_layout(4, {1, 1, 1, 1});
  // 2^31, the padding that INT_MIN stands for once its sign is turned.
  constexpr uint64_t half = uint64_t(1) << 31;
  const std::int32_t all_padding[] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
  // A window whose size is negative as an index.
  const uint64_t unit[] = {1, 1}, wide_window[] = {uint64_t(1) << 63, 1};
  const std::int32_t none[] = {0, 0, 0, 0};
  EXPECT_EQ(qel_dnn_avx512_kor_PoolingCreateForward_F32(&p, nullptr, QEL_DNN_POOLING_MAX, &pixel,
                                                        wide_window, unit, none, 0),
            QEL_DNN_BAD_ARGUMENT);
  // Padding that makes the destination hold more elements than an index counts.
  const uint64_t past_padding[] = {half + 1, half + 1};
  // Padding of 2^31 at both ends makes a side of 2^32 + 1, over which a window of 2^31 + 1 has
  // 2^31 + 1 places. Squared, that is 2^62 + 2^32 + 1 elements, whose 4 bytes each come to more
  // than 2^64.
  EXPECT_EQ(qel_dnn_avx512_kor_PoolingCreateForward_F32(&p, nullptr, QEL_DNN_POOLING_MAX, &pixel,
                                                        past_padding, unit, all_padding, 0),
            QEL_DNN_BAD_ARGUMENT);
  const uint64_t src[] = {1, 1, 1, 1}, filter[] = {1, 1, 1, 1};
  // Each side agrees with the padding: 1 + 2^32 - 1 + 1 = 2^32 + 1 outputs for a filter of 1. The
  // sizes are thus consistent, and only their product, 2^64 + 2^33 + 1, goes past 64 bits.
  const uint64_t huge_dst[] = {2 * half + 1, 2 * half + 1, 1, 1};
  EXPECT_EQ(qel_dnn_avx512_kor_ConvolutionCreateForward_F32(&p, nullptr, QEL_DNN_CONVOLUTION_DIRECT,
                                                            4, src, huge_dst, filter, unit,
                                                            all_padding, QEL_DNN_BORDER_EXPLICIT),
            QEL_DNN_BAD_ARGUMENT);
  // Windows larger than the source, whose output size wrapped round to the one given.
  const uint64_t small[] = {2, 2, 1, 1}, large_filter[] = {3, 3, 1, 1}, dst[] = {4, 4, 1, 1};
  // In unsigned arithmetic 2 - 3 is 2^64 - 1; divided by a stride of 2^62 that gives 3, and adding
  // 1 gives the 4 that `dst` claims. The check must therefore see the negative reach before it
  // divides.
  const uint64_t far[] = {uint64_t(1) << 62, uint64_t(1) << 62};
  EXPECT_NE(qel_dnn_avx512_kor_ConvolutionCreateForward_F64(&p, nullptr, QEL_DNN_CONVOLUTION_DIRECT,
                                                            4, small, dst, large_filter, far, none,
                                                            QEL_DNN_BORDER_DERIVED),
            QEL_DNN_SUCCESS);
  // Groups whose channels wrap round to none.
  const uint64_t empty[] = {1, 1, 0, 1}, grouped_filter[] = {1, 1, 2, 2, uint64_t(1) << 63};
  // 2^63 groups of 2 channels make 2^64, which wraps to the 0 channels of the source and the
  // destination, so a plain comparison of the sizes would find them equal.
  EXPECT_EQ(qel_dnn_avx512_kor_GroupsConvolutionCreateForward_F32(
                &p, nullptr, QEL_DNN_CONVOLUTION_DIRECT, uint64_t(1) << 63, 4, empty, empty,
                grouped_filter, unit, none, QEL_DNN_BORDER_DERIVED),
            QEL_DNN_BAD_ARGUMENT);
  // Activations whose LRN workspace, two values an element and a vector around each pixel, has
  // more elements than an index counts, though the activation itself does not.
  const uint64_t none_apart[] = {0, 0, 0, 0};
  // Strides of 0 put all elements in one place, so a layout with these sizes can be created
  // without a large memory size. The element counts, 2^62 or 2^63 - 1, fit a signed index, but two
  // values for each element reach at least 2^63 and do not.
  for (const index bytes : {4, 8}) {
    for (const std::array<uint64_t, 4> sizes : {std::array<uint64_t, 4>{1, 1, INT64_MAX, 1},
                                                {1, 1, uint64_t(1) << 62, 1},
                                                {half, 1, half, 1},
                                                {1, 1, 1, INT64_MAX}}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, " << sizes[2] << " channels");
      dnn_layout* wide = nullptr;
      // Stops the test here because a null layout would be refused below for another reason, and
      // the check would pass without testing the sizes.
      ASSERT_EQ(QEL_DNN(bytes, LayoutCreate, &wide, 4, sizes.data(), none_apart), QEL_DNN_SUCCESS);
      EXPECT_EQ(QEL_DNN(bytes, LRNCreateForward, &p, nullptr, wide, 5, 1.0f, 0.75f, 1.0f),
                QEL_DNN_BAD_ARGUMENT);
      EXPECT_EQ(QEL_DNN(bytes, LRNCreateBackward, &p, nullptr, wide, wide, 5, 1.0f, 0.75f, 1.0f),
                QEL_DNN_BAD_ARGUMENT);
      EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, wide), 0);
    }
  }
  // Empty activations whose other sizes multiply past an index: they compute nothing, and pixels
  // past an index leave an LRN no workspace that can be counted.
  for (const index bytes : {4, 8}) {
    // The first case has no channels but 2 * (2^63 - 1) pixels, too many to count. The second has
    // no rows and so no pixels, which leaves a workspace that can be sized, although 2^61 channels
    // times 8 images is 2^64.
    for (const auto& [sizes, has_workspace] :
         {std::pair{std::array<uint64_t, 4>{1, INT64_MAX, 0, 2}, false},
          {std::array<uint64_t, 4>{1, 0, uint64_t(1) << 61, 8}, true}}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes, " << sizes[1] << " rows");
      dnn_layout* empty_layout = nullptr;
      ASSERT_EQ(QEL_DNN(bytes, LayoutCreate, &empty_layout, 4, sizes.data(), none_apart),
                QEL_DNN_SUCCESS);
      // Only a workspace has elements: a vector or two.
      alignas(64) double scratch[16] = {};
      void* resources[QEL_DNN_RESOURCE_COUNT];
      // Every resource points to the same memory, which works because the activations have no
      // elements to read or write.
      std::fill_n(resources, QEL_DNN_RESOURCE_COUNT, static_cast<void*>(scratch));
      // The create is the argument, so it has run and set `p` before the body starts. A failed
      // ASSERT leaves only this lambda. Delete gets the pointer by value, so `p` is cleared by
      // hand for the next create and for the final check.
      const auto runs = [&](dnn::status made) {
        ASSERT_EQ(made, QEL_DNN_SUCCESS);
        EXPECT_EQ(QEL_DNN(bytes, Execute, p, resources), QEL_DNN_SUCCESS);
        EXPECT_EQ(QEL_DNN(bytes, Delete, p), 0);
        p = nullptr;
      };
      // Without channels; with them, the statistics of each are outputs.
      if (sizes[2] == 0)
        runs(
            QEL_DNN(bytes, BatchNormalizationCreateForward_v2, &p, nullptr, empty_layout, 0.5f, 0));
      const dnn::status lrn =
          QEL_DNN(bytes, LRNCreateForward, &p, nullptr, empty_layout, 5, 1.0f, 0.75f, 1.0f);
      // On success `p` holds the LRN, and `runs` executes and deletes it; on refusal `p` must have
      // stayed null.
      if (has_workspace) {
        runs(lrn);
      } else {
        EXPECT_EQ(lrn, QEL_DNN_BAD_ARGUMENT);
      }
      EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, empty_layout), 0);
    }
  }
  // A missing layout or a missing place for the primitive.
  const uint64_t halves[] = {1, 1};
  const float ones[] = {1, 1};
  EXPECT_EQ(qel_dnn_avx512_kor_BatchNormalizationCreateForward_F32(&p, nullptr, nullptr, 0.5f),
            QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(qel_dnn_avx512_kor_SplitCreate_F32(&p, nullptr, 2, nullptr, halves),
            QEL_DNN_BAD_ARGUMENT);
  // There is no place to store a primitive here, so the status is all that the call can give back.
  EXPECT_EQ(qel_dnn_avx512_kor_SumCreate_F32(nullptr, nullptr, 2, &pixel, ones),
            QEL_DNN_BAD_ARGUMENT);
  // Covers all the refusals above at once, since the accepted primitives were cleared as they were
  // deleted.
  EXPECT_EQ(p, nullptr);
}

/// Each create that takes layouts, with `layout` in the place that the row names and `own` in any
/// other, in the precision of `bytes` bytes an element.
struct layout_place {
  // Appears in the trace, where it tells apart the rows that call the same create with `layout` in
  // different places.
  const char* name;
  // A plain function pointer, which the lambdas of the table convert to because they capture
  // nothing. Rows whose create takes one layout leave `own` unnamed.
  dnn::status (*create)(dnn_primitive**, index bytes, const dnn_layout* layout,
                        const dnn_layout* own);
};

// A create with several layouts has a row for each, so that a check made on only one of them shows
// up. A new create that takes layouts needs its rows here to be covered.
const layout_place layout_places[] = {
    {"ReLU forward",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, ReLUCreateForward, out, nullptr, layout, 0.5f);
     }},
    {"ReLU backward, diff",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, ReLUCreateBackward, out, nullptr, layout, own, 0.5f);
     }},
    {"ReLU backward, data",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, ReLUCreateBackward, out, nullptr, own, layout, 0.5f);
     }},
    {"pooling forward",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       const uint64_t window[] = {2, 2}, steps[] = {2, 2};
       const std::int32_t offsets[] = {0, 0};
       return QEL_DNN(bytes, PoolingCreateForward, out, nullptr, QEL_DNN_POOLING_MAX, layout,
                      window, steps, offsets, QEL_DNN_BORDER_DERIVED);
     }},
    {"pooling backward",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       const uint64_t window[] = {2, 2}, steps[] = {2, 2};
       const std::int32_t offsets[] = {0, 0};
       return QEL_DNN(bytes, PoolingCreateBackward, out, nullptr, QEL_DNN_POOLING_MEAN_INSIDE,
                      layout, window, steps, offsets, QEL_DNN_BORDER_DERIVED);
     }},
    {"LRN forward",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, LRNCreateForward, out, nullptr, layout, 3, 0.5f, 0.75f, 1.0f);
     }},
    {"LRN backward, diff",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, LRNCreateBackward, out, nullptr, layout, own, 3, 0.5f, 0.75f, 1.0f);
     }},
    {"LRN backward, data",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, LRNCreateBackward, out, nullptr, own, layout, 3, 0.5f, 0.75f, 1.0f);
     }},
    {"batch normalization forward",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, BatchNormalizationCreateForward, out, nullptr, layout, 0.5f);
     }},
    {"batch normalization backward data",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, BatchNormalizationCreateBackwardData, out, nullptr, layout, 0.5f);
     }},
    {"batch normalization backward scale and shift",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, BatchNormalizationCreateBackwardScaleShift, out, nullptr, layout,
                      0.5f);
     }},
    {"batch normalization forward, version 2",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, BatchNormalizationCreateForward_v2, out, nullptr, layout, 0.5f,
                      QEL_DNN_USE_SCALE_SHIFT);
     }},
    {"batch normalization backward, version 2",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, BatchNormalizationCreateBackward_v2, out, nullptr, layout, 0.5f, 0);
     }},
    {"concat, first source",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       // The entry takes an array of pointers to non-const layouts, hence the casts.
       dnn_layout* const sources[] = {const_cast<dnn_layout*>(layout),
                                      const_cast<dnn_layout*>(own)};
       return QEL_DNN(bytes, ConcatCreate, out, nullptr, 2, sources);
     }},
    {"concat, second source",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       dnn_layout* const sources[] = {const_cast<dnn_layout*>(own),
                                      const_cast<dnn_layout*>(layout)};
       return QEL_DNN(bytes, ConcatCreate, out, nullptr, 2, sources);
     }},
    {"split",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       // The parts must add up to the channels, or the split could be refused for that instead of
       // the precision. A plain layout keeps its channels in sizes[2]; a padded one splits them
       // into lanes and blocks, so 16 channels are 16 * 1 or 8 * 2. The parts are then 15 and 1.
       const uint64_t all =
           layout->is_plain() ? layout->sizes[2] : layout->sizes[0] * layout->sizes[3];
       const uint64_t channels[] = {all - 1, 1};
       return QEL_DNN(bytes, SplitCreate, out, nullptr, 2, layout, channels);
     }},
    {"sum",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       const float single[] = {1, 2};
       const double coefficients[] = {1, 2};
       // The coefficients have the type of the precision, so each entry gets its own array.
       return bytes == 4 ? qel_dnn_avx512_kor_SumCreate_F32(out, nullptr, 2, layout, single)
                         : qel_dnn_avx512_kor_SumCreate_F64(out, nullptr, 2, layout, coefficients);
     }},
    {"scale",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout*) {
       return QEL_DNN(bytes, ScaleCreate, out, nullptr, layout, 2.0f);
     }},
    {"conversion, from",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, ConversionCreate, out, layout, own);
     }},
    {"conversion, to",
     [](dnn_primitive** out, index bytes, const dnn_layout* layout, const dnn_layout* own) {
       return QEL_DNN(bytes, ConversionCreate, out, own, layout);
     }},
};

/// A layout of the other precision once passed every create, whose primitive then handed out
/// layouts of that element size: buffers sized from them were half or twice what it touched.
TEST(bad_input, layouts_of_the_other_precision_are_refused) {
  const index live = core::live_blocks();
  for (const index bytes : {4, 8}) {
    // Exchanges the two element sizes: 12 - 4 is 8 and 12 - 8 is 4.
    const index other = 12 - bytes;
    // The dense layout that a caller makes, and the channel-blocked one that a primitive hands out.
    const extents plain_sizes{5, 4, 3, 2}, blocked_sizes{5, 4, 16, 2};
    // Each pair holds the same sizes in both precisions, the test's own first.
    const std::pair<dnn_layout, dnn_layout> forms[] = {
        {plain_layout(bytes, plain_sizes), plain_layout(other, plain_sizes)},
        {padded_layout(bytes, blocked_sizes), padded_layout(other, blocked_sizes)}};
    for (const layout_place& place : layout_places) {
      for (const auto& [own, foreign] : forms) {
        SCOPED_TRACE(testing::Message() << place.name << ", " << bytes << " bytes, a layout of "
                                        << foreign.ndims() << " dimensions");
        dnn_primitive* primitive = nullptr;
        // The create takes the layout of its own precision, so the element size alone decides.
        const dnn::status accepted = place.create(&primitive, bytes, &own, &own);
        // The trial primitive is deleted at once, since it only shows whether the create takes
        // this form at all.
        if (accepted == QEL_DNN_SUCCESS) {
          EXPECT_EQ(QEL_DNN(bytes, Delete, primitive), 0);
        }
        // Every create has to take the dense form, so a row cannot drop out of the test unnoticed.
        // For the blocked form a create may decline.
        if (foreign.is_plain()) {
          EXPECT_EQ(accepted, QEL_DNN_SUCCESS);
        }
        // Where its own precision is refused already, a refusal of the other one would prove
        // nothing.
        if (accepted != QEL_DNN_SUCCESS) continue;
        primitive = nullptr;
        EXPECT_EQ(place.create(&primitive, bytes, &foreign, &own), QEL_DNN_BAD_ARGUMENT);
        EXPECT_EQ(primitive, nullptr);
        // Runs only when the expectation above has failed, and keeps that failure from showing up
        // as a leak too.
        if (primitive) {
          EXPECT_EQ(QEL_DNN(bytes, Delete, primitive), 0);
        }
      }
    }
  }
  EXPECT_EQ(core::live_blocks(), live);
}

// Draws a create and its arguments 4000 times from a fixed seed, so a failing trial comes back
// under the same number. Whatever is accepted is also run on guarded buffers.
TEST(bad_input, mutated_creates_answer_with_a_status) {
  draws d{random_source(27)};
  const index live = core::live_blocks();
  int accepted = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const index entry = d.random.between(0, std::size(creates) - 1);
    const index bytes = d.chance(2) ? 4 : 8;
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ", create " << entry << ", " << bytes << " bytes");
    dnn_primitive* primitive = nullptr;
    const dnn::status status = creates[entry](&primitive, d, bytes);
    EXPECT_TRUE(answers.contains(status)) << "status " << status;
    // Success and a primitive must come together. A null place for the result is covered as well:
    // the primitive then stays null, so the create may not report success.
    EXPECT_EQ(status == QEL_DNN_SUCCESS, primitive != nullptr) << "status " << status;
    if (primitive) {
      // Takes ownership before the run, so the primitive is deleted however run_accepted returns.
      const owned_primitive owned(primitive, deleter{bytes});
      run_accepted(primitive, bytes);
      ++accepted;
    }
    // Stops at the first failing trial, so its trace is not buried under those that follow.
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
  // Guards the test itself: if the drawn arguments became too wild, nearly all creates would
  // refuse and little would be run.
  EXPECT_GT(accepted, 1500) << "the mutations should leave many creates fit to accept";
}

TEST(bad_input, damaged_layouts_answer_with_a_status) {
  draws d{random_source(27)};
  const index live = core::live_blocks();
  int read = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const index bytes = d.chance(2) ? 4 : 8, block = 64 / bytes;
    const activation a(d, block);
    const extents e(4, a.sizes);
    // The first two follow the drawn activation. The third has fixed sizes of 7, 5 and 2 and three
    // dimensions, so records with another count of dimensions are damaged too.
    const dnn_layout sound[] = {
        plain_layout(bytes, e), padded_layout(bytes, e, {1, 0, 1}),
        blocked_layout(bytes, extents{7, 5, 2}, {{1, 1, 0}, {8, 4, 2}, {40, 1, 0}}, 3)};
    const std::vector<char> form = damaged(sound[d.random.between(0, 2)], d);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    dnn_layout* layout = nullptr;
    const dnn::status status = QEL_DNN(bytes, LayoutDeserialize, &layout, form.data());
    EXPECT_TRUE(answers.contains(status)) << "status " << status;
    EXPECT_EQ(status == QEL_DNN_SUCCESS, layout != nullptr);
    // A refused record ends the trial, as there is nothing to convert or delete.
    if (!layout) continue;
    ++read;
    // It reads back as it was written, and converts to and from a dense layout of its sizes.
    std::vector<char> again(form.size());
    // The copy comes from the layout as it was read, not from the damaged bytes, so this tests
    // that what the reader accepts can be written and read without change.
    EXPECT_EQ(QEL_DNN(bytes, LayoutSerialize, layout, again.data()), QEL_DNN_SUCCESS);
    dnn_layout* copy = nullptr;
    EXPECT_EQ(QEL_DNN(bytes, LayoutDeserialize, &copy, again.data()), QEL_DNN_SUCCESS);
    EXPECT_EQ(QEL_DNN(bytes, LayoutCompare, layout, copy), 1);
    EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, copy), 0);
    // The calls on buffers and conversions take the precision from the layout that was read.
    const index element = layout->element_size;
    const dnn_layout dense = plain_layout(element, layout->sizes);
    void* buffer = nullptr;
    // Only layouts below 16 MiB are allocated, so a damaged size cannot make the test claim large
    // memory.
    if (QEL_DNN(element, LayoutGetMemorySize, layout) < uint64_t(1) << 24) {
      const dnn::status allocated = QEL_DNN(element, AllocateBuffer, &buffer, layout);
      EXPECT_TRUE(answers.contains(allocated)) << "allocate " << allocated;
      EXPECT_EQ(QEL_DNN(element, ReleaseBuffer, buffer), 0);
    }
    // Converts out of the read layout and then into it, so its strides are used for reading and
    // for writing. The create may refuse either.
    for (const bool outward : {true, false}) {
      dnn_primitive* conversion = nullptr;
      const dnn::status created =
          outward ? QEL_DNN(element, ConversionCreate, &conversion, layout, &dense)
                  : QEL_DNN(element, ConversionCreate, &conversion, &dense, layout);
      EXPECT_TRUE(answers.contains(created)) << "conversion " << created;
      if (!conversion) continue;
      // Deleted at the end of each direction, so both conversions are gone before the layout is
      // deleted below.
      const owned_primitive owned(conversion, deleter{element});
      run_accepted(conversion, element);
    }
    EXPECT_EQ(QEL_DNN(bytes, LayoutDelete, layout), 0);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(core::live_blocks(), live);
  // At least half of the records must still be readable, or the checks on accepted layouts would
  // hardly run.
  EXPECT_GT(read, 2000) << "the damage should leave many layouts fit to read";
}

}  // namespace
}  // namespace qel::test
