# What `cmake --install` puts in a prefix: the programs, the libraries a program of one's own
# links (tolvik::bus, with tolvik::serial under it, and tolvik::sim), their headers, the CMake
# package and the pkg-config files, and the examples to start from.
include(CMakePackageConfigHelpers)

set(tolvik_programs tolvik tolvik-sim tolvik-i2c tolvik-i2c-sim tolvik-i2cd tolvik-i2cd-sim
                    tolvik-timing tolvikwin tolvikwin-sim)
foreach(program IN LISTS tolvik_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The door beside the programs' libraries, where tolvik-i2cd and its launcher look for it; it is
# preloaded, never linked, so it is no part of the package.
if(TARGET tolvik-i2cdev)
  install(TARGETS tolvik-i2cdev LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(PROGRAMS ${PROJECT_BINARY_DIR}/i2cdev/installed/tolvik-i2c-door
          DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS serial bus wire sim EXPORT tolvikTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every header under include/ is public, and only those.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tolvik DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(tolvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tolvik)
install(EXPORT tolvikTargets NAMESPACE tolvik:: DESTINATION ${tolvik_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tolvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tolvikConfig.cmake INSTALL_DESTINATION ${tolvik_cmake_dir})
# A 0.x minor version may change the interface, so only the same minor version matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tolvikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tolvikConfig.cmake ${PROJECT_BINARY_DIR}/tolvikConfigVersion.cmake
  DESTINATION ${tolvik_cmake_dir})

# The .pc files name the prefix from where they lie, so the installed tree can be moved.
set(tolvik_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH tolvik_pc_to_prefix /prefix/${tolvik_pc_dir} /prefix)
# People write the flags before the source as often as after it. Before it, a linker that drops
# a shared library nothing before it needs (--as-needed, Debian's default) would drop ours, and
# an archive would give nothing; so the libraries come once more, in one word of linker options
# that pkg-config leaves as it is, kept (shared) or taken whole (static) wherever the word stands.
if(BUILD_SHARED_LIBS)
  set(tolvik_pc_keep --no-as-needed)
else()
  set(tolvik_pc_keep --whole-archive)
endif()
foreach(pc tolvik tolvik-sim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${tolvik_pc_dir})
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
