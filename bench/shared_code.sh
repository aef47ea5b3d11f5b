#!/usr/bin/env bash
# bench/shared_code.sh READELF LOOP_OBJECT... -- LIBRARY_OBJECT...: fails, naming them, where the
# objects of the loop yardsticks define a function, weak or strong, that the library's objects
# also define. The linker keeps one copy of such a function for the whole program, so that the
# library timed might run the copy built with the yardsticks' flags. The standard library's own
# functions are left out: every benchmark source emits members of std::string for the names of its
# cases and peers, as the core's error reports and the PDE catalogue do, and no family's objects.
set -euo pipefail
readelf=$1
shift
loops=()
while [[ $1 != -- ]]; do
  loops+=("$1")
  shift
done
shift
functions() {
  "$readelf" -sW "$@" |
    awk '$4 == "FUNC" && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" { print $8 }' |
    { grep -vE '^_Z(NK?)?(St|9__gnu_cxx)' || true; } | sort -u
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
