# make run  — installs what is missing, builds, and starts the program
# make test — installs what is missing, builds, and runs every suite
# make package — builds the Debian package build/velmarind_VERSION_ARCH.deb
.PHONY: all deps build native web run test bench package clean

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

test: build
	scripts/run-tests

bench: build
	scripts/run-bench

package: build
	cmake --build $(BUILD_DIR) --target package

clean:
	rm -rf $(BUILD_DIR) build-asan web/dist
