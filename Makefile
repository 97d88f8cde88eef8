# make demo: set everything up, then run the example tour.
# make test: set everything up, then run every test, normally and against an
#            AddressSanitizer + UndefinedBehaviorSanitizer build.
# make bench: run the benchmarks and print their tables.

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
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all system venv build build-asan demo test test-cpp test-release test-asan bench clean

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

# C++ tests of the pieces Python cannot reach (the pool's fork-join, nesting
# and failures; walks over layouts Python cannot build yet), under the
# address and undefined-behaviour sanitizers.
CPP_TEST_DIR := build/cpp-tests
CPP_TEST_FLAGS := -std=c++20 -O2 -g -pthread -ffp-contract=off -Isrc \
	-fsanitize=address,undefined -fno-sanitize-recover=all
POOL_SOURCES := src/threadpool/pool.cpp src/threadpool/global_pool.cpp src/threadpool/settings.cpp
CORE_SOURCES := src/core/alloc.cpp src/core/array.cpp src/core/errors.cpp src/core/layout.cpp

test-cpp: $(STAMP)
	mkdir -p $(CPP_TEST_DIR)
	g++ $(CPP_TEST_FLAGS) tests/cpp/test_pool.cpp $(POOL_SOURCES) -o $(CPP_TEST_DIR)/test_pool
	ASAN_OPTIONS=detect_leaks=0 $(CPP_TEST_DIR)/test_pool
	g++ $(CPP_TEST_FLAGS) tests/cpp/test_unary_walks.cpp $(CORE_SOURCES) $(POOL_SOURCES) -o $(CPP_TEST_DIR)/test_unary_walks
	ASAN_OPTIONS=detect_leaks=0 $(CPP_TEST_DIR)/test_unary_walks
	g++ $(CPP_TEST_FLAGS) tests/cpp/test_copy_kernel.cpp src/manipulation/copy.cpp $(CORE_SOURCES) $(POOL_SOURCES) -o $(CPP_TEST_DIR)/test_copy_kernel
	ASAN_OPTIONS=detect_leaks=0 $(CPP_TEST_DIR)/test_copy_kernel

test: test-cpp test-release test-asan

bench: build
	PYTHONPATH=$(RELEASE) $(PY) bench/run.py

clean:
	rm -rf build $(VENV)
