#!/usr/bin/env bash
# The project's build and test steps; the Makefile runs each of them inside
# tools/devenv. Usage: tools/tasks.sh build|test|test-slow|pytest|pytest-plain|demo|bench|asan|fuzz|fuzz-ci
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$(pwd)

jobs=${VYN_JOBS:-$(nproc)}
build=${VYN_BUILD_DIR:-build}
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/vyn-ccache}
export CCACHE_BASEDIR=$repo
export CCACHE_NOHASHDIR=1
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR=$HOME/.cache/vyn-ccache
werror=OFF
[ -n "${CI:-}" ] && werror=ON

configure() {  # DIR [extra cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVYN_WERROR=$werror -DVYN_TESTING_HOOKS=ON "$@" >/dev/null
}

build() {  # [cmake --build args...]
  configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$jobs" "$@"
}

# The interpreter CMake built the module for (Python 3.14). In native mode
# the first python3 on PATH may be another version that cannot import it.
python() {
  local exe
  exe=$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null | head -n1)
  "${exe:-python3}" "$@"
}

pytest_run() {
  PYTHONPATH="$repo/$build/python" python -m pytest -q -p no:cacheprovider tests/python "$@"
}

case "${1:-}" in
  build) build ;;
  test)
    build
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300)
    # The tests marked slow (many seconds each) run in test-slow.
    pytest_run -m "not slow"
    ;;
  test-slow) build; pytest_run -m slow ;;
  pytest) shift; build; pytest_run "$@" ;;
  pytest-plain)
    # The Python suite once more under the plain plan (every planner rule
    # off): the optimised plan's results must be the plain plan's.
    shift; build; VYN_PLAIN_PLAN=1 pytest_run -m "not slow" "$@" ;;
  demo)
    # Only the module: the tests and benchmarks are not needed to run it.
    echo "Building the Python module (first build: a few minutes) ..."
    build --target _vyn
    PYTHONPATH="$repo/$build/python" python examples/quickstart.py
    echo
    PYTHONPATH="$repo/$build/python" python examples/tour.py
    ;;
  bench)
    build
    [ -x "$build/vyn_bench" ] && "$build/vyn_bench"
    if compgen -G 'bench/*.py' >/dev/null; then
      for f in bench/*.py; do PYTHONPATH="$repo/$build/python" python "$f"; done
    fi
    ;;
  fuzz)
    # Longer, with a random seed; failing cases become regression tests
    # (tests/fuzz/regressions, replayed by tests/python/test_fuzz_regressions.py).
    shift; build >/dev/null
    PYTHONPATH="$repo/$build/python" python3 tests/fuzz/fuzz.py --seconds "${VYN_FUZZ_SECONDS:-900}" \
      --save-failures "$@"
    ;;
  fuzz-ci)
    # About a minute with a fixed seed; fails on a crash, an abort or a panic.
    # The quick cases are kept for the sanitizer build's replay (asan).
    build >/dev/null
    PYTHONPATH="$repo/$build/python" python3 tests/fuzz/fuzz.py --seconds 60 --seed 17 --require-shapes \
      --corpus-out "$repo/$build/fuzz-corpus.txt"
    ;;
  asan)
    dir=${VYN_ASAN_DIR:-build-asan}
    # The fuzzer's corpus, when a fuzz-ci run left one, is replayed too.
    export VYN_FUZZ_CORPUS=${VYN_FUZZ_CORPUS:-$repo/$build/fuzz-corpus.txt}
    configure "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVYN_SANITIZE=ON
    cmake --build "$dir" -j "$jobs" --target vyn_tests
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --output-on-failure -j "$jobs" --timeout 600)
    ;;
  *) echo "usage: tools/tasks.sh build|test|test-slow|pytest|pytest-plain|demo|bench|asan|fuzz|fuzz-ci" >&2; exit 2 ;;
esac
