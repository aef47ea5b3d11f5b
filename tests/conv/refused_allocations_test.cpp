// A task's whole life under refused memory: create, copy, execute both and delete. Each step
// either fails with a memory status, or the life ends with the bits of a run refused nothing.
#include <array>

#include "qel/conv.h"
#include "tests/support/check.h"

namespace qel::test {
namespace {

struct life {
  std::vector<int32_t> xshape, yshape;
  int32_t mode;
};

/// The results of the copy and of the original, or the first status that was not ok.
struct outcome {
  conv_status_code status = conv_ok;
  std::array<std::vector<double>, 2> z;
};

outcome live_through(const life& l) {
  const int32_t rank = int32_t(l.xshape.size());
  std::vector<int32_t> zshape(rank);
  index xs = 1, ys = 1, zs = 1;
  for (int d = 0; d < rank; ++d) {
    zshape[d] = l.xshape[d] + l.yshape[d] - 1;
    xs *= l.xshape[d], ys *= l.yshape[d], zs *= zshape[d];
  }
  std::vector<double> x(xs), y(ys);
  for (index i = 0; i < xs; ++i) x[i] = double(i * 7 % 11) / 4 - 1;
  for (index i = 0; i < ys; ++i) y[i] = double(i * 5 % 13) / 8 - 0.75;
  // Unit strides, dimension 0 fastest.
  std::vector<int32_t> xstride(rank, 1), ystride(rank, 1), zstride(rank, 1);
  for (int d = 1; d < rank; ++d) {
    xstride[d] = xstride[d - 1] * l.xshape[d - 1];
    ystride[d] = ystride[d - 1] * l.yshape[d - 1];
    zstride[d] = zstride[d - 1] * zshape[d - 1];
  }

  outcome o;
  const auto step = [&](conv_status_code status) {
    if (o.status == conv_ok) o.status = status;
    return o.status == conv_ok;
  };
  conv_task *task = nullptr, *copy = nullptr;
  if (step(qel_conv_avx512_kor_newtask(&task, conv_convolution, 0, l.mode, conv_real, conv_double,
                                       rank, l.xshape.data(), l.yshape.data(), zshape.data())) &&
      step(qel_conv_avx512_kor_copytask(&copy, task))) {
    for (int i = 0; i < 2; ++i) {
      std::vector<double> z(zs, 0.5);
      const conv_status_code status =
          qel_conv_avx512_kor_exec(i == 0 ? copy : task, x.data(), xstride.data(), y.data(),
                                   ystride.data(), z.data(), zstride.data());
      if (status != conv_ok && status != conv_transform_failed) {
        EXPECT_EQ(z, std::vector<double>(zs, 0.5)) << "a failure changed z";
      }
      if (!step(status)) break;
      o.z[i] = z;
    }
  }
  for (conv_task** t : {&copy, &task})
    if (*t) {
      EXPECT_EQ(qel_conv_avx512_kor_deletetask(t), conv_ok);
      EXPECT_EQ(*t, nullptr);
    }
  return o;
}

TEST(ConvRefusals, EachStepFailsOrTheLifeGivesTheSameBits) {
  const life lives[] = {{{300}, {301}, conv_direct},  // long enough for work memory of its own
                        {{300}, {301}, conv_fourier},
                        {{97}, {40}, conv_automatic},
                        {{12, 9}, {5, 7}, conv_direct}};
  for (const life& l : lives) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(l.xshape) << " by "
                                    << testing::PrintToString(l.yshape) << ", mode " << l.mode);
    const outcome plain = live_through(l);
    ASSERT_EQ(plain.status, conv_ok);
    EXPECT_EQ(plain.z[0], plain.z[1]);
    const int refusals = refuse_each_allocation([&] {
      const outcome o = live_through(l);
      if (o.status == conv_ok) {
        EXPECT_EQ(o.z, plain.z);
        return;
      }
      EXPECT_TRUE(refusal_met());
      EXPECT_TRUE(o.status == conv_no_task_memory || o.status == conv_no_work_memory ||
                  o.status == conv_transform_failed)
          << o.status;
    });
    EXPECT_GE(refusals, 2);  // the task and its copy at least
  }
}

}  // namespace
}  // namespace qel::test
