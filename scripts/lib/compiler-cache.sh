# Sourced by the build scripts: cmake options that put ccache in front of the compilers
# when it is installed, so that a rebuild of unchanged sources costs a cache lookup.
compiler_cache=()
if command -v ccache >/dev/null; then
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
