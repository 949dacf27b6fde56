# Every target runs inside the project's toolchain environment (tools/devenv).
DEVENV := tools/devenv
TASKS := tools/tasks.sh

.PHONY: all build test demo bench asan clean
all: build

build:
	$(DEVENV) $(TASKS) build

test:
	$(DEVENV) $(TASKS) test

demo:
	$(DEVENV) $(TASKS) demo

bench:
	$(DEVENV) $(TASKS) bench

asan:
	$(DEVENV) $(TASKS) asan

clean:
	rm -rf build build-asan
