/*
 * Reserves the whole capacity at once and, from 2 MiB upwards, asks Linux for huge pages before
 * the caller's first write brings the pages in.
 */
#include "core/large_buffer.h"

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype kHugePage = qsizetype(2) << 20;

// Advice only: the buffer works the same when the kernel refuses it.
void adviseHugePages([[maybe_unused]] char* data, [[maybe_unused]] qsizetype size) {
#ifdef __linux__
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    // madvise() needs a page-aligned start, so the range is rounded inwards: with 4096-byte pages,
    // 5000 to 20000 becomes 8192 to 16384. A range holding no whole page is left alone.
    const std::uintptr_t begin = (at + page - 1) / page * page, end = (at + std::uintptr_t(size)) / page * page;
    if (begin < end)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

QByteArray largeBuffer(qsizetype capacity) {
    QByteArray buffer;
    buffer.reserve(capacity);
    if (capacity >= kHugePage)
        adviseHugePages(buffer.data(), buffer.capacity());
    return buffer;
}
