/*
 * Holds the panic behind BufReader's stream_position, outside the template so every reader type
 * shares it.
 */
#include "zeph/io/buffered/buf_reader.hpp"

#include "core/panicking.hpp"

namespace zeph::io::buffered::internal {

void position_underflow() {
    core::panicking::panic("overflow when subtracting remaining buffer size from inner stream position");
}

}  // namespace zeph::io::buffered::internal
