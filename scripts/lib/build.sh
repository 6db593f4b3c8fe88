# Sourced by scripts/test and scripts/demo: one way to configure and build a tree, so that
# the demo's build/ is the tests' build/ and the second script reuses the first's work.
source "$(dirname "${BASH_SOURCE[0]}")/compiler-cache.sh"
jobs=$(nproc)

# Line tables are all a failing test's or a sanitizer's stack trace needs; full debug
# information would cost a third more compile time on every CI run. Configure a tree of
# your own for a debugger.
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

configure() {  # configure DIR BUILD-TYPE [cmake options...]
  local dir=$1 type=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVESK_WERROR=ON "${compiler_cache[@]}" \
    "${line_tables[@]}" "$@" >/dev/null
}

# Builds DIR (the targets given, or all). On a terminal ninja keeps one line of progress;
# elsewhere (CI, a log file) a line every 25 steps says how far it is, and the compiler's
# messages are shown as they come.
build_targets() {  # build_targets DIR [targets...]
  local dir=$1
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  if [ -t 1 ]; then
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
  else
    cmake --build "$dir" -j "$jobs" "${targets[@]}" |
      awk -v dir="$dir" '/^\[[0-9]+\/[0-9]+\] / { split(substr($1, 2), n, "/"); t = n[2] + 0; if (n[1] % 25 == 0 || n[1] + 0 == t) printf "  %s: %s of %s build steps\n", dir, n[1], t; fflush(); next } { print; fflush() }'
  fi
}
