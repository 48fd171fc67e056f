# CPack: a Debian package of the Linux build (scripts/build.sh package) and
# a zip archive of the Windows build (scripts/build.sh windows). Both are made
# from the install rules, so they hold exactly what `cmake --install` puts in.
set(CPACK_PACKAGE_NAME sonrel)
set(CPACK_PACKAGE_VENDOR "The Sonrel developers")
set(CPACK_PACKAGE_CONTACT "Sonrel developers <maintainers@sonrel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI file players with playlists, and their playlist editor")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The three programs and the read-me in one folder: unpack and start.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "sonrel-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Stripped as Debian ships programs; the build folder keeps the unstripped
  # ones for debugging.
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  # The libraries the programs link (GTK, FluidSynth, ...) come from
  # dpkg-shlibdeps; the soundfont and the panel's fonts are data they open.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm | timgm6mb-soundfont, fonts-ipafont-gothic")
  # The synopsis is the summary; CPack indents these lines and turns the
  # empty one into Debian's paragraph mark.
  set(CPACK_PACKAGE_DESCRIPTION "Sonrel is a suite of three small desktop programs for playing Standard MIDI
Files one after another from playlists:
 - sonrel_v2, the player, plays through an MCI sequencer device;
 - sonrel_dm, the same player, plays through a DirectMusic performance;
 - sonrel_list edits the playlist files (*.snl) both players load.

Each player has four play modes (stop at the end of the list, repeat the
song, repeat the list, random) and a status panel. Sound is rendered by
FluidSynth with the system's General MIDI soundfont.")
endif()

include(CPack)
