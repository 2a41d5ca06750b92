# Turns a word list (one word a line) into a C++ source that defines
#   const std::array<std::string_view, COUNT> NAME
# Usage: cmake -DINPUT=list.txt -DOUTPUT=out.cpp -DHEADER=inc.h -DNAME=kWords -DCOUNT=n -P this
file(STRINGS "${INPUT}" words)
list(LENGTH words count)
if(NOT count EQUAL COUNT)
  message(FATAL_ERROR "${INPUT}: ${count} words, ${COUNT} expected")
endif()
set(body "")
foreach(word IN LISTS words)
  if(NOT word MATCHES "^[A-Za-z]+$")
    message(FATAL_ERROR "${INPUT}: unexpected word '${word}'")
  endif()
  string(APPEND body "    \"${word}\",\n")
endforeach()
file(WRITE "${OUTPUT}.new"
     "// Generated from ${INPUT} at build time; do not edit.\n"
     "#include \"${HEADER}\"\n\n"
     "const std::array<std::string_view, ${COUNT}> ${NAME} = {\n${body}};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
