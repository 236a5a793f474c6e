# What `cmake --install` puts where, and the packages CPack makes of it:
# on Linux a Debian package and a tarball (preset "package"), on Windows a
# ZIP (preset "windows"). The version is the one of project().

set(XM2RAVLO_MAINTAINER "xm2ravlo developers <xm2ravlo@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# The newest entry of CHANGELOG.md must be this version: the Debian
# changelog is made from it.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest_entry REGEX "^## " LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^## ${PROJECT_VERSION} \\([0-9-]+\\)$")
  message(FATAL_ERROR "CHANGELOG.md: the newest entry is '${newest_entry}', "
                      "not '## ${PROJECT_VERSION} (YYYY-MM-DD)'")
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # One folder, as Windows users unpack it: the programs, the README, the
  # LICENSE and the CHANGELOG, the documents that the README links to (with
  # the JSON's schema) in doc/, and the manual pages rendered to text with
  # CR LF line ends.
  # Rendering needs groff and bash, as on the Debian machine that makes
  # the ZIP; a build on Windows itself goes without the text manual.
  find_program(GROFF groff)
  find_program(BASH bash)
  install(TARGETS xm2ravlo xm2ravlo-report RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
  file(GLOB zip_documents ${PROJECT_SOURCE_DIR}/doc/*.md ${PROJECT_SOURCE_DIR}/doc/*.png
       ${PROJECT_SOURCE_DIR}/doc/*.1)
  install(FILES ${zip_documents} ${PROJECT_SOURCE_DIR}/doc/report.schema.json DESTINATION doc)
  if(GROFF AND BASH)
    set(manual_texts "")
    foreach(page IN ITEMS xm2ravlo xm2ravlo-report)
      add_custom_command(OUTPUT ${page}.txt
        COMMAND ${BASH} ${PROJECT_SOURCE_DIR}/cmake/render-manual
                ${PROJECT_SOURCE_DIR}/doc/${page}.1 ${page}.txt
        DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/render-manual
        COMMENT "Rendering the manual page ${page}.1 to text")
      list(APPEND manual_texts ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
    endforeach()
    add_custom_target(manual ALL DEPENDS ${manual_texts})
    install(FILES ${manual_texts} DESTINATION .)
  else()
    message(STATUS "groff or bash not found: the ZIP will lack the text manual")
  endif()
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_GENERATOR ZIP)
else()
  # The layout of a Debian package: the manual page and the changelog
  # compressed (without a time stamp, so that builds repeat), a copyright
  # file in Debian's machine-readable form.
  set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  foreach(page IN ITEMS xm2ravlo xm2ravlo-report)
    add_custom_command(OUTPUT ${page}.1.gz
      COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/${page}.1 > ${page}.1.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1
      COMMENT "Compressing the manual page ${page}.1")
  endforeach()
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            xm2ravlo ${XM2RAVLO_MAINTAINER} ${debian_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog
    COMMENT "Making the Debian changelog"
    VERBATIM)
  add_custom_target(manual ALL DEPENDS xm2ravlo.1.gz xm2ravlo-report.1.gz changelog.gz)

  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(copyright_holder "")
  set(license_text "")
  foreach(line IN LISTS license_lines)
    # The program's own licence ends where the web page's third-party
    # software begins; the Debian package carries no such software.
    if(line MATCHES "^Third-party software")
      break()
    endif()
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(copyright_holder "${CMAKE_MATCH_1}")
    elseif(copyright_holder AND (license_text OR line))
      if(line)
        string(APPEND license_text " ${line}\n")
      else()
        string(APPEND license_text " .\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "( \\.\n)+$" "" license_text "${license_text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: xm2ravlo\n"
    "Upstream-Contact: ${XM2RAVLO_MAINTAINER}\n\n"
    "Files: *\n"
    "Copyright: ${copyright_holder}\n"
    "License: Expat\n\n"
    "License: Expat\n"
    "${license_text}")

  install(TARGETS xm2ravlo xm2ravlo-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xm2ravlo.1.gz
                ${CMAKE_CURRENT_BINARY_DIR}/xm2ravlo-report.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${debian_changelog}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The schema of xm2ravlo-report --json, for a build that checks the JSON.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/report.schema.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/xm2ravlo)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME xm2ravlo)
set(CPACK_PACKAGE_VENDOR "the xm2ravlo developers")
set(CPACK_PACKAGE_CONTACT "${XM2RAVLO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert XM modules to song text for an 8-bit music player")
set(CPACK_PACKAGE_DESCRIPTION
  "xm2ravlo reads a song composed in a tracker and saved as an XM (Extended\n"
  "Module) file and writes it, reduced to four channels, as assembler source\n"
  "for a four-channel music player routine on an 8-bit machine: the order\n"
  "list, the notes, instrument masks, drums, speeds and initial volumes.\n"
  "Damaged modules are reported clearly and leave no output behind.\n"
  "xm2ravlo-report tells a build what the conversion changes and how many\n"
  "bytes the song text takes, and can fail it on either.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The Debian package installs under /usr; the tarball and the ZIP unpack
# into a folder of their own.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake)

include(CPack)
