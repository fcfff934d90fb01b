# Writes the Debian changelog of PACKAGE to OUTPUT from the project's CHANGELOG.md (INPUT).
# Each "## VERSION - YYYY-MM-DD HH:MM" heading (UTC) starts an entry, each "- " item becomes a "  * "
# line of it and each line indented under an item continues that line; anything before the
# first heading is the file's own introduction and is left out. MAINTAINER signs every entry.
# The newest entry must be VERSION, the version being packaged.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DPACKAGE=... -DVERSION=... -DMAINTAINER=...
#              -P debian_changelog.cmake

# Sets `out_var` to DATE (YYYY-MM-DD HH:MM, UTC) in the form the Debian changelog wants,
# e.g. "Tue, 22 Dec 2026 20:00:00 +0000". The day of the week by Sakamoto's method.
function(debian_date date out_var)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]:[0-9][0-9])$")
    message(FATAL_ERROR "${INPUT}: not a time of the form YYYY-MM-DD HH:MM: ${date}")
  endif()
  set(year "${CMAKE_MATCH_1}")
  set(month_text "${CMAKE_MATCH_2}")
  set(day_text "${CMAKE_MATCH_3}")
  set(time_text "${CMAKE_MATCH_4}")
  string(REGEX REPLACE "^0" "" month "${month_text}")
  string(REGEX REPLACE "^0" "" day "${day_text}")
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  list(GET month_names ${index} month_name)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekday_names ${weekday} weekday_name)
  set(${out_var} "${weekday_name}, ${day_text} ${month_name} ${year} ${time_text}:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS "${INPUT}" lines)
set(text "")
set(entry_date "")
set(in_item FALSE)

# Closes the entry being written, if any, with its signature line.
macro(close_entry)
  if(entry_date)
    debian_date("${entry_date}" signature_date)
    string(APPEND text "\n\n -- ${MAINTAINER}  ${signature_date}\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  # Code spans read as plain text in a changelog.
  string(REPLACE "`" "" line "${line}")
  if(line MATCHES "^## ([0-9][^ ]*) - ([0-9].*)$")
    close_entry()
    if(text)
      string(APPEND text "\n")
    endif()
    if(NOT text AND NOT CMAKE_MATCH_1 STREQUAL VERSION)
      message(FATAL_ERROR "${INPUT}: the newest release is ${CMAKE_MATCH_1}, but the version "
                          "being packaged is ${VERSION}")
    endif()
    string(APPEND text "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
    set(entry_date "${CMAKE_MATCH_2}")
    set(in_item FALSE)
  elseif(NOT entry_date)
    # The introduction before the first release.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "\n  * ${CMAKE_MATCH_1}")
    set(in_item TRUE)
  elseif(in_item AND line MATCHES "^  +(.*)$")
    string(APPEND text "\n    ${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(in_item FALSE)
  else()
    message(FATAL_ERROR "${INPUT}: neither a heading, an item nor its continuation: ${line}")
  endif()
endforeach()
close_entry()
if(NOT text)
  message(FATAL_ERROR "${INPUT}: no release heading of the form \"## VERSION - YYYY-MM-DD HH:MM\"")
endif()
file(WRITE "${OUTPUT}" "${text}")
