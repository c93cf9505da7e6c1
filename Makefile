# Front door over CMake.  `make run` builds and starts the editor on a copy
# of the bundled sample in the build directory; `make test` builds and runs
# every test.
BUILD    ?= build
SANBUILD ?= build-san
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# The Debian packages the build, the tests and the fuzz target need: the one
# list, which CI reads through `make -s print-packages`.
PACKAGES := g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev tmux locales python3 clang libclang-rt-dev man-db groff-base
# Inputs the fuzz target runs (a fixed count and seed: seconds, not minutes).
FUZZ_RUNS ?= 50000

.PHONY: all deps print-packages build run test test-sanitize fuzz bench wpbench install clean

all: build

# Installs the Debian packages the build and the tests need (only missing ones).
deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update && apt-get install -y $$missing; \
	  else sudo apt-get update && sudo apt-get install -y $$missing; fi; \
	fi

print-packages:
	@echo $(PACKAGES)

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The sample is copied once into the build directory, so what a run saves
# (the file, its backup, an emergency copy) never touches a tracked file.
run: build
	@[ -f $(BUILD)/sample.c ] || cp samples/sample.c $(BUILD)/sample.c
	./$(BUILD)/quorvane $(BUILD)/sample.c

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

# The libFuzzer target for the expression compiler and matcher (clang with
# its fuzzer runtime), run for FUZZ_RUNS inputs; findings go to $(BUILD)/.
fuzz:
	@mkdir -p $(BUILD)
	clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
	  fuzz/search_fuzz.cc search/regex.cc search/plain_search.cc keys/key_names.cc -o $(BUILD)/search_fuzz
	./$(BUILD)/search_fuzz -runs=$(FUZZ_RUNS) -seed=1 -max_len=4096 -artifact_prefix=$(BUILD)/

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
