# make test  — install what is missing, configure, build and run every test (ctest)
# make demo  — build, then run the main job on the built-in demo
# make app   — build, then open the desktop app with the demo media imported
# make screens — build, then take the desktop app's screenshots under Xvfb (build/screens)
# make package — build, then pack the Debian packages (build/lumo_VERSION_ARCH.deb, build/orvik-lumo_VERSION_ARCH.deb)
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build test demo app screens bench package clean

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

app: build
	@bash scripts/app $(BUILD)

screens: build
	@bash scripts/screens $(BUILD)

bench: build
	@bash scripts/bench $(BUILD)

package: build
	@cd $(BUILD) && cpack -G DEB --config CPackConfig.cmake

clean:
	@rm -rf $(BUILD)
