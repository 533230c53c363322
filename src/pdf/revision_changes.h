#pragma once

// What later incremental updates change in a signed revision of a PDF.

#include "pdf/pdf_types.h"

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pdf {

// Offsets just past each "%%EOF" marker and the end-of-line after it, in file order: where a
// revision of the file may end.
std::vector<std::uint64_t> revisionEnds(std::span<const std::uint8_t> bytes);
// Whether `end` is one of revisionEnds(bytes), read from the few bytes before it.
bool endsRevision(std::span<const std::uint8_t> bytes, std::uint64_t end);

namespace detail {

class RevisionTable;

// The whole file `latest`, read from `bytes`, compared with each of its signed revisions in turn.
// Each body of an object is read once for all of them, from the bytes at its place, and each
// revision's table from the cross-reference sections read once.
class LatestRevision {
public:
    LatestRevision(QPDF& latest, std::span<const std::uint8_t> bytes);
    ~LatestRevision();
    LatestRevision(const LatestRevision&) = delete;
    LatestRevision& operator=(const LatestRevision&) = delete;

    // The table of the revision whose bytes end at `end`. Fails with std::runtime_error when its
    // cross-reference data does not read.
    const RevisionTable& table(std::uint64_t end);

    // Compares the revision whose bytes end at `revisionEnd` with the whole file, whose bytes from
    // there on are its later updates: what every reader shows now must be what the revision
    // shows, plus what the `listed` signatures signed after it may add. The first other change is
    // described, none when there is none. Failures to read count as changes.
    std::optional<std::string> changeAfterRevision(std::uint64_t revisionEnd,
                                                   const std::vector<ListedSignature>& listed = {});

    // What the comparisons share, defined beside them.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace detail

}  // namespace pdf
