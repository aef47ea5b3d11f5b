/*
 * Runs layout conversions, channel joins and channel splits, and compares the results with values
 * worked out here by plain index arithmetic. A conversion test builds two layouts, fills the
 * source's whole span with 1, 2, 3 and so on, and runs the primitive through a session. It then
 * compares the raw destination, gaps included, so a stray write or a missed clear shows up as well
 * as a misplaced element. The channel tests compare tensors in element order, using slices of one
 * counted tensor. Both suites also hold pairs and counts that creation must refuse.
 */
#include <numeric>

#include "support/range.h"
#include "tests/dnn/support/session.h"

namespace qel::test {
namespace {

using dnn::layout_kind;
// What a destination gap must hold afterwards: the sentinel where the conversion may not write,
// zero where it must clear.
constexpr double untouched = sentinel<double>, cleared = 0;

QEL_DNN_SUITE(Conversion);

// The lambda copies both layouts, so a creator stays usable after temporaries passed here are
// gone; the addresses it hands on are those of its own copies.
creator conversion(const dnn_layout& from, const dnn_layout& to) {
  return [=](dnn_primitive** out) {
    return QEL_DNN(from.element_size, ConversionCreate, out, &from, &to);
  };
}

// Starting at 1 keeps every source value apart from a cleared gap.
values counting(index count) {
  values all(count);
  std::iota(all.begin(), all.end(), 1);
  return all;
}

values converted(const dnn_layout& from, const dnn_layout& to, const values& buffer) {
  return session(conversion(from, to)).put_raw(QEL_DNN_SRC, buffer).execute().get_raw(QEL_DNN_DST);
}

/// Element i must reach element i, and the rest of the destination must end as `gaps`.
void check(const dnn_layout& from, const dnn_layout& to, double gaps) {
  // The span takes in the source's gaps, so they get numbers of their own and a read from a gap
  // cannot pass for an element.
  const values source = counting(from.span());
  values expected(to.span(), gaps);
  // The smaller count bounds the walk, so a pair of unequal sizes expects `gaps` in all places
  // past the shared elements.
  for (index i = 0; i < min(element_count(from), element_count(to)); ++i)
    expected[offset_in(to, i)] = source[offset_in(from, i)];
  for (const int threads : {1, 3, 8}) {
    const core::scoped_settings team({.threads = threads});
    EXPECT_TRUE(same_bits(converted(from, to, source), expected)) << threads << " threads";
  }
}

TEST_P(Conversion, PlainAndPaddedLayoutsInEveryPair) {
  // Strides in the list below depend on c. The strided layouts are, in turn, channels innermost
  // without gaps, images innermost without gaps, and one with gaps everywhere: elements 3 apart,
  // rows of 57 places stored 60 apart, and c spare places after each image's 180 * c.
  for (const index c : {index{3}, block + 4, 2 * block}) {
    const extents sizes{19, 3, c, 2};
    const dnn_layout layouts[] = {plain_layout(bytes, sizes),
                                  strided_layout(bytes, sizes, {c, 19 * c, 1, 57 * c}),
                                  strided_layout(bytes, sizes, {2 * c, 38 * c, 2, 1}),
                                  strided_layout(bytes, sizes, {3, 60, 180, 181 * c}),
                                  padded_layout(bytes, sizes),
                                  padded_layout(bytes, sizes, {2, 1, 1})};
    for (const dnn_layout& from : layouts)
      for (const dnn_layout& to : layouts) {
        SCOPED_TRACE(testing::Message()
                     << c << " channels, " << &from - layouts << " to " << &to - layouts);
        // A plain layout converted to itself is copied as a whole, gaps included, so the full
        // counted buffer is expected. Other pairs move elements alone, and the destination's kind
        // decides what happens to its gaps.
        if (&from == &to && to.is_plain())
          EXPECT_EQ(converted(from, to, counting(to.span())), counting(to.span()));
        else
          check(from, to, to.is_padded() ? cleared : untouched);
      }
  }
  // The first four sizes fill 48 places and the last stride is 50, so places 48 and 49 must stay
  // untouched.
  check(plain_layout(bytes, {2, 2, 3, 4, 2}),
        strided_layout(bytes, {2, 2, 3, 4, 2}, {12, 24, 4, 1, 50}), untouched);
  // With a size of zero there is nothing to copy, yet the padded destination must still be
  // cleared.
  check(plain_layout(bytes, {2, 0, 3, 1}), padded_layout(bytes, {2, 0, 3, 1}, {1, 1, 1}), cleared);
}

// Over 4 MiB, the transposed results go past the cache.
TEST_P(Conversion, LargeTensorsBetweenPlainAndBlocked) {
  // This comes to 68608 * block elements; smaller sizes could bring the results back within the
  // cache.
  const extents sizes{64, 67, 2 * block, 8};
  const dnn_layout plain = plain_layout(bytes, sizes), blocked = padded_layout(bytes, sizes);
  check(plain, blocked, cleared);
  check(blocked, plain, untouched);
}

TEST_P(Conversion, LargerDestinationGetsTheSameCoordinates) {
  // By coordinates, the source's second element (0, 1) lands at offset 2. Going by linear index
  // would give 1, 2 and then two untouched places.
  EXPECT_EQ(converted(plain_layout(bytes, {1, 2}), plain_layout(bytes, {2, 2}), {1, 2}),
            (values{1, untouched, 2, untouched}));
  EXPECT_EQ(
      converted(padded_layout(bytes, {1, 2, 1, 1}), padded_layout(bytes, {2, 2, 1, 1}), {1, 2}),
      (values{1, 0, 2, 0}));
}

// Where a blocked layout meets one of other sizes, element i goes to element i, and a smaller
// source starts over from its first element.
TEST_P(Conversion, BlockedPairsOfOtherSizesGoByLinearIndex) {
  const auto by_index = [&](const dnn_layout& from, const dnn_layout& to) {
    const values source = counting(from.span());
    values expected(to.span(), cleared);
    // The remainder makes a short source repeat: with 6 elements going to 12, element 6 takes
    // source element 0 again. The source must have elements, or this divides by zero.
    for (index i = 0; i < element_count(to); ++i)
      expected[offset_in(to, i)] = source[offset_in(from, i % element_count(from))];
    for (const int threads : {1, 3}) {
      const core::scoped_settings team({.threads = threads});
      EXPECT_TRUE(same_bits(converted(from, to, source), expected)) << threads << " threads";
    }
  };
  // Rows of 4 are stored 8 apart, so each row but the last is followed by 4 places that must be
  // cleared.
  const dnn_layout pairs = blocked_layout(bytes, {4, 3}, {{2, 2, 1}, {8}});
  by_index(blocked_layout(bytes, {2, 3}), pairs);
  by_index(blocked_layout(bytes, {3, 2}), pairs);
  by_index(plain_layout(bytes, {5, 3}), pairs);
  by_index(pairs, plain_layout(bytes, {3, 3}));
}

TEST_P(Conversion, BlockedFiltersClearTheirGapsOnlyOnTheGenericRoad) {
  // A group fills 8 * tile places, which leaves a gap of 5 before the next one for the checks to
  // look at.
  const index b = block, tile = b * b, group = 8 * tile + 5;
  const extents sizes{2, 1, 2 * b, 2 * b, 2};
  // The inner steps choose the order within a b by b tile: (b, 1) keeps the fourth dimension
  // contiguous, (1, b) the third. `base` moves the whole layout along.
  const auto tiles = [&](index inner_2, index inner_3, index base = 0) {
    return blocked_layout(
        bytes, sizes, {{tile}, {2 * tile}, {2 * tile, b, inner_2}, {4 * tile, b, inner_3}, {group}},
        base);
  };
  // These name the entries of `layouts` by position, so both lists must keep the same order.
  enum { plain, vectors, by_rows, by_columns, shifted };
  const dnn_layout layouts[] = {
      strided_layout(bytes, sizes, {1, 2, 2, 4 * b, group}),
      blocked_layout(bytes, sizes, {{2 * tile}, {4 * tile}, {b}, {4 * tile, b, 1}, {group}}),
      tiles(b, 1), tiles(1, b), tiles(b, 1, 3)};
  for (int from = plain; from <= shifted; ++from)
    for (int to = from == plain ? vectors : plain; to <= shifted; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      // The rule depends on direction: plain to by_columns clears the gap, while by_columns to
      // plain leaves it untouched.
      const bool generic =
          from == to || from == shifted || to == shifted || (from == plain && to == by_columns);
      check(layouts[from], layouts[to], generic ? cleared : untouched);
    }

  const auto narrow = [&](index outputs) {
    return blocked_layout(bytes, {3, 3, 3, outputs}, {{b}, {9 * b}, {3 * b}, {27 * b, b, 1}});
  };
  // With b + 3 outputs the last block is only partly used, and its spare places must come out as
  // zero.
  for (const index outputs : {2 * b, b + 3, index{3}}) {
    check(plain_layout(bytes, {3, 3, 3, outputs}), narrow(outputs), cleared);
    check(narrow(outputs), plain_layout(bytes, {3, 3, 3, outputs}), cleared);
  }
  // The pair holds 54 and 27 * b elements. Here `check` stops at the smaller count and expects
  // zeros beyond it, with no repeat of the source as in the test above.
  check(padded_layout(bytes, {3, 3, 3, 2}, {1, 1, 1}), narrow(b), cleared);
  check(narrow(b), padded_layout(bytes, {3, 3, 3, 2}, {1, 1, 1}), cleared);
  // Blocks of 3 meet blocks of b; 3 * b channels fill both without a remainder.
  check(padded_layout(bytes, {2, 2, 3 * b, 1}),
        blocked_layout(bytes, {2, 2, 3 * b, 1}, {{3}, {6}, {12, 3, 1}, {1}}), cleared);
}

dnn_layout of_kind(layout_kind kind, dnn_layout layout, index groups = 0) {
  layout.kind = kind;
  layout.padded = {0, 0, groups};
  return layout;
}

TEST_P(Conversion, ImageBlockedKinds) {
  // m is the number of images in each of the 2 groups that the channel-blocked layout below is
  // given.
  const index b = block, w = 3, h = 2, n = 4 * b, m = n / 2;
  for (const index c : {index{3}, 2 * b}) {
    const dnn_layout plain = plain_layout(bytes, {w, h, c, n});
    const dnn_layout layouts[] = {
        plain, of_kind(layout_kind::image_blocked, plain_layout(bytes, {b, w, h, c, n / b})),
        of_kind(layout_kind::image_channel_blocked,
                strided_layout(bytes, plain.sizes, {n, n * w, n * w * h, 1}), 2)};
    std::vector<values> buffers(3, counting(plain.span()));
    for (index i = 0; i < element_count(plain); ++i) {
      // Takes i apart with x running fastest. For c = 3, i = 25 gives x = 1, y = 0, k = 1 and
      // image = 1.
      const index x = i % w, y = i / w % h, k = i / (w * h) % c, image = i / (w * h * c);
      // The image's place in its block runs fastest and the block of images slowest. Between them,
      // channels run inside rows unless c is a multiple of b, when rows run inside channels. With
      // c = 3 not such a multiple, i = 25 goes to 1 + b * (1 + 3 * 1) = 4 * b + 1.
      const index blocked =
          image % b + b * (x + w * (c % b ? k + c * y : y + h * k) + w * h * c * (image / b));
      // Tiles of b channels by b images, laid out over x, y, the group's image blocks, the channel
      // blocks and last the groups. For c = 2 * b, the first element of channel b goes to 12 * b *
      // b, and that of image m to 24 * b * b, half way through the buffer.
      const index tiled = k % b + b * (image % b) + b * b * (x + w * (y + h * (image % m / b))) +
                          w * h * m * (k / b * b + image / m * c);
      // When c is not a multiple of b, the channel-blocked kind is expected in the same order as
      // the image-blocked one.
      buffers[1][blocked] = buffers[2][c % b ? blocked : tiled] = buffers[0][i];
    }
    for (int from = 0; from < 3; ++from)
      for (const int to : {(from + 1) % 3, (from + 2) % 3})
        EXPECT_TRUE(same_bits(converted(layouts[from], layouts[to], buffers[from]), buffers[to]))
            << from << " to " << to;
  }

  // Two images fill two places of a block; the rest must stay untouched, unlike the spare places
  // of a padded layout.
  values partial(b, untouched);
  partial[0] = 1, partial[1] = 2;
  EXPECT_EQ(converted(plain_layout(bytes, {1, 1, 1, 2}),
                      of_kind(layout_kind::image_blocked, plain_layout(bytes, {b})), {1, 2}),
            partial);
}

TEST_P(Conversion, RefusesPairsThatWouldOverrun) {
  const dnn_layout plain = plain_layout(bytes, {2, 2, block, 2 * block});
  const dnn_layout images = of_kind(layout_kind::image_blocked, plain);
  const auto tiled = [&](index groups) {
    return of_kind(layout_kind::image_channel_blocked, plain, groups);
  };
  // A destination with fewer elements is refused, though a larger one is accepted above, and so is
  // a differing number of dimensions even if the extra size is 1. With 2 * block images, 3 or 4
  // groups would each get less than one block of them.
  const std::pair<dnn_layout, dnn_layout> pairs[] = {
      {plain, plain_layout(bytes, {2, 1, block, 2 * block})},
      {plain, plain_layout(bytes, {2, 2, block, 2 * block, 1})},
      {plain, padded_layout(bytes, {2, 2, block, 1})},
      {padded_layout(bytes, {2, 2, 3, 1}), plain_layout(bytes, {2, 2, 3})},
      {images, images},
      {images, blocked_layout(bytes, plain.sizes)},
      {padded_layout(bytes, plain.sizes), images},
      {plain, tiled(0)},
      {plain, tiled(3)},
      {tiled(4), plain}};
  for (const auto& pair : pairs)
    EXPECT_EQ(status_of(conversion(pair.first, pair.second)), QEL_DNN_BAD_ARGUMENT)
        << &pair - pairs;

  // A run refused for its null destination must leave the primitive usable for the next run.
  const session copy(conversion(plain_layout(bytes, {2}), plain_layout(bytes, {2})));
  double from[2] = {1, 2}, to[2] = {};
  EXPECT_EQ(QEL_DNN(bytes, ConversionExecute, copy.primitive(), from, nullptr),
            QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(QEL_DNN(bytes, ConversionExecute, copy.primitive(), from, to), 0);
  // At 4 bytes an element, the two elements copied cover just the first double, so to[0] is the
  // one value that holds for both element sizes.
  EXPECT_EQ(to[0], 1);
}

QEL_DNN_SUITE(Channels);

/// The given channels of every image, where a channel has `plane` elements.
values slice(const values& whole, index plane, index all_channels, range taken) {
  values part;
  // Dividing by `plane` numbers the channels across all images, and the remainder brings that back
  // to one image: with planes of 20 and 3 channels, element 65 is in channel 0 of the second
  // image.
  for (index i = 0; i < std::ssize(whole); ++i)
    if (taken.contains(i / plane % all_channels)) part.push_back(whole[i]);
  return part;
}

TEST_P(Channels, ConcatIsBlockedOnlyForWholeBlocks) {
  const core::scoped_settings team({.threads = 3});
  for (const auto& [c, padded] : {std::pair{block, true}, {block, false}, {3, true}}) {
    // Rows of 5 are stored 6 apart, so the join has to read a source with gaps.
    dnn_layout first = strided_layout(bytes, {5, 4, c, 2}, {1, 6, 24, 24 * c});
    dnn_layout second = padded ? padded_layout(bytes, {5, 4, 2 * block, 2})
                               : plain_layout(bytes, {5, 4, 2 * block, 2});
    // The entries after the second are null, which the counts 3 and 9 run into. The array points
    // at the locals, so assigning to `second` later changes what the next creation sees.
    dnn_layout* const sources[9] = {&first, &second};
    // `count` is captured by value because the returned creator outlives this call's parameter.
    const auto concat = [&](int count) -> creator {
      return [&, count](dnn_primitive** out) {
        return QEL_DNN(bytes, ConcatCreate, out, nullptr, count, sources);
      };
    };
    const index all = c + 2 * block;
    const values whole = counting(40 * all);
    session layer(concat(2));
    layer.put(QEL_DNN_MULTIPLE_SRC, slice(whole, 20, all, {0, c}))
        .put(QEL_DNN_MULTIPLE_SRC + 1, slice(whole, 20, all, {c, all}));
    EXPECT_EQ(layer.execute().get(QEL_DNN_DST), whole);
    EXPECT_EQ(layer.layout(QEL_DNN_DST).is_padded(), padded && c == block);
    for (const int count : {0, 3, 9}) EXPECT_EQ(status_of(concat(count)), QEL_DNN_BAD_ARGUMENT);

    // A border of 1 on each side makes 3 by 2 into 5 by 4, which matches `first`; the 5 by 4
    // source below grows to 7 by 6 and no longer does.
    second = padded_layout(bytes, {3, 2, block, 2}, {1, 1, 1});
    EXPECT_EQ(status_of(concat(2)), 0) << "a border counts as data";
    second = padded_layout(bytes, {5, 4, block, 2}, {1, 1, 1});
    EXPECT_EQ(status_of(concat(2)), QEL_DNN_BAD_ARGUMENT);
  }
}

TEST_P(Channels, SplitMayCutInsideABlock) {
  const core::scoped_settings team({.threads = 3});
  const index all = 4 * block;
  const auto split = [&](dnn_layout source, size_list counts) -> creator {
    // The copies of the layout and the counts belong to the creator, so the pointers passed on
    // stay valid while it runs.
    return [=, this](dnn_primitive** out) {
      return QEL_DNN(bytes, SplitCreate, out, nullptr, counts.size(), &source, counts.data());
    };
  };
  // The parts start at channels 0, 5, 2 * block + 5 and 3 * block and add up to `all`. A block
  // below 5 would make the third count wrap round.
  const size_list counts{5, size_t(2 * block), size_t(block - 5), size_t(block)};
  for (const dnn_layout& source :
       {padded_layout(bytes, {5, 4, all, 2}), plain_layout(bytes, {5, 4, all, 2}),
        plain_layout(bytes, {20, all, 2})}) {
    const values whole = counting(40 * all);
    session layer(split(source, counts));
    layer.put(QEL_DNN_SRC, whole).execute();
    // `first` is the sum of the counts before part i; the step adds the current count before
    // moving i on.
    for (index i = 0, first = 0; i < 4; first += counts[i++])
      EXPECT_EQ(layer.get(QEL_DNN_MULTIPLE_DST + i),
                slice(whole, 20, all, {first, first + index(counts[i])}));
    // This part starts at channel 5, inside a block, and is still blocked whenever the source is.
    EXPECT_EQ(layer.layout(QEL_DNN_MULTIPLE_DST + 1).is_channel_blocked(), source.is_padded());
    EXPECT_EQ(status_of(split(source, {1, 2})), QEL_DNN_BAD_ARGUMENT);
  }
  // The counts add up to the channels both here and in the next case, so a wrong sum is not what
  // gets them refused.
  EXPECT_EQ(status_of(split(plain_layout(bytes, {8, 1}), size_list(8, 1))), QEL_DNN_BAD_ARGUMENT);
  EXPECT_EQ(status_of(split(padded_layout(bytes, {1, 1, 2, 1}, {1, 0, 1}), {1, 1})),
            QEL_DNN_BAD_ARGUMENT);
}

// Sources without elements may have channels enough that their sum is past an index, or wraps round
// to a count that is: the join of them is refused, as its layout could not be counted.
TEST_P(Channels, ConcatRefusesChannelsPastAnIndex) {
  constexpr index quarter = index(1) << 62;
  // Two sources add up to 2^63, one more than a signed 64-bit index holds; four add up to 2^64,
  // which wraps round to 0 and would look like a small count.
  for (const index count : {2, 4}) {
    SCOPED_TRACE(testing::Message() << count << " sources of 2^62 channels");
    // The zero width leaves the tensor without elements, so the huge channel count needs no
    // memory.
    dnn_layout source = plain_layout(bytes, {0, 1, quarter, 1});
    dnn_layout* const sources[] = {&source, &source, &source, &source};
    EXPECT_EQ(status_of([&](dnn_primitive** out) {
                return QEL_DNN(bytes, ConcatCreate, out, nullptr, count, sources);
              }),
              QEL_DNN_BAD_ARGUMENT);
  }
}

}  // namespace
}  // namespace qel::test
