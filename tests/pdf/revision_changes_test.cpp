#include "pdf/revision_changes.h"

#include "pdf/incremental_writer.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_objects.h"
#include "pdf_samples.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The first page's own body without its annotations, references as they stand.
std::string ownPageBody(QPDF& q) {
    std::string page = "<<";
    QPDFObjectHandle first = q.getAllPages().at(0);
    for (auto [key, value] : first.getDictAsMap())
        if (key != "/Annots")
            page += " " + key + " " + value.unparse();
    return page + " >>";
}

std::vector<std::uint8_t> appended(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& update) {
    bytes.insert(bytes.end(), update.begin(), update.end());
    return bytes;
}

}  // namespace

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

namespace {

// A string of an encrypted file as a writer encrypts it afresh for object `og`: AES with a new
// initialisation vector, so that its bytes differ from the earlier body's.
std::string encryptedString(QPDF& q, QPDFObjGen og, std::string text) {
    int r = 0, p = 0, v = 0;
    QPDF::encryption_method_e streams{}, strings{}, files{};
    q.isEncrypted(r, p, v, streams, strings, files);
    const std::string key = QPDF::compute_data_key(q.getEncryptionKey(), og.getObj(), og.getGen(), true, v, r);
    const auto crypto = QPDFCryptoProvider::getImpl();
    constexpr std::size_t block = QPDFCryptoImpl::rijndael_buf_size;
    unsigned char chain[block];
    crypto->provideRandomData(chain, block);
    const std::size_t pad = block - text.size() % block;
    text.append(pad, static_cast<char>(pad));
    std::string out(reinterpret_cast<const char*>(chain), block);
    out.resize(block + text.size());
    crypto->rijndael_init(true, reinterpret_cast<const unsigned char*>(key.data()), key.size(), true, chain);
    for (std::size_t at = 0; at < text.size(); at += block)
        crypto->rijndael_process(reinterpret_cast<unsigned char*>(text.data() + at),
                                 reinterpret_cast<unsigned char*>(out.data() + block + at));
    crypto->rijndael_finalize();
    return "<" + QUtil::hex_encode(out) + ">";
}

}  // namespace

// An update of an encrypted file writes the page's note again, its string encrypted afresh: read
// through the file's key it is the signed note, whether the signed revision held it in a body of
// its own or in an object stream, and another note is a change.
TEST(ChangeAfterRevision, ComparesTheStringsOfAnEncryptedFileAsTheyRead) {
    using Writer = std::function<void(QPDFWriter&)>;
    const std::pair<const char*, Writer> encryptions[] = {
        {"AES-128",
         [](QPDFWriter& w) {
             w.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true,
                                                 true);
         }},
        {"AES-256",
         [](QPDFWriter& w) {
             w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
         }},
    };
    for (const auto& [name, encrypt] : encryptions) {
        for (const bool objectStreams : {false, true}) {
            SCOPED_TRACE(std::string(name) + (objectStreams ? ", object streams" : ""));
            SampleOptions options = withObjectStreams(objectStreams);
            options.customise = [](QPDF& q) {
                QPDFObjectHandle page = q.getAllPages().at(0);
                QPDFObjectHandle annots = QPDFObjectHandle::newArray();
                annots.appendItem(q.makeIndirectObject(QPDFObjectHandle::parse(
                    "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (The signed note) >>")));
                page.replaceKey("/Annots", annots);
            };
            options.configureWriter = encrypt;
            const std::vector<std::uint8_t> base = makeSamplePdf(1, options);
            const auto q = pdf::detail::openQpdf(base, true);
            const auto noteIn = [](QPDF& file) {
                QPDFObjectHandle page = file.getAllPages().at(0);
                return page.getKey("/Annots").getArrayItem(0);
            };
            const QPDFObjGen note = noteIn(*q).getObjGen();
            QPDFObjectHandle trailer = q->getTrailer();
            const auto last = pdf::detail::findLastXref(base);
            ASSERT_TRUE(last);
            for (const char* text : {"The signed note", "Another note"}) {
                pdf::IncrementalWriter writer(base.size(), base.back(), last->offset, last->kind,
                                              static_cast<int>(trailer.getKey("/Size").getIntValue()));
                writer.put(note.getObj(), note.getGen(),
                           "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents " +
                               encryptedString(*q, note, text) + " >>");
                const auto update =
                    writer
                        .finish("/Root " + trailer.getKey("/Root").unparse() + " /Encrypt " +
                                trailer.getKey("/Encrypt").unparse() + " /ID " + trailer.getKey("/ID").unparse())
                        .update;
                std::vector<std::uint8_t> bytes = base;
                bytes.insert(bytes.end(), update.begin(), update.end());
                const auto document = pdf::PdfDocument::open(bytes);
                EXPECT_EQ(noteIn(*pdf::detail::openQpdf(bytes, true)).getKey("/Contents").getStringValue(), text);
                const auto change = document.changeAfterRevision(base.size());
                if (std::string(text) == "The signed note")
                    EXPECT_EQ(change, std::nullopt);
                else
                    EXPECT_EQ(change, "object " + std::to_string(note.getObj()) + " 0 changed");
            }
        }
    }
}

