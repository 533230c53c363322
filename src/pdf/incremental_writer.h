#pragma once

#include "pdf/pdf_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pdf {

// Writes one incremental update of a PDF: the objects, a cross-reference section of the given
// kind and a trailer whose /Prev points at the earlier bytes' last section. The earlier bytes stay
// where they are; the update is the piece written after them.
class IncrementalWriter {
public:
    // prefixSize and lastPrefixByte describe the earlier bytes, the update's offsets count from
    // their start.
    IncrementalWriter(std::uint64_t prefixSize, std::uint8_t lastPrefixByte, std::int64_t previousXref, XrefKind kind,
                      int firstFreeNumber);

    // A number for a new object.
    int newObject();
    // Sets the body (the text between "obj" and "endobj") of a new or replaced object.
    void put(int number, int generation, std::string body);

    struct Result {
        std::vector<std::uint8_t> update;        // the piece after the earlier bytes
        std::map<int, std::size_t> bodyOffsets;  // where each object's body starts, in the whole file
        std::int64_t xrefOffset = 0;             // of the update's own section, in the whole file
    };
    // trailerEntries are the trailer's /Root, /Info and /ID entries as PDF text.
    Result finish(const std::string& trailerEntries);

private:
    struct Entry {
        int generation;
        std::string body;
    };
    std::uint64_t prefixSize_;
    std::uint8_t lastPrefixByte_;
    std::int64_t previousXref_;
    XrefKind kind_;
    int nextNumber_;
    std::map<int, Entry> objects_;
};

// Text forms of PDF values.
std::string pdfNumber(double value);
std::string pdfReference(int number, int generation = 0);

}  // namespace pdf
