#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A save that takes the run's temporary file over instead of writing its bytes a second time: the
// file gets the target's name as a second hard link, so the temporary stays whole until the save
// is done and its later removal frees nothing. Both give the written path, or nothing when no link
// could be made (another file system, one without hard links, a temporary that does not hold
// `size` bytes): the caller then writes the bytes itself, and the target folder holds nothing new.

// Replaces (or creates) path in one step, as a save file does: the bytes are on the disk before the
// new name appears, and the mode is SaveTarget's. A name that is no regular file throws
// SaveTargetRefused.
std::optional<QString> linkReplacing(const QString& temporary, qint64 size, const QString& path);

// Links the first candidate that does not exist yet; a name taken meanwhile is never replaced.
std::optional<QString> linkNew(const QString& temporary, qint64 size, const QStringList& candidates);
