# The two commands of a fresh Debian 12 machine: `make run` and `make test`.
# Both install the Debian packages the build needs when they are missing, configure and build.

BUILD ?= build
JOBS ?= $(shell nproc)

# clang and its runtimes (libFuzzer among them) build .ci/run's sanitizer and fuzz stage.
PACKAGES := cmake ninja-build g++ pkg-config clang libclang-rt-dev \
	libgtest-dev libgmock-dev libbenchmark-dev \
	nlohmann-json3-dev libcurl4-openssl-dev libplist-dev uuid-dev libicu-dev \
	qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev fonts-dejavu-core \
	libcpp-httplib-dev libssl-dev openssl ca-certificates xvfb xauth pkexec \
	libxcb-xinput-dev openbox trayer tint2 xdotool

# -O2 rather than -O3: g++ 12 reports false out-of-bounds accesses in inlined std::string code at -O3.
OPTIMIZE := -O2 -DNDEBUG

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

# The development team the driver bundle is sealed for, so that the installer accepts it: ten
# upper-case letters or digits. A packager passes their own; an empty one builds an unsigned copy,
# whose installer refuses to install the driver.
HARLUNE_TEAM_IDENTIFIER ?= HARLUNEDEV

.PHONY: run test deps build

run: build
	$(BUILD)/bin/harlune

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="$(OPTIMIZE)" \
		-DHARLUNE_TEAM_IDENTIFIER="$(HARLUNE_TEAM_IDENTIFIER)"
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
