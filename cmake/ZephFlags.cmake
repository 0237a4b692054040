# One warning list for the whole tree. The project's CI makes warnings errors
# (ZEPH_WERROR=ON, scripts/test.sh); a user's build leaves them warnings, so a
# newer compiler's new warning does not stop it.
set(ZEPH_WARNINGS
    -Wall -Wextra
    -Wcast-qual -Wmissing-declarations -Wnon-virtual-dtor -Wsuggest-override
    -Wundef -Wvla -Wshadow=local -Wimplicit-fallthrough)
if(ZEPH_WERROR)
    list(APPEND ZEPH_WARNINGS -Werror)
endif()

# The musl specs file drops --eh-frame-hdr; without it the unwinder finds no
# frames (it searches the table that --eh-frame-hdr makes). Every link, shared or not, gets it back.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--eh-frame-hdr")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--eh-frame-hdr")

if(ZEPH_UBSAN)
    add_compile_options(-fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

# Builds that do not depend on where they were made: the source and build
# directories are mapped away from file names in debug information and in
# __FILE__ and std::source_location (so a panic inside the library names
# "zeph/io/stdio.cpp:77:31"). GCC applies the last matching option first, so
# a build directory inside the source tree is mapped by its own option.
set(ZEPH_REPRODUCIBLE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
