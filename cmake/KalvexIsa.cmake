# SPDX-License-Identifier: MIT
#
# The instruction sets of src/common/instruction_sets.txt, read once at
# configure time, and what is derived from them:
#
#   kalvex_add_backends(TARGET)
#       adds every family source file src/<family>/<family>_*.cpp to TARGET:
#       a file whose name holds an instruction set's word (its files= field)
#       is compiled with that set's flags, only where the set exists (and
#       where GCC or Clang compiles it), and defines
#       KALVEX_HAVE_<FAMILY>_<BACKEND>=1 for everything built against TARGET,
#       BACKEND being the file's name less its family and target words
#       (des_avx2_gather.cpp: KALVEX_HAVE_DES_AVX2_GATHER);
#       the other files are compiled with the baseline flags. It also writes
#       into the build folder:
#         generated/common/isa_features.hpp  the feature bits, their names
#                                            and detection rules
#         generated/common/isa_regions.hpp   the KALVEX_BEGIN_<NAME> regions
#         kalvex_isa_sources.txt             each backend file built, its
#                                            instruction set and backend, and
#                                            whether its code is VEX-encoded
#                                            (read by the scope stage)
#         kalvex_cpu_masks.txt               the KALVEX_CLEAR_CPU masks that
#                                            drive the exports down every
#                                            path of this target, one a line
#       and sets the global property KALVEX_CPU_MASKS to the same masks.

set(KALVEX_ISA_REGISTRY ${PROJECT_SOURCE_DIR}/src/common/instruction_sets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KALVEX_ISA_REGISTRY})

# KALVEX_ISA_NAMES: the lines' names in order; KALVEX_ISA_<name>_<key>: each
# field as a list (KALVEX_ISA_<name>_vex is TRUE or unset).
set(KALVEX_ISA_NAMES "")
file(STRINGS ${KALVEX_ISA_REGISTRY} _kalvex_isa_lines REGEX "^[a-z]")
foreach(_line IN LISTS _kalvex_isa_lines)
  string(REGEX REPLACE "[ \t]+" ";" _tokens "${_line}")
  list(POP_FRONT _tokens _name)
  list(APPEND KALVEX_ISA_NAMES ${_name})
  foreach(_token IN LISTS _tokens)
    if(_token MATCHES "^(arch|bit|const|clear|cpuid|xcr0|hwcap|need|flags|region|files)=(.+)$")
      string(REPLACE "," ";" _value "${CMAKE_MATCH_2}")
      set(KALVEX_ISA_${_name}_${CMAKE_MATCH_1} "${_value}")
    elseif(_token STREQUAL "vex")
      set(KALVEX_ISA_${_name}_vex TRUE)
    else()
      message(FATAL_ERROR "${KALVEX_ISA_REGISTRY}: ${_name}: unknown field '${_token}'")
    endif()
  endforeach()
  if(NOT DEFINED KALVEX_ISA_${_name}_arch)
    message(FATAL_ERROR "${KALVEX_ISA_REGISTRY}: ${_name} has no arch=")
  endif()
endforeach()

# The target's architecture words (x86 and i686 or x86_64, aarch64, or
# wasm32). Emscripten's toolchain reports the processor it is told
# (scripts/web.sh: wasm32), x86 by default, so WebAssembly is known by the
# system's name.
set(KALVEX_TARGET_ARCHES "")
if(CMAKE_SYSTEM_NAME STREQUAL "Emscripten")
  set(KALVEX_TARGET_ARCHES wasm32)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KALVEX_TARGET_ARCHES x86 i686)
  else()
    set(KALVEX_TARGET_ARCHES x86 x86_64)
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(KALVEX_TARGET_ARCHES aarch64)
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The regions and flags are GCC's and Clang's: elsewhere only the baseline.
  set(KALVEX_TARGET_ARCHES "")
endif()

# Writes `content` to `path` only when it differs, so a reconfigure does not
# rebuild what includes it.
function(_kalvex_write_if_changed path content)
  file(WRITE ${path}.tmp "${content}")
  configure_file(${path}.tmp ${path} COPYONLY)
  file(REMOVE ${path}.tmp)
endfunction()

