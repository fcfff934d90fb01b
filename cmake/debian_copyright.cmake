# Writes the package's copyright file (OUTPUT) in the machine-readable format of
# https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/ from the project's
# LICENSE (INPUT): the licence's own copyright line and its text, under the short name
# Expat that the format gives the MIT licence.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DPACKAGE=... -DCONTACT=... -P debian_copyright.cmake
file(STRINGS "${INPUT}" lines)
set(holder "")
set(body "")
set(in_body FALSE)
foreach(line IN LISTS lines)
  if(NOT holder AND line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(holder AND NOT in_body AND line STREQUAL "")
    # The blank line between the copyright line and the licence's text.
  elseif(holder)
    set(in_body TRUE)
    # Each line of the text is indented by one space; an empty line is written " .".
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT holder OR NOT body)
  message(FATAL_ERROR "${INPUT}: no \"Copyright (c) ...\" line followed by the licence text")
endif()
file(WRITE "${OUTPUT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${body}")
