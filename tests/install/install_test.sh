#!/usr/bin/env bash
# The installed tolvik as a program of one's own meets it, in a prefix of the test's own.
#   install_test.sh headers|texts|rules|examples|library-shared|library-static
# headers, texts, rules and examples install this build tree. library-shared and library-static
# configure, build and install the library alone from the source tree, as on a machine with
# nothing but a C++ compiler, CMake and Ninja: every package the programs and the tests need is
# kept from being found.
# CMake hands over INSTALL_BUILD_DIR, INSTALL_SOURCE_DIR, INSTALL_VERSION, INSTALL_SHARED,
# INSTALL_CXX, INSTALL_CXX_FLAGS, INSTALL_LINKER_FLAGS, INSTALL_SHARED_LINKER_FLAGS,
# INSTALL_PKG_CONFIG, INSTALL_CMAKE and INSTALL_CONFIG.
set -euo pipefail
group=${1:?headers, texts, rules, examples, library-shared or library-static}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvik-install.XXXXXX")
trap 'rm -rf "${work}"' EXIT
prefix=${work}/prefix
# Whether the prefix holds shared libraries (1) or static ones (0).
shared=${INSTALL_SHARED}
# No path of these may reach a program built against the prefix.
tree_dirs=("${INSTALL_SOURCE_DIR}" "${INSTALL_BUILD_DIR}")

