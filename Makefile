# make run  — installs what is missing, builds, and starts the program
# make test — installs what is missing, builds, and runs every suite
.PHONY: all deps build native web run test bench clean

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

clean:
	rm -rf $(BUILD_DIR) build-asan web/dist
