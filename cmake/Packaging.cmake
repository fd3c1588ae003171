# A Debian package of the installed tree: `cpack -G DEB` in the build folder
# writes tolvane_<version>_<arch>.deb.

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "Tolvane developers <developers@tolvane.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch video converter with a built-in player")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tolvane.org/")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvane Video Converter converts the video and audio files of a list to one of
its output formats, among them H.265, AV1, VP9, Opus, FLAC, GIF and stream
copy. Each file can be trimmed, cropped, given picture effects, text and image
watermarks, and its sound and subtitle tracks chosen before it is converted;
a player pane plays the selected file.
.
tolvane-convert does the same work on servers without a desktop.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the programs link are found by dpkg-shlibdeps. The media
# libraries and SDL are opened at run time, so no tool sees them; they are
# named here by the sonames the loader asks for. The 5.1 libraries are the
# first with the channel-layout calls the engine binds. Qt finds its SVG
# plug-ins (the program's icon) at run time too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(TOLVANE_RUNTIME_DEPENDS
  "libavcodec59 (>= 7:5.1)" "libavformat59 (>= 7:5.1)" "libavfilter8 (>= 7:5.1)"
  "libswscale6 (>= 7:5.1)" "libswresample4 (>= 7:5.1)" "libavutil57 (>= 7:5.1)"
  libsdl2-2.0-0)
if(TOLVANE_BUILD_UI)
  list(APPEND TOLVANE_RUNTIME_DEPENDS libqt6svg6)
endif()
list(JOIN TOLVANE_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Text watermarks need a font, also on a server without a desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")

include(CPack)
