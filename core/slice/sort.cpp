// The unstable sort for the element types the library sorts itself.
#include "core/slice/sort.hpp"

namespace core::slice::sort {

template ZEPH_EXPORT void quicksort<u64, Less>(Slice<u64>, Less&);
template ZEPH_EXPORT void quicksort<Str, Less>(Slice<Str>, Less&);

}  // namespace core::slice::sort
