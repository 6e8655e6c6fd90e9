# make test  — install what is missing, configure, build and run every test (ctest)
# make demo  — build, then run the main job on the built-in demo
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test demo bench clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo $(BUILD)

bench: build
	@bash scripts/bench $(BUILD)

clean:
	@rm -rf $(BUILD)
