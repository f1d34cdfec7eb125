# Thin wrapper over CMake. `make run` builds and starts the shell; `make test` builds and
# runs every test. Both install the Debian packages the build needs when they are missing.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PKGS  := cmake make g++ pkg-config libvterm-dev libgtest-dev
# The fuzz targets: clang with libFuzzer and the sanitizers' run-time.
PKGS  += clang libclang-rt-14-dev

.PHONY: deps build run test bench clean sanitize fuzz fuzz-build

deps:
	@missing=""; for p in $(PKGS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/vantor ]; then exec $(BUILD)/vantor; else echo "vantor is not built yet"; fi

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz RUNS=$(TEST_FUZZ_RUNS) TIME=0

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && { echo "== $$(basename $$b)"; "$$b"; }; done; true

clean:
	rm -rf $(BUILD)

# The unit and end-to-end tests again, built with AddressSanitizer and UBSan in a tree
# of their own.
ASAN_BUILD ?= build-asan
SANITIZE   := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$(SANITIZE)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure

# The fuzz targets (tests/fuzz/<name>_fuzz.cpp), built by clang with libFuzzer,
# AddressSanitizer and UBSan. `make fuzz` runs each for RUNS inputs or TIME seconds,
# whichever ends first (`make fuzz RUNS=10000000`, `make fuzz TIME=600`, `make fuzz
# FUZZ=help`; without either, 60 s); `make test` runs each for TEST_FUZZ_RUNS.
FUZZ_BUILD     ?= build-fuzz
RUNS           ?= 0
TIME           ?= $(if $(filter 0,$(RUNS)),60,0)
FUZZ           ?=
TEST_FUZZ_RUNS ?= 3000
FUZZFLAGS      := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=$(FUZZFLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
fuzz: fuzz-build
	@sh tests/fuzz/run.sh $(CURDIR) $(FUZZ_BUILD) $(RUNS) $(TIME) $(FUZZ)
