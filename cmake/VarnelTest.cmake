# varnel_add_test(<name> [QT] [THREADS] [TIMEOUT <s>] SOURCES <files...> LIBS <targets...>)
#
# A plain test links GoogleTest's own main. A QT test gets a main that first
# creates the application object on the offscreen platform, so forms can be
# built, shown and driven without a display. THREADS labels a test that runs
# code on more than one thread; CI runs those under ThreadSanitizer too.
function(varnel_add_test name)
    cmake_parse_arguments(ARG "QT;THREADS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE varnel_test_qtmain)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(labels unit)
    if(ARG_THREADS)
        set(labels threads)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                   LABELS ${labels})
endfunction()
