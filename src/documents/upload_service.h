#pragma once

#include "core/models/multidoc_document.h"
#include "core/models/refused_file.h"
#include "documents/selectiong_status.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <vector>

// Documents entering the workspace: the open-file dialog, files dropped on the window and the
// file the program was opened with; and the picture of a signature appearance.
class UploadService {
public:
    static UploadService& instance();
    // Tests: a new service; pickerOpen is cleared too.
    static void resetInstance();

    // Pictures above this many bytes are refused.
    static constexpr qint64 kMaxImageBytes = 1'000'000;

    // The open-file dialog; every chosen file that can be shown is appended to the document
    // list, the others go to the refused files. The number appended; 0 at once while another
    // dialog of this kind is open.
    QCoro::Task<int> pickFile();
    // Every dropped file that can be shown appended to the document list, in order, after the
    // files of any drop still in progress; the others go to the refused files. The number appended.
    QCoro::Task<int> dropFile(std::vector<DroppedFile> files);
    // The picture of the appearance being edited (the preference copy in the signer's edit
    // buffer), through a single-file dialog, with a new picture key: 1 when taken. Only PNG and
    // JPEG contents of at most kMaxImageBytes are taken.
    QCoro::Task<int> uploadSettingsImage();
    // One turn of the open-with poll: the file named by the core's openWithPath is appended when
    // it exists, and the path is consumed in any case. 1 when a document was appended.
    QCoro::Task<int> openWith();

    // The files the dialog or a drop refused since the last call, in order; they are not in
    // the list and do not count among the files appended.
    std::vector<RefusedFile> takeRefused();
    void refuse(RefusedFile file) { refused_.push_back(std::move(file)); }

    void selectCompleted() { selectingStatus = SelectingStatusType::finished; }
    QCoro::Task<> resetDocuments();

    // Local files among dropped addresses (file: with an empty host or localhost), in order.
    static std::vector<DroppedFile> droppedFiles(const QList<QUrl>& urls);
    // "png" or "jpg" by the bytes' signature; empty for anything else.
    static QString imageType(const QByteArray& head);

    SelectingStatusType selectingStatus = SelectingStatusType::undefined;
    QString lastFolder;

private:
    UploadService() = default;

    // Finished when the last drop has appended its files.
    QFuture<void> lastDrop_;
    std::vector<RefusedFile> refused_;
};

// True while the open-file dialog of pickFile is shown.
extern bool pickerOpen;
