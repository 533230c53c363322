/*
 * Keeps the documents as shared entries in one vector and finds them by index or by key. The add
 * methods build an entry from a chosen file, a native path or generated bytes and hand it to
 * append, which gives it its index. Removal only flags an entry and frees its bytes, so the other
 * entries keep their places and the counts have to test isRemoved. After reset the list holds one
 * empty entry, and documents added later follow it. The selection is an index and a key that are
 * written together.
 */
#include "documents/documents_stack.h"

#include "core/logger.h"
#include "core/store_service.h"

#include <QUrl>

#include <algorithm>

namespace {

const Logger& logger() {
    static const Logger log(QStringLiteral("DocumentsStack "));
    return log;
}

}  // namespace

DocumentsStack& DocumentsStack::instance() {
    static DocumentsStack stack;
    return stack;
}

// Assigns a new value into the same static object, so references obtained from instance() stay
// valid.
void DocumentsStack::resetInstance() { instance() = DocumentsStack(); }

int DocumentsStack::numActiveDoc() const {
    return static_cast<int>(
        std::count_if(_qlDocuments.begin(), _qlDocuments.end(), [](const Document& d) { return !d->isRemoved; }));
}

int DocumentsStack::numRenderedDoc() const {
    return static_cast<int>(std::count_if(_qlDocuments.begin(), _qlDocuments.end(),
                                          [](const Document& d) { return !d->isRemoved && d->isRendered; }));
}

// One is subtracted after the filter: four entries neither removed, rendered nor failed give 3,
// and no match gives -1.
int DocumentsStack::numToRenderDoc() const {
    return static_cast<int>(
               std::count_if(_qlDocuments.begin(), _qlDocuments.end(),
                             [](const Document& d) { return !d->isRemoved && !d->isRendered && !d->isRenderFailed; })) -
           1;
}

// Counts the entries still present between 0 and n, both ends excluded. With indexes 1, 2 and 3 of
// which 2 is removed, n = 3 gives 1.
int DocumentsStack::activePosition(int n) const {
    return static_cast<int>(std::count_if(_qlDocuments.begin(), _qlDocuments.end(), [n](const Document& d) {
        return !d->isRemoved && d->index > 0 && d->index < n;
    }));
}

// Removed entries are found too, so a caller that needs a usable document must test isRemoved
// itself.
DocumentsStack::Document DocumentsStack::get(int index) const {
    for (const Document& d : _qlDocuments) {
        if (d->index == index)
            return d;
    }
    return nullptr;
}

DocumentsStack::Document DocumentsStack::getByKey(const QString& key) const {
    for (const Document& d : _qlDocuments) {
        if (d->key == key)
            return d;
    }
    return nullptr;
}

// Gives the position in the vector, not the stored index, and -1 for an unknown key.
int DocumentsStack::getIndexByKey(const QString& key) const {
    for (std::size_t i = 0; i < _qlDocuments.size(); ++i) {
        if (_qlDocuments[i]->key == key)
            return static_cast<int>(i);
    }
    return -1;
}

// An unknown index returns null and leaves the previous selection as it was.
DocumentsStack::Document DocumentsStack::selectByIndex(int index) {
    Document d = get(index);
    if (d) {
        selectedIndex = index;
        selectedKey = d->key;
    }
    return d;
}

DocumentsStack::Document DocumentsStack::selectByKey(const QString& key) {
    Document d = getByKey(key);
    if (d) {
        selectedKey = key;
        selectedIndex = d->index;
    }
    return d;
}

// Only the first key is kept until an empty one clears it: "a", "b", "" leaves "a", then "a", then
// nothing.
void DocumentsStack::firstDocSigned(const QString& key) {
    if (key.isEmpty() || firstSignedKey.isEmpty())
        firstSignedKey = key;
}

// The index is read before the push, so it must stay ahead of push_back.
DocumentsStack::Document DocumentsStack::append(Document document) {
    document->index = numDoc();
    _qlDocuments.push_back(document);
    return document;
}

DocumentsStack::Document DocumentsStack::addFile(const ChosenFile& file) {
    auto document = std::make_shared<MultidocDocument>();
    document->loadFile(file);
    return append(std::move(document));
}

// Takes a plain path as it is and turns a file address into a local path first. Null means that
// the address was refused or had no local path, and then nothing is appended.
DocumentsStack::Document DocumentsStack::addNativeFile(const QString& path, const QByteArray& bytes) {
    QString local = path;
    if (path.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        const QString host = url.host();
        if (!url.isValid() ||
            !(host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)) {
            logger().warning(QStringLiteral("SRV.STACK.ADD.NATIVE: refused a file address with host ") + host);
            return nullptr;
        }
        // toLocalFile would turn a host into a network share; the host is checked above.
        QUrl withoutHost = url;
        withoutHost.setHost(QString());
        local = withoutHost.toLocalFile();
        if (local.isEmpty())
            return nullptr;
    }
    auto document = std::make_shared<MultidocDocument>();
    document->setFilePath(local);
    document->folderPath = FileExtention::parent(local);
    document->content = bytes;
    document->size = bytes.size();
    if (!document->isPdf)
        document->overrideContentToView();
    return append(std::move(document));
}

DocumentsStack::Document DocumentsStack::addGeneratedDocument(const QString& name, const QByteArray& bytes,
                                                              const QString& sourceFolder) {
    logger().fine(QStringLiteral("SRV.STACK.ADD.GENERATED: ") + name);
    auto document = std::make_shared<MultidocDocument>();
    document->setFilePath(FileExtention::name(name));
    document->content = bytes;
    document->size = bytes.size();
    document->signedName = document->fileName;
    document->sourceFolder = sourceFolder;
    if (!document->isPdf)
        document->overrideContentToView();
    return append(std::move(document));
}

// The entry stays in the vector, because erasing it would shift the later ones away from their
// indexes. Entries that are not isReal are left alone.
void DocumentsStack::removeDocument(const QString& key) {
    for (const Document& d : _qlDocuments) {
        if (d->key == key && d->isReal) {
            d->isRemoved = true;
            d->content.reset();
            d->contentToView.reset();
            dropTemporary(*d);
        }
    }
}

// Looks for a neighbour only when the selected document is the deleted one. With indexes 0 to 4
// and 2 deleted, it tries 3, 4 and then 1; index 0 is never tried, and if none is usable the
// deleted index comes back.
int DocumentsStack::docToSelect(int selectedIndex, int deletedIndex) const {
    if (isEmpty())
        return 0;
    if (selectedIndex != deletedIndex)
        return selectedIndex;
    const auto usable = [this](int i) {
        const Document d = get(i);
        return d && !d->isRemoved;
    };
    for (int i = deletedIndex + 1; i < numDoc(); ++i) {
        if (usable(i))
            return i;
    }
    for (int i = deletedIndex - 1; i >= 1; --i) {
        if (usable(i))
            return i;
    }
    return deletedIndex;
}

// The file is removed while temporaryPath still names it; clearing the path first would leave
// nothing to remove it by.
void DocumentsStack::dropTemporary(MultidocDocument& document) {
    if (document.existTemporary())
        StoreService::instance().removeTemporary(document.temporaryPath);
    document.temporaryPath.clear();
    document.signedPieces.clear();
}

// Temporary files go first, while the old entries still hold their paths. The new list is complete
// before it replaces the old one.
void DocumentsStack::reset() {
    for (const Document& d : _qlDocuments)
        dropTemporary(*d);
    std::vector<Document> fresh;
    fresh.push_back(MultidocDocument::createEmpty());
    _qlDocuments = std::move(fresh);
}
