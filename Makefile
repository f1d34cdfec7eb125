# Thin wrapper over CMake. `make run` builds the programs (the shell, the guide, the host
# and drive Z:) and starts the shell; `make test` builds and runs everything. Both first
# make sure the Debian packages the build needs are there (see `deps`).
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
DESTDIR ?=
# What the programs need to build, and what the tests need beside it.
PKGS      := cmake make g++ pkg-config libvterm-dev libncurses-dev libunicorn-dev
TEST_PKGS := libgtest-dev nasm
# The fuzz targets: clang with libFuzzer and the sanitizers' run-time of that clang
# (libclang-rt-N-dev for clang N; before clang is there, that of the release's clang).
CLANG_RT   = $(shell v=$$(clang -dumpversion 2>/dev/null | cut -d. -f1); \
               if [ -z "$$v" ]; then echo libclang-rt-dev; \
               elif apt-cache show libclang-rt-$$v-dev >/dev/null 2>&1; then echo libclang-rt-$$v-dev; \
               else echo libclang-common-$$v-dev; fi)
TEST_PKGS += clang $(CLANG_RT)
# What `make deb` needs beside the build's packages.
DEB_PKGS  := debhelper dpkg-dev fakeroot lintian

MAKEFLAGS += --no-print-directory

.PHONY: deps deps-test deps-deb build tests run test bench install uninstall deb clean sanitize fuzz fuzz-build layers

# Missing packages are installed when that can be done without asking (root, or sudo
# without a password); otherwise the exact apt-get line is printed and make stops.
# Without dpkg-query, the tools are looked for on PATH and the libraries with
# pkg-config and CMake.
define check_pkgs
	@missing=""; \
	have() { \
	  if command -v dpkg-query >/dev/null 2>&1; then \
	    dpkg-query -W -f='$${Status}' "$$1" 2>/dev/null | grep -q "install ok installed"; return; \
	  fi; \
	  case "$$1" in \
	    libvterm-dev) pkg-config --exists vterm 2>/dev/null ;; \
	    libgtest-dev) pkg-config --exists gtest 2>/dev/null || \
	      cmake --find-package -DNAME=GTest -DCOMPILER_ID=GNU -DLANGUAGE=CXX -DMODE=EXIST >/dev/null 2>&1 ;; \
	    g++) command -v g++ >/dev/null 2>&1 ;; \
	    *) command -v "$$1" >/dev/null 2>&1 ;; \
	  esac; \
	}; \
	for p in $(1); do have $$p || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then SUDO=""; \
	  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then SUDO="sudo"; \
	  else SUDO="-"; fi; \
	  if [ "$$SUDO" = "-" ] || ! command -v apt-get >/dev/null 2>&1; then \
	    echo "The build needs these Debian packages, which are not installed:$$missing"; \
	    echo "Install them (as root) with:"; \
	    echo "    apt-get install$$missing"; \
	    echo "then run make again."; \
	    exit 1; \
	  fi; \
	  echo "Installing:$$missing"; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing \
	    || { echo "apt-get could not install:$$missing"; exit 1; }; \
	fi
endef

deps:
	$(call check_pkgs,$(PKGS))

deps-test: deps
	$(call check_pkgs,$(TEST_PKGS))

deps-deb: deps
	$(call check_pkgs,$(DEB_PKGS))

$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The programs alone: no test and no benchmark is built.
build: deps $(BUILD)/CMakeCache.txt
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target programs

# Everything, the tests and benchmarks included.
tests: deps-test $(BUILD)/CMakeCache.txt
	@cmake -S . -B $(BUILD) -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/vantor ]; then exec $(BUILD)/vantor; else echo "vantor is not built yet"; fi

test: tests
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz RUNS=$(TEST_FUZZ_RUNS) TIME=0

# The plan of the house: each room and the rooms it may use, then the check of the includes.
layers:
	@sh tests/layers.sh --plan .

bench: tests
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && { echo "== $$(basename $$b)"; "$$b"; }; done; true

# The programs (stripped), drive Z:, the help file and the man pages under PREFIX
# (DESTDIR before it for staging): bin/, lib/vantor/drive-z/, share/man/man1/.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes what the last `make install` put in place (its list is in the build folder,
# without DESTDIR: give the same DESTDIR again), and the folders of its own it made.
uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then echo "Nothing was installed from $(BUILD)"; exit 1; fi
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  [ -n "$$f" ] || continue; \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then rm -f "$(DESTDIR)$$f" && echo "Removed $(DESTDIR)$$f"; fi; \
	done < $(BUILD)/install_manifest.txt
	@z="$(DESTDIR)$(PREFIX)/lib/vantor"; rmdir "$$z/drive-z" "$$z" 2>/dev/null; true

# A Debian package of the same files under /usr, built by debhelper from debian/:
# build/vantor_*.deb, checked by lintian (`apt install ./build/vantor_*.deb`).
deb: deps-deb
	@rm -rf $(BUILD)/deb && mkdir -p $(BUILD)/deb
	@tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C $(BUILD)/deb
	@cd $(BUILD)/deb && dpkg-buildpackage -us -uc -b >../deb.log 2>&1 \
	  || { tail -40 $(BUILD)/deb.log; echo "dpkg-buildpackage failed: $(BUILD)/deb.log"; exit 1; }
	@lintian --fail-on error $(BUILD)/vantor_*.changes
	@ls $(BUILD)/vantor_*.deb

clean:
	rm -rf $(BUILD)

# The unit and end-to-end tests again, built with AddressSanitizer and UBSan in a tree
# of their own; the sanitized programs are slower, so the end-to-end tests wait longer.
ASAN_BUILD ?= build-asan
SANITIZE   := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize: deps-test
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$(SANITIZE)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  E2E_TIMEOUT_SCALE=$${E2E_TIMEOUT_SCALE:-3} ctest -j $(JOBS) --output-on-failure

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
fuzz-build: deps-test
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=$(FUZZFLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
fuzz: fuzz-build
	@sh tests/fuzz/run.sh $(CURDIR) $(FUZZ_BUILD) $(RUNS) $(TIME) $(FUZZ)
