// expect-error: ZEPH_TRY consumes its result: give it a call's result, or core::move(name)
#include "core/try.hpp"
#include "zeph/io/error/error.hpp"

zeph::io::Result<int> parse();
zeph::io::Result<int> twice();
zeph::io::Result<int> twice() {
    zeph::io::Result<int> pending = parse();
    const int fine = ZEPH_TRY(parse()) + ZEPH_TRY(core::move(pending));
    zeph::io::Result<int> again = parse();
    return core::Ok(fine + ZEPH_TRY(again));  // a silent move out of `again`
}
