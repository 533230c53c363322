#pragma once

#include "core/locale_service.h"

#include <QString>

#include <stdexcept>
#include <utility>

// A file that intake refused because the workspace could not show it: its name as the user
// knows it and the localisation key of the reason, whose one parameter is that name.
struct RefusedFile {
    // Missing, a folder, or no permission to read it.
    static constexpr const char* kUnreadable = l10nKey("doc.refused.unreadable");
    static constexpr const char* kEmpty = l10nKey("doc.refused.empty");
    // Truncated, damaged, or another kind of file under a PDF name.
    static constexpr const char* kDamaged = l10nKey("doc.refused.damaged");
    // It cannot be opened without the password of its user.
    static constexpr const char* kPassword = l10nKey("doc.refused.password");
    // Taken and shown, but its encryption forbids a PAdES signature.
    static constexpr const char* kPadesEncrypted = l10nKey("doc.refused.pades.encrypted");

    QString name;
    QString reasonKey;

    bool operator==(const RefusedFile&) const = default;
};

class FileRefusedException : public std::runtime_error {
public:
    explicit FileRefusedException(RefusedFile file)
        : std::runtime_error("refused " + file.name.toStdString() + ": " + file.reasonKey.toStdString()),
          file_(std::move(file)) {}
    const RefusedFile& file() const { return file_; }

private:
    RefusedFile file_;
};
