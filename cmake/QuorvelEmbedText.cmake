# SPDX-License-Identifier: MIT
# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=kName -DNAMESPACE=quorvel::room -P QuorvelEmbedText.cmake
# Writes a C++ source that defines `const std::string_view NAME` in NAMESPACE holding
# the bytes of INPUT (a text file of the tree, such as the dissector's Lua), so that the
# file is read by its own tools and still built into the program.

foreach(_required INPUT OUTPUT NAME NAMESPACE)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "QuorvelEmbedText: -D${_required}=... is required")
  endif()
endforeach()

file(READ "${INPUT}" _text)
set(_delimiter "embedded")
string(FIND "${_text}" ")${_delimiter}\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "QuorvelEmbedText: ${INPUT} holds )${_delimiter}\" and cannot be embedded as it is")
endif()
get_filename_component(_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Made from ${_name} when the program is built: edit that file, not this one.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = R\"${_delimiter}(${_text})${_delimiter}\";\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
