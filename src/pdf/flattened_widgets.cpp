#include "pdf/flattened_widgets.h"

#include "pdf/pdf_objects.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <string>

namespace pdf {

namespace {

int pageRotation(QPDFObjectHandle page) {
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    if (!rotate.isInteger())
        return 0;
    return static_cast<int>(((rotate.getIntValue() % 360) + 360) % 360);
}

// Draws the page's widget appearances into its content and takes those widgets off the page, as
// a reader lays them over it; false when there is nothing to draw (the page is left as it was).
bool flattenPage(QPDF& qpdf, QPDFObjectHandle pageObject) {
    QPDFObjectHandle annots = pageObject.getKey("/Annots");
    if (!annots.isArray())
        return false;
    QPDFPageObjectHelper page(pageObject);
    QPDFObjectHandle resources;
    QPDFObjectHandle xobjects;
    const int rotate = pageRotation(pageObject);
    int nextName = 1;
    std::string drawn;
    std::vector<QPDFObjectHandle> kept;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (!annot.isDictionary() || QPDFAnnotationObjectHelper(annot).getSubtype() != "/Widget") {
            kept.push_back(annot);
            continue;
        }
        // A normal appearance that is one stream is drawn whatever /AS names (poppler writes
        // "/AS /N" beside it); qpdf would look for a state of that name and find none.
        QPDFObjectHandle ap = annot.getKey("/AP");
        if (annot.hasKey("/AS") && ap.isDictionary() && ap.getKey("/N").isStream())
            annot.removeKey("/AS");
        QPDFAnnotationObjectHelper widget(annot);
        QPDFObjectHandle appearance = widget.getAppearanceStream("/N");
        if (!appearance.isStream() || (widget.getFlags() & (an_hidden | an_no_view)) != 0) {
            kept.push_back(annot);
            continue;
        }
        if (!resources.isInitialized()) {
            resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                pageObject.replaceKey("/Resources", resources);
            }
            xobjects = resources.getKey("/XObject");
            // A copy, so that pages sharing the dictionary do not see the new names.
            xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        }
        const std::string name = resources.getUniqueResourceName("/QwAp", nextName);
        const std::string content = widget.getPageContentForAppearance(name, rotate, 0, an_hidden | an_no_view);
        if (content.empty()) {
            kept.push_back(annot);
            continue;
        }
        xobjects.replaceKey(name, appearance);
        drawn += content;
    }
    if (drawn.empty())
        return false;
    page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "\nQ\n" + drawn), false);
    pageObject.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    return true;
}

// Leaves the document with the given pages only and nothing else that leads to the others, so
// that the copy written stays small however large the document is.
void keepOnly(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages) {
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle tree = root.getKey("/Pages");
    for (const std::string& key : root.getKeys()) {
        if (key != "/Type" && key != "/Pages" && key != "/OCProperties")
            root.removeKey(key);
    }
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    for (QPDFObjectHandle page : pages)
        page.replaceKey("/Parent", tree);
    qpdf.getTrailer().removeKey("/Info");
    qpdf.updateAllPagesCache();
}

}  // namespace

int FlattenedWidgets::indexOf(int page) const {
    const auto at = std::lower_bound(pages.begin(), pages.end(), page);
    return at != pages.end() && *at == page ? static_cast<int>(at - pages.begin()) : -1;
}

FlattenedWidgets FlattenedWidgets::of(std::span<const std::uint8_t> document, std::optional<int> only) {
    try {
        const auto qpdf = detail::openQpdf(document, false);
        // Inherited resources and boxes move onto the pages, which then stand alone.
        qpdf->pushInheritedAttributesToPage();
        const std::vector<QPDFObjectHandle> all = qpdf->getAllPages();
        FlattenedWidgets result;
        std::vector<QPDFObjectHandle> drawn;
        for (int i = 0; i < static_cast<int>(all.size()); ++i) {
            if (only && *only != i)
                continue;
            if (flattenPage(*qpdf, all[static_cast<std::size_t>(i)])) {
                result.pages.push_back(i);
                drawn.push_back(all[static_cast<std::size_t>(i)]);
            }
        }
        if (drawn.empty())
            return {};
        keepOnly(*qpdf, drawn);
        QPDFWriter writer(*qpdf);
        writer.setOutputMemory();
        // Streams go over as they are: nothing is decoded or compressed again.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        result.bytes.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
        return result;
    } catch (const std::exception&) {
        // The pages are then shown as the engine draws them.
        return {};
    }
}

}  // namespace pdf
