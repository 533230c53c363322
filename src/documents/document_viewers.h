#pragma once

#include <QString>

#include <optional>

// What the document services need of the viewer bindings (one viewer per document). The viewer
// layer implements it; without one no document has a binding.
class DocumentViewers {
public:
    virtual ~DocumentViewers() = default;
    // The list index the document's binding was made with; none when it has no binding.
    virtual std::optional<int> bindingIndex(const QString& docKey) const = 0;
    // Has the document's viewer rebuild its page overlays, when it has its document loaded.
    virtual void invalidate(const QString& docKey) = 0;
};
