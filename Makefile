# The everyday commands. Everything goes through CMake in $(BUILD); each
# target first makes sure the machine has what it needs (scripts/setup.sh,
# which installs nothing on a prepared machine).
#
#   make play       build VELT and start it on the bundled demo story (in play/)
#   make test       build everything and run every test
#   make install    install velt and its manual page (PREFIX, DESTDIR)
#   make standalone STORY=game.z5 [OUT=game]   a copy of velt that plays one story
#   make sanitize   build with AddressSanitizer and UBSan in build-sanitize, and test
#   make bench      build and run the benchmarks (bench/run.sh) in build/bench

MAKEFLAGS += --no-print-directory

BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings are fatal in CI.
WERROR ?= $(if $(filter true 1 yes,$(CI)),ON,OFF)
CMAKE_FLAGS ?=
SANITIZE_BUILD ?= build-sanitize
PLAY ?= play

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DVELT_WERROR=$(WERROR) $(CMAKE_FLAGS)

.PHONY: all setup configure build test play install standalone sanitize bench clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@$(CONFIGURE) >/dev/null

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# A skipped test's reason (what is missing and how to get it) is printed
# after the summary; ctest itself shows only the failures' output.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS); status=$$?; \
	awk '/^\[ RUN      \]/ { name = $$4 } /: Skipped$$/ { getline; print "Skipped " name ": " $$0 }' \
	    Testing/Temporary/LastTest.log 2>/dev/null; exit $$status

# The demo plays from $(PLAY), a folder that make clean keeps: its saves,
# transcripts and recordings are proposed there.
play: configure
	cmake --build $(BUILD) -j$(JOBS) --target velt demo
	@mkdir -p $(PLAY)
	@cmp -s $(BUILD)/stories/demo.z5 $(PLAY)/demo.z5 || cp $(BUILD)/stories/demo.z5 $(PLAY)/demo.z5
	@# Ending the game with Ctrl+Q gives status 1: not a failure of make.
	@$(BUILD)/velt $(PLAY)/demo.z5 || true

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

standalone: build
	@test -n "$(STORY)" || { echo "usage: make standalone STORY=game.z5 [OUT=game]"; exit 2; }
	sh scripts/make-standalone "$(BUILD)/velt" "$(STORY)" "$(or $(OUT),$(basename $(notdir $(STORY))))"

sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DVELT_SANITIZE=ON $(CMAKE_FLAGS)"

bench: setup
	sh bench/run.sh $(BUILD)/bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
