# Shared by the scripts: goes to the project's root, checks QEL_JOBS and QEL_PRESET, installs
# packages, chooses the preset, builds.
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

# unpack PACKAGE...: Debian's packages, downloaded into build/peers and unpacked there, for the
# benchmarks and scripts/model to read by path. Nothing is installed: the machine's libraries and
# their alternatives stay as they are. QEL_PEERS names another folder that holds the libraries (as
# usr/lib/x86_64-linux-gnu does), and then nothing is downloaded.
peers=build/peers
unpack() {
  [[ -n ${QEL_PEERS:-} ]] && return
  if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
    echo "Set QEL_PEERS to a folder that holds the libraries of these Debian packages: $*" >&2
    exit 1
  fi
  local package as_root=()
  ((EUID)) || as_root=(-o APT::Sandbox::User=root) # The build folder may be closed to apt's user.
  mkdir -p "$peers/packages"
  for package; do
    [[ -e $peers/packages/$package.unpacked ]] && continue
    if ! compgen -G "$peers/packages/${package}_*.deb" >/dev/null; then
      echo "Downloading Debian's $package into $peers, to be read from there (nothing is installed)"
      (cd "$peers/packages" && apt-get download -qq "${as_root[@]}" "$package")
    fi
    dpkg-deb -x "$peers/packages/${package}"_*.deb "$peers"
    touch "$peers/packages/$package.unpacked"
  done
}

# QEL_JOBS, the jobs of a build or a test run, is a whole number from 1; all cores without it.
if [[ -n ${QEL_JOBS:-} && ! $QEL_JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "QEL_JOBS=$QEL_JOBS: give the number of jobs as a whole number from 1 (QEL_JOBS=3)," \
    "or unset it for all cores." >&2
  exit 2
fi
jobs=${QEL_JOBS:-$(nproc)}

# The configure presets of CMakePresets.json, one a line.
presets() {
  sed -n '/"configurePresets"/,/^  \]/s/^ *{\{0,1\} *"name": *"\([^"]*\)".*/\1/p' CMakePresets.json
}

# Without AVX-512 the portable backend serves; a script that says itself what that means for its
# work sets backend_said before it sources this.
no_avx512=
grep -qw avx512cd /proc/cpuinfo || no_avx512=1
if [[ -n ${QEL_PRESET:-} ]]; then
  if ! presets | grep -qxF -- "$QEL_PRESET"; then
    echo "QEL_PRESET=$QEL_PRESET is not a preset of CMakePresets.json: give one of" \
      "$(presets | paste -sd ' ')." >&2
    exit 2
  fi
  preset=$QEL_PRESET
elif [[ -z $no_avx512 ]]; then
  preset=release
else
  [[ -n ${backend_said:-} ]] ||
    echo "This processor has no AVX-512: using the portable backend, which is right but slow."
  preset=portable
fi

# configure [PRESET]: the build folder of a preset, the current one by default, with what it needs.
# QEL_WERROR=ON, as CI sets it, makes a warning of g++ fail the optimized builds.
build_packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libxbyak-dev)
configure() {
  need "${build_packages[@]}"
  cmake --preset "${1:-$preset}" --log-level=WARNING --no-warn-unused-cli \
    -DQEL_WERROR="${QEL_WERROR:-OFF}" >/dev/null
}

# build TARGET...
build() {
  configure
  cmake --build --preset "$preset" --parallel "$jobs" --target "$@"
}
