# vx_autogen_follows_sources()
# Every AUTOMOC target runs moc through vx-moc.py (see there), one header at a time: the
# targets already run side by side.
# AUTOMOC runs again only when a file it read last time changes. A folder that globs its
# sources gains a file without any of those changing, so a new QObject class was never moc'd
# (an undefined vtable at link). At each configure, a target whose list of sources changed has
# its AUTOMOC stamp removed, so the next build runs AUTOMOC for it again; other targets keep
# theirs.
function(_vx_autogen_follow_dir dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE "${VX_MOC_WRAPPER}")
    set_property(TARGET ${target} PROPERTY AUTOGEN_PARALLEL 1)
    get_target_property(sources ${target} SOURCES)
    get_target_property(binary_dir ${target} BINARY_DIR)
    string(SHA1 digest "${sources}")
    set(record "${binary_dir}/CMakeFiles/${target}_autogen.dir/vx_sources.sha1")
    if(NOT EXISTS "${record}")
      file(WRITE "${record}" "${digest}")
      continue()
    endif()
    file(READ "${record}" previous)
    if(NOT previous STREQUAL digest)
      file(REMOVE "${binary_dir}/${target}_autogen/timestamp")
      file(WRITE "${record}" "${digest}")
    endif()
  endforeach()
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _vx_autogen_follow_dir("${child}")
  endforeach()
endfunction()

function(vx_autogen_follows_sources)
  get_target_property(VX_QT_MOC Qt5::moc IMPORTED_LOCATION)
  set(VX_MOC_WRAPPER "${PROJECT_BINARY_DIR}/vx-moc.py")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vx-moc.py.in" "${VX_MOC_WRAPPER}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  _vx_autogen_follow_dir("${PROJECT_SOURCE_DIR}")
endfunction()

# vx_autogen_predefines_once()
# moc reads the compiler's predefined macros (its platform and language), which AUTOMOC asked
# the compiler for once per target: clang takes about 0.2 s to start, hundreds of times over in a
# build. They are taken once per configure instead, into one file every target's moc includes;
# the target's own definitions reach moc as its -D options, as before.
macro(vx_autogen_predefines_once)
  if(CMAKE_CXX_COMPILER_PREDEFINES_COMMAND)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND}
                    OUTPUT_VARIABLE _vx_predefs RESULT_VARIABLE _vx_predefs_result ERROR_QUIET)
    if(NOT _vx_predefs_result EQUAL 0 OR NOT _vx_predefs)
      message(FATAL_ERROR "The compiler did not print its predefined macros for moc")
    endif()
    # Written only when it changes: moc's outputs depend on it.
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/moc_compiler_predefs.h" CONTENT "${_vx_predefs}" @ONLY)
    set(CMAKE_AUTOMOC_COMPILER_PREDEFINES OFF)
    list(APPEND CMAKE_AUTOMOC_MOC_OPTIONS --include "${PROJECT_BINARY_DIR}/moc_compiler_predefs.h")
  endif()
endmacro()
