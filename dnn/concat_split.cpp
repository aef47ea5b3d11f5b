// Concat and split: copies between one whole tensor and its parts along the channels.
#include <span>

#include "dnn/conversion/copy.h"
#include "dnn/primitive.h"
#include "qel/dnn/layers.h"

namespace qel::dnn {
namespace {

// The array in `channel_parts` is sized by the concat limit, so the split limit must not exceed
// it.
constexpr std::uint64_t max_concat_parts = 8, max_split_parts = 7;

struct channel_parts {
  dnn_layout whole;
  index count = 0;
  std::array<dnn_layout, max_concat_parts> parts;
};

// Counts a border as ordinary elements: a source of 8 columns with a pad of 1 on each side has 10
// here, and its border is copied along with the rest.
arrangement stored(const dnn_layout& layout) {
  return arrangement_of(layout, stored_border::as_data);
}

// One record serves both directions. `kind` decides which side is the whole and which the parts,
// and the copy loop is otherwise the same.
template <class T>
class concat_or_split : public dnn_primitive {
 public:
  concat_or_split(primitive_kind of_kind, const channel_parts& tensors)
      : dnn_primitive(of_kind), tensors_(tensors) {
    use(joins() ? QEL_DNN_DST : QEL_DNN_SRC, tensors_.whole);
    for (index i = 0; i < tensors_.count; ++i) use(resource_of_part(i), tensors_.parts[i]);
  }

  // Every worker walks all the parts in the same order and passes itself to `copy_tensor`. The
  // arrangement of the whole is local to each worker because the loop changes it.
  status run(resources<T> data) const {
    in_parallel<T>([&](worker self) {
      arrangement whole = stored(tensors_.whole);
      // Channels are the last dimension but one: index 2 of (W, H, C, N), and index 0 of a plain
      // split source with two dimensions.
      const index channel = whole.sizes.count - 2;
      for (index i = 0; i < tensors_.count; ++i) {
        const arrangement part = stored(tensors_.parts[i]);
        if (joins())
          copy_tensor(self, part.sizes, part, data[resource_of_part(i)], whole, data[QEL_DNN_DST]);
        else
          copy_tensor(self, part.sizes, whole, data[QEL_DNN_SRC], part, data[resource_of_part(i)]);
        // Moves the window on the whole past this part, counted in channels: parts of 16, 32 and 8
        // start at 0, 16 and 48.
        whole.axes[channel].start += part.sizes[channel];
      }
    });
    return QEL_DNN_SUCCESS;
  }

 private:
  bool joins() const { return kind == primitive_kind::concat; }
  index resource_of_part(index i) const {
    return (joins() ? QEL_DNN_MULTIPLE_SRC : QEL_DNN_MULTIPLE_DST) + i;
  }

  channel_parts tensors_;
};

/// The destination is channel-blocked if some source is, and all bring whole blocks.
template <class T>
status create_concat(dnn_primitive** out, std::uint64_t count, dnn_layout* const* layouts) {
  // The upper bound also keeps the loop below within the fixed array of parts.
  if (!layouts || count == 0 || count > max_concat_parts) return QEL_DNN_BAD_ARGUMENT;
  channel_parts tensors;
  for (const dnn_layout* source : std::span(layouts, count)) {
    if (const status failure = check_layout<T>(out, source)) return failure;
    if (!source->is_channel_blocked() && !(source->is_plain() && source->ndims() == 4))
      return QEL_DNN_BAD_ARGUMENT;
    tensors.parts[tensors.count++] = *source;
  }

  // The first source sets the width, height and batch that the others must match, borders
  // included; its channels are cleared because the loop adds them again.
  extents total = stored(tensors.parts[0]).sizes;
  total[channels] = 0;
  bool some_blocked = false, whole_blocks = true;
  for (const dnn_layout* source : std::span(layouts, count)) {
    const extents sizes = stored(*source).sizes;
    for (const dimension d : {width, height, images})
      if (sizes[d] != total[d]) return QEL_DNN_BAD_ARGUMENT;
    // Empty sources may bring channels enough to sum past an index.
    if (__builtin_add_overflow(total[channels], sizes[channels], &total[channels]))
      return QEL_DNN_BAD_ARGUMENT;
    // Only plain and channel-blocked sources got past the first loop, so a padded one is
    // channel-blocked here.
    some_blocked |= source->is_padded();
    // With blocks of 8, sources of 8 and 12 channels give a plain destination, because the second
    // would end inside a block.
    whole_blocks &= sizes[channels] % channel_block<T> == 0;
  }
  tensors.whole = some_blocked && whole_blocks ? padded_layout(sizeof(T), total)
                                               : plain_layout(sizeof(T), total);
  return create<concat_or_split<T>>(out, primitive_kind::concat, tensors);
}

template <class T>
status create_split(dnn_primitive** out, std::uint64_t count, const dnn_layout* source,
                    const std::uint64_t* channel_counts) {
  if (!channel_counts) return QEL_DNN_BAD_ARGUMENT;
  if (const status failure = check_layout<T>(out, source)) return failure;
  if (count == 0 || count > max_split_parts || source->has_border()) return QEL_DNN_BAD_ARGUMENT;
  // A plain source needs two dimensions for the channel index `count - 2` to exist; a padded one
  // must have an arrangement.
  if (source->is_plain() ? source->ndims() < 2 : !is_activation(*source))
    return QEL_DNN_BAD_ARGUMENT;

  channel_parts tensors;
  tensors.whole = *source;
  extents sizes = stored(*source).sizes;
  // A reference into `sizes`: assigning it gives the next part its channels, while the other sizes
  // stay those of the source.
  index& part_channels = sizes[sizes.count - 2];
  std::uint64_t left = part_channels;
  for (const std::uint64_t taken : std::span(channel_counts, count)) {
    // Compared before subtracting, since `left` is unsigned and would wrap. Of 64 channels, counts
    // of 16, 16 and 32 leave 48, 32 and 0.
    if (taken > left) return QEL_DNN_BAD_ARGUMENT;
    left -= taken;
    part_channels = index(taken);
    tensors.parts[tensors.count++] =
        source->is_plain() ? plain_layout(sizeof(T), sizes) : padded_layout(sizeof(T), sizes);
  }
  // The parts must use up all channels of the source; a remainder is an error, not an extra part.
  if (left != 0) return QEL_DNN_BAD_ARGUMENT;
  return create<concat_or_split<T>>(out, primitive_kind::split, tensors);
}

}  // namespace
}  // namespace qel::dnn

using namespace qel::dnn;

// Nothing in the arguments carries the element type, so the macro names T explicitly.
#define QEL_CONCAT_SPLIT(P, T)                                                                    \
  status qel_dnn_avx512_kor_ConcatCreate_##P(dnn_primitive** out, void*, uint64_t count,          \
                                             dnn_layout* const* layouts) {                        \
    return create_concat<T>(out, count, layouts);                                                 \
  }                                                                                               \
  status qel_dnn_avx512_kor_SplitCreate_##P(dnn_primitive** out, void*, uint64_t count,           \
                                            const dnn_layout* layout, const uint64_t* channels) { \
    return create_split<T>(out, count, layout, channels);                                         \
  }

QEL_CONCAT_SPLIT(F32, float)
QEL_CONCAT_SPLIT(F64, double)
