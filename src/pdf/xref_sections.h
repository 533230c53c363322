#pragma once

// The cross-reference sections of a file read from its bytes, each once, and from them the table
// of every revision: for each object number the entry of the newest section that lists it, as a
// reader that ignores generations reads it, and the entries qpdf reads. A revision's objects are
// read from the same bytes at the places its table gives.

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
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
    bool stream = false;
    // A table whose entries are not all of 20 bytes, as a reader that takes them by their length
    // cannot read them.
    bool irregular = false;
    // Its trailer or dictionary names a key twice.
    bool repeatedKey = false;
};

// Where a table puts an object's body, as bytes of the file: two tables that give an object the
// same place give it the same bytes. Type 0 for an object it holds no body of.
struct Place {
    int type = 0;
    std::int64_t offset = 0;  // of "N G obj", or of the object stream that holds it
    int stream = 0;
    int index = 0;
    auto operator<=>(const Place&) const = default;
};

// A revision's table, read from the sections of its chain without copying them.
class RevisionTable {
public:
    // The newest entry of the number, whatever its generation, as a reader that ignores
    // generations reads it: of a section that lists the number twice, the last.
    const XrefEntry* find(int number) const;
    // The entry qpdf reads for the object: the newest of its number and generation, none when a
    // newer section frees the number first.
    std::optional<XrefEntry> entryOf(QPDFObjGen og) const;
    // Where qpdf reads the object's body.
    Place placeOf(QPDFObjGen og) const;
    // Where the body of the newest entry of a number lies: its own offset, or its object
    // stream's; none when it has no body.
    std::optional<std::int64_t> offsetOf(int number) const;
    // The newest section's trailer.
    QPDFObjectHandle trailer() const { return trailer_; }
    // The position in the chain of the section that gives qpdf's entry of the object, counted
    // from the newest section of the whole file's chain; none when there is none.
    std::optional<std::size_t> sectionOf(QPDFObjGen og) const;
    // Where this revision's newest section lies in the chain of `whole`, when its chain joins it.
    std::optional<std::size_t> positionIn(const RevisionTable& whole) const;
    // The position in the chain of the newest section that lists the number, counted as
    // `sectionOf` counts; none when none does. A revision whose position in the chain is at or
    // before it reads every entry of the number as this one does.
    std::optional<std::size_t> newestOf(int number) const;
    // Whether a reader that goes by the entries gives up on them and rebuilds the table from the
    // bytes: a cross-reference stream whose chain reaches a table, or a table it cannot read.
    bool readByRebuild() const { return rebuilt_; }
    // Whether a section of its chain lists the number in use at the offset.
    bool lists(int number, std::int64_t offset) const;

private:
    friend class XrefSections;
    struct Item {
        std::size_t section;  // from the newest of the chain
        XrefEntry entry;
    };
    using History = std::unordered_map<int, std::vector<Item>>;
    std::span<const Item> itemsOf(int number) const;
    std::optional<std::pair<XrefEntry, std::size_t>> qpdfItem(QPDFObjGen og) const;

    const History* history_ = nullptr;
    std::size_t from_ = 0;
    QPDFObjectHandle trailer_;
    bool rebuilt_ = false;
};

// An object's body as read from the bytes: its value (a stream's dictionary) with references
// unresolved, and a stream's raw data.
struct RawObject {
    QPDFObjectHandle value;
    std::optional<std::span<const std::uint8_t>> data;
};

// The file's bytes as their cross-reference data reads them. The bytes and `context` (a reading of
// the same bytes, which decodes what the sections and object streams hold and knows the file's
// encryption) must outlive it.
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

    // Where the newest section of the whole file's chain that lies at or after `end` and names a
    // key twice starts; none when none does.
    std::optional<std::int64_t> repeatedKeyFrom(std::uint64_t end);

    // The section that starts at an offset, read once. Fails with std::runtime_error when it does
    // not read.
    const XrefSection& sectionAt(std::int64_t offset) { return section(offset); }
    // Where the sections of the whole file's chain start, newest first.
    const std::vector<std::int64_t>& chain() {
        latest();
        return chain_;
    }
    // The numbers the object stream `number` at `offset` holds, in its order.
    std::vector<int> heldBy(std::int64_t offset, int number);

    // The first byte of the update whose revision ends at `end`: just past the revision before it.
    std::uint64_t updateStart(std::uint64_t end);

    // A value at an offset where "N G obj" starts, with the number and generation given (none
    // checks none); a stream's dictionary with its raw data, whose /Length `table` resolves.
    // Fails with std::runtime_error when there is no such body.
    RawObject bodyAt(std::int64_t offset, QPDFObjGen expected, const RevisionTable* table = nullptr);
    // The object at a place (none for type 0: null), whose number and generation must be `og`;
    // what its stream's dictionary names resolves in `table`.
    RawObject objectAt(const Place& place, QPDFObjGen og, const RevisionTable& table);
    // The object as the revision of `table` holds it: null when it holds no body of it.
    RawObject objectIn(const RevisionTable& table, QPDFObjGen og);
    // The bytes of the body at a place, from just after "N G obj" (or from its start in its
    // object stream) to the end of what holds it; none when it starts no body of `og`.
    std::span<const std::uint8_t> bodyBytes(const Place& place, QPDFObjGen og, const RevisionTable& table);

private:
    struct ObjectStream {
        std::vector<std::uint8_t> data;
        std::vector<std::pair<int, std::size_t>> objects;  // number and offset in data, in order
    };
    class Decrypter;

    const XrefSection& section(std::int64_t offset);
    XrefSection readTable(std::int64_t offset);
    XrefSection readStream(std::int64_t offset);
    std::vector<std::uint8_t> decoded(QPDFObjectHandle dictionary, std::span<const std::uint8_t> raw,
                                      const RevisionTable* table, QPDFObjGen og);
    long long integerIn(QPDFObjectHandle value, const RevisionTable* table);
    std::vector<std::int64_t> chainFrom(std::int64_t newest);
    std::vector<bool> rebuiltAlong(const std::vector<std::int64_t>& chain);
    const RevisionTable::History& history(std::int64_t newest, std::size_t& from);
    const ObjectStream& objectStream(std::int64_t offset, int number, const RevisionTable& table);
    std::optional<std::span<const std::uint8_t>> inStream(const Place& place, QPDFObjGen og,
                                                          const RevisionTable& table);

    std::span<const std::uint8_t> bytes_;
    QPDF& context_;
    Buffer buffer_;
    std::shared_ptr<InputSource> input_;
    // Holds what revision bodies name, so that nothing in them resolves against the whole file.
    QPDF scratch_;
    std::map<QPDFObjGen, QPDFObjectHandle> named_;
    std::unique_ptr<Decrypter> decrypter_;
    std::map<std::int64_t, XrefSection> sections_;
    // The whole file's chain, newest first; the entries of each number along it, and along a
    // chain that does not join it.
    std::vector<std::int64_t> chain_;
    // For each position of the whole file's chain, whether the chain from there is read by rebuild.
    std::vector<bool> chainRebuilt_;
    // The sections of that chain that name a key twice, newest first.
    std::optional<std::vector<std::int64_t>> repeatedKeys_;
    std::map<std::int64_t, RevisionTable::History> histories_;
    std::map<std::uint64_t, RevisionTable> revisions_;
    std::map<std::int64_t, ObjectStream> objectStreams_;
    std::optional<std::map<int, std::int64_t>> lastBodies_;
    std::optional<std::vector<std::uint64_t>> ends_;
};

}  // namespace pdf::detail
