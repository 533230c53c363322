#pragma once

#include "core/models/document_content.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PdfViewerHandle;
namespace cms {
class Pkcs7;
}

// A file chosen in the file dialog: its bytes come with it (none when the dialog gave none), and
// the digest their read carried along when there is one.
struct ChosenFile {
    QString path;
    QString name;
    std::optional<QByteArray> bytes;
    std::shared_ptr<const pdf::Sha256State> digest = nullptr;
};

// A file dropped on the window: its bytes are read on request.
struct DroppedFile {
    QString path;
};

// Path and name helpers on the platform's paths.
namespace FileExtention {
// From the last dot of the last path component; empty when it has no dot or only a leading one.
QString ext(const QString& path);
// The last path component (the whole text when there is no separator).
QString name(const QString& path);
// The parent folder, in the platform's separators, without a trailing separator.
QString parent(const QString& path);
}  // namespace FileExtention

// One open document of the signing workspace. Shared: the list, the viewer binding and a running
// signing step may all hold it; removal drops its bytes, never the record.
class MultidocDocument {
public:
    MultidocDocument();

    // The placeholder at index 0: the empty page asset, loaded synchronously.
    static std::shared_ptr<MultidocDocument> createEmpty();
    // A source name for the viewer that differs at every call: UTC time to the microsecond, "-", name.
    static QString newViewName(const QString& name);

    // fullPath in the platform's separators, fileName its last component, a new viewName and the
    // type flags. folderPath is the caller's.
    void setFilePath(const QString& path);
    // Only the last path component is kept: an output name never holds a separator.
    void setSignedName(const QString& name);
    void setTypeByName();
    // signedName when set, else fileName.
    QString outputName() const;
    // Lower-case extension, with its dot, of the output name.
    QString fileExt() const;
    // The placeholder picture for the extension of the output name.
    void overrideContentToView();

    // Never throw: errors are logged and the record keeps what was set so far.
    void loadFile(const ChosenFile& file);
    // Reads the bytes off the UI thread; a failed read leaves a nameless record showing the empty page.
    // The caller keeps the record alive until it completes.
    QCoro::Task<> loadDropFile(DroppedFile file);

    bool existTemporary() const { return !temporaryPath.isEmpty(); }
    // Pieces written one after the other as one buffer; a single piece is shared, not copied.
    static QByteArray joinPieces(QList<QByteArray> pieces);
    // A whole file, or none when it cannot be read. Safe on any thread.
    static std::optional<QByteArray> readBytes(const QString& path);
    // The bytes a further signature or a save starts from: the signed result not saved yet when
    // there is one (held in memory, else read back from its temporary file), else the content.
    // Off the UI thread; none when the temporary file cannot be read, since the older content
    // would drop a signature.
    QCoro::Task<std::optional<QByteArray>> signedBytes() const;
    // content := the signed result (from memory, else from the temporary file). A PDF's updates
    // are appended to its content where it lies when nothing else holds it and there is room, so
    // the document is not copied. False when the file cannot be read (content unchanged).
    QCoro::Task<bool> useTemporary();
    // Back to the source file as it was before the run: its bytes, type flags and placeholder
    // picture; the signed output is forgotten. False on a read error (nothing changed).
    QCoro::Task<bool> undoTemporary();

    // The document's folder with a trailing separator.
    QString filePath() const;
    // The output name shortened to n characters at most.
    QString getFileNameCompact(int n) const;
    QString getSignedPdfName() const;
    QString getSignedXmlName() const;
    QString getSignedP7mMatrioska() const;
    QString getSignedP7mParallel() const;
    // fileName with `count` trailing ".p7m" removed.
    QString getFileNameLevel(int count) const;
    // The name of the content at level a of an envelope `depth` levels deep.
    QString getFileRealNameLevel(int a, int depth) const;

    QString key;
    QString fullPath;
    QString fileName;
    QString signedName;
    QString temporaryPath;
    // The signed result not saved yet, kept in memory beside its temporary file: the pieces
    // written one after the other (a PDF's earlier bytes shared with the content, then each
    // update). Empty when only the file holds it; always empty without a temporary file.
    QList<QByteArray> signedPieces;
    QString viewName;
    QString folderPath;
    // A generated document's source folder: its save dialogs start there, though it shares no
    // folder with other documents.
    QString sourceFolder;
    DocumentContent content;
    std::optional<QByteArray> contentToView;
    std::shared_ptr<const cms::Pkcs7> pkcs7;
    qint64 size = 0;
    bool isPdf = false;
    bool isP7m = false;
    bool isXml = false;
    bool isReal = true;
    bool isRendered = false;
    // The viewer could not show it; loading stops waiting for it.
    bool isRenderFailed = false;
    bool isAnalyzed = false;
    bool isSignedUnsaved = false;
    bool toSave = false;
    bool isRemoved = false;
    int p7mLevels = -1;
    int index = -1;
    std::shared_ptr<PdfViewerHandle> _viewerHandle;
};
