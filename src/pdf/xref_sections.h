#pragma once

// The cross-reference sections of a file read from its bytes, each once, and from them the table
// of every revision as a reader that ignores generations reads it: for each object number the
// entry of the newest section that lists it.

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdf::detail {

// One entry of a section: type 0 free, 1 a body at an offset, 2 a place in an object stream.
struct XrefEntry {
    int type = 0;
    int generation = 0;
    std::int64_t offset = 0;  // type 1: of the body; type 2: the number of the object stream
    int index = 0;            // type 2: the place in that stream
    bool operator==(const XrefEntry&) const = default;
};

struct XrefSection {
    std::vector<std::pair<int, XrefEntry>> entries;
    // A table's trailer or the stream's dictionary; its references name objects of the reading the
    // sections were parsed with, unresolved.
    QPDFObjectHandle trailer;
    std::optional<std::int64_t> previous;
};

// A revision's table: the newest entry of each number in its chain of sections.
class RevisionTable {
public:
    const XrefEntry* find(int number) const;
    const std::map<int, XrefEntry>& entries() const { return entries_; }
    // The newest section's trailer.
    QPDFObjectHandle trailer() const { return trailer_; }
    // Where the body of the number lies in the bytes: its own offset, or its object stream's; none
    // when it has no body.
    std::optional<std::int64_t> placeOf(int number) const;

private:
    friend class XrefSections;
    std::map<int, XrefEntry> entries_;
    QPDFObjectHandle trailer_;
};

// The file's bytes as their cross-reference data reads them. The bytes and `context` (a reading of
// the same bytes, which resolves what sections name and decodes their streams) must outlive it.
class XrefSections {
public:
    XrefSections(std::span<const std::uint8_t> bytes, QPDF& context);
    ~XrefSections();
    XrefSections(const XrefSections&) = delete;
    XrefSections& operator=(const XrefSections&) = delete;

    // The table of the revision whose bytes end at `end`, read from the chain of sections that the
    // last "startxref" before it starts. Fails with std::runtime_error when a section does not read.
    const RevisionTable& revision(std::uint64_t end);
    // The table of the whole file.
    const RevisionTable& latest() { return revision(bytes_.size()); }

    // For each object number, where the last "N G obj" in the bytes starts: the body a reader that
    // rebuilds the cross-reference data by scanning takes for it.
    const std::map<int, std::int64_t>& lastBodies();

    // The first byte of the update whose revision ends at `end`: just past the revision before it.
    std::uint64_t updateStart(std::uint64_t end);

    // A dictionary or other value at an offset where "N G obj" starts, with the number and
    // generation given; a stream's dictionary with its raw data. Nothing it names is resolved.
    struct Body {
        QPDFObjectHandle value;
        std::optional<std::span<const std::uint8_t>> data;  // of a stream
    };
    Body bodyAt(std::int64_t offset, QPDFObjGen expected);

private:
    const XrefSection& section(std::int64_t offset);
    XrefSection readTable(std::int64_t offset);
    XrefSection readStream(std::int64_t offset);
    std::vector<std::uint8_t> decoded(QPDFObjectHandle dictionary, std::span<const std::uint8_t> raw);

    std::span<const std::uint8_t> bytes_;
    QPDF& context_;
    Buffer buffer_;
    std::shared_ptr<InputSource> input_;
    QPDF scratch_;  // decodes section streams
    std::map<std::int64_t, XrefSection> sections_;
    std::map<std::uint64_t, RevisionTable> revisions_;
    std::optional<std::map<int, std::int64_t>> lastBodies_;
    std::optional<std::vector<std::uint64_t>> ends_;
};

}  // namespace pdf::detail
