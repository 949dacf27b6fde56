# Every target runs inside the project's toolchain environment (tools/devenv).
DEVENV := tools/devenv
TASKS := tools/tasks.sh

.PHONY: all build test test-slow test-plain demo shell run package bench asan fuzz fuzz-ci clean
all: build

build:
	$(DEVENV) $(TASKS) build

test:
	$(DEVENV) $(TASKS) test

# The Python tests marked slow, which `test` leaves out; CI runs both.
test-slow:
	$(DEVENV) $(TASKS) test-slow

# The Python suite under the plain plan (no planner rule), as CI runs it.
test-plain:
	$(DEVENV) $(TASKS) pytest-plain

demo:
	$(DEVENV) $(TASKS) demo

# A Python prompt with vyn importable (the toolchain's Python 3.14 on the
# built module); `make run SCRIPT=my.py [ARGS="..."]` runs one's own script
# there instead.
shell:
	$(DEVENV) $(TASKS) shell

run:
	@test -n "$(SCRIPT)" || { echo 'usage: make run SCRIPT=path/to/script.py [ARGS="..."]' >&2; exit 2; }
	@$(DEVENV) $(TASKS) run $(SCRIPT) $(ARGS)

# The package as `pip install .` builds it, installed into a fresh virtual
# environment that runs examples/tour.py; CI runs it.
package:
	$(DEVENV) $(TASKS) package

bench:
	$(DEVENV) $(TASKS) bench

asan:
	$(DEVENV) $(TASKS) asan

# The query fuzzer: `fuzz` for a long run with a random seed (VYN_FUZZ_SECONDS,
# default 900) that saves failing cases as regression tests; `fuzz-ci` for
# CI's one minute with a fixed seed.
fuzz:
	$(DEVENV) $(TASKS) fuzz

fuzz-ci:
	$(DEVENV) $(TASKS) fuzz-ci

clean:
	rm -rf build build-asan build-package
