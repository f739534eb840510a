# Run-time options of the sanitizer build (VX_SANITIZE), given to every test and to the programs
# it starts: leaks are not reported, the first report ends the program with a stack trace, and
# known faults inside Debian's libraries are suppressed by cmake/sanitizer-suppressions.
set(VX_SANITIZE_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:suppressions=${CMAKE_CURRENT_LIST_DIR}/sanitizer-suppressions/asan.supp"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/sanitizer-suppressions/ubsan.supp")

# ThreadSanitizer's (VX_TSAN): the first report ends the program; Qt's own locking is left out.
set(VX_TSAN_TEST_ENV
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_LIST_DIR}/sanitizer-suppressions/tsan.supp")

# Waits of the tests grow with the slowdown of a sanitizer build (tests/support/testtime.h).
if(VX_SANITIZE)
  set(VX_TEST_TIME_FACTOR 4)
elseif(VX_TSAN)
  set(VX_TEST_TIME_FACTOR 6)
else()
  set(VX_TEST_TIME_FACTOR 1)
endif()

# The GStreamer plug-in registry the tests share (made by the build in tests/CMakeLists.txt).
set(VX_GST_REGISTRY "${PROJECT_BINARY_DIR}/gstreamer-registry.bin")

# vx_add_test(name SOURCES ... LIBS ... [LABELS ...] [XVFB] [ENV k=v ...] [TIMEOUT s])
# One Qt Test executable per unit; offscreen by default, under xvfb-run with XVFB.
function(vx_add_test name)
  cmake_parse_arguments(T "XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vx_testsupport Qt5::Test ${T_LIBS})
  # The wait factor goes into the test's own sources only: included into AUTOMOC's mocs_compilation
  # file too, it made that otherwise empty file as costly to compile as the test itself.
  set(include_time -include ${PROJECT_SOURCE_DIR}/tests/support/testtime.h)
  foreach(source IN LISTS T_SOURCES)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(NOT options MATCHES "testtime\\.h")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${include_time})
    endif()
  endforeach()
  # The test and all it starts (the X server too) run in folders of their own.
  add_dependencies(${name} vx_testworld)
  set(world $<TARGET_FILE:vx_testworld>)
  if(T_XVFB)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    # -noreset: the server stays up when a test closes its last X connection and opens another.
    add_test(NAME ${name}
             COMMAND ${world} ${XVFB_RUN} -a -s "-screen 0 1920x1080x24 -noreset" $<TARGET_FILE:${name}>)
    list(APPEND T_LABELS xvfb)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${world} $<TARGET_FILE:${name}>)
    set(platform offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VX_TEST_TIME_FACTOR}")
  # Qt Test's own limit per test function (five minutes) grows with the waits inside it.
  math(EXPR function_timeout "300000 * ${VX_TEST_TIME_FACTOR}")
  set(env "QT_QPA_PLATFORM=${platform};QTWEBENGINE_DISABLE_SANDBOX=1;GST_DEBUG=0;VX_SOURCE_DIR=${PROJECT_SOURCE_DIR};QTEST_FUNCTION_TIMEOUT=${function_timeout}")
  # No session bus unless a test starts its own: under X, Qt's accessibility bridge asks for one,
  # and libdbus would fork dbus-launch from the test's threads (under the sanitizers a child that
  # can hang in malloc, with Qt waiting on it for good).
  list(APPEND env "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vx-no-session-bus")
  # GStreamer's plug-in list is built once for the build folder, not again by every program a
  # test starts in a home of its own.
  list(APPEND env "GST_REGISTRY=${VX_GST_REGISTRY}")
  # Qt Quick's software scene graph: with no GPU, the OpenGL one composed a whole window through
  # Mesa's software rasteriser at each picture of a video tile.
  list(APPEND env "QT_QUICK_BACKEND=software")
  if(VX_SANITIZE)
    list(APPEND env ${VX_SANITIZE_TEST_ENV})
  elseif(VX_TSAN)
    list(APPEND env ${VX_TSAN_TEST_ENV})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env};${T_ENV}")
endfunction()

# Adds every immediate subfolder that has its own CMakeLists.txt, in name order.
macro(vx_add_subdirs)
  file(GLOB _vx_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vx_children)
  foreach(_vx_child IN LISTS _vx_children)
    if(NOT (_vx_child STREQUAL "support" AND CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/tests") AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_child}/CMakeLists.txt)
      add_subdirectory(${_vx_child})
    endif()
  endforeach()
endmacro()

# Sets `out` to every .h/.cpp in the given folders of the current source folder ("." for itself).
function(vx_glob_sources out)
  set(_vx_found)
  foreach(_vx_folder IN LISTS ARGN)
    file(GLOB _vx_sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_folder}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${_vx_folder}/*.cpp)
    list(APPEND _vx_found ${_vx_sources})
  endforeach()
  set(${out} ${_vx_found} PARENT_SCOPE)
endfunction()
