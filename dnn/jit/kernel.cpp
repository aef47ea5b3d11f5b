/*
 * Takes areas from the core's code memory and gives them back, and turns a finished draft into an
 * executable, registered copy.
 */
#include "dnn/jit/kernel.h"

#include <algorithm>

#include "qel/core/jit.h"

namespace qel::dnn::jit {
namespace {

constexpr std::int32_t page_bytes = 4096;
enum protection : std::int32_t { writable, executable };

}  // namespace

void code_deleter::operator()(std::uint8_t* area) const {
  qel_serv_jit_set_exec(area, code_capacity, writable);
  qel_serv_jit_free(area, code_capacity);
}

code_area new_code_area() {
  code_area area(static_cast<std::uint8_t*>(qel_serv_jit_alloc(code_capacity, page_bytes)));
  // On failure `area` goes out of scope, and its deleter returns the memory.
  if (area && !qel_serv_jit_set_exec(area.get(), code_capacity, writable)) return nullptr;
  return area;
}

code_area install(const std::uint8_t* code, std::size_t bytes, const char* name) {
  code_area area = new_code_area();
  if (!area) return nullptr;
  // Must come before the switch to executable, while the area is still writable.
  std::copy_n(code, bytes, area.get());
  if (!qel_serv_jit_set_exec(area.get(), bytes, executable)) return nullptr;
  qel_serv_register_jit_function(area.get(), bytes, name);
  return area;
}

}  // namespace qel::dnn::jit
