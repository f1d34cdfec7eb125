# Thin wrapper over CMake. `make run` builds and starts the shell; `make test` builds and
# runs every test. Both install the Debian packages the build needs when they are missing.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PKGS  := cmake make g++ pkg-config libvterm-dev libgtest-dev

.PHONY: deps build run test bench clean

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

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && { echo "== $$(basename $$b)"; "$$b"; }; done; true

clean:
	rm -rf $(BUILD)
