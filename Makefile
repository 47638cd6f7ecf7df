# Wraps CMake. `make test` and `make demo` work from a fresh clone.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
# Jobs for the build and for ctest: JOBS=N, else the caller's -jN (GNU make
# hands it to recipes in MAKEFLAGS), else every core. Expanded in recipes,
# where MAKEFLAGS holds -j.
CALLER_JOBS = $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS)))
JOBS ?= $(or $(CALLER_JOBS),$(shell nproc 2>/dev/null || echo 2))
PREFIX ?= /usr/local
# A new build directory is made for Ninja where it is installed (make deps
# installs it): Ninja compiles a floor's files without waiting for the floor
# below to be archived, so every core has work from the start. A directory
# keeps the generator it was made with. Expanded in recipes, after deps.
GENERATOR = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja 2>/dev/null),-G Ninja))

.PHONY: all deps configure build test test-asan fuzz bench demo install uninstall deb clean

all: build

deps:
	@scripts/ensure-deps

configure: deps
	@cmake -S . -B $(BUILD) $(call GENERATOR,$(BUILD)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The tests and the programs they run; `make build` builds the rest too.
test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tandem_tests
	@scripts/ensure-deps test
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo builds only its four programs, quietly (the build's words go to a
# log, shown when it fails); Ctrl-C's exit 255 is the demo's own end.
DEMO_PROGRAMS = tandem gabsim farbbs gabusers
demo: configure
	@echo "demo: building $(DEMO_PROGRAMS) (log: $(BUILD)/demo-build.log)"
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS) >$(BUILD)/demo-build.log 2>&1 || \
		{ tail -n 40 $(BUILD)/demo-build.log; echo "demo: the build failed; the whole log is $(BUILD)/demo-build.log"; exit 1; }
	@scripts/demo $(BUILD) || [ $$? -eq 255 ]

# The programs stripped and their manual pages, keeping the settings of an
# installed tandem; only the installed programs are built. uninstall removes
# what install put there.
INSTALLED_PROGRAMS = tandem actfix gabsim
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED_PROGRAMS)
	@scripts/install $(BUILD) $(PREFIX)

uninstall:
	@scripts/uninstall $(PREFIX)

# A Debian package of the programs, their manual pages, the systemd unit, the
# tandem user and /etc/tandem/: $(BUILD)/tandem_<version>_<arch>.deb.
DEB_PROGRAMS = tandem actfix gabsim deb_files
deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEB_PROGRAMS)
	@cd $(BUILD) && cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
	@ls $(BUILD)/tandem_*.deb

# Tandem's figures against their targets: one table, and build/bench.json.
bench: build
	@$(BUILD)/tandem_bench --build $(BUILD) --json $(BUILD)/bench.json

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer:
# only the tests and the programs they run are built.
test-asan: deps
	@scripts/ensure-deps test
	@cmake -S . -B $(ASAN_BUILD) $(call GENERATOR,$(ASAN_BUILD)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTANDEM_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target tandem_tests
	@cd $(ASAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each (clang); a crash stops the run
# and leaves its input in $(FUZZ_BUILD)/fuzz-crashes/.
fuzz:
	@scripts/ensure-deps fuzz
	@cmake -S . -B $(FUZZ_BUILD) $(call GENERATOR,$(FUZZ_BUILD)) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTANDEM_FUZZ=ON -DTANDEM_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target run_fuzzers

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
