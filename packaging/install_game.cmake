# Run by `cmake --install`: the parts of the installation that depend on where it goes.
# Paths inside the installed files are the final ones; files are written below DESTDIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}")

# The installed game reads its translations from the folder fixed when it was built.
if(NOT "${SAUNO_LOCALE_DIR}" STREQUAL "${prefix}/share/locale")
  message(WARNING "The game reads its translations from ${SAUNO_LOCALE_DIR}, fixed when it was built; "
                  "installed under ${prefix} it shows its original texts. Configure with "
                  "-DCMAKE_INSTALL_PREFIX=${prefix} to have them.")
endif()

# The high-score directory: SAUNO_SCORE_DIR when installing, else PREFIX/var/games/sauno/data.
if(DEFINED ENV{SAUNO_SCORE_DIR} AND NOT "$ENV{SAUNO_SCORE_DIR}" STREQUAL "")
  set(score_dir "$ENV{SAUNO_SCORE_DIR}")
else()
  set(score_dir "${prefix}/var/games/sauno/data")
endif()
if(NOT IS_ABSOLUTE "${score_dir}")
  message(FATAL_ERROR "The high-score directory must be an absolute path: ${score_dir}")
endif()

# The game's own description, with that directory.
file(READ "${SAUNO_INSTALL_SCENE}" scene)
string(REPLACE "\\" "\\\\" escaped "${score_dir}")
string(REPLACE "\"" "\\\"" escaped "${escaped}")
string(REPLACE "@SAUNO_INSTALL_SCORE_DIR@" "${escaped}" scene "${scene}")
message(STATUS "Installing: ${root}${prefix}/${SAUNO_GAMEDIR}/sauno.scene")
file(WRITE "${root}${prefix}/${SAUNO_GAMEDIR}/sauno.scene" "${scene}")

# The launcher: a relative link, so that the game finds its folder by the link's target.
file(MAKE_DIRECTORY "${root}${prefix}/${SAUNO_LAUNCHERDIR}")
message(STATUS "Installing: ${root}${prefix}/${SAUNO_LAUNCHERDIR}/sauno")
file(RELATIVE_PATH target "${prefix}/${SAUNO_LAUNCHERDIR}" "${prefix}/${SAUNO_GAMEDIR}/sauno")
file(CREATE_LINK "${target}" "${root}${prefix}/${SAUNO_LAUNCHERDIR}/sauno" SYMBOLIC)

# The desktop entry.
set(SAUNO_LAUNCHER "${prefix}/${SAUNO_LAUNCHERDIR}/sauno")
configure_file("${SAUNO_DESKTOP_TEMPLATE}" "${root}${prefix}/share/applications/sauno.desktop" @ONLY)
message(STATUS "Installing: ${root}${prefix}/share/applications/sauno.desktop")

# What a software centre shows: the metainfo, with a release for each entry of the changelog
# (its items become the release's paragraphs), dated as the entry is.
file(STRINGS "${SAUNO_CHANGELOG}" changelog)
set(releases "")
set(paragraphs "")
set(item "")
macro(end_item)
  if(NOT item STREQUAL "")
    string(REPLACE "&" "&amp;" item "${item}")
    string(REPLACE "<" "&lt;" item "${item}")
    string(REPLACE ">" "&gt;" item "${item}")
    string(APPEND paragraphs "        <p>${item}</p>\n")
    set(item "")
  endif()
endmacro()
foreach(line IN LISTS changelog)
  if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\)")
    set(release_version "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  \\* (.*)$")
    end_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- .*>  (.*)$")
    end_item()
    set(date "${CMAKE_MATCH_1}")
    execute_process(COMMAND date -u -d "${date}" +%Y-%m-%d OUTPUT_VARIABLE date
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND releases "    <release version=\"${release_version}\" date=\"${date}\">\n"
                           "      <description>\n${paragraphs}      </description>\n    </release>\n")
    set(paragraphs "")
  endif()
endforeach()
if(releases STREQUAL "")
  message(FATAL_ERROR "No release found in ${SAUNO_CHANGELOG}")
endif()
string(REGEX REPLACE "\n$" "" releases "${releases}")
file(READ "${SAUNO_METAINFO_TEMPLATE}" metainfo)
string(REPLACE "@SAUNO_RELEASES@" "${releases}" metainfo "${metainfo}")
set(metainfo_file "${root}${prefix}/share/metainfo/${SAUNO_APP_ID}.metainfo.xml")
message(STATUS "Installing: ${metainfo_file}")
file(WRITE "${metainfo_file}" "${metainfo}")

# A package makes the table when it is installed, not in its payload.
if(DEFINED ENV{SAUNO_NO_TABLE} AND NOT "$ENV{SAUNO_NO_TABLE}" STREQUAL "")
  message(STATUS "No high-score table made: the package's installation makes it in ${score_dir}")
  return()
endif()

# The shared table: made only when none is there, so stored scores are never touched.
set(dir "${root}${score_dir}")
file(MAKE_DIRECTORY "${dir}")
file(GLOB existing "${dir}/*")
set(has_table FALSE)
foreach(f IN LISTS existing)
  get_filename_component(name "${f}" NAME)
  string(TOLOWER "${name}" name)
  # A data file shorter than the game's header and its two field descriptors (127 + 2 x 768
  # bytes) is a making cut short, which holds no score: create-scores makes it again.
  if(name STREQUAL "enkat.dat")
    file(SIZE "${f}" size)
    if(size GREATER_EQUAL 1663)
      set(has_table TRUE)
    endif()
  endif()
endforeach()
if(has_table)
  message(STATUS "Keeping the high-score table in ${dir}")
else()
  message(STATUS "Making the high-score table in ${dir}")
  execute_process(COMMAND "${SAUNO_TABLE_TOOL}" create-scores "${dir}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not make the high-score table in ${dir}")
  endif()
endif()

# Every player may write the table: it belongs to the scores group, the directory keeps that
# group for new files, and the game runs with that group. Only root can hand out a group.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  execute_process(COMMAND getent group "${SAUNO_SCORE_GROUP}" RESULT_VARIABLE no_group OUTPUT_QUIET)
  if(no_group)
    message(FATAL_ERROR "The group ${SAUNO_SCORE_GROUP} for the high-score table does not exist")
  endif()
  file(GLOB table_files "${dir}/*")
  execute_process(COMMAND chgrp "${SAUNO_SCORE_GROUP}" "${dir}" ${table_files} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod 2775 "${dir}" COMMAND_ERROR_IS_FATAL ANY)
  if(table_files)
    execute_process(COMMAND chmod 0664 ${table_files} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(game "${root}${prefix}/${SAUNO_GAMEDIR}/sauno")
  execute_process(COMMAND chgrp "${SAUNO_SCORE_GROUP}" "${game}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod 2755 "${game}" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "High-score table: group ${SAUNO_SCORE_GROUP}, directory 2775, files 0664; the game runs with that group")
else()
  message(STATUS "Not installing as root: the high-score table is writable by ${uid}'s own group only")
endif()
