# The signature database: its scrambling key (one build setting, used by the program and by the
# build tool) and the functions that build a database from tab-separated source at build time.

set(OX_SIGNATURE_DB_KEY "39AF2F1F75D0DE8CC0229DE46B654F61761E31A8A18A" CACHE STRING
  "The 22-byte key that scrambles the embedded signature database, in hexadecimal")
if(NOT OX_SIGNATURE_DB_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "OX_SIGNATURE_DB_KEY must be hexadecimal")
endif()
string(LENGTH "${OX_SIGNATURE_DB_KEY}" _ox_key_length)
if(NOT _ox_key_length EQUAL 44)
  message(FATAL_ERROR "OX_SIGNATURE_DB_KEY must be 22 bytes (44 hexadecimal digits)")
endif()
# "39AF..." -> "0x39,0xAF,..." for the program's initializer.
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," OX_SIGNATURE_DB_KEY_BYTES "${OX_SIGNATURE_DB_KEY}")

# Cached, so that the functions below work in every directory. The tools run on the build machine,
# also in the cross builds.
find_program(OX_PYTHON3 python3 REQUIRED)
set(OX_DB_TOOL ${CMAKE_SOURCE_DIR}/tools/build_signature_db.py CACHE INTERNAL "")
set(OX_EMBED_TOOL ${CMAKE_SOURCE_DIR}/tools/embed_bytes.py CACHE INTERNAL "")

# ox_build_signature_db(OUTPUT file SOURCE_DIR dir [TEST_DATA])
#   The scrambled database built from the .tsv files of dir (rebuilt when any of them changes).
#   TEST_DATA relaxes the rules that only the shipped families must meet.
function(ox_build_signature_db)
  cmake_parse_arguments(D "TEST_DATA" "OUTPUT;SOURCE_DIR" "" ${ARGN})
  set(_extra)
  if(D_TEST_DATA)
    set(_extra --test-data)
  endif()
  file(GLOB _sources CONFIGURE_DEPENDS ${D_SOURCE_DIR}/*.tsv)
  add_custom_command(OUTPUT ${D_OUTPUT}
    COMMAND ${OX_PYTHON3} ${OX_DB_TOOL} ${D_SOURCE_DIR} ${D_OUTPUT} --key ${OX_SIGNATURE_DB_KEY} ${_extra}
    DEPENDS ${OX_DB_TOOL} ${_sources}
    COMMENT "Building signature database ${D_OUTPUT}"
    VERBATIM)
endfunction()

# ox_embed_bytes(OUTPUT file.cpp INPUT file SYMBOL name)
#   A C++ source defining `name` and `name_size` with the bytes of the input.
function(ox_embed_bytes)
  cmake_parse_arguments(E "" "OUTPUT;INPUT;SYMBOL" "" ${ARGN})
  add_custom_command(OUTPUT ${E_OUTPUT}
    COMMAND ${OX_PYTHON3} ${OX_EMBED_TOOL} ${E_INPUT} ${E_OUTPUT} ${E_SYMBOL}
    DEPENDS ${OX_EMBED_TOOL} ${E_INPUT}
    VERBATIM)
endfunction()
