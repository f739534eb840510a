# The plain Debug build's configuration, sourced by scripts/test.sh (--plain) and scripts/run.sh
# so that both use build/ as one build: the same compiler, ccache settings and options, and
# neither configures or compiles again what the other made.
#   plain_config_args BUILD_TYPE        the CMake arguments of the plain build, one a line
#   plain_configure DIR BUILD_TYPE      configures DIR with them and notes them in DIR
#   plain_configured DIR BUILD_TYPE     true when DIR was configured with them and has its build files

VX_PLAIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$VX_PLAIN_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# The compiler's own -MD output gives ccache the headers, so a miss is not preprocessed first.
export CCACHE_DEPEND=1

# The plain build compiles with clang unless CXX names another compiler: it compiles these sources
# in about 40 % less time than GCC. The sanitized builds keep GCC, so every change is compiled by
# both.
plain_compiler() {
  if [[ -z "${CXX:-}" ]] && command -v clang++ > /dev/null && command -v clang > /dev/null; then
    echo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  fi
}

plain_config_args() {
  printf '%s\n' -G Ninja "-DCMAKE_BUILD_TYPE=$1" -DVX_SANITIZE=OFF -DVX_TSAN=OFF $(plain_compiler)
}

plain_configure() {
  local dir="$1" args
  mapfile -t args < <(plain_config_args "$2")
  cmake -S "$VX_PLAIN_ROOT" -B "$dir" "${args[@]}" || return 1
  plain_config_args "$2" > "$dir/.plain-config"
}

plain_configured() {
  [[ -f "$1/build.ninja" && -f "$1/.plain-config" && "$(cat "$1/.plain-config")" == "$(plain_config_args "$2")" ]]
}
