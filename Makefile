# The README's commands. Each one installs what is missing (fast when nothing is),
# configures and builds, then runs the program, the tests or the benchmarks.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE    ?= cmake
XVFB     := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	@cd bin && $(XVFB) ./tamblor

test: build
	@cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)
	@bash scripts/test-sanitized $(JOBS)

bench: build
	@bash scripts/run-benches $(BUILD)

clean:
	rm -rf $(BUILD) build-tsan bin/tamblor bin/data
