# Every target runs inside the project's toolchain environment (tools/devenv).
DEVENV := tools/devenv
TASKS := tools/tasks.sh

.PHONY: all build test test-plain demo bench asan fuzz fuzz-ci clean
all: build

build:
	$(DEVENV) $(TASKS) build

test:
	$(DEVENV) $(TASKS) test

# The Python suite under the plain plan (no planner rule), as CI runs it.
test-plain:
	$(DEVENV) $(TASKS) pytest-plain

demo:
	$(DEVENV) $(TASKS) demo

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
	rm -rf build build-asan
