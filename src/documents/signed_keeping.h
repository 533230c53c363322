#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

// Where a forced logout put one signed document that was not saved yet.
struct KeptSigned {
    QString name;       // the output name the user knows it by
    QString path;       // where its signed bytes are now
    bool saved = true;  // false: nothing could be written, its temporary file was kept instead
};

// A forced logout cannot ask the user, and the documents go with the session: the signed results
// not saved yet are kept first.
namespace SignedKeeping {

// Saves every signed, unsaved user document beside its source under the name its save dialog
// proposes, never over an existing file; where that folder cannot be written, in the user's home
// folder, then in the program's data folder. Where nothing can be written, its temporary file is
// kept where it is and no longer dropped with the documents. Nothing is kept while a signing run
// goes on: the run still owns the documents.
QCoro::Task<std::vector<KeptSigned>> keepForLogout();

}  // namespace SignedKeeping
