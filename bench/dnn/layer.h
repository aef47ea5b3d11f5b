// A primitive with its data, for the races.
#pragma once

#include "bench/support/race.h"
#include "core/control.h"
#include "dnn/conv/convolution.h"
#include "qel/dnn.h"

namespace qel::bench {

using namespace dnn;
using creator = std::function<status(dnn_primitive**)>;

/// A primitive with seeded data in all its resources.
template <class T>
class layer {
 public:
  explicit layer(const creator& create) {
    if (create(&primitive_) != QEL_DNN_SUCCESS) std::abort();
    for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type)
      if (const dnn_layout* layout = primitive_->layouts[type])
        data[type] = uniforms<T>(layout->span() * layout->element_size / sizeof(T), type + 1);
  }
  ~layer() { qel_dnn_avx512_kor_Delete_F32(primitive_); }

  layer& run() {
    void* pointers[QEL_DNN_RESOURCE_COUNT];
    for (int type = 0; type < QEL_DNN_RESOURCE_COUNT; ++type) pointers[type] = data[type].data();
    if (qel_dnn_avx512_kor_Execute_F32(primitive_, pointers) != QEL_DNN_SUCCESS) std::abort();
    return *this;
  }

  const dnn_layout& layout(int type) const { return *primitive_->layouts[type]; }

  std::array<array<T>, QEL_DNN_RESOURCE_COUNT> data;

 private:
  dnn_primitive* primitive_ = nullptr;
};

/// The layer that `create` makes on four threads, against another on one. Before the race,
/// `check(team, alone, run_alone)` holds the team's results against a second road.
template <class T, class Check>
void threads_race(race& race, const creator& create, Check check) {
  layer<T> alone(create);
  const core::scoped_settings four({.threads = 4});
  layer<T> team(create);
  const auto run_alone = [&] {
    const core::scoped_settings one({.threads = 1});
    alone.run();
  };
  check(team, alone, run_alone);
  race.run({[&] { team.run(); }, {{"1 thread", run_alone}}});
}

inline creator conversion(const dnn_layout& from, const dnn_layout& to) {
  return
      [=](dnn_primitive** out) { return qel_dnn_avx512_kor_ConversionCreate_F32(out, &from, &to); };
}

inline array<float> converted(const array<float>& data, const dnn_layout& from,
                              const dnn_layout& to) {
  layer<float> copy(conversion(from, to));
  copy.data[QEL_DNN_SRC] = data;
  return copy.run().data[QEL_DNN_DST];
}

}  // namespace qel::bench
