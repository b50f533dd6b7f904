# SPDX-License-Identifier: MIT
# kalvex_isa_source(TARGET FILE MACRO ISA)
#
# Adds FILE, a backend written for the instruction set ISA, to TARGET and
# defines MACRO (KALVEX_HAVE_<FAMILY>_<BACKEND>) to 1 for everything built
# against TARGET, so that the family's backend list names the backend.
# Several files may share one MACRO.
#
#   SSE2   the file is compiled with -msse2 (baseline on x86-64, an addition
#          for 32-bit x86): no instruction of it needs a VEX prefix.
#   SSSE3  like AVX2: baseline flags, the file opens its own SSSE3 region.
#   AESNI  the file is compiled with -maes -msse2 (legacy-encoded AES-NI).
#   AESNI_AVX  the file is compiled with -maes -mavx (VEX-encoded AES-NI).
#   ARMV8_CRYPTO  (aarch64) the file is compiled with -march=armv8-a+crypto
#          (Advanced SIMD and the AES instructions).
#   AVX512 as AVX2, the region being KALVEX_BEGIN_AVX512 (AVX-512F).
#   AVX2   the file keeps the baseline flags (with SSE2 added on 32-bit x86,
#          see below) and opens its own AVX2 region (common/isa_scope.hpp),
#          so nothing it includes from outside the region is compiled for
#          AVX2. On Windows the assembler turns aligned
#          vector moves into unaligned ones, as GCC there cannot align stack
#          slots of 32-byte vectors.
function(kalvex_isa_source target file macro isa)
  if(isa STREQUAL "SSE2")
    set(flags -msse2)
  elseif(isa STREQUAL "SSSE3")
    set(flags "")
  elseif(isa STREQUAL "AESNI")
    set(flags -maes -msse2)
  elseif(isa STREQUAL "AESNI_AVX")
    set(flags -maes -mavx)
    if(WIN32)
      list(APPEND flags -Wa,-muse-unaligned-vector-move)
    endif()
  elseif(isa STREQUAL "ARMV8_CRYPTO")
    set(flags -march=armv8-a+crypto)
  elseif(isa STREQUAL "AVX2" OR isa STREQUAL "AVX512")
    set(flags "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # On 32-bit x86 GCC gives an AVX2 region over a baseline without SSE2
      # other target options than the baseline's and then inlines nothing
      # from outside it ("target specific option mismatch"): every
      # std::array access and shared helper would stay a call (measured: a
      # DES block at 7.7 times the native time). With SSE2 as the file's
      # baseline the region and the code around it agree. Only the AVX2
      # files get it, and they run only on AVX2 CPUs.
      list(APPEND flags -msse2)
    endif()
    if(WIN32)
      list(APPEND flags -Wa,-muse-unaligned-vector-move)
    endif()
  else()
    message(FATAL_ERROR "kalvex_isa_source: unknown instruction set ${isa}")
  endif()
  target_sources(${target} PRIVATE ${file})
  if(flags)
    set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${flags}")
  endif()
  target_compile_definitions(${target} PUBLIC ${macro}=1)
endfunction()