failures=0
fail() {
  echo "FAIL [${case_name:-}]: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what actual expected
  [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
}
finish() {
  if ((failures > 0)); then
    echo "${failures} check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# The flags the project was built with: a sanitizer in the installed libraries needs its runtime
# in every program linked to them.
read -r -a cxx_flags <<<"${INSTALL_CXX_FLAGS}"
read -r -a linker_flags <<<"${INSTALL_LINKER_FLAGS}"

# What `cmake --install build --prefix P` does, but with its list of installed files kept here
# rather than in the build tree.
install_prefix() {
  local script=${work}/cmake_install.cmake
  sed "s|file(WRITE \"${INSTALL_BUILD_DIR}/\${CMAKE_INSTALL_MANIFEST}\"|file(WRITE \"${work}/\${CMAKE_INSTALL_MANIFEST}\"|" \
    "${INSTALL_BUILD_DIR}/cmake_install.cmake" >"${script}"
  if ! grep -qF "${work}/\${CMAKE_INSTALL_MANIFEST}" "${script}"; then
    echo "the install script writes its manifest elsewhere than expected" >&2
    exit 1
  fi
  "${INSTALL_CMAKE}" -DCMAKE_INSTALL_PREFIX="${prefix}" -DCMAKE_INSTALL_CONFIG_NAME="${INSTALL_CONFIG}" \
    -P "${script}" >"${work}/install.log" 2>&1 || {
    cat "${work}/install.log" >&2
    exit 1
  }
}

# The packages the programs, the benchmarks and the tests find; the library alone needs none.
not_needed=(GTest CLI11 benchmark Qt6 Threads)

# The library alone, configured, built and installed from the source tree: the programs, the
# benchmarks and the tests off, and every package of not_needed impossible to find, so that a
# find_package(... REQUIRED) of one of them where the library alone reaches it fails the
# configure.
install_library_alone() {  # ON|OFF (BUILD_SHARED_LIBS)
  local build=${work}/library package
  local options=(-DBUILD_TESTING=OFF -DTOLVIK_PROGRAMS=OFF -DBUILD_SHARED_LIBS="$1")
  for package in "${not_needed[@]}"; do options+=("-DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON"); done
  tree_dirs+=("${build}")
  case_name="library alone, BUILD_SHARED_LIBS=$1: configure"
  if ! "${INSTALL_CMAKE}" -S "${INSTALL_SOURCE_DIR}" -B "${build}" -G Ninja "${options[@]}" \
    -DCMAKE_BUILD_TYPE="${INSTALL_CONFIG}" -DCMAKE_CXX_COMPILER="${INSTALL_CXX}" \
    -DCMAKE_CXX_FLAGS="${INSTALL_CXX_FLAGS}" -DCMAKE_EXE_LINKER_FLAGS="${INSTALL_LINKER_FLAGS}" \
    -DCMAKE_SHARED_LINKER_FLAGS="${INSTALL_SHARED_LINKER_FLAGS}" \
    >"${work}/library-configure.log" 2>&1; then
    fail "$(tail -n 30 "${work}/library-configure.log")"
    finish
  fi
  case_name="library alone, BUILD_SHARED_LIBS=$1: build"
  if ! "${INSTALL_CMAKE}" --build "${build}" -j 2 >"${work}/library-build.log" 2>&1; then
    fail "$(tail -n 40 "${work}/library-build.log")"
    finish
  fi
  # What was compiled: the three libraries' own sources, nothing of a program, a benchmark or
  # a test.
  local compiled
  compiled=$(sed -n 's/.*Building CXX object \([^/]*\)\/CMakeFiles\/\([^/]*\)\.dir\/.*/\1 \2/p' \
    "${work}/library-build.log" | sort -u)
  expect_eq "what was compiled (folder, target)" "${compiled}" "$(printf 'bus bus\nserial serial\nsim sim\nwire wire')"
  case_name="library alone, BUILD_SHARED_LIBS=$1: install"
  if ! "${INSTALL_CMAKE}" --install "${build}" --prefix "${prefix}" >"${work}/install.log" 2>&1; then
    fail "$(tail -n 30 "${work}/install.log")"
    finish
  fi
}

# Each installed header alone in a translation unit, with nothing but the prefix to find
# the headers it includes; each tolvik header it names must be one installed beside it.
headers_cases() {
  local header name included count=0
  case_name="installed headers"
  expect_eq "installed headers" \
    "$(cd "${prefix}/include" && find tolvik -type f | sort)" \
    "$(cd "${INSTALL_SOURCE_DIR}/include" && find tolvik -type f | sort)"
  while IFS= read -r header; do
    name=${header#"${prefix}/include/"}
    case_name=${name}
    count=$((count + 1))
    printf '#include "%s"\n' "${name}" >"${work}/alone.cc"
    if ! "${INSTALL_CXX}" -std=c++20 -Wall -Wextra -Wpedantic -Werror "${cxx_flags[@]}" \
      -I "${prefix}/include" -fsyntax-only "${work}/alone.cc" 2>"${work}/alone.err"; then
      fail "does not compile on its own: $(head -c 2000 "${work}/alone.err")"
    fi
    # Every include in quotes is one of ours, and resolves in the prefix.
    while IFS= read -r included; do
      if [[ ${included} != tolvik/* ]]; then
        fail "includes \"${included}\", which is no installed header"
      elif [[ ! -f ${prefix}/include/${included} ]]; then
        fail "includes ${included}, which is not installed"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "${header}")
    while IFS= read -r included; do
      [[ -f ${prefix}/include/${included} ]] || fail "includes <${included}>, which is not installed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(tolvik\/[^>]*\)>.*/\1/p' "${header}")
  done < <(find "${prefix}/include" -name '*.h' | sort)
  case_name="installed headers"
  ((count >= 20)) || fail "only ${count} headers installed"
}

# The installed headers, one a line, as the prefix names them: the checks below run in it.
installed_headers() { (cd "${prefix}" && find include -type f -name '*.h' | sort); }

# --- The programs' Dutch texts stay in the programs ----------------------------------------------
#
# The programs' texts in Dutch live in demo/texts.h, in demo/texts.cc's DescribeFailure and
# DescribeLoss, and in driver/, i2cclass/, gui/ and console/. Two checks keep them out of the
# installed headers: none of those texts may stand in one (read as prose: across comment lines,
# whatever the case), and no installed header may hold a Dutch word, so that a Dutch sentence
# that is no program's yet is caught as well.

# Words of Dutch that English, and so the headers' comments, never uses; every Dutch text of the
# programs holds one of them (the checks below see to it).
dutch_words=(aan achter adres alle analoge antwoord antwoordt apparaat bestaat communicatie
  compoort een en fout foutmelding geeft geen geldige gebruik gebruiker geopend gesimuleerde
  gevonden het ingang ingangen kan kanaal kanalen keuze klaar laatste leest lezen meer naar niet
  nog omzetter onder ook opslaan pinnen poort poortnaam poortuitbreiding schrijft schrijven
  seriële spanning spanningen standaardinvoer stuurspanning systeemfout testen toegang
  transactie uitgang uitgangen van vier voor voorbeeld vrije waarde waarden werkt wordt worden
  zijn)

# The Dutch texts of the programs in folders that hold English ones too (their help, their
# refusals), by source. demo/texts.h and the two functions of demo/texts.cc are Dutch
# throughout, and are read whole.
dutch_texts=(
  "console/demonstration.cc	in-uitgangen lezen en opslaan"
  "console/demonstration.cc	lezen analoge spanningen van keuze channel"
  "console/demonstration.cc	lezen analoge spanningen, alle vier kanalen automatisch"
  "console/demonstration.cc	voorbeeld function LeesEnSchrijf(channel,stuurspanning)"
  "console/enter_wait.cc	lezen van standaardinvoer"
  "console/formats.cc	schrijven analoge waarde:"
  "gui/board_view.cc	Gesimuleerde print"
  "gui/board_view.cc	Poortuitbreiding op 0x20"
  "gui/board_view.cc	A/D- en D/A-omzetter op 0x48"
  "gui/board_view.cc	(niet op de bus)"
  "gui/board_view.cc	analoge uitgang:"
  "gui/board_view.cc	nog geen transactie"
  "gui/board_view.cc	laatste:"
  "gui/board_view.cc	pinnen"
  "gui/i2cwin.cc	Testen I2C Class"
  "i2cclass/i2cWIN32.h	foutmelding"
  "i2cclass/i2cWIN32.h	Geen vrije compoort gevonden.."
  "i2cclass/i2cWIN32.h	KLAAR VOOR I2C communicatie:"
)

# The strings of a source file, each cut at the places a value is put in (%1, %d, %.2f) and at
# escapes, one piece a line, its blanks folded to one space; adjacent literals are one string,
# and #include names are none. Given functions, only the strings in their bodies.
string_pieces() {  # file [function...]
  perl -e '
    my ($file, @functions) = @ARGV;
    open my $in, "<", $file or die "$file: $!\n";
    local $/;
    my $source = <$in>;
    $source =~ s{("(?:[^"\\\n]|\\.)*")|(\x27(?:[^\x27\\\n]|\\.)*\x27)|//[^\n]*|/\*.*?\*/}
                {defined $1 ? $1 : defined $2 ? $2 : " "}gse;
    $source =~ s{^[ \t]*#[ \t]*include[^\n]*}{}mg;
    if (@functions) {
      my $bodies = "";
      for my $function (@functions) {
        $source =~ /\b\Q$function\E\s*\([^)]*\)\s*(\{(?:[^{}]++|(?1))*\})/s
          or die "$file: no function $function\n";
        $bodies .= $1;
      }
      $source = $bodies;
    }
    while ($source =~ /((?:"(?:[^"\\\n]|\\.)*"\s*)+)/g) {
      my $string = join "", ($1 =~ /"((?:[^"\\\n]|\\.)*)"/g);
      for my $piece (split /\\.|%[0-9]+|%[-+ #0]*[0-9]*(?:\.[0-9]+)?[a-zA-Z]/, $string) {
        $piece =~ s/\s+/ /g;
        $piece =~ s/^ | $//g;
        print "$piece\n" if $piece =~ /[[:alpha:]]/;
      }
    }' "$@"
}

# The programs' Dutch texts, "source<TAB>text" a line. Fails when a text of dutch_texts is no
# longer a string of its source, so that the list cannot go stale unseen.
program_texts() {
  local row source text
  string_pieces "${INSTALL_SOURCE_DIR}/demo/texts.h" | sed 's|^|demo/texts.h\t|' || return 1
  string_pieces "${INSTALL_SOURCE_DIR}/demo/texts.cc" DescribeFailure DescribeLoss |
    sed 's|^|demo/texts.cc\t|' || return 1
  for row in "${dutch_texts[@]}"; do
    IFS=$'\t' read -r source text <<<"${row}"
    if string_pieces "${INSTALL_SOURCE_DIR}/${source}" | grep -qxF -- "${text}"; then
      printf '%s\n' "${row}"
    else
      echo "\"${text}\" is no longer a string of ${source}" >&2
      return 1
    fi
  done
}

# Each header that holds one of texts (a file of program_texts' lines): "header: text (source)".
# A header is read as prose: comment marks out, every run of blanks one space, case aside.
headers_holding_texts() {  # texts header...
  perl -e '
    my ($texts, @headers) = @ARGV;
    open my $in, "<", $texts or die "$texts: $!\n";
    my @known = map { chomp; [split /\t/, $_, 2] } <$in>;
    for my $header (@headers) {
      open my $h, "<", $header or die "$header: $!\n";
      local $/;
      my $prose = <$h>;
      $prose =~ s{^[ \t]*//+}{}mg;
      $prose =~ s{/\*+|\*+/}{ }g;
      $prose =~ s/\s+/ /g;
      for my $text (@known) {
        print "$header: holds \"$text->[1]\" ($text->[0])\n" if index(lc $prose, lc $text->[1]) >= 0;
      }
    }' "$@"
}

# Each line of the headers that holds a Dutch word: "header:line: word: the line".
headers_in_dutch() {  # header...
  DUTCH_WORDS=$(IFS='|' && echo "${dutch_words[*]}") perl -ne '
    BEGIN { $words = qr/(?<![\w\x80-\xff])($ENV{DUTCH_WORDS})(?![\w\x80-\xff])/i }
    print "$ARGV:$.: $1: $_" if /$words/;
    close ARGV if eof' "$@"
}

texts_cases() {
  local texts=${work}/program.texts findings
  case_name="the programs' Dutch texts"
  program_texts >"${texts}" || fail "cannot tell them"
  (($(grep -c '^demo/texts.h' "${texts}") >= 5)) || fail "fewer than 5 texts in demo/texts.h"
  (($(grep -c '^demo/texts.cc' "${texts}") >= 8)) || fail "fewer than 8 texts in demo/texts.cc"

  cd "${prefix}"
  mapfile -t headers < <(installed_headers)
  case_name="installed headers: the programs' Dutch texts"
  while IFS= read -r findings; do fail "${findings}"; done < <(headers_holding_texts "${texts}" "${headers[@]}")
  case_name="installed headers: Dutch words"
  while IFS= read -r findings; do fail "${findings}"; done < <(headers_in_dutch "${headers[@]}")

  # The checks themselves, on headers made to hold what they must find, and on one that must
  # pass.
  local fixtures=${work}/fixtures header source text n=0
  mkdir -p "${fixtures}"
  plant() {  # content
    n=$((n + 1))
    printf '#pragma once\n%s\n' "$1" >"${fixtures}/planted${n}.h"
    header=${fixtures}/planted${n}.h
  }
  case_name="the texts check finds"
  plant "$(printf '// The demonstration begins with "in-uitgangen\n// lezen en opslaan" on a line of its own.')"
  [[ -n $(headers_holding_texts "${texts}" "${header}") ]] ||
    fail "a text across two comment lines: $(cat "${header}")"
  plant 'inline constexpr char kNoAnswer[] = "ic ANTWOORDT niet.";'
  [[ -n $(headers_holding_texts "${texts}" "${header}") ]] || fail "a text in another case"
  # Every Dutch text of the programs, alone, is caught by its words too.
  case_name="the Dutch words check finds"
  while IFS=$'\t' read -r source text; do
    plant "// ${text}"
    [[ -n $(headers_in_dutch "${header}") ]] ||
      fail "\"${text}\" (${source}): none of its words is among dutch_words"
  done <"${texts}"
  for text in '// Leest de waarde van het register en geeft die terug.' \
    'inline constexpr char kGone[] = "Poort weg: geen antwoord meer";' \
    '// Stuurt het ADRES, dan de data.'; do
    plant "${text}"
    [[ -n $(headers_in_dutch "${header}") ]] || fail "a Dutch sentence: ${text}"
  done
  case_name="the checks let English pass"
  plant "$(printf '%s\n' \
    '// Opens the port by name and hands out the master on it; an even address is a write, and' \
    '// the answer to each byte comes back. Nothing is sent as serial data: DTR drives SDA.' \
    'inline constexpr char kText[] = "no device answers at this address";')"
  expect_eq "texts found" "$(headers_holding_texts "${texts}" "${header}")" ""
  expect_eq "Dutch words found" "$(headers_in_dutch "${header}")" ""
}

# --- No device's rule in an installed header ----------------------------------------------------
#
# The library knows I2C, not the chips on a board: an address compared, for equality, with a
# fixed number or with a named constant (kSomething), or an address switched on, is a rule of
# one device, and belongs to the program that drives that device. The addresses themselves as
# named constants are no rule: the board's chips stand where they do (tolvik/sim/ describes
# them), and a program may take a chip's usual address as its default. Comparisons of addresses
# with each other, ranges, and bit tests of I2C itself (the 10-bit prefix) are the bus's own.

# Each place in the headers, comments and strings aside, that makes such a rule:
# "header:line: the rule".
headers_with_address_rules() {  # header...
  perl -e '
    my $address = qr/(?:\b[A-Za-z_]\w*(?:\.|->))*\b\w*(?i:addr)\w*\b(?:\(\))?/;
    my $fixed = qr/(?:\b0[xX][0-9A-Fa-f\x27]+|\b0[bB][01\x27]+|\b[0-9][0-9\x27]*)[uUlL]*\b|(?:\b\w+::)*\bk[A-Z]\w*\b/;
    my $rule = qr/$address\s*[!=]=\s*$fixed|$fixed\s*[!=]=\s*$address|\bswitch\s*\(\s*$address\s*\)/;
    for my $header (@ARGV) {
      open my $h, "<", $header or die "$header: $!\n";
      local $/;
      my $code = <$h>;
      # Comments and the contents of strings out, line breaks kept.
      $code =~ s{("(?:[^"\\\n]|\\.)*")|(\x27(?:[^\x27\\\n]|\\.)*\x27)|//[^\n]*|/\*(.*?)\*/}
                {defined $1 ? "\"\"" : defined $2 ? "\x27\x27" : defined $3 ? ($3 =~ tr/\n//cdr) : ""}gse;
      while ($code =~ /($rule)/g) {
        my $line = 1 + (substr($code, 0, $-[0]) =~ tr/\n//);
        (my $found = $1) =~ s/\s+/ /g;
        print "$header:$line: $found\n";
      }
    }' "$@"
}

rules_cases() {
  local findings
  cd "${prefix}"
  mapfile -t headers < <(installed_headers)
  case_name="installed headers: a device's rule"
  while IFS= read -r findings; do fail "${findings}"; done < <(headers_with_address_rules "${headers[@]}")

  # The check itself: each rule below must be found, in its header's line 2.
  local fixtures=${work}/rules n=0 code
  mkdir -p "${fixtures}"
  case_name="the rules check finds"
  while IFS= read -r code; do
    n=$((n + 1))
    printf '#pragma once\n%s\n' "${code}" >"${fixtures}/rule${n}.h"
    findings=$(headers_with_address_rules "${fixtures}/rule${n}.h")
    [[ ${findings} == "${fixtures}/rule${n}.h:2: "* ]] || fail "${code} (found '${findings}')"
  done <<'RULES'
constexpr bool TakesControlByte(uint8_t address) { return address == kConverterAddress; }
constexpr bool IsConverter(uint8_t address) { return address == 0x48; }
inline bool Stale(const Message& m) { return 0x48 == m.address; }
inline bool Other(uint8_t addr) { return addr != tolvik::bus::kExpanderAddress; }
inline bool Old(const Message* message) { return message->address==72u; }
inline int Control(uint8_t address) { switch (address) { case 0x48: return 1; default: return 0; } }
inline bool Placed(const Device& device) { return device.Address() == 0b1001000; }
RULES
  case_name="the rules check lets the bus's own pass"
  cat >"${fixtures}/bus.h" <<'PASS'
#pragma once
#include <cstdint>
// address == 0x48 in a comment is prose, and so is "address == 0x48" in a string.
inline constexpr char kSaid[] = "address == 0x48";
inline constexpr uint8_t kConverterAddress = 0x48;
struct Message {
  uint8_t address = 0x20;
  friend bool operator==(const Message&, const Message&) = default;
};
inline bool Reserved(uint8_t address) { return address < 0x08 || address > 0x77; }
inline bool TenBit(uint16_t address) { return (address & 0x7800) == 0x7800; }
inline bool Same(const Message& a, uint8_t address) { return a.address == address; }
inline bool Answers(uint8_t address, uint8_t address_) { return address == address_; }
PASS
  expect_eq "rules found" "$(headers_with_address_rules "${fixtures}/bus.h")" ""
}

# The dynamic section's entries of one kind, one a line.
dynamic() {  # file tag
  readelf -d "$1" | sed -n "s/.*(${2}).*\[\(.*\)\]/\1/p"
}

# The libraries of the prefix: shared with their SONAME and a run-time path that finds each
# other, or static.
library_cases() {
  local library
  if [[ ${shared} == 1 ]]; then
    for library in tolvik-serial tolvik-bus tolvik-wire tolvik-sim; do
      case_name=lib${library}
      [[ -f ${prefix}/lib/lib${library}.so.${INSTALL_VERSION} ]] ||
        fail "lib/lib${library}.so.${INSTALL_VERSION} is not installed"
      expect_eq "SONAME" "$(dynamic "${prefix}/lib/lib${library}.so" SONAME)" \
        "lib${library}.so.${soversion}"
      expect_eq "RUNPATH" "$(dynamic "${prefix}/lib/lib${library}.so" RUNPATH)" "\$ORIGIN"
    done
  else
    for library in tolvik-serial tolvik-bus tolvik-wire tolvik-sim; do
      case_name=lib${library}
      [[ -f ${prefix}/lib/lib${library}.a ]] || fail "lib/lib${library}.a is not installed"
      [[ ! -e ${prefix}/lib/lib${library}.so ]] || fail "lib/lib${library}.so is installed too"
    done
  fi
}

package_layout_cases() {
  local file
  case_name="layout"
  for file in lib/cmake/tolvik/tolvikConfig.cmake lib/cmake/tolvik/tolvikConfigVersion.cmake \
    lib/cmake/tolvik/tolvikTargets.cmake lib/pkgconfig/tolvik.pc lib/pkgconfig/tolvik-sim.pc \
    include/tolvik/tolvik.h include/tolvik/sim.h share/doc/tolvik/examples/CMakeLists.txt; do
    [[ -f ${prefix}/${file} ]] || fail "${file} is not installed"
  done
  library_cases
}

layout_cases() {
  local program
  package_layout_cases
  case_name="layout"
  for program in tolvik tolvik-sim tolvik-i2c tolvik-i2c-sim tolvik-timing; do
    [[ -x ${prefix}/bin/${program} ]] || fail "bin/${program} is not installed"
  done
  if [[ ${shared} == 1 ]]; then
    # The installed programs use the installed libraries, wherever the prefix is.
    for program in tolvik-sim tolvik-i2c; do
      case_name=${program}
      expect_eq "RUNPATH" "$(dynamic "${prefix}/bin/${program}" RUNPATH)" "\$ORIGIN/../lib"
    done
  fi
  case_name="installed tolvik-sim"
  expect_eq "first line" "$("${prefix}/bin/tolvik-sim" </dev/null | head -n 1 | tr -d '\r')" \
    "in-uitgangen lezen en opslaan"
}

# The library alone installs no program.
library_layout_cases() {
  package_layout_cases
  case_name="layout"
  [[ ! -e ${prefix}/bin ]] || fail "bin/ is installed: $(find "${prefix}/bin" | head -n 5)"
}

# What the examples print on the board: scan finds both chips, the light runs across all eight
# pins and back to none, and the inputs read what the board puts on them.
expected_scan() { printf 'found 0x20\nfound 0x48\n2 device(s)\n'; }
expected_light() {
  local pin
  for pin in fe fd fb f7 ef df bf 7f ff; do printf 'wrote 0x%s, pins read 0x%s\n' "${pin}" "${pin}"; done
}
expected_inputs() {  # volts...
  local input=0 volts
  for volts in "$@"; do
    printf 'input %d: %s V\n' "${input}" "${volts}"
    input=$((input + 1))
  done
}
# The test's own programs: a byte written to the expander and read back after a repeated START,
# as the board's monitor saw it; and the bare bus of a port of one's own, where nothing answers.
expected_own_program() { printf 'S 0x20 W A | 5A A\nS 0x20 R A | 5A N | P\nread 0x5a\n'; }
expected_own_port() { printf '0x20 does not answer\n'; }

# No path of the tree tolvik was built from may reach the examples' build: only the prefix.
check_no_tree_paths() {  # what file...
  local what=$1 file dir
  shift
  for file in "$@"; do
    for dir in "${tree_dirs[@]}"; do
      if grep -qF "${dir}" "${file}"; then
        fail "${what}: $(basename "${file}") names ${dir}: $(grep -oF -e "${dir}" "${file}" | head -n 3)"
      fi
    done
  done
}

run_examples() {  # how bin-dir
  local how=$1 bin=$2 out
  case_name="${how}: scan --sim"
  out=$("${bin}/scan" --sim) || fail "exit code $?"
  expect_eq "output" "${out}" "$(expected_scan)"
  if [[ -x ${bin}/registers ]]; then
    # The converter's control byte 0x40 (output on) and its output code written; a read at the
    # same control byte gives the conversion made before, 0x80 after power-up.
    case_name="${how}: registers --sim 0x48 0x40 0x99"
    out=$("${bin}/registers" --sim 0x48 0x40 0x99) || fail "exit code $?"
    expect_eq "output" "${out}" "0x80"
    local status=0
    case_name="${how}: registers --sim 0x50 0x00"
    out=$("${bin}/registers" --sim 0x50 0x00 2>"${work}/registers.err") || status=$?
    expect_eq "exit code" "${status}" 1
    expect_eq "failure" "$(cat "${work}/registers.err")" \
      "${bin}/registers: address 0x50 not acknowledged"
  fi
  if [[ -x ${bin}/chips ]]; then
    # 21.5 degrees is 043h in the sensor's 9 bits: 0x21 0x80; the page is "tolvik!" and a 0.
    case_name="${how}: chips --sim"
    out=$("${bin}/chips" --sim) || fail "exit code $?"
    expect_eq "output" "${out}" "$(printf '%s\n' 'temperature 21.5 C' \
      'write cycle: 6 polls unanswered' 'page at 0x08: 74 6f 6c 76 69 6b 21 00' \
      'read back as written')"
  fi
  if [[ -x ${bin}/running_light ]]; then
    case_name="${how}: running_light --sim"
    out=$("${bin}/running_light" --sim) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_light)"
  fi
  if [[ -x ${bin}/read_inputs ]]; then
    case_name="${how}: read_inputs --sim"
    out=$("${bin}/read_inputs" --sim) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_inputs 0.50 1.51 2.49 3.50)"
    case_name="${how}: read_inputs --sim 3.00 0.25 1.25 0.00"
    out=$("${bin}/read_inputs" --sim 3.00 0.25 1.25 0.00) || fail "exit code $?"
    expect_eq "output" "${out}" "$(expected_inputs 3.00 0.25 1.25 0.00)"
    # What the board could not hold is refused, never read back as another voltage.
    local volts status
    for volts in 5 -1 nan inf 1x ''; do
      case_name="${how}: read_inputs --sim ${volts:-''} 0 0 0"
      status=0
      out=$("${bin}/read_inputs" --sim "${volts}" 0 0 0 2>"${work}/inputs.err") || status=$?
      expect_eq "exit code" "${status}" 2
      expect_eq "output" "${out}" ""
      expect_eq "refusal" "$(cat "${work}/inputs.err")" \
        "${bin}/read_inputs: input 0: expected 0 to 4 volts, got '${volts}'"
    done
  fi
}

run_own() {  # how program
  local out
  case_name="$1: $(basename "$2")"
  out=$("$2") || fail "exit code $?"
  expect_eq "output" "${out}" "$("expected_$(basename "$2")")"
}

# tolvik's own libraries a program loads, and from where.
loaded_libraries() {  # program
  ldd "$1" | sed -n 's/.*\(libtolvik-[a-z]*\.so[.0-9]*\) => \([^ ]*\).*/\1 \2/p' | sort
}
expected_loaded() {  # library...
  local library
  for library in "$@"; do
    echo "libtolvik-${library}.so.${soversion} ${prefix}/lib/libtolvik-${library}.so.${soversion}"
  done | sort
}

# CMake configure and build of a project against the prefix alone.
cmake_project() {  # source build
  # Neither the user's nor the system's package registry may find the build tree instead.
  if ! CMAKE_PREFIX_PATH="" "${INSTALL_CMAKE}" -S "$1" -B "$2" -G Ninja \
    -DCMAKE_CXX_COMPILER="${INSTALL_CXX}" -DCMAKE_CXX_FLAGS="${INSTALL_CXX_FLAGS}" \
    -DCMAKE_EXE_LINKER_FLAGS="${INSTALL_LINKER_FLAGS}" -DCMAKE_PREFIX_PATH="${prefix}" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$2.configure.log" 2>&1; then
    fail "configure: $(tail -n 30 "$2.configure.log")"
    return 1
  fi
  if ! "${INSTALL_CMAKE}" --build "$2" -j 2 >"$2.build.log" 2>&1; then
    fail "build: $(tail -n 40 "$2.build.log")"
    return 1
  fi
  check_no_tree_paths "compile and link lines" "$2/compile_commands.json" "$2/build.ninja"
}

cmake_examples_cases() {
  local examples=${prefix}/share/doc/tolvik/examples build=${work}/examples example
  case_name="examples with CMake"
  cmake_project "${examples}" "${build}" || return 0
  grep -qF -- "-- tolvik ${INSTALL_VERSION} in ${prefix}/lib/cmake/tolvik" "${build}.configure.log" ||
    fail "found no tolvik ${INSTALL_VERSION} in the prefix: $(grep -- '-- tolvik' "${build}.configure.log")"
  for example in scan running_light read_inputs registers chips; do
    case_name="CMake: ${example}"
    [[ ${shared} == 1 ]] || continue
    expect_eq "RUNPATH" "$(dynamic "${build}/${example}" RUNPATH)" "${prefix}/lib"
    expect_eq "tolvik's libraries loaded" "$(loaded_libraries "${build}/${example}")" \
      "$(expected_loaded bus serial sim wire)"
  done
  run_examples CMake "${build}"
}

# The test's own programs in a project of their own, as a person starting one would write it:
# no standard asked for (the package brings C++20), the board only where it is used.
cmake_own_cases() {
  local source=${work}/own build=${work}/own-build
  case_name="own programs with CMake"
  mkdir -p "${source}"
  cp "${here}/own_program.cc" "${here}/own_port.cc" "${source}/"
  cat >"${source}/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(own LANGUAGES CXX)
find_package(tolvik ${INSTALL_VERSION%.*} CONFIG REQUIRED)
add_executable(own_program own_program.cc)
target_link_libraries(own_program PRIVATE tolvik::bus tolvik::sim)
add_executable(own_port own_port.cc)
target_link_libraries(own_port PRIVATE tolvik::bus)
EOF
  cmake_project "${source}" "${build}" || return 0
  if [[ ${shared} == 1 ]]; then
    case_name="CMake: own_port"
    expect_eq "tolvik's libraries loaded" "$(loaded_libraries "${build}/own_port")" \
      "$(expected_loaded bus serial)"
  fi
  run_own CMake "${build}/own_program"
  run_own CMake "${build}/own_port"
}

# Plain `c++ $(pkg-config --cflags --libs ...) x.cc` and `c++ x.cc $(pkg-config ...)`, as people
# type them: the compiler as it comes, no standard of one's own. The flags first is the hard
# one: the compiler as it comes here links with --as-needed, which drops a shared library that
# nothing before it needs, and an archive gives only what the objects before it need. Against
# static libraries, `--libs` and `--libs --static` alike.
pkg_config_cases() {
  local pc=(env PKG_CONFIG_PATH="${prefix}/lib/pkgconfig" PKG_CONFIG_LIBDIR="${prefix}/lib/pkgconfig"
    "${INSTALL_PKG_CONFIG}")
  local bin=${work}/pkg-config
  mkdir -p "${bin}"
  case_name="pkg-config"
  expect_eq "tolvik --modversion" "$("${pc[@]}" --modversion tolvik)" "${INSTALL_VERSION}"
  expect_eq "tolvik-sim --modversion" "$("${pc[@]}" --modversion tolvik-sim)" "${INSTALL_VERSION}"

  local run_path=() libs_forms=(--libs)
  if [[ ${shared} == 1 ]]; then
    run_path=("-Wl,-rpath,${prefix}/lib")
  else
    libs_forms+=("--libs --static")
  fi
  local row package source program libs flags n=0
  for row in "tolvik own_port.cc" "tolvik-sim own_program.cc" "tolvik-sim examples/scan.cc"; do
    read -r package source <<<"${row}"
    program=$(basename "${source}" .cc)
    [[ ${source} == examples/* ]] && source=${prefix}/share/doc/tolvik/${source} || source=${here}/${source}
    for libs in "${libs_forms[@]}"; do
      n=$((n + 1))
      case_name="pkg-config --cflags ${libs} ${package}: ${program}"
      # shellcheck disable=SC2086  # the forms are words
      if ! flags=$("${pc[@]}" --cflags ${libs} "${package}"); then
        fail "no flags"
        continue
      fi
      echo "${flags}" >"${work}/pkg-config.flags"
      check_no_tree_paths "pkg-config's flags" "${work}/pkg-config.flags"
      mkdir -p "${bin}/${n}"
      # Both orders people type: the flags after the source, and before it.
      # shellcheck disable=SC2206  # the flags are words
      local before=("${INSTALL_CXX}" "${cxx_flags[@]}" ${flags} "${source}" -o "${bin}/${n}/${program}"
        "${run_path[@]}" "${linker_flags[@]}")
      if ! "${before[@]}" 2>"${work}/pkg-config.err"; then
        fail "build, the flags first: ${before[*]}: $(head -c 3000 "${work}/pkg-config.err")"
        continue
      fi
      # shellcheck disable=SC2206  # the flags are words
      local line=("${INSTALL_CXX}" "${cxx_flags[@]}" "${source}" ${flags} -o "${bin}/${n}/${program}"
        "${run_path[@]}" "${linker_flags[@]}")
      if ! "${line[@]}" 2>"${work}/pkg-config.err"; then
        fail "build: ${line[*]}: $(head -c 3000 "${work}/pkg-config.err")"
        continue
      fi
      if [[ ${shared} == 1 ]]; then
        local wanted=(bus serial)
        [[ ${package} == tolvik-sim ]] && wanted+=(sim wire)
        expect_eq "tolvik's libraries loaded" "$(loaded_libraries "${bin}/${n}/${program}")" \
          "$(expected_loaded "${wanted[@]}")"
      else
        expect_eq "tolvik's libraries needed" \
          "$(dynamic "${bin}/${n}/${program}" NEEDED | grep libtolvik || true)" ""
      fi
      case ${program} in
        scan) run_examples "${case_name}" "${bin}/${n}" ;;
        *) run_own "${case_name}" "${bin}/${n}/${program}" ;;
      esac
    done
  done
}

soversion=${INSTALL_VERSION%.*}
[[ ${INSTALL_VERSION} == 0.* ]] || soversion=${INSTALL_VERSION%%.*}
case ${group} in
  headers | texts | rules | examples) install_prefix ;;
  library-shared)
    shared=1
    install_library_alone ON
    ;;
  library-static)
    shared=0
    install_library_alone OFF
    ;;
  *)
    echo "unknown group ${group}" >&2
    exit 2
    ;;
esac
case ${group} in
  headers) headers_cases ;;
  texts) texts_cases ;;
  rules) rules_cases ;;
  examples)
    layout_cases
    cmake_examples_cases
    cmake_own_cases
    pkg_config_cases
    ;;
  library-*)
    library_layout_cases
    cmake_examples_cases
    cmake_own_cases
    pkg_config_cases
    ;;
esac
finish
