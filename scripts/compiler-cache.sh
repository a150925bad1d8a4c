# Sourced by the build scripts: compile through ccache when it is installed, so a fresh clone on a
# machine that has built Tavro before (CI, a second work tree) compiles only what changed.
#
# The cache is keyed on paths relative to the clone (base_dir) and not on the build folder, so
# every clone and every build folder of the same configuration shares its objects. It lives in a
# folder of its own, large enough for all five build configurations (Linux, ASan, TSan, fuzz,
# Windows). CCACHE_DISABLE=1 turns it off.
#
# Sets compiler_cache_options: the cmake options that route the compilers through it (empty
# without ccache).
compiler_cache_options=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  export CCACHE_NOHASHDIR=1
  export CCACHE_DIR="${TAVRO_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavro-ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  compiler_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
