#!/usr/bin/env bash
# bench/shared_code.sh READELF LOOP_OBJECT... -- LIBRARY_OBJECT...: fails, naming them, where the
# objects of the loop yardsticks define a function, weak or strong, that the library's objects
# also define. The linker keeps one copy of such a function for the whole program, so that the
# library timed might run the copy built with the yardsticks' flags. Left out are std::string's
# members and operator+ and std::to_string of an integer, which the benchmarks emit for the names of
# their cases and the core for its error reports and messages: they work on characters, whose
# values no flag of either set changes, and the library runs them only as it reports, not in the
# work timed. Every other function of the standard library counts: built with the yardsticks'
# flags, one that computes in floating point may fuse its products, which the library's keep apart.
set -euo pipefail
readelf=$1
shift
loops=()
while [[ $1 != -- ]]; do
  loops+=("$1")
  shift
done
shift
# The mangled <char, char_traits<char>, allocator<char>>, and std::string.
chars=IcSt11char_traitsIcESaIcEE
string=St7__cxx1112basic_string$chars
functions() {
  "$readelf" -sW "$@" |
    awk '$4 == "FUNC" && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" { print $8 }' |
    { grep -vE "^(_ZNK?$string|_ZStpl$chars|_ZNSt7__cxx119to_stringE[ijlmxy]\$)" || true; } | sort -u
}
# Apart, so that an object that readelf cannot read stops the check, as a process substitution's
# failure would not.
loop_functions=$(functions "${loops[@]}")
library_functions=$(functions "$@")
shared=$(comm -12 <(echo "$loop_functions") <(echo "$library_functions"))
if [[ -n $shared ]]; then
  echo "The loop yardsticks define functions that the library also defines, of which the program" \
    "keeps one copy:" >&2
  c++filt <<<"$shared" | sed 's/^/  /' >&2
  exit 1
fi
