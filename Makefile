# The two commands a user needs: `make run` and `make test`. Both install what is
# missing, configure and build first. `make sanitize` runs the suite under the
# address+undefined and thread sanitizers; `make bench` builds the release preset and runs
# the benchmarks, ending with a summary table. `make format` formats the C/C++ files,
# `make format-check` lists those that differ, `make tidy` runs clang-tidy over the build.
PRESET ?= release
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)
INSTALL := $(BUILD)/install

.PHONY: all deps build install run test sanitize bench format format-check tidy fuzz clean

all: build

deps:
	@scripts/install-deps.sh

# Configured again when the presets change, so that a build folder takes their new settings.
$(BUILD)/build.ninja: CMakePresets.json | deps
	cmake --preset $(PRESET)

build: deps $(BUILD)/build.ninja
	cmake --build --preset $(PRESET) -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(INSTALL) > /dev/null

# The host says where to connect once its server listens (OSTREL_PORT chooses the port).
run: install
	$(INSTALL)/bin/korvane-sim $(ARGS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

sanitize: deps
	$(MAKE) test PRESET=asan-ubsan
	$(MAKE) test PRESET=tsan

# Always the release preset: figures of an unoptimised or instrumented build mean nothing.
# The benchmarks are no part of a plain build (the tests need none): built here.
bench: deps
	$(MAKE) build PRESET=release
	cmake --build --preset release -j $(JOBS) --target benchmarks
	bench/run.sh build/release

format:
	scripts/check-format.sh --fix

format-check:
	scripts/check-format.sh

tidy: build
	run-clang-tidy-14 -p $(BUILD) -j $(JOBS) -quiet "$(CURDIR)/(hal|ostrel|src|tools|tests|bench|testkit|examples)/"

# The table server's fuzz targets (clang, libFuzzer): regression inputs first, then
# FUZZ_SECONDS of fuzzing per target.
FUZZ_SECONDS ?= 60
fuzz: deps
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ostrel/fuzz/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