// A signed revision's note holds its text in literal strings with every kind of escape (and some
// that qpdf alone reads); a later update writes the note again with the same strings as hex, as
// qpdf reads them: the revision's body read from its bytes reads the same, and another text is a
// change.
TEST(ChangeAfterRevision, ReadsTheEscapesOfARevisionsStringsAsQpdfDoes) {
    const std::vector<std::uint8_t> sample = makeSamplePdf(1);
    const auto q = pdf::detail::openQpdf(sample, true);
    QPDFObjectHandle trailer = q->getTrailer();
    const std::string root = "/Root " + trailer.getKey("/Root").unparse();
    const QPDFObjGen pageOg = q->getAllPages().at(0).getObjGen();
    // The page's own body, what it names as references.
    const std::string page = ownPageBody(*q);
    const char* const strings[] = {
        R"((plain))",
        R"((a \(b\) \\ c))",
        R"((\n\r\t\b\f))",
        R"((\101\102C \0 \12a \1234 \777))",
        R"((nested (paren (deep)) end))",
        R"((\q unknown escape))",
        "(continued \\\nline)",
        "(carriage\rreturn and\r\nCR LF)",
        "()",
    };
    for (const char* literal : strings) {
        SCOPED_TRACE(literal);
        const auto last = pdf::detail::findLastXref(sample);
        ASSERT_TRUE(last);
        const int size = static_cast<int>(trailer.getKey("/Size").getIntValue());
        // The signed revision: the page with a note of its own.
        pdf::IncrementalWriter first(sample.size(), sample.back(), last->offset, last->kind, size);
        const int note = first.newObject();
        first.put(note, 0,
                  std::string("<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents ") + literal +
                      " /NM [(x) " + literal + "] >>");
        std::string withAnnots = page;
        withAnnots.insert(withAnnots.rfind(">>"), " /Annots [" + pdf::pdfReference(note) + "] ");
        first.put(pageOg.getObj(), pageOg.getGen(), withAnnots);
        const auto firstUpdate = first.finish(root);
        const std::vector<std::uint8_t> signedBytes = appended(sample, firstUpdate.update);
        const std::string text =
            pdf::detail::openQpdf(signedBytes, true)->getObject(note, 0).getKey("/Contents").getStringValue();
        for (const bool same : {true, false}) {
            const std::string written = same ? text : text + "!";
            pdf::IncrementalWriter second(signedBytes.size(), signedBytes.back(), firstUpdate.xrefOffset, last->kind,
                                          note + 1);
            const std::string hex = "<" + QUtil::hex_encode(written) + ">";
            second.put(note, 0,
                       "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents " + hex + " /NM [(x) " + hex +
                           "] >>");
            const std::vector<std::uint8_t> bytes = appended(signedBytes, second.finish(root).update);
            const auto change = pdf::PdfDocument::open(bytes).changeAfterRevision(signedBytes.size());
            if (same)
                EXPECT_EQ(change, std::nullopt);
            else
                EXPECT_EQ(change, "object " + std::to_string(note) + " 0 changed");
        }
    }
}

// A later body that writes a value again as another spelling of it reads intact, except a whole
// number written as a decimal outside an array of numbers: readers take /F 2.0 for no flags.
TEST(ChangeAfterRevision, ReadsADecimalAsAnotherValueThanItsWholeNumberOutsideArraysOfNumbers) {
    const std::vector<std::uint8_t> sample = makeSamplePdf(1);
    const auto q = pdf::detail::openQpdf(sample, true);
    const std::string root = "/Root " + q->getTrailer().getKey("/Root").unparse();
    const QPDFObjGen pageOg = q->getAllPages().at(0).getObjGen();
    const std::string page = ownPageBody(*q);
    const auto last = pdf::detail::findLastXref(sample);
    ASSERT_TRUE(last);
    const int size = static_cast<int>(q->getTrailer().getKey("/Size").getIntValue());
    pdf::IncrementalWriter first(sample.size(), sample.back(), last->offset, last->kind, size);
    const int note = first.newObject();
    const std::string signedNote = "/Type /Annot /Subtype /Text /F 2 /CA 0.5 /Rect [100 100 120 120]";
    first.put(note, 0, "<< " + signedNote + " >>");
    std::string withAnnots = page;
    withAnnots.insert(withAnnots.rfind(">>"), " /Annots [" + pdf::pdfReference(note) + "] ");
    first.put(pageOg.getObj(), pageOg.getGen(), withAnnots);
    const auto firstUpdate = first.finish(root);
    const std::vector<std::uint8_t> signedBytes = appended(sample, firstUpdate.update);
    const struct {
        const char* body;
        bool changed;
    } rows[] = {
        {"/Type /Annot /Subtype /Text /F 2 /CA 0.5 /Rect [100 100 120 120]", false},
        {"/Type /Annot /Subtype /Text /F 2 /CA .50 /Rect [100.0 100 120.000000 120]", false},
        {"/Type /Annot /Subtype /Text /F 2.0 /CA 0.5 /Rect [100 100 120 120]", true},
        {"/Type /Annot /Subtype /Text /F 2 /CA 0.5 /Rect [100 100 120 121]", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        pdf::IncrementalWriter second(signedBytes.size(), signedBytes.back(), firstUpdate.xrefOffset, last->kind,
                                      note + 1);
        second.put(note, 0, std::string("<< ") + row.body + " >>");
        const std::vector<std::uint8_t> bytes = appended(signedBytes, second.finish(root).update);
        const auto change = pdf::PdfDocument::open(bytes).changeAfterRevision(signedBytes.size());
        if (row.changed)
            EXPECT_EQ(change, "object " + std::to_string(note) + " 0 changed");
        else
            EXPECT_EQ(change, std::nullopt);
    }
}
