# One warning list for the whole tree; warnings are errors.
set(ZEPH_WARNINGS
    -Wall -Wextra -Werror
    -Wcast-qual -Wmissing-declarations -Wnon-virtual-dtor -Wsuggest-override
    -Wundef -Wvla -Wshadow=local -Wimplicit-fallthrough)

# The musl specs file drops --eh-frame-hdr; without it the unwinder finds no
# frames. Every link, shared or not, gets it back.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--eh-frame-hdr")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--eh-frame-hdr")

if(ZEPH_UBSAN)
    add_compile_options(-fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

find_file(ZEPH_LIBUNWIND libunwind.a PATHS /usr/lib/llvm-14/lib NO_DEFAULT_PATH REQUIRED)
