# Thin wrapper over CMake presets: `make run` starts the editor on a sample RA
# directory, `make test` builds the normal and the sanitizer configuration and
# runs every test on both.

SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := build/sample-ra
FUZZ_SECONDS ?= 4
FUZZERS := decoder area_files

.PHONY: all run test deps build-release build-dev build-asan build-fuzz fuzz-smoke fuzz-long \
	install soak bench picture clean

all: build-release

# Installs what a fresh Debian machine lacks; without root, says what to run.
deps:
	@missing=""; \
	command -v cmake >/dev/null || missing="$$missing cmake"; \
	command -v g++ >/dev/null || missing="$$missing g++"; \
	command -v tmux >/dev/null || missing="$$missing tmux"; \
	command -v python3 >/dev/null || missing="$$missing python3"; \
	command -v strace >/dev/null || missing="$$missing strace"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v clang++ >/dev/null || missing="$$missing clang"; \
	command -v xterm >/dev/null || missing="$$missing xterm"; \
	command -v urxvt >/dev/null || missing="$$missing rxvt-unicode"; \
	command -v screen >/dev/null || missing="$$missing screen"; \
	command -v Xvfb >/dev/null || missing="$$missing xvfb"; \
	command -v xdotool >/dev/null || missing="$$missing xdotool"; \
	command -v xwd >/dev/null || missing="$$missing x11-apps"; \
	command -v convert >/dev/null || missing="$$missing imagemagick"; \
	[ -f /usr/share/fonts/X11/misc/fonts.dir ] || missing="$$missing xfonts-base"; \
	[ -f /usr/share/i18n/locales/de_DE ] || missing="$$missing locales"; \
	ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || \
	  missing="$$missing libclang-rt-14-dev"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing:$$missing. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ln -sf release/zelo build/zelo

build-dev: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

$(SAMPLE)/FILES.RA: | build-release
	mkdir -p $(SAMPLE)
	build/release/tools/zelo-mksample $(SAMPLE)

run: build-release $(SAMPLE)/FILES.RA
	RA="$(CURDIR)/$(SAMPLE)" build/zelo

build-fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# A few seconds per fuzzer on the checked-in corpus; new finds go to a scratch folder.
fuzz-smoke: build-fuzz
	@for f in $(FUZZERS); do \
	  scratch=$$(mktemp -d); \
	  echo "fuzz_$$f: $(FUZZ_SECONDS) s"; \
	  build/fuzz/tests/fuzz/fuzz_$$f $$scratch tests/fuzz/corpus/$$f \
	    -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 2>&1 | \
	    grep -E "stat::number_of_executed_units|ERROR|SUMMARY" ; \
	  status=$${PIPESTATUS[0]}; rm -rf $$scratch; \
	  [ "$$status" = 0 ] || exit $$status; \
	done

# At least a million inputs each, for the figures.
fuzz-long: build-fuzz
	@for f in $(FUZZERS); do \
	  scratch=$$(mktemp -d); \
	  build/fuzz/tests/fuzz/fuzz_$$f $$scratch tests/fuzz/corpus/$$f \
	    -runs=$${RUNS:-1000000} -print_final_stats=1 2>&1 | tail -n 12; \
	  rm -rf $$scratch; \
	done

test: build-dev build-asan fuzz-smoke
	ctest --preset dev
	ctest --preset asan

# The long soak: 10^5 random events per seed, checked against the model after every
# one, on the sanitizer build, and 300 kills of a saving child per crash test.
# SOAK_KEYS and CRASH_KILLS change the lengths; figures in bench/soak.md.
soak: build-asan
	ZELO_TEST=1 ZELO_SOAK_KEYS=$(or $(SOAK_KEYS),100000) \
	  ZELO_CRASH_KILLS=$(or $(CRASH_KILLS),300) build/asan/tests/soak/soak_tests

# zelo's list beside dialog and mc in one run; writes the table of bench/README.md.
bench: build-release
	python3 bench/compare.py --zelo build/release/zelo --mksample build/release/tools/zelo-mksample

# doc/screen.svg, the README's picture: the area list as video memory holds it, drawn
# by the real main sequence on the scripted console over the sample directory.
picture: build-dev
	@d=$$(mktemp -d); build/dev/tools/zelo-mksample $$d >/dev/null && \
	  build/dev/tests/zelo-picture $$d doc/screen.svg; s=$$?; rm -rf $$d; exit $$s
	@echo "doc/screen.svg written"

install: build-release
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
