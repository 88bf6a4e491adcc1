# Checks that the properties given to the discovered host tests reach them whole: every test of the standalone
# program runs on its own (RUN_SERIAL) with its time-out, every other host test has its time-out, and no test
# carries a property whose name is really the value of a list that the discovery flattened.
# Run as: cmake -DBUILD_DIR=<build folder> -DCTEST=<ctest> -P TestPropertiesCheck.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${CTEST}" --show-only=json-v1
    WORKING_DIRECTORY "${BUILD_DIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status
    ERROR_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest --show-only failed (${status})")
endif()

set(knownProperties ATTACHED_FILES ATTACHED_FILES_ON_FAIL COST DEPENDS DISABLED ENVIRONMENT ENVIRONMENT_MODIFICATION
    FAIL_REGULAR_EXPRESSION FIXTURES_CLEANUP FIXTURES_REQUIRED FIXTURES_SETUP LABELS MEASUREMENT PASS_REGULAR_EXPRESSION
    PROCESSORS PROCESSOR_AFFINITY REQUIRED_FILES RESOURCE_GROUPS RESOURCE_LOCK RUN_SERIAL SKIP_REGULAR_EXPRESSION
    SKIP_RETURN_CODE TIMEOUT TIMEOUT_AFTER_MATCH WILL_FAIL WORKING_DIRECTORY)

string(JSON testCount LENGTH "${listing}" tests)
set(standaloneTests 0)
set(hostTests 0)
set(problems "")
math(EXPR lastTest "${testCount} - 1")
foreach(i RANGE ${lastTest})
    string(JSON name GET "${listing}" tests ${i} name)
    if(NOT name MATCHES "^host\\.")
        continue()
    endif()
    set(timeout "")
    set(serial FALSE)
    string(JSON propertyCount ERROR_VARIABLE noProperties LENGTH "${listing}" tests ${i} properties)
    if(noProperties)
        set(propertyCount 0)
    endif()
    if(propertyCount GREATER 0)
        math(EXPR lastProperty "${propertyCount} - 1")
        foreach(j RANGE ${lastProperty})
            string(JSON property GET "${listing}" tests ${i} properties ${j} name)
            if(NOT property IN_LIST knownProperties)
                string(APPEND problems "\n  ${name}: property \"${property}\"")
            elseif(property STREQUAL "TIMEOUT")
                string(JSON timeout GET "${listing}" tests ${i} properties ${j} value)
            elseif(property STREQUAL "RUN_SERIAL")
                string(JSON serial GET "${listing}" tests ${i} properties ${j} value)
            endif()
        endforeach()
    endif()
    math(EXPR hostTests "${hostTests} + 1")
    if(timeout STREQUAL "")
        string(APPEND problems "\n  ${name}: no TIMEOUT")
    endif()
    if(name MATCHES "^host\\.Standalone")
        math(EXPR standaloneTests "${standaloneTests} + 1")
        if(NOT serial)
            string(APPEND problems "\n  ${name}: not RUN_SERIAL")
        endif()
    endif()
endforeach()

if(standaloneTests EQUAL 0 OR hostTests EQUAL 0)
    message(FATAL_ERROR "no host tests found (${hostTests}) or no standalone tests (${standaloneTests})")
endif()
if(problems)
    message(FATAL_ERROR "test properties that did not arrive:${problems}")
endif()
message(STATUS "${hostTests} host tests, ${standaloneTests} of them serial, with their properties")
