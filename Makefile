JOBS ?= $(shell getconf _NPROCESSORS_ONLN)

.PHONY: all test sanitize bench lint setup clean

all: setup
	cmake --preset release
	cmake --build --preset release

test: all
	ctest --preset release -j $(JOBS)

sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

bench: all
	@for program in build/release/bench/*_bench; do $$program || exit 1; done

lint: setup
	scripts/lint

setup:
	@scripts/setup

clean:
	rm -rf build
