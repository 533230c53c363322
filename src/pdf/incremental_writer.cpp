/*
 * Builds the bytes that follow a PDF's existing content as one incremental update. Bodies
 * collected by put are written in ascending object number while finish records their offsets, and
 * those offsets then feed either a classic cross-reference table or a cross-reference stream.
 * Offsets count the prefix size plus the output so far, so the result must be placed directly
 * after the prefix described to the constructor.
 */
#include "pdf/incremental_writer.h"

#include <cmath>
#include <cstdio>

namespace pdf {

namespace {

void append(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Runs of consecutive object numbers, as the cross-reference subsections need them.
template <typename Map>
std::vector<std::pair<int, int>> runs(const Map& objects) {
    std::vector<std::pair<int, int>> result;
    for (const auto& [number, entry] : objects) {
        // Relies on the map's ascending keys: 4, 5, 9 give (4, 2) and (9, 1).
        if (!result.empty() && result.back().first + result.back().second == number)
            ++result.back().second;
        else
            result.emplace_back(number, 1);
    }
    return result;
}

}  // namespace

std::string pdfNumber(double value) {
    // Infinity and NaN have no PDF number form.
    if (!std::isfinite(value))
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s(text);
    // The four decimals stop this loop at the point, so 100 goes from "100.0000" to "100." and
    // keeps its own zeros.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0".
    if (s == "-0")
        s = "0";
    return s;
}

std::string pdfReference(int number, int generation) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

IncrementalWriter::IncrementalWriter(std::uint64_t prefixSize, std::uint8_t lastPrefixByte, std::int64_t previousXref,
                                     XrefKind kind, int firstFreeNumber)
    : prefixSize_(prefixSize),
      lastPrefixByte_(lastPrefixByte),
      previousXref_(previousXref),
      kind_(kind),
      nextNumber_(firstFreeNumber) {}

int IncrementalWriter::newObject() { return nextNumber_++; }

// A second call for the same number replaces both the generation and the body.
void IncrementalWriter::put(int number, int generation, std::string body) {
    objects_[number] = Entry{generation, std::move(body)};
}

IncrementalWriter::Result IncrementalWriter::finish(const std::string& trailerEntries) {
    Result result;
    auto& out = result.update;
    std::size_t estimate = 1024;
    for (const auto& [number, entry] : objects_)
        estimate += entry.body.size() + 64;
    out.reserve(estimate);
    // The first object header must start on its own line; the added byte is in out, so the offsets
    // count it.
    if (prefixSize_ > 0 && lastPrefixByte_ != '\n' && lastPrefixByte_ != '\r')
        out.push_back('\n');
    // Offsets in the whole file: the earlier bytes come first.
    const auto at = [&] { return static_cast<std::size_t>(prefixSize_) + out.size(); };

    std::map<int, std::pair<int, std::size_t>> xref;  // number -> (generation, offset)
    for (const auto& [number, entry] : objects_) {
        // Taken before the header, because a cross-reference entry points at "12 0 obj", while
        // bodyOffsets points past that line.
        xref[number] = {entry.generation, at()};
        append(out, std::to_string(number) + " " + std::to_string(entry.generation) + " obj\n");
        result.bodyOffsets[number] = at();
        append(out, entry.body);
        append(out, "\nendobj\n");
    }
    const std::string prev = " /Prev " + std::to_string(previousXref_);

    const std::size_t xrefOffset = at();
    result.xrefOffset = static_cast<std::int64_t>(xrefOffset);
    if (kind_ == XrefKind::Table) {
        const int size = std::max(nextNumber_, xref.empty() ? 0 : xref.rbegin()->first + 1);
        append(out, "xref\n");
        for (const auto& [first, count] : runs(xref)) {
            append(out, std::to_string(first) + " " + std::to_string(count) + "\n");
            for (int n = first; n < first + count; ++n) {
                char line[32];
                // Each entry is exactly 20 bytes, line ending included, as the table format
                // requires.
                std::snprintf(line, sizeof line, "%010llu %05d n\r\n", static_cast<unsigned long long>(xref[n].second),
                              xref[n].first);
                append(out, line);
            }
        }
        append(out, "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + prev + " >>\n");
    } else {
        // The stream lists itself too.
        const int self = nextNumber_++;
        // Registered before the data is built; nothing is written in between, so xrefOffset is
        // still where this object starts.
        xref[self] = {0, xrefOffset};
        const int size = std::max(nextNumber_, xref.rbegin()->first + 1);
        int width = 1;
        // This object comes last, so its offset is the largest and its width fits the others:
        // 70000 needs 3 bytes.
        while (width < 8 && (xrefOffset >> (8 * width)) != 0)
            ++width;
        std::string data;
        std::string index;
        for (const auto& [first, count] : runs(xref)) {
            index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
            for (int n = first; n < first + count; ++n) {
                // Type 1 marks an uncompressed object; the offset and the two-byte generation
                // follow, high byte first, matching /W.
                data.push_back(1);
                for (int b = width - 1; b >= 0; --b)
                    data.push_back(static_cast<char>((xref[n].second >> (8 * b)) & 0xff));
                data.push_back(static_cast<char>((xref[n].first >> 8) & 0xff));
                data.push_back(static_cast<char>(xref[n].first & 0xff));
            }
        }
        append(out, std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 " +
                        std::to_string(width) + " 2] /Index [" + index + "] " + trailerEntries + prev + " /Length " +
                        std::to_string(data.size()) + " >>\nstream\n");
        append(out, data);
        append(out, "\nendstream\nendobj\n");
    }
    append(out, "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
    return result;
}

}  // namespace pdf
