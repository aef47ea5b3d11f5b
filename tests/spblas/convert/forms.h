// One test text for the eight forms of a routine. A test holds its data as `ints` and `numbers`;
// each call copies them into guarded arrays of the form's own types, and the outputs back.
#pragma once

#include <array>
#include <span>

#include "tests/support/check.h"

namespace qel::test::forms {

using ints = std::vector<index>;
using numbers = std::vector<wide>;

/// What an output holds before a call.
inline constexpr index unset = -77;

/// Three compressed arrays. They are passed in this order, as three arguments.
struct sparse {
  numbers values;
  ints columns, pointers;

  bool operator==(const sparse&) const = default;
};
std::ostream& operator<<(std::ostream& out, const sparse& a);

/// Unset arrays for a result.
sparse blank(index rows, index entries);
sparse blank_like(const sparse& a);
/// Every column and pointer moved by `shift`.
sparse rebased(sparse a, index shift);

/// An argument: `ints`, `numbers`, a single one of either, or null for an empty array. What is
/// passed as a variable receives the output.
struct argument {
  std::span<index> integers;
  std::span<wide> values;
  std::shared_ptr<void> copy = {};

  template <class P>
  P* pack();
  template <class P>
  void unpack();
};

using caller = void (*)(std::span<argument>);

template <class... P>
void call_packed(void (*routine)(P*...), std::span<argument> list) {
  ASSERT_EQ(list.size(), sizeof...(P));
  [&]<std::size_t... At>(std::index_sequence<At...>) {
    routine(list[At].pack<std::remove_const_t<P>>()...);
    (list[At].unpack<std::remove_const_t<P>>(), ...);
  }
  (std::index_sequence_for<P...>{});
}

/// One form of a routine.
class routine {
 public:
  explicit routine(caller call) : call_(call) {}

  template <class... Arguments>
  void operator()(Arguments&&... arguments) {
    (add(std::forward<Arguments>(arguments)), ...);
    call_(list_);
  }

 private:
  void add(index& x) { list_.push_back({{&x, 1}, {}}); }
  void add(wide& x) { list_.push_back({{}, {&x, 1}}); }
  void add(ints& x) { list_.push_back({x, {}}); }
  void add(numbers& x) { list_.push_back({{}, x}); }
  void add(sparse& a);
  void add(std::nullptr_t) { list_.emplace_back(); }
  void add(const index& x);
  void add(const wide& x);
  void add(int x) { add(index{x}); }
  void add(const ints& x);
  void add(const numbers& x);
  void add(const sparse& a);

  caller call_;
  std::vector<argument> list_;
  std::vector<ints> own_ints_;
  std::vector<numbers> own_numbers_;
};

#define QEL_TEST_CALLER(name) [](std::span<argument> list) { call_packed(name, list); }
#define QEL_TEST_CALLERS(head, stem)                                                              \
  QEL_TEST_CALLER(head##s##stem), QEL_TEST_CALLER(head##d##stem), QEL_TEST_CALLER(head##c##stem), \
      QEL_TEST_CALLER(head##z##stem)

/// In a `each_form` fixture: `stem(arguments...)` calls <prefix><lead>?<stem> in the form under
/// test.
#define QEL_TEST_ROUTINE(lead, stem)                                          \
  static constexpr caller stem##_forms[] = {                                  \
      QEL_TEST_CALLERS(qel_spblas_avx512_kor_##lead, stem),                   \
      QEL_TEST_CALLERS(qel_spblas_lp64_avx512_kor_##lead, stem)};             \
  template <class... Arguments>                                               \
  void stem(Arguments&&... arguments) {                                       \
    routine{stem##_forms[GetParam()]}(std::forward<Arguments>(arguments)...); \
  }

#define QEL_TEST_EACH_FORM(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, testing::Range(0, 8), each_form::name)

class each_form : public testing::TestWithParam<int> {
 public:
  static std::string name(const testing::TestParamInfo<int>& form);

 protected:
  bool is_complex_form() const { return GetParam() % 4 >= 2; }
  bool is_single_form() const { return GetParam() % 2 == 0; }
  /// (re, im), or re alone in a real form.
  wide number(long double re, long double im) const { return {re, is_complex_form() ? im : 0}; }
  /// A small nonzero integer; in a complex form, one of the parts may be zero.
  wide draw();
  numbers draw(index count);

  enum class order { sorted, any_with_repeats };
  /// A one-based matrix with up to `longest` entries in a row, and some empty rows.
  sparse draw(index rows, index columns, index longest, order kind);

  random_source random_;
};

// Oracles, for one-based matrices.

using entry_list = std::vector<std::pair<index, wide>>;
using row_lists = std::vector<entry_list>;

row_lists rows_of(const sparse& a);
sparse from_rows(const row_lists& rows);
sparse sorted(const sparse& a);
sparse transposed(const sparse& a, index columns, bool conjugate = false);
/// The entries for which `keep(row, column, value)` holds; rows and columns count from 0 there.
sparse filtered(const sparse& a, const std::function<bool(index, index, wide)>& keep);
/// Sorted, and of repeated columns only the last.
sparse last_wins(const sparse& a);

}  // namespace qel::test::forms
