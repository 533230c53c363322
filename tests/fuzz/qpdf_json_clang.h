// Forced into every file of the fuzz targets. qpdf 11's JSON.hh gives a nested class a defaulted
// virtual destructor over std::vector<JSON> while JSON is still incomplete; g++ defers that
// destructor, but clang defines it at once in C++20 (vector's destructor is constexpr there) and
// fails. The member's type is swapped for a vector whose destructor is not constexpr, so clang
// waits too. Our code never builds or destroys that class: qpdf's library does, with its own.
#pragma once

#if defined(__clang__)
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <qpdf/DLL.h>
#include <qpdf/Types.h>
#include <qpdf/PointerHolder.hh>

namespace std {
template <typename T>
struct quillora_json_elements : vector<T> {
    ~quillora_json_elements() {}
};
}  // namespace std

#define vector quillora_json_elements
#include <qpdf/JSON.hh>
#undef vector
#endif
