JOBS ?= $(shell getconf _NPROCESSORS_ONLN)
PREFIX ?= /usr/local

.PHONY: all library demo install test sanitize threads bench fuzz lint setup clean

all: setup
	cmake --preset release
	cmake --build --preset release

library: setup
	cmake --preset release
	cmake --build --preset release --target vellumark

demo: library
	cmake --build --preset release --target tour
	mkdir -p build/demo
	cd build/demo && ../release/examples/tour $(CURDIR)/examples/agreement.pdf
	@echo "The files are in $(CURDIR)/build/demo"

install: library
	cmake --install build/release --prefix $(PREFIX)
	@# The loader finds a library new to a system folder only once its cache is rebuilt.
	@if [ "$$(id -u)" = 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi

test: all
	ctest --preset release -j $(JOBS)

sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

# Handles on separate threads, under ThreadSanitizer.
threads: setup
	cmake --preset tsan
	cmake --build --preset tsan --target interop_test components_test
	ctest --preset tsan -j $(JOBS) -R Threads

bench: all
	@for program in build/release/bench/*_bench; do $$program || exit 1; done

# FUZZ_SECONDS for each fuzzer (0 replays the seeds only), FUZZ_JOBS of them side by side.
fuzz:
	@scripts/setup fuzz
	FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz $(FUZZ_SECONDS)

lint: setup
	scripts/lint

setup:
	@scripts/setup

clean:
	rm -rf build
