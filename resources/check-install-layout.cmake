# Installs a build tree into a scratch prefix, then once more staged under
# DESTDIR, and checks what lands there: the program and its help page in
# lib/vocari, the launcher link in bin, vocari-dict, the desktop file, the
# file type and the AppStream file beside it, the icon at every size of the
# hicolor theme, the systemd user unit that serves the program folder and
# the user's (checked by systemd-analyze where it is there), the gzipped
# manual pages and the bash and zsh completions where bash-completion and
# Debian's zsh look for them.
#
#   cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder>
#         -P check-install-layout.cmake
#
# Every problem found is listed before the script fails.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-install-layout: -D${var}=... is missing")
  endif()
endforeach()

set(problems "")
# A string rather than a list, since the lines may hold semicolons.
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

# The width and height in a PNG's IHDR chunk, or "not-png".
function(png_size path out)
  file(READ "${path}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 24 8 chunk)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT chunk STREQUAL "49484452")
    set(${out} "not-png" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  set(${out} "${width}x${height}" PARENT_SCOPE)
endfunction()

function(same_content a b out)
  file(SHA256 "${a}" hash_a)
  file(SHA256 "${b}" hash_b)
  if(hash_a STREQUAL hash_b)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# `copy` must be there and hold the bytes of `source` (a path under the source
# tree); `what` names it when it is missing, and `label` the install.
macro(check_copy label copy source what)
  if(NOT EXISTS "${copy}")
    problem("${label}: no ${what} at ${copy}")
  else()
    same_content("${copy}" "${SOURCE_DIR}/${source}" same)
    if(NOT same)
      problem("${label}: ${copy} differs from ${source}")
    endif()
  endif()
endmacro()

# Checks the tree installed at `root` (the prefix, with DESTDIR in front when
# staged); `label` names the install in the messages.
macro(check_tree root label)
  set(program "${root}/lib/vocari/vocari")
  set(launcher "${root}/bin/vocari")
  set(help "${root}/lib/vocari/VocariHlp.htm")
  set(tool "${root}/bin/vocari-dict")
  set(desktop "${root}/share/applications/org.kelvo.Vocari.desktop")
  set(mime "${root}/share/mime/packages/org.kelvo.Vocari.xml")
  set(metainfo "${root}/share/metainfo/org.kelvo.Vocari.metainfo.xml")

  foreach(path "${program}" "${tool}")
    execute_process(COMMAND test -f "${path}" -a -x "${path}" RESULT_VARIABLE not_executable)
    if(not_executable)
      problem("${label}: ${path} is not an executable file")
    endif()
  endforeach()

  if(NOT IS_SYMLINK "${launcher}")
    problem("${label}: ${launcher} is not a symbolic link")
  else()
    file(READ_SYMLINK "${launcher}" target)
    if(NOT target STREQUAL "../lib/vocari/vocari")
      problem("${label}: ${launcher} points to '${target}', not to ../lib/vocari/vocari")
    endif()
    file(REAL_PATH "${launcher}" resolved)
    file(REAL_PATH "${program}" program_resolved)
    if(NOT resolved STREQUAL program_resolved)
      problem("${label}: ${launcher} resolves to ${resolved}, not to the program")
    endif()
  endif()

  check_copy("${label}" "${help}" resources/VocariHlp.htm "help page")

  if(NOT EXISTS "${desktop}")
    problem("${label}: no desktop file at ${desktop}")
  else()
    # Whole lines are searched for, with a line break on either side.
    file(READ "${desktop}" desktop_text)
    set(desktop_text "\n${desktop_text}\n")
    foreach(line "[Desktop Entry]" "Type=Application" "Name=Vocari" "GenericName=Dictionary" "Exec=vocari -- %f"
                 "Icon=vocari" "Terminal=false" "Categories=Office;Dictionary;Qt;"
                 "MimeType=application/x-vocari-dictionary;")
      string(FIND "${desktop_text}" "\n${line}\n" at)
      if(at EQUAL -1)
        problem("${label}: ${desktop} lacks the line '${line}'")
      endif()
    endforeach()
    if(NOT desktop_text MATCHES "\nComment=[^\n]")
      problem("${label}: ${desktop} has no Comment")
    endif()
  endif()

  foreach(pair "${mime}=org.kelvo.Vocari.mime.xml" "${metainfo}=org.kelvo.Vocari.metainfo.xml")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 installed)
    list(GET pair 1 source)
    check_copy("${label}" "${installed}" "resources/${source}" "${source}")
  endforeach()

  foreach(size 16 22 24 32 48 64 128 256)
    set(icon "${root}/share/icons/hicolor/${size}x${size}/apps/vocari.png")
    if(NOT EXISTS "${icon}")
      problem("${label}: no icon at ${icon}")
    else()
      png_size("${icon}" found)
      if(NOT found STREQUAL "${size}x${size}")
        problem("${label}: ${icon} is ${found}, not ${size}x${size}")
      endif()
    endif()
  endforeach()
  # The manual pages, gzipped, hold the pages the build made.
  foreach(page vocari vocari-dict)
    set(man "${root}/share/man/man1/${page}.1.gz")
    if(NOT EXISTS "${man}")
      problem("${label}: no manual page at ${man}")
    else()
      execute_process(COMMAND gzip -dc "${man}" RESULT_VARIABLE status OUTPUT_VARIABLE unpacked)
      file(READ "${BUILD_DIR}/man/${page}.1" built)
      if(status OR NOT unpacked STREQUAL built)
        problem("${label}: ${man} does not unpack to ${BUILD_DIR}/man/${page}.1")
      endif()
    endif()
  endforeach()
  foreach(pair "bash-completion/completions/vocari-dict=vocari-dict.bash"
               "bash-completion/completions/vocari=vocari.bash" "zsh/vendor-completions/_vocari-dict=_vocari-dict")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 installed)
    list(GET pair 1 source)
    check_copy("${label}" "${root}/share/${installed}" "resources/completions/${source}" completion)
  endforeach()

  set(svg "${root}/share/icons/hicolor/scalable/apps/vocari.svg")
  if(NOT EXISTS "${svg}")
    problem("${label}: no scalable icon at ${svg}")
  else()
    file(READ "${svg}" svg_text)
    if(NOT svg_text MATCHES "<svg[ \n]")
      problem("${label}: ${svg} is not an SVG drawing")
    endif()
  endif()
