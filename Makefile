# The cores that builds and tests use at most: make test JOBS=4.
JOBS ?= $(shell getconf _NPROCESSORS_ONLN)
# Compiler warnings are errors in CI (CI=true) and where a developer asks (WERROR=ON), not in a
# user's build, which a newer compiler's new warning must not stop.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)
PREFIX ?= /usr/local
# The real documents and attack vectors that some tests read; they skip, saying so, without them.
VELLUMARK_TEST_DATA ?= $(realpath $(wildcard ../shared/data))
export VELLUMARK_TEST_DATA
# The independent judges: pyHanko, which the signature tests hold the library against, and
# tlsfuzzer, whose conformance scripts the TLS server is played against.
VELLUMARK_JUDGES ?= $(realpath $(wildcard ../shared/judges))
export VELLUMARK_JUDGES

.PHONY: all library demo install test sanitize threads bench fuzz lint setup setup-test clean

all: setup-test
	cmake --preset release -DVELLUMARK_TESTS=ON -DVELLUMARK_WERROR=$(WERROR)
	cmake --build --preset release --parallel $(JOBS)

library: setup
	cmake --preset release -DVELLUMARK_WERROR=$(WERROR)
	cmake --build --preset release --parallel $(JOBS) --target vellumark

demo: library
	cmake --build --preset release --parallel $(JOBS) --target tour
	mkdir -p build/demo
	cd build/demo && ../release/examples/tour $(CURDIR)/examples/agreement.pdf
	@echo "The files are in $(CURDIR)/build/demo"

install: library
	cmake --build --preset release --parallel $(JOBS) --target installed
	cmake --install build/release --prefix $(PREFIX)
	@# The loader finds a library new to a system folder only once its cache is rebuilt.
	@if [ "$$(id -u)" = 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi

test: all
	scripts/test release -j $(JOBS)
	scripts/test-swift release

sanitize: setup-test
	cmake --preset sanitize
	cmake --build --preset sanitize --parallel $(JOBS)
	scripts/test sanitize -j $(JOBS)

# Handles on separate threads, and the resolver's threads that their name lookups share, under
# ThreadSanitizer.
threads: setup-test
	cmake --preset tsan
	cmake --build --preset tsan --parallel $(JOBS) --target interop_test components_test http_test auth_test
	ctest --preset tsan -j $(JOBS) -R 'Threads|^http\.NameLookup\.'

bench: all
	@for program in build/release/bench/*_bench; do $$program || exit 1; done

# FUZZ_SECONDS for each fuzzer (0 replays the seeds only), FUZZ_JOBS of them side by side.
fuzz:
	@scripts/setup fuzz
	FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz $(FUZZ_SECONDS)

lint:
	@scripts/setup lint
	scripts/lint

setup:
	@scripts/setup

setup-test:
	@scripts/setup test

clean:
	rm -rf build