# The C++ view of the lines with a bit: macros that cpu_features.hpp/.cpp
# expand into the enum, the name table and the detection rules.
set(_kalvex_cpuid_registers eax ebx ecx edx)
function(_kalvex_write_features_header path)
  set(enum "")
  set(names "")
  set(x86 "")
  set(hwcap "")
  # The CPUID words any line reads, as "leaf.subleaf.register".
  set(words "")
  foreach(name IN LISTS KALVEX_ISA_NAMES)
    foreach(condition IN LISTS KALVEX_ISA_${name}_cpuid)
      string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.e[abcd]x" word "${condition}")
      list(APPEND words ${word})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES words)
  set(word_list "")
  foreach(word IN LISTS words)
    string(REPLACE "." ";" parts "${word}")
    list(GET parts 0 leaf)
    list(GET parts 1 subleaf)
    list(GET parts 2 reg)
    list(FIND _kalvex_cpuid_registers ${reg} index)
    string(APPEND word_list " {${leaf}, ${subleaf}, ${index}},")
  endforeach()
  foreach(name IN LISTS KALVEX_ISA_NAMES)
    if(NOT DEFINED KALVEX_ISA_${name}_bit)
      continue()
    endif()
    set(const ${KALVEX_ISA_${name}_const})
    string(APPEND enum " ${const} = 1u << ${KALVEX_ISA_${name}_bit},")
    foreach(clear IN LISTS KALVEX_ISA_${name}_clear)
      string(APPEND names " {\"${clear}\", ${const}},")
    endforeach()
    if(DEFINED KALVEX_ISA_${name}_cpuid)
      # One mask per word of `words`.
      set(masks "")
      foreach(word IN LISTS words)
        set(mask 0)
        foreach(condition IN LISTS KALVEX_ISA_${name}_cpuid)
          if(condition MATCHES "^${word}\\.([0-9]+)$")
            math(EXPR mask "${mask} | (1 << ${CMAKE_MATCH_1})" OUTPUT_FORMAT HEXADECIMAL)
          endif()
        endforeach()
        string(APPEND masks "${mask}u, ")
      endforeach()
      string(REGEX REPLACE ", $" "" masks "${masks}")
      set(xcr0 0)
      if(DEFINED KALVEX_ISA_${name}_xcr0)
        set(xcr0 ${KALVEX_ISA_${name}_xcr0})
      endif()
      string(APPEND x86 " {${const}, {${masks}}, ${xcr0}u},")
    endif()
    if(DEFINED KALVEX_ISA_${name}_hwcap)
      string(APPEND hwcap " {${const}, ${KALVEX_ISA_${name}_hwcap}},")
    endif()
  endforeach()
  list(LENGTH words word_count)
  _kalvex_write_if_changed(${path}
"// SPDX-License-Identifier: MIT
// Generated by cmake/KalvexIsa.cmake from src/common/instruction_sets.txt;
// edit that file, not this one. Read through common/cpu_features.hpp.
#pragma once

// The feature bits: {name = value}.
#define KALVEX_CPU_FEATURE_ENUM${enum}
// KALVEX_CLEAR_CPU's names: {name, bit}.
#define KALVEX_CPU_FEATURE_NAMES${names}
// The CPUID words the rules read: {leaf, subleaf, register (0 to 3: EAX to
// EDX)}.
#define KALVEX_CPUID_WORD_COUNT ${word_count}
#define KALVEX_CPUID_WORDS${word_list}
// {bit, the bits each CPUID word must have, the XCR0 bits}.
#define KALVEX_CPUID_RULES${x86}
// {bit, the AT_HWCAP bit number}.
#define KALVEX_HWCAP_RULES${hwcap}
")
endfunction()

function(_kalvex_write_regions_header path)
  set(text "")
  foreach(name IN LISTS KALVEX_ISA_NAMES)
    if(DEFINED KALVEX_ISA_${name}_region)
      string(TOUPPER ${name} upper)
      list(JOIN KALVEX_ISA_${name}_region "," target)
      string(APPEND text "#define KALVEX_BEGIN_${upper} KALVEX_ISA_REGION_BEGIN(\"${target}\")\n")
    endif()
  endforeach()
  _kalvex_write_if_changed(${path}
"// SPDX-License-Identifier: MIT
// Generated by cmake/KalvexIsa.cmake from src/common/instruction_sets.txt;
// edit that file, not this one. Read through common/isa_scope.hpp.
#pragma once

${text}")
endfunction()

# The line of the instruction set whose word `stem` (a file name without its
# family prefix) holds between underscores, longest word first, in `out`
# (empty if none); `word_out` the word.
function(_kalvex_isa_of stem out word_out)
  set(best "")
  set(best_word "")
  set(best_length 0)
  foreach(name IN LISTS KALVEX_ISA_NAMES)
    foreach(word IN LISTS KALVEX_ISA_${name}_files)
      string(LENGTH "${word}" length)
      if("_${stem}_" MATCHES "_${word}_" AND length GREATER best_length)
        set(best ${name})
        set(best_word ${word})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
  set(${word_out} "${best_word}" PARENT_SCOPE)
endfunction()

function(kalvex_add_backends target)
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(generated ${PROJECT_BINARY_DIR}/generated)
  _kalvex_write_features_header(${generated}/common/isa_features.hpp)
  _kalvex_write_regions_header(${generated}/common/isa_regions.hpp)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${generated}>)

  file(GLOB files CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*/*.cpp)
  set(manifest "")
  set(used "")
  foreach(file IN LISTS files)
    get_filename_component(family ${file} DIRECTORY)
    get_filename_component(stem ${file} NAME_WE)
    if(NOT stem MATCHES "^${family}_(.+)$")
      continue()
    endif()
    set(stem ${CMAKE_MATCH_1})
    # A target word limits the file to that target.
    set(wanted TRUE)
    foreach(arch i686 x86_64 aarch64 wasm32)
      if("_${stem}_" MATCHES "_${arch}_" AND NOT arch IN_LIST KALVEX_TARGET_ARCHES)
        set(wanted FALSE)
      endif()
    endforeach()
    _kalvex_isa_of(${stem} isa word)
    if(isa AND NOT KALVEX_ISA_${isa}_arch IN_LIST KALVEX_TARGET_ARCHES)
      set(wanted FALSE)
    endif()
    if(NOT wanted)
      continue()
    endif()
    target_sources(${target} PRIVATE ${src}/${file})
    if(NOT isa)
      continue()
    endif()
    # The backend's name: the file's name less its family and target words.
    string(REGEX REPLACE "_(i686|x86_64|aarch64|wasm32)(_|$)" "\\2" backend "${stem}")
    set(flags ${KALVEX_ISA_${isa}_flags})
    if(KALVEX_ISA_${isa}_vex)
      if(DEFINED KALVEX_ISA_${isa}_region AND CMAKE_SIZEOF_VOID_P EQUAL 4
         AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # On 32-bit x86 GCC gives an AVX2 region over a baseline without
        # SSE2 other target options than the baseline's and then inlines
        # nothing from outside it ("target specific option mismatch"): every
        # std::array access and shared helper would stay a call (a DES block
        # took 7.7 times the native time). With SSE2 as the file's baseline
        # the region and the code around it agree; these files run only on
        # CPUs with AVX2.
        list(APPEND flags -msse2)
      endif()
      if(WIN32)
        # GCC for Windows cannot align stack slots of 32-byte vectors.
        list(APPEND flags -Wa,-muse-unaligned-vector-move)
      endif()
    endif()
    if(flags)
      set_source_files_properties(${src}/${file} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
    string(TOUPPER "KALVEX_HAVE_${family}_${backend}" macro)
    target_compile_definitions(${target} PUBLIC ${macro}=1)
    if(KALVEX_ISA_${isa}_vex)
      set(vex 1)
    else()
      set(vex 0)
    endif()
    string(APPEND manifest "src/${file} ${isa} ${backend} ${vex}\n")
    list(APPEND used ${isa} ${KALVEX_ISA_${isa}_need})
  endforeach()
  _kalvex_write_if_changed(${PROJECT_BINARY_DIR}/kalvex_isa_sources.txt "${manifest}")

  # The masks: the features some built backend needs, cleared one more at a
  # time from the last line of the registry up, so that each family's list
  # falls through every entry a CPU with all of them can reach.
  set(masks "")
  set(cleared "")
  set(bits "")
  foreach(name IN LISTS KALVEX_ISA_NAMES)
    if(DEFINED KALVEX_ISA_${name}_bit AND name IN_LIST used)
      list(PREPEND bits ${name})
    endif()
  endforeach()
  foreach(name IN LISTS bits)
    list(GET KALVEX_ISA_${name}_clear 0 clear)
    list(APPEND cleared ${clear})
    list(JOIN cleared "," mask)
    list(APPEND masks ${mask})
  endforeach()
  set_property(GLOBAL PROPERTY KALVEX_CPU_MASKS "${masks}")
  list(JOIN masks "\n" mask_lines)
  if(mask_lines)
    string(APPEND mask_lines "\n")
  endif()
  _kalvex_write_if_changed(${PROJECT_BINARY_DIR}/kalvex_cpu_masks.txt "${mask_lines}")
endfunction()
