#include "pdf/revision_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Every offset of each file reads as a revision end exactly when the scan of the whole file
// lists it: after the marker, its CR or LF, or its CR LF, never after a second line end.
TEST(RevisionEnds, TheCheckAtOneOffsetAgreesWithTheScanOfTheFile) {
    const std::string files[] = {
        "%PDF-1.7\n%%EOF",
        "%PDF-1.7\n%%EOF\n",
        "%PDF-1.7\n%%EOF\r\n1 0 obj\n%%EOF\r",
        "%PDF-1.7\n%%EOF\n\n\n",
        "%PDF-1.7\n%%EOF\n\r%%EOF",
        "%%EO",
        "%%EOF%%EOF\r\n\r\n %%EOF",
        "",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        const auto ends = pdf::revisionEnds(bytes);
        for (std::uint64_t at = 0; at <= text.size() + 1; ++at) {
            const bool listed = std::find(ends.begin(), ends.end(), at) != ends.end();
            EXPECT_EQ(pdf::endsRevision(bytes, at), listed) << at;
        }
    }
}