endmacro()

# The user unit in `root`, installed for `prefix`: its ExecStart serves the
# prefix's program folder with the prefix's vocari-dict.
macro(check_unit root prefix label)
  set(unit "${root}/lib/systemd/user/vocari-dict.service")
  if(NOT EXISTS "${unit}")
    problem("${label}: no systemd user unit at ${unit}")
  else()
    file(READ "${unit}" unit_text)
    set(unit_text "\n${unit_text}\n")
    foreach(line "[Service]" "ExecStart=${prefix}/bin/vocari-dict serve ${prefix}/lib/vocari %h/.local/share/vocari" "Restart=on-failure"
                 "[Install]" "WantedBy=default.target")
      string(FIND "${unit_text}" "\n${line}\n" at)
      if(at EQUAL -1)
        problem("${label}: ${unit} lacks the line '${line}'")
      endif()
    endforeach()
    if(unit_text MATCHES "@")
      problem("${label}: ${unit} has a placeholder left")
    endif()
  endif()
endmacro()

file(REMOVE_RECURSE "${WORK_DIR}")

# 1. Straight into a prefix.
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
check_tree("${prefix}" "install")
check_unit("${prefix}" "${prefix}" "install")

# systemd's own reading of the unit: its keys, and that the program it
# starts is there to run. Every warning names the file.
find_program(systemd_analyze systemd-analyze)
if(systemd_analyze AND EXISTS "${prefix}/lib/systemd/user/vocari-dict.service")
  execute_process(COMMAND "${systemd_analyze}" verify "${prefix}/lib/systemd/user/vocari-dict.service"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status OR output MATCHES "vocari-dict.service")
    problem("install: systemd-analyze verify rejects the unit (${status}):\n${output}")
  endif()
endif()

# The installed tool runs from its new place.
execute_process(COMMAND "${prefix}/bin/vocari-dict" --help RESULT_VARIABLE status OUTPUT_VARIABLE help_text
                ERROR_VARIABLE help_text)
if(status OR NOT help_text MATCHES "usage: vocari-dict")
  problem("install: ${prefix}/bin/vocari-dict --help failed (${status})")
endif()

# 2. Staged under DESTDIR, the way packages are made: everything, the link
# included, must land under the stage and nothing in the prefix itself.
set(stage "${WORK_DIR}/stage")
set(staged_prefix "${WORK_DIR}/staged-prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${staged_prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status)
  message(FATAL_ERROR "cmake --install with DESTDIR failed (${status}):\n${output}")
endif()
check_tree("${stage}${staged_prefix}" "DESTDIR install")
check_unit("${stage}${staged_prefix}" "${staged_prefix}" "DESTDIR install")
if(EXISTS "${staged_prefix}" OR IS_SYMLINK "${staged_prefix}/bin/vocari")
  problem("DESTDIR install: wrote into ${staged_prefix} instead of under ${stage}")
endif()

# The build tree holds the help page beside the program as well.
check_copy(build "${BUILD_DIR}/bin/VocariHlp.htm" resources/VocariHlp.htm "help page")

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "The install layout is wrong:${problems}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "Install layout good")
