# Small helpers shared by every subsystem's CMakeLists.

# torva_test(<name> SOURCES ... LIBS ... [PROPERTIES ...] [PREFIX <text>]): a
# GoogleTest executable whose cases are discovered one by one so ctest -j
# spreads them over the cores; PROPERTIES are added to every case, PREFIX to
# their names.
function(torva_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${T_PREFIX}"
    PROPERTIES ENVIRONMENT "TORVA_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# torva_tsan_test(<name> SOURCES ... LIBS ...): a test built with its code
# under test compiled again with ThreadSanitizer, so the ordinary build checks
# the two programs that run more than one thread (a race fails the test). The
# caller adds the include directories the sources need. An AddressSanitizer
# tree, asked for by TORVA_ASAN or by the compiler flags alone, leaves it out:
# the two sanitizers cannot share a program.
function(torva_tsan_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(TORVA_ASAN OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    return()
  endif()
  # A report makes the run end with ThreadSanitizer's exit code, failing the test.
  torva_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} PREFIX "ThreadSanitizer.")
  target_compile_options(${name} PRIVATE -fsanitize=thread)
  target_link_options(${name} PRIVATE -fsanitize=thread)
endfunction()

# torva_class_library(<target>): a register class library, put in the class
# folder inside the library folder (the build's lib/torva-classes, an
# installation's <prefix>/lib/torva-classes), where ParamServer finds it by
# the class's name. From there it still finds vxi, shmlib and the rest one
# folder up, and a class it links (kTableLoad) beside it.
function(torva_class_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${TORVA_CLASS_FOLDER}
    INSTALL_RPATH "$ORIGIN/..;$ORIGIN")
  torva_remove_from_library_folder(${target})
endfunction()

# A tree built when every plug-in lay in lib/ keeps its old copy there, which
# a class linking another (config links kTableLoad) would still find first.
function(torva_remove_from_library_folder target)
  file(REMOVE ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
endfunction()

# torva_test_class(<target>): a register class made for tests only, kept out
# of the build's class folder. It lies in the class folder of
# TORVA_TEST_LIBRARY_DIR, a folder that stands in for lib/ with a link to the
# platform library: a ParamServer started with that folder on LD_LIBRARY_PATH
# (the operator's environment, which no client reaches) finds the platform
# library there, and so looks for class names among the test classes.
function(torva_test_class target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TORVA_TEST_LIBRARY_DIR}/${TORVA_CLASS_FOLDER})
  torva_remove_from_library_folder(${target})
endfunction()

# torva_test_classes_first(<target>): a test program that binds the test
# classes in its own process, its run path beginning with
# TORVA_TEST_LIBRARY_DIR for the same reason.
function(torva_test_classes_first target)
  set_target_properties(${target} PROPERTIES BUILD_RPATH ${TORVA_TEST_LIBRARY_DIR})
endfunction()

# Tests that use the programs' default ports (the demo's, 10205-10306) hold
# this lock, so no two of them run at once.
set(TORVA_DEFAULT_PORTS_LOCK RESOURCE_LOCK torva_default_ports)

# torva_rpc_library(<target> <file.x> [INCLUDES <dir>...]): a static library
# of the XDR routines rpcgen writes for a protocol description, whose users
# see the generated header and the INCLUDES directories. The dispatchers and
# clients are written by hand (platform/rpc), so no stubs are generated.
function(torva_rpc_library target xfile)
  cmake_parse_arguments(R "" "" "INCLUDES" ${ARGN})
  get_filename_component(base ${xfile} NAME_WE)
  get_filename_component(xabs ${xfile} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/rpc)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${base}.h ${out}/${base}_xdr.c
    COMMAND ${CMAKE_COMMAND} -E copy ${xabs} ${out}/${base}.x
    # rpcgen refuses to overwrite its own earlier output.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${base}.h ${base}_xdr.c
    COMMAND rpcgen -h -o ${base}.h ${base}.x
    COMMAND rpcgen -c -o ${base}_xdr.c ${base}.x
    WORKING_DIRECTORY ${out}
    DEPENDS ${xabs}
    VERBATIM)
  add_library(${target} STATIC ${out}/${base}_xdr.c ${out}/${base}.h)
  # rpcgen's code is not ours to mend: its warnings would only be noise.
  target_compile_options(${target} PRIVATE -w)
  target_include_directories(${target} PUBLIC ${out} ${R_INCLUDES})
  target_link_libraries(${target} PUBLIC PkgConfig::TIRPC)
endfunction()
