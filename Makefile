# Front door over CMake.  `make run` builds and starts the editor on the
# bundled sample; `make test` builds and runs every test.
BUILD    ?= build
SANBUILD ?= build-san
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev tmux locales man-db groff-base

.PHONY: all deps build run test test-sanitize bench wpbench install clean

all: build

# Installs the Debian packages the build and the tests need (only missing ones).
deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update && apt-get install -y $$missing; \
	  else sudo apt-get update && sudo apt-get install -y $$missing; fi; \
	fi

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quorvane samples/sample.c

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# The whole-program benchmark: the editor beside vim, nano, mg, joe and ne in
# a pseudo-terminal (missing peers are skipped).  WPBENCH_ARGS adds options,
# e.g. WPBENCH_ARGS="--runs 3 --workloads a,b2 --csv wp.csv".
WPBENCH_ARGS ?=
wpbench: build
	./$(BUILD)/bench/whole_program $(WPBENCH_ARGS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANBUILD)
