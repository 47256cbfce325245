# The two commands of README.md, and a few more.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_FLAGS ?= --output-on-failure --timeout 600
SANITIZE ?= 1
# The build's own make runs under this one: no "Entering directory" lines from it.
MAKEFLAGS += --no-print-directory
# Qt wants a private runtime folder; one of the build's own keeps its warnings out of the output.
RUNTIME = $(CURDIR)/$(BUILD)/runtime

.PHONY: all setup configure build build-demo run test test-phases bench fuzz check-sanitize clean

all: build

setup:
	@sh scripts/setup.sh

# The suite's build has shared libraries, in Debian's library folder where there is one: the
# Debian packages come from it. The sanitizer phase builds static libraries.
# A new build folder gets Ninja where it is installed (scripts/setup.sh installs it): it compiles a
# program's sources while the libraries it links are still being linked. A folder keeps the
# generator it was made with.
MULTIARCH := $(shell dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
configure: setup
	@if [ ! -f $(BUILD)/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=; fi; \
	cmake -S . -B $(BUILD) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
		$(if $(MULTIARCH),-DCMAKE_INSTALL_LIBDIR=lib/$(MULTIARCH)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Only the program and the tool that renders it without a display.
build-demo: configure
	@cmake --build $(BUILD) -j$(JOBS) --target Project1 preview

# With no display, the main window is rendered offscreen into a PNG instead.
run: build-demo
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/Project1; \
	else \
		echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): rendering the main window to a PNG instead."; \
		mkdir -p -m 700 $(RUNTIME); \
		XDG_RUNTIME_DIR=$(RUNTIME) QT_QPA_PLATFORM=offscreen $(BUILD)/tools/preview/preview $(CURDIR)/$(BUILD)/Form1.png; \
	fi

# Two phases, each announced: the suite (offscreen, with its own X servers for the real-window
# tests, and the examples built against the installed package), then the same suite built with
# the address, leak and undefined-behaviour sanitizers (SANITIZE=0 skips it). The terminal gets
# each phase's summary, the failed tests' output and the skipped tests' reasons; the build's and
# CTest's whole output stay in the build folder (tests/brief.sh).
# The sanitizer build starts with phase 1's tests, at the lowest priority: it takes what they leave
# of the processors (they wait on X servers and programs), and is stopped if make test ends first.
# One make test at a time holds the build folders (flock; scripts/check-sanitize.sh).
test:
	@mkdir -p $(BUILD)
	@if command -v flock >/dev/null 2>&1; then \
		flock -o -E 75 -w 10 $(BUILD)/.lock $(MAKE) test-phases || status=$$?; \
		[ "$${status:-0}" != 75 ] || echo "error: $(BUILD) is in use by another make test" >&2; \
	else \
		$(MAKE) test-phases || status=$$?; \
	fi; \
	if [ "$${status:-0}" != 0 ] && [ "$(SANITIZE)" != 0 ]; then sh scripts/check-sanitize.sh --wait-idle; fi; \
	exit $${status:-0}

test-phases: configure
	@mkdir -p -m 700 $(RUNTIME)
	@echo "== make test: building (output in $(BUILD)/build.log; about 4 to 5 minutes on 2 cores from a fresh clone)"
	@cmake --build $(BUILD) -j$(JOBS) >$(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }
	@grep -A4 'warning:' $(BUILD)/build.log || true
	@if [ "$(SANITIZE)" != 0 ]; then JOBS=$(JOBS) sh scripts/check-sanitize.sh --start $$PPID; fi
	@echo "== make test 1/2: the test suite, the end-to-end tests and the examples (about 2 to 2½ minutes on 2 cores after the build)"
	@XDG_RUNTIME_DIR=$(RUNTIME) sh tests/brief.sh $(BUILD) test-phase1.log $(CTEST_FLAGS) -j$(JOBS)
	@JOBS=$(JOBS) sh scripts/abi-check.sh $(BUILD)
	@if [ "$(SANITIZE)" != 0 ]; then \
		echo "== make test 2/2: the same under AddressSanitizer, LeakSanitizer and UBSan (the rest of its build and the run, about 7 to 8 minutes on 2 cores; SANITIZE=0 skips it)"; \
		JOBS=$(JOBS) TIMES_FROM=$(BUILD) sh scripts/check-sanitize.sh --finish $$PPID; \
	else \
		echo "== make test 2/2: skipped (SANITIZE=0)"; \
	fi

bench: build
	@sh bench/run.sh $(BUILD)

fuzz: setup
	@sh fuzz/run.sh

check-sanitize: setup
	@sh scripts/check-sanitize.sh

clean:
	@rm -rf $(BUILD)
