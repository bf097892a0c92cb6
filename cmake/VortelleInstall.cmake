# What `cmake --install` puts where, and the Debian package `cpack -G DEB`
# makes of it:
#   bin/vortelle
#   lib/vortelle/vortelle_plugin.so      (when the plug-in is built)
#   share/vortelle/data/                 the engine shader files and the demo track
#   share/vortelle/presets/              the shipped presets
#   share/vortelle/textures/             the shipped textures, when there are any
# share/vortelle/ is a data folder as the engine reads one; the program finds
# it (and the plug-in) from its own location, so the tree works under any
# prefix and an unpacked package runs where it lies.
install(TARGETS vortelle RUNTIME DESTINATION bin)
if(TARGET vortelle_plugin)
  install(TARGETS vortelle_plugin LIBRARY DESTINATION lib/vortelle)
endif()
file(GLOB VORTELLE_ENGINE_FILES ${CMAKE_SOURCE_DIR}/data/*.fx)
install(FILES ${VORTELLE_ENGINE_FILES} ${CMAKE_SOURCE_DIR}/data/demo.wav
        DESTINATION share/vortelle/data)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/presets/ DESTINATION share/vortelle/presets)
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/data/textures)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/textures/ DESTINATION share/vortelle/textures)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/vortelle)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio-reactive music visualiser driven by presets")
set(CPACK_PACKAGE_DESCRIPTION
    "Vortelle renders an endless, audio-reactive feedback animation driven by presets. "
    "The vortelle program renders music to video files and makes contact sheets of "
    "preset folders; it runs headless on Mesa's software rasteriser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vortelle team <vortelle@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_STRIP_FILES ON)
# The libraries the program links are found by dpkg-shlibdeps; these are
# loaded at run time: Mesa's EGL and GL drivers, and the font of `thumbs`.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri, fonts-dejavu-core")
include(CPack)
