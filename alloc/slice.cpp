// The stable sort for the element types the library sorts itself.
#include "alloc/slice.hpp"

#include "core/panicking.hpp"

namespace alloc::slice {

namespace internal {

void run_stack_overflow() { core::panicking::panic("merge sort: run stack overflow"); }

}  // namespace internal

template ZEPH_EXPORT void merge_sort<core::u64, core::slice::sort::Less>(core::Slice<core::u64>,
                                                                         core::slice::sort::Less&);
template ZEPH_EXPORT void merge_sort<core::Str, core::slice::sort::Less>(core::Slice<core::Str>,
                                                                         core::slice::sort::Less&);

}  // namespace alloc::slice
