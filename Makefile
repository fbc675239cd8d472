# make run  — installs what is missing, builds, and starts the program
# make test — installs what is missing, builds, and runs every suite
# make package — builds the Debian package build/velmarind_VERSION_ARCH.deb
# make fuzz — runs each fuzz target for FUZZ_SECONDS (default 300)
.PHONY: all deps build native web run test bench package fuzz fuzz-build asan-build clean

PRESET ?= default
BUILD_DIR := build

all: build

deps:
	scripts/install-deps

native: deps
	cmake --preset $(PRESET)
	cmake --build $(BUILD_DIR) -j$$(nproc)

web: deps
	cd web && npm run build

# The desktop program embeds the built front end, so the page is built first.
build: web native

run: build
	scripts/start

# The fuzz targets: clang with libFuzzer and the sanitizers, a build of their own.
fuzz-build: deps
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build build-fuzz -j$$(nproc)

fuzz: fuzz-build
	scripts/run-fuzz

# The sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) of what
# its tests need: the core, the host and the test programs, no desktop program
# or benchmarks (CMakePresets.json). Sanitized compiles are heavier than the
# default build's: ASAN_JOBS bounds them.
ASAN_JOBS ?= 4
asan-build: deps
	cmake --preset asan
	cmake --build build-asan -j$(ASAN_JOBS)

test: build fuzz-build asan-build
	scripts/run-tests

bench: build
	scripts/run-bench

package: build
	cmake --build $(BUILD_DIR) --target package

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz web/dist
