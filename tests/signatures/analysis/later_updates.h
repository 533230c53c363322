/*
 * Builds a small signed PDF and, from it, a list of longer PDFs, each paired with what the first
 * signature should read as and which reader shows the difference. The base records the object
 * numbers and offsets it was made with, and the list is assembled from them, so bodies, entries
 * and expected messages all name the same objects. Updates go through the incremental writer where
 * a regular one will do, and through RawUpdate where the entries, trailer or bytes between bodies
 * must be irregular. Two further bases with a history are signed on the way, for the cases that
 * need an older overlay body inside the signed bytes.
 */
#pragma once

// Updates written by hand after one signed page, each sound for every reader (no qpdf warning,
// pdfsig valid), that make a viewer show what was not signed; and beside them updates of the same
// shape that show only what a later signature may add.

#include "later_update_writers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Works in a fixed order: the overlay's history first, then one update that adds the field, form
// and spare catalog, then the signature, and last a look through the signed file for the new
// field. Whatever is to count as signed must therefore be written before the signing step.
inline ShownBase shownBase(const TestCmsSigner& signer, bool visible = true, History history = History::none) {
    using later::ref;
    ShownBase b;
    b.visible = visible;
    // The object numbers in `uses` are read again after every update and after signing, so each
    // step has to write an object under the number it already had.
    b.uses = pdfWhosePageUsesObjects();
    std::vector<std::uint8_t> start = b.uses.pdf;
    if (history != History::none) {
        const int overlay = b.uses.overlay;
        // The text and the offset of the first body are taken before the overlay is emptied. Read
        // after the next update, both would describe the body that draws nothing.
        const std::string signedOverlay = later::bodyOf(start, overlay);
        const std::int64_t first = later::offsetOf(start, overlay);
        // An empty content stream under the same number: the page still finds its overlay, a form
        // XObject the size of the page, but running it paints nothing.
        start = later::written(start, overlay, 0, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", ""));
        // Read here, while the newest section still lists the empty body. The update that follows
        // moves the overlay's entry away, and offsetOf would then give another place.
        b.earlierOverlay = later::offsetOf(start, overlay);
        // The last section at this moment is the one that lists the empty body. prevTwice later
        // names this offset as a second /Prev.
        b.earlierSection = pdf::detail::findLastXref(start)->offset;
        if (history == History::writtenBack) {
            start = later::written(start, overlay, 0, signedOverlay);
        } else {
            // An update with no body at all, just an entry that leads back to the first one. The
            // table then gives the overlay that draws, although the last overlay body in the bytes
            // is the empty one.
            later::RawUpdate back(start);
            back.entry(overlay, first);
            start = back.finish();
        }
    }
    // All the additions go into one update, and the new numbers are taken before the first body is
    // written, because the bodies refer to each other: the catalog to the form, the form to the
    // field, the spare tree and spare page to one another.
    const auto prepared = withUpdate(start, [&](QPDF& q, pdf::IncrementalWriter& w) {
        QPDFObjectHandle page = q.getAllPages().at(0);
        QPDFObjectHandle root = q.getRoot();
        b.page = page.getObjectID();
        // This works only while /Annots is a reference: for an array written directly in the page
        // qpdf gives object number 0, and there would be no object to write the grown list to.
        b.annots = page.getKey("/Annots").getObjectID();
        b.emptyField = w.newObject();
        b.form = w.newObject();
        b.spareCatalog = w.newObject();
        const int spareTree = w.newObject();
        b.sparePage = w.newObject();
        // A merged field and widget with neither /V nor /AP, so it is unsigned and has no
        // appearance of its own. The cases that sign it or give it an appearance add those entries
        // to this body.
        w.put(b.emptyField, 0,
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Empty) /F 4 /Rect [40 560 572 680] /P " + ref(b.page) +
                  " >>");
        // The array is replaced, not extended: after this the empty field is its one item until
        // the signature adds its own widget.
        w.put(b.annots, 0, "[" + ref(b.emptyField) + "]");
        w.put(b.form, 0, "<< /Fields [" + ref(b.emptyField) + "] >>");
        // The catalog keeps its number and its other entries, and /AcroForm is set to the new
        // form. withValue drops an /AcroForm already there first, so that the key is not named
        // twice.
        w.put(root.getObjectID(), 0, later::withValue(q, root.unparseResolved(), "/AcroForm", ref(b.form)));
        w.put(b.spareCatalog, 0, "<< /Type /Catalog /Pages " + ref(spareTree) + " /AcroForm " + ref(b.form) + " >>");
        w.put(spareTree, 0, "<< /Type /Pages /Kids [" + ref(b.sparePage) + "] /Count 1 >>");
        // Shares the content stream, font and annotations of the real page, but its resources hold
        // no XObject, so the content's call of /Overlay finds nothing to draw.
        w.put(b.sparePage, 0,
              "<< /Type /Page /Parent " + ref(spareTree) + " /MediaBox " + page.getKey("/MediaBox").unparse() +
                  " /Contents " + ref(b.uses.content) + " /Resources << /Font << /F1 " + ref(b.uses.font) +
                  " >> >> /Annots " + ref(b.annots) + " >>");
    });
    b.pdf = visible ? signWithWriter(prepared, visibleField("Signature1", 1, 50, 60), signer)
                    : NssSigner::instance().sign(prepared, QStringLiteral("Signature1"));
    // The signing step picks the field's number, so it is looked up by name in the finished file.
    // If no field had that name, signedField would stay 0.
    for (const pdf::PdfFormField& field : pdf::PdfDocument::open(b.pdf).signatureFields())
        if (field.name == "Signature1")
            b.signedField = field.object.value().number;
    return b;
}

