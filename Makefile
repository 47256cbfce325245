# The two commands of README.md, and a few more.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_FLAGS ?= --output-on-failure --timeout 600
SANITIZE ?= 1

.PHONY: all setup configure build build-demo run test bench fuzz check-sanitize clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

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
		QT_QPA_PLATFORM=offscreen $(BUILD)/tools/preview/preview $(CURDIR)/$(BUILD)/Form1.png; \
	fi

# Then again built with the address, leak and undefined-behaviour sanitizers (SANITIZE=0 skips it).
test: build
	@cd $(BUILD) && ctest $(CTEST_FLAGS) -j$(JOBS)
	@if [ "$(SANITIZE)" != 0 ]; then JOBS=$(JOBS) sh scripts/check-sanitize.sh; fi

bench: build
	@sh bench/run.sh $(BUILD)

fuzz: setup
	@sh fuzz/run.sh

check-sanitize: setup
	@sh scripts/check-sanitize.sh

clean:
	@rm -rf $(BUILD)
