#include "pdf/flattened_widgets.h"

#include "pdf/pdf_objects.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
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

// A new file of the given pages alone, with what they use; streams go over as they are, nothing
// decoded or compressed again, so the copy stays small however large the document is.
std::vector<std::uint8_t> copyOf(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages) {
    QPDF copy;
    copy.emptyPDF();
    QPDFPageDocumentHelper helper(copy);
    for (const QPDFObjectHandle& page : pages)
        helper.addPage(page, false);
    QPDFObjectHandle layers = qpdf.getRoot().getKey("/OCProperties");
    if (layers.isDictionary())
        copy.getRoot().replaceKey(
            "/OCProperties", copy.copyForeignObject(layers.isIndirect() ? layers : qpdf.makeIndirectObject(layers)));
    QPDFWriter writer(copy);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

}  // namespace

int FlattenedWidgets::indexOf(int page) const {
    const auto at = std::lower_bound(pages.begin(), pages.end(), page);
    return at != pages.end() && *at == page ? static_cast<int>(at - pages.begin()) : -1;
}

FlattenedWidgets FlattenedWidgets::of(std::span<const std::uint8_t> document, std::optional<int> only) {
    return ViewReading(document).flatten(only);
}

struct ViewReading::Impl {
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> objects;
    std::vector<PdfPage> pages;
    std::vector<bool> looked;
};

ViewReading::ViewReading(std::span<const std::uint8_t> document) : impl_(std::make_unique<Impl>()) {
    try {
        auto qpdf = detail::openQpdf(document, false);
        // Inherited resources and boxes move onto the pages, which a copy then takes alone.
        qpdf->pushInheritedAttributesToPage();
        for (detail::PageInfo& info : detail::readPages(*qpdf)) {
            impl_->pages.push_back(info.page);
            impl_->objects.push_back(info.object);
        }
        impl_->looked.assign(impl_->pages.size(), false);
        impl_->qpdf = std::move(qpdf);
    } catch (const std::exception&) {
        // The pages are then shown as the engine reads them.
        impl_->pages.clear();
        impl_->objects.clear();
    }
}

ViewReading::~ViewReading() = default;

const std::vector<PdfPage>& ViewReading::pages() const { return impl_->pages; }

bool ViewReading::looked(int page) const {
    return page >= 0 && page < static_cast<int>(impl_->looked.size()) && impl_->looked[std::size_t(page)];
}

FlattenedWidgets ViewReading::flatten(std::optional<int> only) {
    if (!impl_->qpdf)
        return {};
    try {
        FlattenedWidgets result;
        std::vector<QPDFObjectHandle> drawn;
        for (int i = 0; i < static_cast<int>(impl_->objects.size()); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if ((only && *only != i) || impl_->looked[at])
                continue;
            impl_->looked[at] = true;
            if (flattenPage(*impl_->qpdf, impl_->objects[at])) {
                result.pages.push_back(i);
                drawn.push_back(impl_->objects[at]);
            }
        }
        if (drawn.empty())
            return {};
        result.bytes = copyOf(*impl_->qpdf, drawn);
        return result;
    } catch (const std::exception&) {
        // The pages are then shown as the engine draws them.
        return {};
    }
}

}  // namespace pdf