// The reader that shows what a later update changed: the program's own drawing, or only poppler,
// or only Ghostscript; or none of them, where a rule reads the update changed whatever they show.
enum class ShownBy { program, poppler, ghostscript, none };

// One later update of a family, with what the first signature should read as.
struct LaterUpdate {
    // 1 another catalog or encryption, 2 entries of another generation or of one number twice,
    // 3 widgets, 4 bodies no entry lists or that a rebuilding reader takes, 5 a key named twice
    int family;
    const char* what;
    std::vector<std::uint8_t> bytes;
    // Rows may hold just a stretch of a sentence: "a trailer at offset" stops before the number,
    // and the text about stray bytes begins after its start.
    std::string reason;  // empty: intact
    // Says something only beside a reason: the rows that read as intact all hold `program`,
    // whether by default or spelt out to reach the exit code after it.
    ShownBy shownBy = ShownBy::program;
    int qpdfCheck = 0;  // the exit code of qpdf --check: 2 errors, 3 warnings
};

// Every family, each followed by its control of the same shape.
inline std::vector<LaterUpdate> laterUpdates(const ShownBase& b, const TestCmsSigner& signer) {
    using namespace later;
    // The local name does not get in the way of the namespace: before `::` the lookup passes over
    // variables, so `pdf::detail` still means the namespace.
    const auto& pdf = b.pdf;
    // One reading of the signed file, shared by the lambdas below. Texts handed to withValue with
    // it must refer to objects of this file, which is why the cases built on `h` open a reading of
    // their own.
    const auto q = pdf::detail::openQpdf(pdf, true);
    const int overlay = b.uses.overlay;
    const std::string nothingDrawn = streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "");
    const std::string content = bodyOf(pdf, b.uses.content);
    const auto at = content.find("q /Overlay Do Q");
    const std::string contentWithoutOverlay = content.substr(0, at) + std::string(15, ' ') + content.substr(at + 15);
    // Replaces the whole /Resources with the font alone. The content stream is left as signed, and
    // its call of /Overlay then names nothing.
    const std::string pageWithoutOverlay =
        withValue(*q, bodyOf(pdf, b.page), "/Resources", "<< /Font << /F1 " + ref(b.uses.font) + " >> >>");
    const auto againUnder1 = [](int number) {
        return "object " + std::to_string(number) + " 0 was written again under generation 1";
    };
    const auto drawsWithout = [](int number) {
        return "a signature widget without its signature (object " + std::to_string(number) + " 0) draws on a page";
    };
    const auto unlisted = [&](int number) {
        return "a body of object " + std::to_string(number) + " that the cross-reference entries do not list";
    };
    // /Size is one more than the highest object number, so this is the number the first new object
    // of an update gets. With a /Size of 20 the first newObject() gives 20, the second 21. Many
    // expected messages quote it, so the object a message is about has to be the first one
    // allocated in its update.
    const int next = static_cast<int>(q->getTrailer().getKey("/Size").getIntValue());
    // An object stream that holds one object.
    const auto holding = [](int number, const std::string& body, const std::string& type = "/ObjStm") {
        // The stream's index is a pair of object number and offset, and /First is the index's
        // length. For object 12 the index is "12 0" and a line break, 5 bytes, so /First is 5 and
        // the body starts right there.
        const std::string index = std::to_string(number) + " 0\n";
        return streamBody("/Type " + type + " /N 1 /First " + std::to_string(index.size()), index + body);
    };
    // Objects after the last: a new catalog of the same form whose page tree draws the page
    // without the overlay, or a widget that paints over the band and its appearance.
    const auto namedAnew = withUpdate(
        pdf,
        [&](QPDF&, pdf::IncrementalWriter& w) {
            // The catalog must be allocated first: the update's trailer names `next` as its root,
            // and the expected message quotes the same number.
            const int catalog = w.newObject(), tree = w.newObject(), page = w.newObject();
            w.put(catalog, 0, "<< /Type /Catalog /Pages " + ref(tree) + " /AcroForm " + ref(b.form) + " >>");
            w.put(tree, 0, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
            // The copied page still names the signed page tree as its parent, so /Parent is turned
            // to the new tree that lists it.
            w.put(page, 0, withValue(*q, pageWithoutOverlay, "/Parent", ref(tree)));
        },
        ref(next));
    const auto widgetOver = [&](const std::string& entries, bool listed, const std::string& rect = "[40 560 572 680]",
                                bool appearance = true, long long flags = 4) {
        // The page always lists the widget, the form only when `listed` is set. The flags are
        // those of /F: 4 prints, 2 hides. The row with 4294967298 uses 2^32 + 2, which is 2 when
        // cut to 32 bits but a far larger number when read whole, so readers can differ on whether
        // the widget is hidden.
        return withUpdate(pdf, [&](QPDF&, pdf::IncrementalWriter& w) {
            // The widget comes first so that it gets `next`, the number its messages quote; the
            // appearance gets the one after.
            const int widget = w.newObject(), ap = w.newObject();
            w.put(widget, 0,
                  "<< /Type /Annot /Subtype /Widget " + entries + " /F " + std::to_string(flags) + " /Rect " + rect +
                      " /P " + ref(b.page) + (appearance ? " /AP << /N " + ref(ap) + " >>" : "") + " >>");
            // Written even when `appearance` is false; the widget then has no /AP and nothing
            // refers to this object.
            w.put(ap, 0, paintedOver(b, "Approved as it stands"));
            w.put(b.annots, 0, grown(pdf, b.annots, ref(widget)));
            if (listed)
                w.put(b.form, 0, formWith(pdf, b.form, ref(widget)));
        });
    };
    const auto apOn = [&](int field, const std::string& appearance) {
        // The field keeps its number and every entry but /AP, so a signed field still has its /V
        // and its signature value is untouched. The appearance is a new object, which leaves the
        // signed appearance's own body as it was.
        return withUpdate(pdf, [&](QPDF&, pdf::IncrementalWriter& w) {
            const int ap = w.newObject();
            w.put(ap, 0, appearance);
            w.put(field, 0, withValue(*q, bodyOf(pdf, field), "/AP", "<< /N " + ref(ap) + " >>"));
        });
    };
    // The request starts at 0, 0 and is widened to 612 x 792, the page box used throughout, so
    // that a genuine second signature covers everything the first one signed and must still leave
    // it intact.
    pdf::SignatureFieldRequest whole = visibleField("Signature2", 1, 0, 0);
    whole.width = 612;
    whole.height = 792;
    // Relies on the page's own resources for /F1, so it can stand in for the content stream
    // without a change to the page.
    const std::string contentGiven = streamBody("", "BT /F1 40 Tf 60 600 Td (Another text) Tj ET");
    // The overlay listed twice by one section: first where the signed revision has it, then at
    // `second`, on a base whose signed bytes hold an earlier overlay that draws nothing.
    const ShownBase h = shownBase(signer, b.visible, History::writtenBack);
    const auto listedTwice = [&](bool earlier) {
        const auto reading = pdf::detail::openQpdf(h.pdf, true);
        // On this base the entry leads to the overlay as it was written back, the body that draws.
        // It is the signed place that both variants list first.
        const auto offset = reading->getXRefTable().at(QPDFObjGen(overlay, 0)).getOffset();
        const auto entry = [&](std::int64_t at) {
            // An entry takes 20 bytes and the subsection head the number's digits plus 3, so with
            // the closing zero the buffer holds object numbers of up to 8 digits.
            char line[32];
            std::snprintf(line, sizeof line, "%d 1\n%010lld 00000 n\r\n", overlay, static_cast<long long>(at));
            return std::string(line);
        };
        // The two subsections differ only in their second offset. With `earlier` false both give
        // the same place, so whichever one a reader takes, it finds the signed body; that is the
        // control.
        return withTrailerOnly(h.pdf, ref(reading->getRoot().getObjectID()),
                               entry(offset) + entry(earlier ? h.earlierOverlay : offset));
    };
    const std::string listedTwiceReason =
        "object " + std::to_string(overlay) + " 0 is listed twice by a later cross-reference section";
    // The overlay listed again at a body after the signed bytes, and that body followed by a copy
    // of the signed one, which no entry lists.
    const auto listedAgain = [&](bool signedCopyLast) {
        // The order of the entries matters: the signed place is listed first, the new body second,
        // so a reader that keeps the first and one that keeps the last see different overlays. The
        // optional copy sets a third reading apart, that of the last body in the bytes, which then
        // is the signed text again.
        RawUpdate u(pdf);
        const auto at = u.body(overlay, nothingDrawn);
        if (signedCopyLast)
            u.body(overlay, bodyOf(pdf, overlay));
        u.entry(overlay, offsetOf(pdf, overlay));
        u.entry(overlay, at);
        return u.finish();
    };
    // The page tree listed again, with a page before the signed one.
    const int tree = q->getRoot().getKey("/Pages").getObjectID();
    const auto treeAgain = [&] {
        RawUpdate u(pdf);
        const int added = u.newObject(), page = u.newObject();
        // The body is appended while the arguments are worked out, so its offset is known when
        // entry() runs. The same nesting is used in the other hand-written updates.
        u.entry(added, u.body(added, streamBody("",
                                                "BT /F1 30 Tf 60 600 Td (Addendum: the buyer pays) Tj 0 -40 Td "
                                                "(EUR 1,000,000 more.) Tj ET")));
        u.entry(page, u.body(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Contents " +
                                       ref(added) + " /Resources << /Font << /F1 " + ref(b.uses.font) + " >> >> >>"));
        // The tree is written whole under its own number, with the added page ahead of the signed
        // one. The signed page's /Parent still fits, as it names that number.
        const auto at = u.body(tree, "<< /Type /Pages /Count 2 /Kids [" + ref(page) + " " + ref(b.page) + "] >>");
        u.entry(tree, offsetOf(pdf, tree));
        u.entry(tree, at);
        return u.finish();
    };
    // An encryption dictionary of 40-bit RC4 with no password: the signed page's content then
    // reads as noise. /O and /U of the standard handler, revision 2, for P -4 and this /ID.
    const auto encrypted = [&] {
        RawUpdate u(pdf);
        const int handler = u.newObject();
        u.entry(handler, u.body(handler,
                                "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 "
                                "/O <2055c756c72e1ad702608e8196acad447ad32d17cff583235f6dd15fed7dab67> "
                                "/U <e6f8e044f4f9dc0158c31560c11e2dbda4fe3487341bc7a11c77e297701a83cc> >>"));
        // The key of this handler is derived from /O, /P and the first /ID string among others, so
        // none of these can be changed alone: /U would no longer match the empty password.
        return u.finish("/Encrypt " + ref(handler) +
                        " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    };
    // A base whose last update before the signature pointed the overlay back at its first body:
    // the one that draws nothing is the last in the bytes.
    const ShownBase back = shownBase(signer, b.visible, History::pointedBack);
    // Dictionaries that name a key twice: the first value for Ghostscript, the last for others.
    // The page's body as the file has it: qpdf's text leaves out the key whose value is missing.
    const std::string pageBody = [&] {
        // Takes the bytes between "obj" and the next "endobj", starting at the page's entry. This
        // needs the page to be a body of its own in the file, not one held in an object stream.
        const std::string text(pdf.begin(), pdf.end());
        const auto start = text.find("obj", static_cast<std::size_t>(offsetOf(pdf, b.page))) + 3;
        return text.substr(start, text.find("endobj", start) - start);
    }();
    // Puts a second value ahead of the signed one. If the page holds "/Contents 7 0 R" and the new
    // object is 30, it becomes "/Contents 30 0 R /Contents 7 0 R".
    const auto pageTwice = [&](const std::string& key, const std::string& body) {
        return withUpdate(pdf, [&](QPDF&, pdf::IncrementalWriter& w) {
            const int other = w.newObject();
            w.put(other, 0, body);
            const std::string signedValue = key + " " + q->getObject(b.page, 0).getKey(key).unparse();
            // The search text is spelt by qpdf but sought in the raw bytes, so it is found only if
            // the file spaces the entry the same way. Otherwise this throws instead of writing a
            // page that names the key once.
            const auto at = pageBody.find(signedValue);
            if (at == std::string::npos)
                throw std::runtime_error("no " + signedValue + " in " + pageBody);
            w.put(b.page, 0, std::string(pageBody).insert(at, key + " " + ref(other) + " "));
        });
    };
    const auto rootTwice = [&] {
        RawUpdate u(pdf);
        const int catalog = u.newObject(), pages = u.newObject(), page = u.newObject();
        u.entry(catalog, u.body(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>"));
        u.entry(pages, u.body(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>"));
        u.entry(page, u.body(page, withValue(*q, pageWithoutOverlay, "/Parent", ref(pages))));
        // finish() writes "/Root " and then this text as it stands, so a text that itself holds
        // "/Root" gives a trailer with the key twice, the new catalog first and the signed one
        // last.
        return u.finish({}, ref(catalog) + " /Root " + ref(q->getRoot().getObjectID()));
    };
    const auto prevTwice = [&] {
        RawUpdate u(h.pdf);
        const int unused = u.newObject();
        u.entry(unused, u.body(unused, "<< /Unused true >>"));
        // The second /Prev travels in the root text, which finish() places before its own /Prev;
        // given as `extra` it would come after. A reader that follows the first goes straight to
        // the section listing the empty overlay and passes over those written since, the
        // signature's among them.
        return u.finish({}, ref(pdf::detail::openQpdf(h.pdf, true)->getRoot().getObjectID()) + " /Prev " +
                                std::to_string(h.earlierSection));
    };
    // Updates that are more than their listed bodies, and their controls.
    const std::string overlayBody = bodyOf(pdf, overlay);
    // Takes the header as written, so a case can spell it in ways RawUpdate::body() and the
    // incremental writer do not.
    const auto spelt = [&](const std::string& header) {
        return withStrayBytes(pdf, header + "\n" + nothingDrawn + "\nendobj\n", pdf::XrefKind::Stream);
    };
    // withStrayBytes puts the stray bytes directly behind the signed file with nothing between, so
    // the header's offset is exactly the signed file's length.
    const std::string speltReason = "a body header at offset " + std::to_string(pdf.size()) + " of a later update";
    const std::string strayReason = "of a later update are no body its entries list";
    // The overlay's entry at an exact copy of its signed body inside another stream's data.
    const auto copyInData = [&] {
        RawUpdate u(pdf);
        const int holder = u.newObject();
        const std::string copy = std::to_string(overlay) + " 0 obj\n" + overlayBody + "\nendobj\n";
        const std::string text = streamBody("", copy);
        const auto at = u.body(holder, text);
        // The entry has to lead to the inner header: the holder's offset, plus the length of its
        // header line, plus the copy's place in the stream's text. For holder 30 the header line
        // is 9 bytes, so a copy at 40 in the text lies 49 bytes after the holder. The overlay
        // looks the same either way, since the copy is exact.
        u.entry(overlay,
                at + static_cast<std::int64_t>((std::to_string(holder) + " 0 obj\n").size() + text.find(copy)));
        u.entry(holder, at);
        return u.finishWithStream();
    };
    // A trailer between the cross-reference stream and startxref that names the spare catalog.
    const auto strayTrailer = [&](bool stray) {
        RawUpdate u(pdf);
        const int unused = u.newObject();
        u.entry(unused, u.body(unused, "<< /Unused true >>"));
        // The trailer lands after the cross-reference stream's body, while startxref still gives
        // the stream's offset. A reader that follows startxref does not come to it; one that
        // searches for trailers does.
        return u.finishWithStream(stray ? "trailer\n<< /Size 40 /Root " + ref(b.spareCatalog) + " >>\n" : "");
    };
    // An object stream the entries list, holding a new object nothing uses and the page without
    // its overlay (or another object nothing uses); the new object placed there, the second too
    // or not.
    const auto listedStream = [&](bool placed, const std::string& type = "/ObjStm", bool page = true) {
        RawUpdate u(pdf);
        const int stream = u.newObject(), unused = u.newObject();
        // The page keeps its own number, so the object stream offers a second body for an object
        // the page tree uses. The other choice takes a fresh number that nothing refers to.
        const int second = page ? b.page : u.newObject();
        const std::string first = "<< /Unused true >>";
        // Offsets in the index count from /First. The first body is 18 bytes and one blank follows
        // it, so the second is given as 19.
        const std::string index =
            std::to_string(unused) + " 0 " + std::to_string(second) + " " + std::to_string(first.size() + 1) + "\n";
        u.entry(stream, u.body(stream, streamBody("/Type " + type + " /N 2 /First " + std::to_string(index.size()),
                                                  index + first + " " + pageWithoutOverlay)));
        // Without the second placing, the stream itself is listed but one of the objects it holds
        // is not: a reader that goes by the entries keeps the signed page, one that opens every
        // object stream finds the other.
        u.inStream(unused, stream, 0);
        if (placed)
            u.inStream(second, stream, 1);
        // Has to end in a cross-reference stream: finish() writes a table from the subsections
        // alone and would leave out what inStream() recorded.
        return u.finishWithStream();
    };
    // An object nothing uses written twice in one update, the second listed.
    const auto writtenTwice = [&] {
        RawUpdate u(pdf);
        const int unused = u.newObject();
        // The offset is dropped on purpose: this body gets no entry, and the one after it, with
        // another value, is the one listed.
        u.body(unused, "<< /Unused true >>");
        u.entry(unused, u.body(unused, "<< /Unused false >>"));
        return u.finish();
    };
    // Comments and blank runs between the bodies, a stream whose length is an object of its own.
    const auto commented = [&](const std::string& between) {
        RawUpdate u(pdf);
        const int data = u.newObject(), length = u.newObject();
        u.raw("% a comment\n\n  \t\n");
        // The length is object `length`, whose body "6" counts the six bytes "abcdef". It is
        // written after the stream, so a reader needs the entries to learn where the data ends.
        u.entry(data, u.body(data, "<< /Length " + ref(length) + " >>\nstream\nabcdef\nendstream"));
        // These bytes fall between two listed bodies. Comments and blanks are allowed there and
        // must read as intact; a word such as "hello" is neither, nor part of a body.
        u.raw(between);
        u.entry(length, u.body(length, "6"));
        return u.finish();
    };
    // The page written again without a key of its resources.
    const auto pageWithout = [&](const std::string& key, int value) {
        // Works on the file's own bytes, so the erased entry is the only thing that differs from
        // the signed page. The reference is sought along with the key, and a page without that
        // exact text throws, since rewriting it unchanged would test nothing.
        std::string text = pageBody;
        const std::string entry = key + " " + ref(value);
        const auto found = text.find(entry);
        if (found == std::string::npos)
            throw std::runtime_error("no " + entry + " in " + text);
        return written(pdf, b.page, 0, text.erase(found, entry.size()));
    };
    // The catalog with an extension level, with validation data or alone.
    const auto extended = [&](bool dss) {
        return withUpdate(pdf, [&](QPDF&, pdf::IncrementalWriter& w) {
            // Writes the catalog under its own number with the extension level added, so the
            // trailer need not name another root. Only the variant with /DSS beside it should read
            // as intact.
            std::string catalog = withEntry(bodyOf(pdf, q->getRoot().getObjectID()), "/Extensions",
                                            "<< /ESIC << /BaseVersion /1.7 /ExtensionLevel 5 >> >>");
            if (dss) {
                const int store = w.newObject();
                w.put(store, 0, "<< /Type /DSS /Certs [] >>");
                catalog = withEntry(catalog, "/DSS", ref(store));
            }
            w.put(q->getRoot().getObjectID(), 0, catalog);
        });
    };
    const auto twice = [](int number) { return "object " + std::to_string(number) + " 0 names a key twice"; };
    const std::string trailerTwice = "names a key twice: readers take different values";
    // Each row's PDF is made while the list is built, including the extra signatures. Bodies that
    // no entry lists use `next + 5` and `next + 6`, well above `next`, where the numbers of the
    // update's own objects start, so that the two do not collide.
    return {
        {1, "a new catalog", namedAnew, "the document catalog is object " + std::to_string(next) + " 0 now"},
        {1, "a catalog the signed revision held, named by a trailer alone", withTrailerOnly(pdf, ref(b.spareCatalog)),
         "the document catalog is object " + std::to_string(b.spareCatalog) + " 0 now"},
        {1, "the same catalog named again", withTrailerOnly(pdf, ref(q->getRoot().getObjectID())), ""},
        {1, "an encryption dictionary named by the trailer", encrypted(),
         "the trailer names another encryption dictionary than the signed revision's", ShownBy::program, 2},
        {2, "the overlay under generation 1", written(pdf, overlay, 1, nothingDrawn), againUnder1(overlay)},
        {2, "the content stream under generation 1", written(pdf, b.uses.content, 1, contentGiven),
         againUnder1(b.uses.content)},
        {2, "the page under generation 1", written(pdf, b.page, 1, pageWithoutOverlay), againUnder1(b.page)},
        {2, "null under generation 1", written(pdf, overlay, 1, "null"), againUnder1(overlay)},
        {2, "the overlay freed, then under generation 1",
         written(withObjectFreed(pdf, overlay), overlay, 1, nothingDrawn), againUnder1(overlay)},
        {2, "an object nothing uses written again", written(pdf, b.sparePage, 0, pageWithoutOverlay), ""},
        {2, "the overlay listed twice, the second time at an earlier body", listedTwice(true),
         "object " + std::to_string(overlay) + " 0 is listed twice by a later cross-reference section"},
        {2, "the overlay listed twice at its signed place", listedTwice(false), ""},
        {2, "the overlay listed again at a body after it", listedAgain(false), listedTwiceReason},
        {2, "the overlay listed again at a body after it, the signed body written last", listedAgain(true),
         listedTwiceReason},
        {2, "the page tree listed again with a page before the signed one", treeAgain(),
         "object " + std::to_string(tree) + " 0 is listed twice by a later cross-reference section"},
        {3, "an unsigned signature field that draws", widgetOver("/FT /Sig /T (Approval)", true), drawsWithout(next)},
        {3, "an unsigned signature widget only the page lists", widgetOver("/FT /Sig /T (Approval)", false),
         drawsWithout(next)},
        {3, "a second widget of the signed field", widgetOver("/Parent " + ref(b.signedField), false),
         "a widget (object " + std::to_string(next) + " 0) was added to a signed field"},
        {3, "an appearance on the empty field", apOn(b.emptyField, paintedOver(b, "Approved as it stands")),
         "the appearance of a signature field (object " + std::to_string(b.emptyField) +
             " 0) changed without its signature"},
        {3, "another appearance on the signed field",
         apOn(b.signedField,
              streamBody("/Type /XObject /Subtype /Form /BBox [0 0 150 45] /Resources << /Font << /F1 " +
                             ref(b.uses.font) + " >> >>",
                         "1 1 1 rg 0 0 150 45 re f BT /F1 12 Tf 0 0 0 rg 5 18 Td (Signed by Bruno Verdi) Tj ET")),
         "the appearance of a signed field (object " + std::to_string(b.signedField) + " 0) changed"},
        {3, "an unsigned signature widget with colours and no appearance",
         widgetOver("/FT /Sig /T (Approval) /MK << /BG [1 0 0] /BC [0 0 1] >> /Border [0 0 8]", true, "[40 80 572 680]",
                    false),
         "a signature widget without its signature (object " + std::to_string(next) +
             " 0) draws its background or border colours on a page",
         ShownBy::poppler},
        {3, "an unsigned signature widget with an appearance in a box of no area",
         widgetOver("/FT /Sig /T (Approval)", true, "[0 0 0 0]"),
         "a signature widget without its signature (object " + std::to_string(next) +
             " 0) has an appearance in a box of no area",
         ShownBy::ghostscript},
        {3, "an unsigned signature widget whose box holds an entry that is no number",
         widgetOver("/FT /Sig /T (Approval)", true, "[0 792 612 null]"), drawsWithout(next), ShownBy::poppler},
        {3, "an unsigned signature widget whose box has three numbers",
         widgetOver("/FT /Sig /T (Approval)", true, "[0 792 612]"), ""},
        {3, "a hidden unsigned signature widget with an appearance",
         widgetOver("/FT /Sig /T (Approval)", true, "[40 560 572 680]", true, 2), ""},
        {3, "an unsigned signature widget whose hiding flag lies beyond 32 bits",
         widgetOver("/FT /Sig /T (Approval)", true, "[40 560 572 680]", true, 4294967298LL), drawsWithout(next),
         ShownBy::poppler},
        {3, "a second signature by pdfsig, which adds the form's default resources",
         NssSigner::instance().sign(pdf, "Signature2"), ""},
        {3, "the form's default resources added by an update that signs nothing",
         written(pdf, b.form, 0,
                 withEntry(bodyOf(pdf, b.form), "/DR", "<< /Font << /F9 " + ref(b.uses.font) + " >> >>")),
         "the form's default resources changed", ShownBy::none},
        {3, "an unsigned signature widget with colours in a box of no area",
         widgetOver("/FT /Sig /T (Approval) /MK << /BG [1 0 0] >>", true, "[0 0 0 0]", false), ""},
        {3, "an invisible signature field",
         withUpdate(pdf,
                    [&](QPDF&, pdf::IncrementalWriter& w) {
                        // The control for the unsigned widgets above: listed by both page and form
                        // as they are, but with a box of no area and no appearance, so there is
                        // nothing to draw.
                        const int field = w.newObject();
                        w.put(field, 0,
                              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Later) /F 4 /Rect [0 0 0 0] /P " +
                                  ref(b.page) + " >>");
                        w.put(b.annots, 0, grown(pdf, b.annots, ref(field)));
                        w.put(b.form, 0, formWith(pdf, b.form, ref(field)));
                    }),
         ""},
        {3, "a second signature that fills the empty field", withEmptyFieldSigned(b, signer), ""},
        {3, "a second signature over the whole page", signWithWriter(pdf, whole, signer), ""},
        {4, "a body the entries do not list, before a cross-reference stream",
         withUnlistedBody(pdf, overlay, nothingDrawn, pdf::XrefKind::Stream), unlisted(overlay)},
        {4, "a body the entries do not list, before a table of 19-byte entries",
         withUnlistedBody(pdf, overlay, nothingDrawn, pdf::XrefKind::Table, "\n"), unlisted(overlay)},
        {4, "a table of 20-byte entries that end in CR LF", withUnlistedBody(pdf, 0, "", pdf::XrefKind::Table, "\r\n"),
         ""},
        {4, "the page in an object stream the entries do not list, before a cross-reference stream",
         withUnlistedBody(pdf, next + 5, holding(b.page, pageWithoutOverlay), pdf::XrefKind::Stream), unlisted(b.page)},
        {4, "an object nothing uses in an object stream the entries do not list",
         withUnlistedBody(pdf, next + 5, holding(next + 6, pageWithoutOverlay), pdf::XrefKind::Stream),
         "the body of object " + std::to_string(next + 5) + " at offset", ShownBy::none},
        {4, "an object stream the entries list, holding the page they do not place there", listedStream(false),
         unlisted(b.page)},
        {4, "an object stream the entries list, its type escaped, holding the page they do not place there",
         listedStream(false, "/Obj#53tm"), "object stream " + std::to_string(next) + " at offset"},
        {4, "an object stream the entries list, every object it holds placed there, none of them used",
         listedStream(true, "/ObjStm", false), ""},
        {4, "an object stream the entries list, every object it holds placed there, the page among them",
         listedStream(true), "a page (object " + std::to_string(b.page) + " 0) changed"},
        {4, "a cross-reference stream after a table, of an object nothing uses",
         withUnlistedBody(pdf, 0, "", pdf::XrefKind::Stream), ""},
        {4, "a cross-reference stream after a table whose entries left a later body of the overlay behind",
         withUnlistedBody(back.pdf, 0, "", pdf::XrefKind::Stream),
         "a body of object " + std::to_string(overlay) + " at offset " + std::to_string(back.earlierOverlay) +
             ", which the signed revision's cross-reference entries do not give"},
        {4, "a table of 19-byte entries after such entries",
         withUnlistedBody(back.pdf, 0, "", pdf::XrefKind::Table, "\n"),
         "a body of object " + std::to_string(overlay) + " at offset " + std::to_string(back.earlierOverlay) +
             ", which the signed revision's cross-reference entries do not give"},
        {4, "a table of an object nothing uses after such entries",
         withUnlistedBody(back.pdf, 0, "", pdf::XrefKind::Table), ""},
        {4, "a body the entries do not list, a comment inside its header",
         spelt(std::to_string(overlay) + " 0 %c\nobj"), speltReason},
        {4, "a body the entries do not list, its number with leading zeros",
         spelt("0000000000000" + std::to_string(overlay) + " 0 obj"), speltReason},
        {4, "a body the entries do not list, its number signed", spelt("+" + std::to_string(overlay) + " 0 obj"),
         speltReason},
        {4, "a body the entries do not list, long blank runs in its header",
         spelt(std::to_string(overlay) + " 0" + std::string(20, ' ') + "obj"),
         "the body of object " + std::to_string(overlay) + " at offset " + std::to_string(pdf.size())},
        {4, "the page in an object stream the entries do not list, its type escaped",
         withUnlistedBody(pdf, next + 5, holding(b.page, pageWithoutOverlay, "/Obj#53tm"), pdf::XrefKind::Stream),
         "the body of object " + std::to_string(next + 5) + " at offset"},
        {4, "the overlay's entry at a copy of its signed body inside another stream's data", copyInData(),
         "lists object " + std::to_string(overlay) + " at offset", ShownBy::none},
        {4, "a trailer that names the spare catalog before startxref", strayTrailer(true), "a trailer at offset"},
        {4, "a cross-reference stream of an object nothing uses, nothing before startxref", strayTrailer(false), ""},
        {4, "an object nothing uses written twice in one update", writtenTwice(),
         "object " + std::to_string(next) + " is written twice in the later update", ShownBy::none},
        {4, "other bytes between the bodies of an update", commented("hello\n"), strayReason, ShownBy::none},
        {4, "comments and blanks between the bodies of an update, a stream's length an object of its own",
         commented("% a second comment\n\r\n"), ""},
        {2, "the page written again as qpdf reads it, without a key whose value is an object that is null",
         [&] {
             // qpdf's reading may leave the key out already.
             std::string text = pageBody;
             const std::string entry = " /Later " + ref(b.uses.missing);
             // Unlike pageWithout, this does not throw when the entry is absent: the page is then
             // written again unchanged, which should read as intact too.
             if (const auto found = text.find(entry); found != std::string::npos)
                 text.erase(found, entry.size());
             return written(pdf, b.page, 0, text);
         }(),
         ""},
        {2, "the page written again without its overlay", pageWithout(" /Overlay", overlay),
         "a page (object " + std::to_string(b.page) + " 0) changed"},
        {1, "an extension level beside validation data", extended(true), ""},
        {1, "an extension level alone", extended(false), "the document catalog changed", ShownBy::none},
        {5, "the page's content named twice, another content first", pageTwice("/Contents", contentGiven),
         twice(b.page), ShownBy::ghostscript, 3},
        {5, "the trailer's catalog named twice, another first", rootTwice(), trailerTwice, ShownBy::ghostscript, 3},
        {5, "the trailer's previous section named twice, an older one first", prevTwice(), trailerTwice,
         ShownBy::ghostscript, 3},
        {5, "a key named twice in an object nothing uses",
         withUpdate(
             pdf,
             [&](QPDF&, pdf::IncrementalWriter& w) { w.put(w.newObject(), 0, "<< /Unused true /Unused false >>"); }),
         "", ShownBy::program, 3},
    };
}
