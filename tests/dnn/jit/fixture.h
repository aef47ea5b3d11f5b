#pragma once

#include "core/jit/control.h"
#include "simd/processor.h"
#include "tests/dnn/support/oracles.h"

namespace qel::test {

/// Skips where the kernels cannot run, and checks that nothing leaks.
struct with_generated_code : testing::Test {
  void SetUp() override {
    if (!simd::has_avx512()) GTEST_SKIP() << "The processor has no AVX-512.";
    core::take_registrations();
  }
  void TearDown() override {
    EXPECT_EQ(core::live_blocks(), 0);
    EXPECT_EQ(core::live_code_areas(), 0);
  }
};

/// Runs `attempt` with each of its calls for code memory refused in turn, and counts those runs.
inline int refuse_each_code_service(const std::function<void()>& attempt) {
  for (int n = 1;; ++n) {
    core::refuse_code_services(n);
    attempt();
    if (core::allow_code_services() == 0) return n - 1;
  }
}

/// Executes again with one output a float off its alignment, which must give the same bits.
inline void check_unaligned_output(session& layer, int output) {
  std::map<int, std::vector<float>> inputs;
  void* pointers[QEL_DNN_RESOURCE_COUNT] = {};
  for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type)
    if (layer.has(type) && type != output) {
      values data = random_reals(layer.layout(type).span(), type + 1);
      for (double& x : data) x = float(x + 2);  // Some are variances or divisors.
      layer.put_raw(type, data);
      pointers[type] = (inputs[type] = {data.begin(), data.end()}).data();
    }
  values expected = layer.execute().get_raw(output);
  guarded_array<float> shifted(std::ssize(expected) + 2, sentinel<float>, guard::before);
  pointers[output] = shifted.data() + 1;
  ASSERT_EQ(qel_dnn_avx512_kor_Execute_F32(layer.primitive(), pointers), QEL_DNN_SUCCESS);
  expected.insert(expected.begin(), sentinel<float>);
  expected.push_back(sentinel<float>);
  EXPECT_TRUE(same_bits(shifted, expected));
}

}  // namespace qel::test
