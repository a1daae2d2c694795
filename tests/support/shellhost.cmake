# Tests that load plug-ins as the main program does: from ExtenedDll beside the test program.

# A test plug-in module built straight into <HOST_DIR>/ExtenedDll.
#   fw_add_host_plugin(name HOST_DIR dir SOURCES ... LIBS ...)
function(fw_add_host_plugin name)
  cmake_parse_arguments(A "" "HOST_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${A_HOST_DIR}/ExtenedDll
    PREFIX "lib"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${FW_BIN_DIR}")
endfunction()

# A QtTest program (see fw_add_qtest) built into HOST_DIR, with a copy of each COPY plug-in in
# HOST_DIR/ExtenedDll and the DEPENDS targets (plug-ins from fw_add_host_plugin) built first.
#   fw_add_host_test(name LABEL label HOST_DIR dir [COPY plugin ...] [DEPENDS target ...]
#                    SOURCES ... LIBS ... [TIMEOUT s] [ENV VAR=value ...])
function(fw_add_host_test name)
  cmake_parse_arguments(A "" "LABEL;HOST_DIR;TIMEOUT" "COPY;DEPENDS;SOURCES;LIBS;ENV" ${ARGN})
  set(extra)
  if(A_TIMEOUT)
    list(APPEND extra TIMEOUT ${A_TIMEOUT})
  endif()
  fw_add_qtest(${name} LABEL ${A_LABEL} SOURCES ${A_SOURCES} LIBS ${A_LIBS} ${extra} ENV ${A_ENV})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${A_HOST_DIR})
  foreach(plugin ${A_COPY})
    set(copy ${A_HOST_DIR}/ExtenedDll/lib${plugin}.so)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${A_HOST_DIR}/ExtenedDll
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${plugin}> ${copy}
      DEPENDS ${plugin}
      COMMENT "Copying ${plugin} beside ${name}")
    add_custom_target(${name}_${plugin} DEPENDS ${copy})
    add_dependencies(${name} ${name}_${plugin})
  endforeach()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
endfunction()
