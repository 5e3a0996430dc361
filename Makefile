# The README's commands. Each one installs what is missing (fast when nothing is),
# configures and builds, then runs the program, the tests or the benchmarks. `make run`
# installs and builds only what the program needs and prints nothing of the build
# unless it fails; `make test` and `make bench` install and build everything.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE    ?= cmake
XVFB     := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")
CONFIGURE = $(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@$(CONFIGURE) -DBUILD_TESTING=ON > /dev/null

build: configure
	@$(CMAKE) --build $(BUILD) -j $(JOBS)

# A build folder that exists keeps its BUILD_TESTING, so one that `make test` made keeps
# its tests; a new one is made without them. The build's output goes to a log that is
# printed whole when the build fails.
run:
	@bash scripts/install-deps program
	@$(CONFIGURE) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF) > /dev/null
	@$(CMAKE) --build $(BUILD) -j $(JOBS) --target tamblor > $(BUILD)/tamblor-build.log 2>&1 \
		|| { cat $(BUILD)/tamblor-build.log; exit 1; }
	@cd bin && $(XVFB) ./tamblor

test: build
	@cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)
	@bash scripts/test-sanitized $(JOBS)

bench: build
	@bash scripts/run-benches $(BUILD)

clean:
	rm -rf $(BUILD) build-tsan bin/tamblor bin/data
