# Shared by the scripts: goes to the project's root, installs packages, chooses the preset, builds.
set -euo pipefail
# -h or --help prints the script's opening comment, and runs nothing.
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | grep -v '^source '
  exit 0
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# need PACKAGE...: installs those that are missing, on Debian; elsewhere names them and stops.
need() {
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    [[ -n ${QEL_HAVE_PACKAGES:-} ]] && return
    echo "Install what these Debian packages hold, then set QEL_HAVE_PACKAGES=1: $*" >&2
    exit 1
  fi
  local package missing=() as_root=()
  for package; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || as_root=(sudo)
  echo "Installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

if [[ -n ${QEL_PRESET:-} ]]; then
  preset=$QEL_PRESET
elif grep -qw avx512cd /proc/cpuinfo; then
  preset=release
else
  echo "This processor has no AVX-512: using the portable backend, which is right but slow."
  preset=portable
fi

# configure [PRESET]: the build folder of a preset, the current one by default, with what it needs.
# QEL_WERROR=ON, as CI sets it, makes a warning of g++ fail the optimized builds.
configure() {
  need g++ cmake ninja-build libgtest-dev libbenchmark-dev libxbyak-dev
  cmake --preset "${1:-$preset}" --log-level=WARNING --no-warn-unused-cli \
    -DQEL_WERROR="${QEL_WERROR:-OFF}" >/dev/null
}

# build TARGET...
build() {
  configure
  cmake --build --preset "$preset" --parallel "${QEL_JOBS:-$(nproc)}" --target "$@"
}
