#pragma once

#include "pdf/pdf_types.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pdf {

// Appends objects to a PDF as one incremental update: the original bytes are copied unchanged
// and followed by the objects, a cross-reference section of the given kind and a trailer whose
// /Prev points at the original's last section.
class IncrementalWriter {
public:
    IncrementalWriter(std::span<const std::uint8_t> original, std::int64_t previousXref, XrefKind kind,
                      int firstFreeNumber);

    // A number for a new object.
    int newObject();
    // Sets the body (the text between "obj" and "endobj") of a new or replaced object.
    void put(int number, int generation, std::string body);

    struct Result {
        std::vector<std::uint8_t> bytes;
        std::map<int, std::size_t> bodyOffsets;  // where each object's body starts
    };
    // trailerEntries are the trailer's /Root, /Info and /ID entries as PDF text.
    Result finish(const std::string& trailerEntries);

private:
    struct Entry {
        int generation;
        std::string body;
    };
    std::span<const std::uint8_t> original_;
    std::int64_t previousXref_;
    XrefKind kind_;
    int nextNumber_;
    std::map<int, Entry> objects_;
};

// Text forms of PDF values.
std::string pdfNumber(double value);
std::string pdfReference(int number, int generation = 0);

}  // namespace pdf
