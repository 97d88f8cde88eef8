# make demo: set everything up, then run the example tour.
# make test: set everything up, then run every test, normally and against an
#            AddressSanitizer + UndefinedBehaviorSanitizer build.
# make bench: run every benchmark script and print their tables.

PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
MESON := $(VENV)/bin/meson
RELEASE := build/release
ASAN := build/asan
STAMP := $(VENV)/.installed

# libstdc++ is preloaded too: the interpreter does not link it, and the
# sanitizer's exception interceptors must find it at start-up.
ASAN_LIBS = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)
SANITIZE_ENV = LD_PRELOAD="$(ASAN_LIBS)" \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all system venv build build-asan demo test test-cpp test-release test-asan bench fuzz clean

all: build

system:
	PYTHON=$(PYTHON) bash scripts/setup-system.sh

$(STAMP): scripts/setup-system.sh
	PYTHON=$(PYTHON) bash scripts/setup-system.sh
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q meson meson-python ninja pytest hypothesis
	touch $(STAMP)

venv: $(STAMP)

build: $(STAMP)
	@[ -f $(RELEASE)/build.ninja ] || $(MESON) setup $(RELEASE) --buildtype=release
	$(MESON) compile -C $(RELEASE)

build-asan: $(STAMP)
	@[ -f $(ASAN)/build.ninja ] || $(MESON) setup $(ASAN) --buildtype=debugoptimized \
		-Db_sanitize=address,undefined -Db_lundef=false
	$(MESON) compile -C $(ASAN)

demo: build
	PYTHONPATH=$(RELEASE) $(PY) examples/tour.py

test-release: build
	PYTHONPATH=$(RELEASE) $(PY) -m pytest tests -q

test-asan: build-asan
	$(SANITIZE_ENV) PYTHONPATH=$(ASAN) $(PY) -m pytest tests -q -p no:cacheprovider

# The C++ tests are Meson test() targets (tests/cpp/meson.build), run in both
# build directories: optimised as shipped, and under the sanitizers.
test-cpp: build build-asan
	$(MESON) test -C $(RELEASE) --print-errorlogs
	$(MESON) test -C $(ASAN) --print-errorlogs

test: test-cpp test-release test-asan

# Long mutation runs of the file readers under the sanitizers (a few
# minutes; FUZZ_ROUNDS mutations per seed file, FUZZ_SEED the generator).
FUZZ_ROUNDS ?= 200000
FUZZ_SEED ?= 1
fuzz: build-asan
	$(MESON) compile -C $(ASAN) test_io_readers
	IO_FUZZ_ROUNDS=$(FUZZ_ROUNDS) IO_FUZZ_SEED=$(FUZZ_SEED) ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(ASAN)/tests/cpp/test_io_readers

# bench/run.py prints the elementwise table and the operators' one; then each
# area's script prints its own (common.py is their shared plumbing).
BENCH_AREAS = $(filter-out common operators run,$(basename $(notdir $(wildcard bench/*.py))))

bench: build
	PYTHONPATH=$(RELEASE) $(PY) bench/run.py
	@set -e; for area in $(BENCH_AREAS); do \
		printf '\n%s:\n\n' "$$area"; \
		PYTHONPATH=$(RELEASE) $(PY) bench/$$area.py; \
	done

clean:
	rm -rf build $(VENV)
