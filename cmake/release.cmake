# What a release ships: tavo_ship() puts one program in the release with its man page, and the
# rest of this file adds the license texts, the Windows README and the Debian package's settings.
# scripts/release.sh installs a Windows and a Linux tree from these rules and packs them.
include(GNUInstallDirs)

# Ships PROGRAM: the executable and, on Linux, man/PROGRAM.1. The Windows zip is flat, a folder a
# user unpacks and runs from.
function(tavo_ship program)
  if(WIN32)
    install(TARGETS ${program} RUNTIME DESTINATION .)
  else()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # gzip -n keeps the file's name and time out of the archive.
    set(VERSION ${PROJECT_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
                       COMMAND sh -c "gzip -9 -n -c \"$1\" >\"$2\"" gzip
                               ${PROJECT_BINARY_DIR}/man/${program}.1 ${page}
                       DEPENDS ${PROJECT_BINARY_DIR}/man/${program}.1 VERBATIM)
    add_custom_target(${program}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# The Windows zip's README.txt; tests/programs/options_statuses.sh holds it to the man pages.
set(TAVO_WINDOWS_README ${PROJECT_SOURCE_DIR}/doc/README-windows.txt)

if(WIN32)
  # Windows users read text files in Notepad: CR LF line ends, .txt names.
  function(tavo_ship_windows_text source name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/ship/${name} "${text}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    get_filename_component(folder ${name} DIRECTORY)
    install(FILES ${PROJECT_BINARY_DIR}/ship/${name} DESTINATION ./${folder})
  endfunction()

  configure_file(${TAVO_WINDOWS_README} ${PROJECT_BINARY_DIR}/README-windows.txt
                 @ONLY)
  tavo_ship_windows_text(${PROJECT_BINARY_DIR}/README-windows.txt README.txt)
  tavo_ship_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  # The programs are linked statically, so the licenses of everything linked into them travel
  # with them, as Debian states them for the packages that hold those archives; the LGPL and the
  # GPL those statements refer to come along in full.
  foreach(entry
          "zlib:/usr/share/doc/libz-mingw-w64-dev/copyright"
          "libgcrypt:/usr/share/doc/libgcrypt-mingw-w64-dev/copyright"
          "libgpg-error:/usr/share/doc/libgpg-error-mingw-w64-dev/copyright"
          "mingw-w64-runtime-and-winpthreads:/usr/share/doc/mingw-w64-x86-64-dev/copyright"
          "gcc-runtime-libstdc++:/usr/share/doc/gcc-mingw-w64-base/copyright"
          "LGPL-2.1:/usr/share/common-licenses/LGPL-2.1"
          "GPL-3:/usr/share/common-licenses/GPL-3")
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 source)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: the release needs the license text of ${name}")
    endif()
    tavo_ship_windows_text(${source} licenses/${name}.txt)
  endforeach()
else()
  # Debian keeps a package's license in its copyright file.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tavo)
  set(CPACK_PACKAGE_VENDOR tavo)
  set(CPACK_PACKAGE_CONTACT "tavo developers <tavo@localhost>")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "dumps SFC cartridges through a USB cartridge reader
tavo copies the whole address space of an SFC cartridge into an image file
through a USB cartridge reader seen as a removable drive labelled SFC. sfc-rom
turns that image into the game file and the save file emulators load.
sfc-save backs up and restores a cartridge's battery RAM through the reader.
sfc-flash writes a game onto a flash (reproduction) cartridge through the reader.
sfc-reader serves a virtual reader through FUSE.")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME tavo-${PROJECT_VERSION}-linux-x86_64.deb)
  # The dependencies are the shared libraries the programs are linked against, as
  # dpkg-shlibdeps finds them, so they hold on any Debian the package is built for.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # sfc-reader mounts through fusermount3 when run by a user other than root.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fuse3)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  include(CPack)
endif()
