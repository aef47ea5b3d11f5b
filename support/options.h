// The options of the matrix routines, and the letters that name them.
#pragma once

namespace qel {

enum class operation { plain, transpose, conjugate_transpose, conjugate };
enum class triangle { lower, upper };
enum class side { left, right };
enum class diagonal { stored, unit };
enum class layout { column_major, row_major };

constexpr bool transposes(operation op) {
  return op == operation::transpose || op == operation::conjugate_transpose;
}

constexpr bool conjugates(operation op) {
  return op == operation::conjugate || op == operation::conjugate_transpose;
}

constexpr triangle opposite(triangle t) {
  return t == triangle::lower ? triangle::upper : triangle::lower;
}

/// Whether `option` is the upper-case `letter`, in either case.
constexpr bool is_letter(char option, char letter) { return (option & ~0x20) == letter; }

// The usual readings, in which an unknown letter means the last choice.

constexpr operation operation_of(char option) {
  if (is_letter(option, 'N')) return operation::plain;
  return is_letter(option, 'T') ? operation::transpose : operation::conjugate_transpose;
}

constexpr triangle triangle_of(char option) {
  return is_letter(option, 'U') ? triangle::upper : triangle::lower;
}
constexpr side side_of(char option) { return is_letter(option, 'L') ? side::left : side::right; }
constexpr diagonal diagonal_of(char option) {
  return is_letter(option, 'N') ? diagonal::stored : diagonal::unit;
}

}  // namespace qel
