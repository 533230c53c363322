#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class MultidocDocument;
class TraceEvent;

// The outcome of saving the marked documents.
struct StoreResult {
    int failed = 0;
    // fileName of each document that failed, in order; "<uncaught>" for an error no document
    // can be blamed for.
    QStringList failedNames;
    int saved = 0;
    // The name chosen in the save-as dialog was refused (a link, a folder or a special file), or
    // a chosen folder reached through another user's link.
    bool refusedName = false;
};

// The documents marked for the next save, as the save looks at them.
struct DocumentsToSave {
    // No marked document with a name lies in another folder than the one marked before it.
    bool allSameFolder = true;
    std::shared_ptr<MultidocDocument> first;
    int count = 0;
    // filePath() of the last marked document.
    QString folder;
    std::vector<std::shared_ptr<MultidocDocument>> documents;
};

// The saving half of the store: signed documents to their final place. It keeps the method
// names of StoreService, whose settings half lives in the core and cannot reach the documents.
class StoreServiceSaving {
public:
    static StoreServiceSaving& instance();
    // Tests: forget the picked folders and the callback.
    static void resetInstance();

    using Document = std::shared_ptr<MultidocDocument>;
    // Some user document of the list is signed-unsaved and not removed.
    bool isToSave() const;
    // Saves the documents marked toSave: one through the save-as dialog, several into one folder
    // (the common folder when it was chosen before, else the folder chooser). Never throws; the
    // outcome goes to the signing progress and the session's error code.
    QCoro::Task<StoreResult> localStoreDocuments(std::vector<Document> list);
    // Writes one document and points its record at the written file. With overwrite a file that
    // exists is replaced atomically (the dialog has asked), and a name that is no regular file is
    // refused (SaveTargetRefused); without, an existing name is never touched: "-1" to "-29" are
    // tried, and when every name is taken the save fails. Throws StoreException for every other
    // save that wrote nothing.
    QCoro::Task<QString> saveFile(Document document, QString path, bool overwrite);
    static DocumentsToSave _inspectDocumentsToSave(const std::vector<Document>& list);
    bool _hasFolderPermission(const QString& folder) const;
    void _rememberPickedFolder(const QString& folder, TraceEvent& trace);
    // Where the save dialogs of the document start: its folder, a generated document's source
    // folder; empty when neither is a folder.
    static QString startFolder(const MultidocDocument& doc);
    // The name the save-as dialog proposes in folder: the output name, or the first free
    // alternative when that would be the document's own source file.
    static QString proposedName(const MultidocDocument& doc, const QString& folder);
    // The name number i (1..29) tried for path when it is taken.
    static QString alternativeName(const QString& path, int i);

    // Folders chosen in the folder chooser since start, normalised; kept across sign-outs.
    QStringList pickedFolders;
    // The outcome of the last localStoreDocuments: a cancelled dialog saved and failed nothing.
    StoreResult lastResult;
    // Rebuilds the toolbar model after every save; set by the user interface.
    std::function<void()> onTopMenusReset;

private:
    StoreServiceSaving() = default;
    static std::unique_ptr<StoreServiceSaving>& slot();
};
