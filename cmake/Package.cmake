include(CMakePackageConfigHelpers)

# Installs `export_set` as the CMake package `name` (in <libdir>/cmake/<name>), with its
# targets under the namespace `name::`, the config read from `config_template` and a
# version file that accepts requests for the same major version.
function(korvane_install_package name export_set config_template)
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(EXPORT ${export_set} NAMESPACE ${name}:: DESTINATION ${destination})
  configure_package_config_file(${config_template}
    ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
          DESTINATION ${destination})
endfunction()
