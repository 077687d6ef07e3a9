# Thin wrapper over CMake presets: `make run` starts the editor on a sample RA
# directory, `make test` builds the normal and the sanitizer configuration and
# runs every test on both, `make install`, `make uninstall` and `make deb` put zelo
# on a machine.

SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := build/sample-ra
FUZZ_SECONDS ?= 4
FUZZERS := decoder area_files
# GNU conventions: `make install PREFIX=/usr DESTDIR=/tmp/stage`.
PREFIX ?= /usr/local
DESTDIR ?=

# The Debian packages each command needs, as PACKAGE:PROBE. A probe is a command on
# PATH, a file (starting with /, a glob allowed), or fuzzer-runtime (the libFuzzer
# library of the clang++ found). A package whose probe finds nothing is installed.
# Names are Debian's unversioned ones, so that the next release still has them.
RUN_PACKAGES := make:make cmake:cmake g++:c++
DEB_PACKAGES := dpkg-dev:dpkg-shlibdeps file:file
BENCH_PACKAGES := python3:python3 dialog:dialog mc:mc
TEST_PACKAGES := libgtest-dev:/usr/include/gtest/gtest.h tmux:tmux python3:python3 \
	clang:clang++ libclang-rt-dev:fuzzer-runtime strace:strace acl:setfacl attr:setfattr \
	mandoc:mandoc groff-base:groff \
	xterm:xterm rxvt-unicode:urxvt pterm:pterm sakura:sakura stterm:stterm kitty:kitty \
	alacritty:alacritty screen:screen xvfb:Xvfb xdotool:xdotool x11-apps:xwd \
	libgl1-mesa-dri:/usr/lib/*/dri/swrast_dri.so \
	xfonts-base:/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz \
	fonts-liberation:/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf \
	imagemagick:/usr/bin/convert \
	locales:/usr/share/i18n/locales/de_DE

.PHONY: all run test deps deps-run deps-deb deps-test deps-bench build-release build-dev build-asan \
	build-fuzz fuzz-smoke fuzz-long install uninstall deb check-man check-package check-minimal-setup \
	check-include-cycles test-steps soak bench picture clean

all: build-release

# Installs what a fresh Debian machine lacks, with apt-get when run as root;
# otherwise says what to run.
define install_missing
	@missing=""; \
	for entry in $(1); do \
	  package=$${entry%%:*}; probe=$${entry#*:}; \
	  case $$probe in \
	    /*) compgen -G "$$probe" >/dev/null ;; \
	    fuzzer-runtime) compgen -G "$$(clang++ -print-resource-dir 2>/dev/null)/lib/*/libclang_rt.fuzzer*.a" >/dev/null ;; \
	    *) command -v "$$probe" >/dev/null ;; \
	  esac || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing:$$missing. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

# `make run` and `make install`: a C++ compiler and cmake, nothing else.
deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-deb:
	$(call install_missing,$(RUN_PACKAGES) $(DEB_PACKAGES))

deps-test:
	$(call install_missing,$(RUN_PACKAGES) $(DEB_PACKAGES) $(TEST_PACKAGES))

deps-bench:
	$(call install_missing,$(RUN_PACKAGES) $(BENCH_PACKAGES))

deps: deps-test

# Tests are not built here (ZELO_TESTS is off in this preset): GoogleTest is not needed.
build-release: deps-run
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	ln -sf release/zelo build/zelo

build-dev: deps-test
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

build-asan: deps-test
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

$(SAMPLE)/FILES.RA: | build-release
	mkdir -p $(SAMPLE)
	build/release/tools/zelo-mksample $(SAMPLE)

run: build-release $(SAMPLE)/FILES.RA
	build/zelo "$(CURDIR)/$(SAMPLE)"

build-fuzz: deps-test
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

# The man page as both man-page linters read it; any warning fails.
check-man: deps-test
	mandoc -Tlint -W warning doc/zelo.1
	@out=$$(groff -ww -z -man doc/zelo.1 2>&1); \
	  if [ -n "$$out" ]; then echo "$$out"; exit 1; fi; echo "groff -ww -z: no warning"

# The package as a sysop gets it, and make install / uninstall beside it.
check-package: deb
	tests/package/check_package.sh "$(CURDIR)" build/release

# `make run` from a fresh clone of HEAD with every test-only package hidden (as root).
check-minimal-setup: deps-test
	tests/package/check_minimal_setup.sh "$(CURDIR)"

# The module include graph of app/, screen/ and platform/ has no cycle.
check-include-cycles: deps-test
	@out=$$(python3 tools/include_cycles.py); status=$$?; \
	  grep -E "^cycle" <<<"$$out"; exit $$status

# Every check, in a run of its own (tests/support/test_run.sh): one temporary folder,
# processes marked, skipped cases counted, and a last look that nothing is left. The
# packages come first, outside the run.
test: deps-test
	@tests/support/test_run.sh "$(CURDIR)" $(MAKE) test-steps

# One after the other, also under make -j: the builds, then what uses them. Both test
# presets run even when the first fails, so that one run shows every failure.
test-steps:
	$(MAKE) check-man
	$(MAKE) build-dev
	$(MAKE) build-asan
	$(MAKE) check-include-cycles
	$(MAKE) fuzz-smoke
	$(MAKE) check-package
	@status=0; ctest --preset dev || status=1; ctest --preset asan || status=1; exit $$status
	$(MAKE) check-minimal-setup

# The long soak: 10^5 random events per seed, checked against the model after every
# one, on the sanitizer build, and 300 kills of a saving child per crash test.
# SOAK_KEYS and CRASH_KILLS change the lengths; figures in bench/soak.md.
soak: build-asan
	ZELO_TEST=1 ZELO_SOAK_KEYS=$(or $(SOAK_KEYS),100000) \
	  ZELO_CRASH_KILLS=$(or $(CRASH_KILLS),300) build/asan/tests/soak/soak_tests

# zelo's list beside dialog and mc in one run; writes the table of bench/README.md.
# The measuring code is bench/ttybench.py (python3 comes with the test packages).
bench: deps-bench build-release
	python3 bench/compare.py --zelo build/release/zelo --mksample build/release/tools/zelo-mksample

# doc/screen.svg, the README's picture: the area list as video memory holds it, drawn
# by the real main sequence on the scripted console over the sample directory.
picture: build-dev
	@d=$$(mktemp -d); build/dev/tools/zelo-mksample $$d >/dev/null && \
	  build/dev/tests/zelo-picture $$d doc/screen.svg; s=$$?; rm -rf $$d; exit $$s
	@echo "doc/screen.svg written"

# The binary stripped, the man page compressed, under $(DESTDIR)$(PREFIX).
install: build-release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)" --strip

# Removes what `make install` puts there with the same PREFIX and DESTDIR: the list
# comes from an install into a scratch folder, so it cannot drift from the install.
uninstall: build-release
	@stage=$$(mktemp -d); \
	DESTDIR="$$stage" cmake --install build/release --prefix "$(PREFIX)" >/dev/null && \
	(cd "$$stage" && find . ! -type d) | while read -r file; do \
	  rm -fv "$(DESTDIR)$${file#.}"; \
	done; \
	rmdir --ignore-fail-on-non-empty "$(DESTDIR)$(PREFIX)/share/doc/zelo" 2>/dev/null; \
	rm -rf "$$stage"

# build/release/zelo_VERSION_ARCH.deb; Depends is what dpkg-shlibdeps finds in the binary.
deb: deps-deb build-release
	cd build/release && cpack -G DEB >/dev/null
	@ls build/release/zelo_*.deb

clean:
	rm -rf build
