#!/usr/bin/env bash
# The project's build and test steps; the Makefile runs each of them inside
# tools/devenv. Usage: tools/tasks.sh build|test|test-slow|pytest|pytest-plain|demo|shell|run|package|bench|asan|fuzz|fuzz-ci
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

# Only the module (and what it needs), for running Python on it.
module() {
  echo "Building the Python module; a first build takes about 5.5 minutes on 2 cores (ninja counts the steps) ..."
  build --target _vyn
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
    module
    PYTHONPATH="$repo/$build/python" python examples/quickstart.py
    echo
    PYTHONPATH="$repo/$build/python" python examples/tour.py
    ;;
  shell)
    # An interactive Python on the built module.
    module
    echo "Python $(python -c 'import sys; print(sys.version.split()[0])') with vyn importable (import vyn); Ctrl-D leaves."
    PYTHONPATH="$repo/$build/python" python
    ;;
  run)
    # One's own script on the built module: tools/tasks.sh run SCRIPT [ARGS...].
    shift
    [ $# -gt 0 ] || { echo "usage: tools/tasks.sh run SCRIPT [ARGS...]" >&2; exit 2; }
    module >&2
    PYTHONPATH="$repo/$build/python" python "$@"
    ;;
  package)
    # The package as `pip install .` builds it: scikit-build-core with the
    # settings of pyproject.toml (a Release build of the module alone, no
    # testing hooks, no tests), here from Debian's scikit-build-core instead
    # of one fetched for an isolated build. It is installed into a fresh
    # virtual environment, which then runs the tour.
    dir=$repo/${VYN_PACKAGE_DIR:-build-package}
    py=$(command -v python3.14 || command -v python3)
    rm -rf "$dir/wheel" "$dir/venv"
    echo "Building the package as pip install . does (an optimized build of the module alone; cold, about as long as its first build) ..."
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$py" -m pip wheel -v --no-build-isolation --check-build-dependencies \
      --no-deps --config-settings=build-dir="$dir/cmake" -w "$dir/wheel" .
    "$py" -m venv "$dir/venv"
    "$dir/venv/bin/python" -m pip install -q --no-index "$dir"/wheel/vyn-*.whl
    # Run from outside the checkout, so that only the installed vyn is found.
    (cd "$dir" && env -u PYTHONPATH venv/bin/python - <<'PY'
import pathlib
import sys

import vyn

where = pathlib.Path(vyn.__file__).resolve()
assert where.is_relative_to(pathlib.Path(sys.prefix).resolve()), f"vyn imported from {where}"
# The testing entry points are the module's only names with one leading underscore.
hooks = [n for n in dir(vyn._vyn) if n.startswith("_") and not n.startswith("__")]
assert not hooks and not hasattr(vyn._vyn, "_set_plain_plan"), f"the installed module has testing entry points: {hooks}"
print(f"installed: vyn {vyn.__version__} in {where.parent}, without testing entry points")
PY
    )
    env -u PYTHONPATH "$dir/venv/bin/python" examples/tour.py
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
    # The fuzzer's corpus, when a fuzz-ci run left one, is replayed too
    # (beside the saved regression cases, which always are).
    if [ -z "${VYN_FUZZ_CORPUS:-}" ] && [ -f "$repo/$build/fuzz-corpus.txt" ]; then
      export VYN_FUZZ_CORPUS=$repo/$build/fuzz-corpus.txt
    fi
    configure "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVYN_SANITIZE=ON
    cmake --build "$dir" -j "$jobs" --target vyn_tests
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --output-on-failure -j "$jobs" --timeout 600)
    ;;
  *) echo "usage: tools/tasks.sh build|test|test-slow|pytest|pytest-plain|demo|shell|run|package|bench|asan|fuzz|fuzz-ci" >&2; exit 2 ;;
esac
