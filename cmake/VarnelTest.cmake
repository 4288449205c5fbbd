# varnel_add_test(<name> [QT | QTCORE] [THREADS] [TIMEOUT <s>] [AREA <label>...]
#                 SOURCES <files...> LIBS <targets...>)
#
# A plain test links GoogleTest's own main. A QT test gets a main that first
# creates the application object on the offscreen platform, so forms can be
# built, shown and driven without a display; a QTCORE test, a core
# application alone, so that its main thread is Qt's, as in the program, for
# a library whose own threads make Qt objects. THREADS labels a test that runs
# code on more than one thread; CI runs those under ThreadSanitizer too.
#
# Every test is also labelled with its area, so that `ctest -L <area>` runs one
# area alone. The area follows from the test's folder (see varnel_test_areas);
# AREA adds labels of its own.

# Areas by folder under tests/. A folder gets the labels of its own line and of
# every folder above it. ctest -L matches labels as regular expressions, so no
# label may contain another.
set(VARNEL_TEST_AREAS
    "app=startup"
    "bench=bench"
    "dbconfig=dbconfig"
    "devices=devices"
    "devices/cardsim=card"
    "devices/rfic=card"
    "devices/iccrf=readers"
    "devices/nfc=readers"
    "devices/pcsc=readers"
    "e2e=e2e"
    "frame=frame"
    "issuing=issuing"
    "journal=journal"
    "platform=platform"
    "platform/ado=database"
    "search=search"
    "shared=store"
    "tools=tools"
    "windows=windows")

# Sets <out> to the area labels of the folder being configured.
function(varnel_test_areas out)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(areas "")
    while(folder AND NOT folder STREQUAL ".")
        foreach(entry IN LISTS VARNEL_TEST_AREAS)
            if(entry MATCHES "^${folder}=(.*)$")
                list(PREPEND areas ${CMAKE_MATCH_1})
            endif()
        endforeach()
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
    set(${out} ${areas} PARENT_SCOPE)
endfunction()

# varnel_label_tests(<test>... [AREA <label>...]): the labels of
# varnel_add_test for tests added with add_test.
function(varnel_label_tests)
    cmake_parse_arguments(ARG "" "" "AREA" ${ARGN})
    varnel_test_areas(areas)
    set_property(TEST ${ARG_UNPARSED_ARGUMENTS} APPEND PROPERTY LABELS unit ${areas} ${ARG_AREA})
endfunction()

# varnel_label_discovered_tests(<target> <label>...): labels the tests that
# gtest_discover_tests finds in <target> with <label>... and the folder's areas.
# gtest_discover_tests passes a list-valued LABELS on as separate words, so the
# labels are set by a script of our own that ctest reads after the discovered
# tests.
function(varnel_label_discovered_tests target)
    varnel_test_areas(areas)
    set(labels ${ARGN} ${areas})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${script}" "if(${target}_TESTS)\n"
                           "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
                           "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

function(varnel_add_test name)
    cmake_parse_arguments(ARG "QT;QTCORE;THREADS" "TIMEOUT" "SOURCES;LIBS;AREA" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE varnel_test_qtmain)
    elseif(ARG_QTCORE)
        target_link_libraries(${name} PRIVATE varnel_test_qtcoremain)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_THREADS)
        varnel_label_discovered_tests(${name} threads ${ARG_AREA})
    else()
        varnel_label_discovered_tests(${name} unit ${ARG_AREA})
    endif()
endfunction()
