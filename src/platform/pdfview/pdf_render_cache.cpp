/*
 * Keeps rendered pictures in a list from most to least recently used, with their total size in
 * bytes_, and drops from the back when the limit is passed.
 */
#include "platform/pdfview/pdf_render_cache.h"

QImage PdfRenderCache::find(const PdfRenderRequest& request) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->request == request) {
            // Splicing relinks the entry without copying it.
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().image;
        }
    }
    return {};
}

QImage PdfRenderCache::anyWholePage(int page) const {
    for (const Entry& entry : entries_) {
        if (entry.request.page == page && entry.request.clip.isEmpty())
            return entry.image;
    }
    return {};
}

void PdfRenderCache::insert(const PdfRenderRequest& request, const QImage& image) {
    // An entry for the same request is removed first, so no picture is counted twice.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->request == request) {
            bytes_ -= it->image.sizeInBytes();
            entries_.erase(it);
            break;
        }
    }
    // A picture above the whole limit would push out everything, itself included.
    if (image.isNull() || image.sizeInBytes() > limit_)
        return;
    entries_.push_front({request, image});
    bytes_ += image.sizeInBytes();
    while (bytes_ > limit_ && !entries_.empty()) {
        bytes_ -= entries_.back().image.sizeInBytes();
        entries_.pop_back();
    }
}

void PdfRenderCache::clear() {
    entries_.clear();
    bytes_ = 0;
}
