# Every header of the library compiles on its own: one generated translation
# unit per header (`#include "that/header.hpp"` and nothing else), built as
# the target zeph_header_check with the project's warnings. scripts/test.sh
# builds it as a stage of its own; during development:
#     ninja -C build zeph_header_check
# The glob finds headers in new directories and files without listing them.
file(GLOB_RECURSE ZEPH_PUBLIC_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    core/*.hpp alloc/*.hpp zeph/*.hpp unwind_glue/*.hpp backtrace/*.hpp detect/*.hpp
    core/*.h alloc/*.h zeph/*.h unwind_glue/*.h backtrace/*.h detect/*.h)
set(ZEPH_HEADER_CHECK_SOURCES)
foreach(header ${ZEPH_PUBLIC_HEADERS})
    set(unit ${CMAKE_BINARY_DIR}/header_check/${header}.cpp)
    # Written only when it changes, so a reconfigure rebuilds nothing.
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n")
    list(APPEND ZEPH_HEADER_CHECK_SOURCES ${unit})
endforeach()
add_library(zeph_header_check OBJECT EXCLUDE_FROM_ALL ${ZEPH_HEADER_CHECK_SOURCES})
target_include_directories(zeph_header_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(zeph_header_check PRIVATE ${ZEPH_WARNINGS})
