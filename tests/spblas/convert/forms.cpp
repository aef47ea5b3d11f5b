/*
 * Carries test data into a routine and back, and supplies random matrices and reference results. A
 * `routine` collects spans over the caller's variables, or over its own copies of constants;
 * `pack` converts each to the form's type in a guarded block, and `unpack` writes the block back
 * through the span after the call. The oracles turn a one-based matrix into lists of entries per
 * row, edit these and rebuild the arrays.
 */
#include "tests/spblas/convert/forms.h"

#include <map>

namespace qel::test::forms {

std::ostream& operator<<(std::ostream& out, const sparse& a) {
  using testing::PrintToString;
  return out << PrintToString(a.pointers) << PrintToString(a.columns) << PrintToString(a.values);
}

sparse blank(index rows, index entries) {
  return {numbers(entries, unset), ints(entries, unset), ints(rows + 1, unset)};
}

sparse blank_like(const sparse& a) { return blank(a.pointers.size() - 1, a.columns.size()); }

sparse rebased(sparse a, index shift) {
  for (index& j : a.columns) j += shift;
  for (index& p : a.pointers) p += shift;
  return a;
}

template <class P>
P* argument::pack() {
  const std::size_t size = std::is_integral_v<P> ? integers.size() : values.size();
  // The sizes agree only if the span of the other kind is empty. A mismatch fails the test but
  // does not stop the call, which then gets null.
  EXPECT_EQ(size, integers.size() + values.size()) << "an argument of the wrong kind";
  if (size == 0) return nullptr;
  copy = guarded_block(size * sizeof(P), guard::after);
  P* const packed = static_cast<P*>(copy.get());
  if constexpr (std::is_integral_v<P>)
    std::ranges::copy(integers, packed);
  else
    std::ranges::transform(values, packed, narrow<P>);
  return packed;
}

// Inputs are copied back as well. An empty argument has no block, but its loop never runs, so the
// null pointer is not read.
template <class P>
void argument::unpack() {
  const P* packed = static_cast<P*>(copy.get());
  if constexpr (std::is_integral_v<P>)
    for (index& x : integers) x = *packed++;
  else
    for (wide& x : values) x = widen(*packed++);
}

#define INSTANTIATE(P)             \
  template P* argument::pack<P>(); \
  template void argument::unpack<P>()
// The template bodies are visible in this file alone, so each element type that a form passes
// needs an instantiation here.
INSTANTIATE(std::int32_t);
INSTANTIATE(std::int64_t);
INSTANTIATE(float);
INSTANTIATE(double);
INSTANTIATE(cfloat);
INSTANTIATE(cdouble);

void routine::add(const index& x) { add(ints{x}); }
void routine::add(const wide& x) { add(numbers{x}); }
// `emplace_back` returns a non-const reference, so this selects the overload that stores a span.
// Growth of the outer vector moves the inner ones without moving their elements, which keeps
// earlier spans valid.
void routine::add(const ints& x) { add(own_ints_.emplace_back(x)); }
void routine::add(const numbers& x) { add(own_numbers_.emplace_back(x)); }
void routine::add(sparse& a) { add(a.values), add(a.columns), add(a.pointers); }
void routine::add(const sparse& a) { add(a.values), add(a.columns), add(a.pointers); }

// Form 5, for example, is "d32": 5 % 4 picks the letter, and forms from 4 on have 32-bit integers.
std::string each_form::name(const testing::TestParamInfo<int>& form) {
  return "sdcz"[form.param % 4] + std::string(form.param < 4 ? "64" : "32");
}

wide each_form::draw() {
  const index re = random_.between(-2, 2), im = random_.between(-2, 2);
  // Draws again on zero. A real form ignores the imaginary part, so there a zero real part is
  // enough for another draw.
  return number(re, im) != wide{} ? number(re, im) : draw();
}

numbers each_form::draw(index count) {
  numbers all(count);
  for (wide& x : all) x = draw();
  return all;
}

sparse each_form::draw(index rows, index columns, index longest, order kind) {
  row_lists lists(rows);
  for (entry_list& row : lists)
    for (index left = random_.between(-1, longest); left > 0; --left)
      row.emplace_back(random_.between(1, columns), draw());
  return kind == order::sorted ? last_wins(from_rows(lists)) : from_rows(lists);
}

row_lists rows_of(const sparse& a) {
  row_lists rows(a.pointers.size() - 1);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (index p = a.pointers[i]; p < a.pointers[i + 1]; ++p)
      rows[i].emplace_back(a.columns[p - 1], a.values[p - 1]);
  return rows;
}

sparse from_rows(const row_lists& rows) {
  sparse a{{}, {}, {1}};
  for (const entry_list& row : rows) {
    for (const auto& [j, value] : row) a.columns.push_back(j), a.values.push_back(value);
    a.pointers.push_back(a.columns.size() + 1);
  }
  return a;
}

sparse transposed(const sparse& a, index columns, bool conjugate) {
  row_lists out(columns);
  // Rows are visited in rising order, so each output row comes out sorted, and repeated entries
  // keep their order.
  for (index i = 0; const entry_list& row : rows_of(a)) {
    ++i;
    for (const auto& [j, value] : row)
      out[j - 1].emplace_back(i, conjugate ? std::conj(value) : value);
  }
  return from_rows(out);
}

sparse sorted(const sparse& a) {
  const index columns = a.columns.empty() ? 0 : std::ranges::max(a.columns);
  // The second transpose takes the original row count, which keeps empty rows at the end.
  return transposed(transposed(a, columns), a.pointers.size() - 1);
}

sparse filtered(const sparse& a, const std::function<bool(index, index, wide)>& keep) {
  row_lists rows = rows_of(a);
  for (std::size_t i = 0; i < rows.size(); ++i)
    std::erase_if(rows[i],
                  [&](const auto& entry) { return !keep(i, entry.first - 1, entry.second); });
  return from_rows(rows);
}

sparse last_wins(const sparse& a) {
  row_lists rows = rows_of(a);
  for (entry_list& row : rows) {
    // A map keeps the first of equal keys, and the row is read backwards, so the last repeat
    // stays: (3, x), (1, y), (3, z) becomes (1, y), (3, z).
    const std::map<index, wide> last(row.rbegin(), row.rend());
    row.assign(last.begin(), last.end());
  }
  return from_rows(rows);
}

}  // namespace qel::test::forms
