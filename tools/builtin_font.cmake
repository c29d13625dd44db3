# Writes OUT, a C++ source holding the console font IN (a gzip-compressed
# PSF file) decompressed, as the editor's built-in screen font.  When the
# font or gzip is missing the array is empty and the editor reads the font
# file when it starts.  Run at configure time: include() with IN and OUT set.
find_program(TAMRO_GZIP gzip)
set(TAMRO_FONT_BYTES "0")
set(TAMRO_FONT_SIZE 0)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
if(EXISTS "${IN}" AND TAMRO_GZIP)
  execute_process(COMMAND ${TAMRO_GZIP} -dc "${IN}" OUTPUT_FILE "${OUT}.psf" RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    file(READ "${OUT}.psf" hex HEX)
    string(LENGTH "${hex}" n)
    math(EXPR TAMRO_FONT_SIZE "${n} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," TAMRO_FONT_BYTES "${hex}")
    # A line break every 16 bytes keeps the generated file readable.
    string(REPEAT "0x..," 16 row)
    string(REGEX REPLACE "(${row})" "\\1\n    " TAMRO_FONT_BYTES "${TAMRO_FONT_BYTES}")
  else()
    message(WARNING "cannot decompress ${IN}: the editor will read it when it starts")
  endif()
  file(REMOVE "${OUT}.psf")
else()
  message(WARNING "no console font at ${IN}: the editor will read one when it starts")
endif()
file(WRITE "${OUT}.new"
  "// The built-in screen font: ${IN} decompressed when the program was\n"
  "// built (written by tools/builtin_font.cmake).\n"
  "#include \"platform/font.h\"\n\n"
  "const uint8_t builtin_font[] = {\n    ${TAMRO_FONT_BYTES}};\n"
  "const size_t builtin_font_size = ${TAMRO_FONT_SIZE};\n")
configure_file("${OUT}.new" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.new")
if(EXISTS "${IN}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${IN}")
endif()
