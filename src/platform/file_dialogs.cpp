#include "platform/file_dialogs.h"

#include <stdexcept>

namespace {
FileDialogs* installed = nullptr;
}

FileDialogs& FileDialogs::instance() {
    if (!installed)
        throw std::logic_error("no file dialogs are installed");
    return *installed;
}

void FileDialogs::setInstance(FileDialogs* dialogs) { installed = dialogs; }
